// The secondary windows of the concordance page: the list selection dialog, the sort-order
// dialog and the buffer window, with their controls and closing results.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>

#include "concordance/query/DictSelC.h"
#include "concordance/query/U_SotrS.h"
#include "concordance/results/T_Unit2.h"

namespace zirna {
namespace {

using Caption = std::pair<const char*, QString>;

// Builds the secondary windows without the page that opens them, compares their captions and then
// presses their buttons. expectCaptions serves all three: it looks each control up by object name
// and compares the text of push buttons and labels, while a control of another kind only has to
// exist. The object names are therefore part of what is tested, and renaming a control fails a
// test even if the window looks the same. click() emits its signal before it returns, so results
// are read straight after it.
void expectCaptions(const QWidget& window, std::initializer_list<Caption> captions) {
  for (const auto& [name, caption] : captions) {
    auto* w = window.findChild<QWidget*>(QString::fromLatin1(name));
    // A failed ASSERT leaves only this helper: the remaining captions are skipped, but the calling
    // test goes on. It also needs the helper to return void.
    ASSERT_NE(w, nullptr) << name;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text(), caption) << name;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), caption) << name;
    }
  }
}

TEST(ListSelectionDialog, ControlsAndCaptions) {
  TF_ListSel dialog;
  EXPECT_EQ(dialog.objectName(), "F_ListSel");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Выбор списка характеристик"));
  // text() returns the caption with its '&' shortcut marks, so the expected strings carry them
  // too. QString() demands a label that starts out empty.
  expectCaptions(dialog, {
                             {"Label1", QStringLiteral("Список &исключённых характеристик")},
                             {"Label2", QStringLiteral("Список выбранных &характеристик")},
                             {"L_Cap", QString()},
                             {"LBC", QString()},
                             {"LBS", QString()},
                             {"B_Sel", QStringLiteral("&Перенести -->")},
                             {"B_Del", QStringLiteral("<-- &удалить")},
                             {"B_Up", QStringLiteral("В&ыше")},
                             {"B_Dn", QStringLiteral("Ни&же")},
                             {"B_All", QStringLiteral("Выбрать &все")},
                             {"B_Clr", QStringLiteral("О&чистить")},
                             {"B_Close", QStringLiteral("&Завершить")},
                             {"B_Cancel", QStringLiteral("&Отменить")},
                         });
}

struct ClosingCase {
  const char* button;
  int result;
};

TEST(ListSelectionDialog, OnlyFinishingEndsWithOk) {
  const ClosingCase cases[] = {{"B_Close", QDialog::Accepted}, {"B_Cancel", QDialog::Rejected}};
  for (const ClosingCase& c : cases) {
    TF_ListSel dialog;
    // A new QDialog already has the result 0, which is Rejected. Without -1 the B_Cancel case
    // would pass even if the button did nothing.
    dialog.setResult(-1);
    dialog.findChild<QPushButton*>(c.button)->click();
    EXPECT_EQ(dialog.result(), c.result) << c.button;
  }
}

TEST(SortOrderDialog, ControlsItemsAndClosingResults) {
  TF_SortSeq dialog;
  EXPECT_EQ(dialog.objectName(), "F_SortSeq");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Порядок сортировки конкорданса"));
  expectCaptions(dialog, {
                             {"Label1", QStringLiteral("&Порядок сортировки слов в конкордансе")},
                             {"B_SSeq_OK", QStringLiteral("&Завершить")},
                             {"B_Canc", QStringLiteral("&Отменить")},
                         });
  auto* seq = dialog.findChild<QComboBox*>("CB_Seq");
  ASSERT_NE(seq, nullptr);
  const QString items[] = {
      QStringLiteral("центральное + слева + справа - CLR"),
      QStringLiteral("центральное + справа + слева - CRL"),
      QStringLiteral("слева + центральное + справа - LCR"),
      QStringLiteral("слева + справа + центральное - LRC"),
      QStringLiteral("справа + центральное + слева - RCL"),
      QStringLiteral("справа + слева + центральное - RLC"),
  };
  // Stops the test before itemText is asked for items that are not there.
  ASSERT_EQ(seq->count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(seq->itemText(i), items[i]) << i;
  // Nothing is chosen at first, and the sequence then reads as an empty string, not as the first
  // item's code.
  EXPECT_EQ(seq->currentIndex(), -1);
  EXPECT_EQ(dialog.sortSequence(), "");
  // The sequence is the three-letter code that ends an item, here the fourth one's.
  dialog.setSortSequence("LRC");
  EXPECT_EQ(dialog.sortSequence(), "LRC");

  // Both buttons are pressed on one dialog, and the order matters: Accepted first, so that the
  // later Rejected is a real change and not the starting value.
  dialog.findChild<QPushButton*>("B_SSeq_OK")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  dialog.findChild<QPushButton*>("B_Canc")->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(BufferWindow, ControlsAndClearingTheMemo) {
  TT_F2 buffer;
  EXPECT_EQ(buffer.objectName(), "T_F2");
  EXPECT_EQ(buffer.windowTitle(), QStringLiteral("Зирна — буфер"));
  expectCaptions(buffer, {
                             {"B_Save", QStringLiteral("&Сохранить в файл")},
                             {"B_Clear", QStringLiteral("&Очистить")},
                             {"B_Hide", QStringLiteral("&Закрыть")},
                         });
  QPlainTextEdit* memo = buffer.memo();
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->objectName(), "LB");
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  // An empty memo would pass the check below without any clearing, so it is given two lines first.
  memo->setPlainText("one\ntwo");
  buffer.clearMemo();
  EXPECT_TRUE(memo->toPlainText().isEmpty());
}

TEST(BufferWindow, CloseButtonHidesTheWindow) {
  TT_F2 buffer;
  buffer.show();
  // A window is hidden until shown, so the last check means something only if the window was
  // visible before the click.
  ASSERT_TRUE(buffer.isVisible());
  buffer.findChild<QPushButton*>("B_Hide")->click();
  EXPECT_FALSE(buffer.isVisible());
}

}  // namespace
}  // namespace zirna
