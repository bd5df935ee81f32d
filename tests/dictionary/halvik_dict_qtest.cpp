// End to end: the dictionary page against the real corpus server Halvik over the full index
// built from the corpus sources: every letter's first pair and first headword with its entry,
// and a jump along a cross-reference of an entry.
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

#include "dictionary/DictPage.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/halvik_qhelper.h"

namespace zirna::test {
namespace {

constexpr int kStepMs = 15000;

class HalvikDictTest : public ClientFixture {
 protected:
  void SetUp() override {
#ifndef ZIRNA_HALVIK
    GTEST_SKIP() << "the server is not built";
#else
    ClientFixture::SetUp();
    const QString index = m_dir.filePath(QStringLiteral("index"));
    const QString built = buildHalvikIndex(QStringLiteral(ZIRNA_HALVIK), index);
    if (!built.isEmpty()) GTEST_SKIP() << "no corpus index: " << built.toStdString();
    QString output;
    const std::uint16_t port = m_server.start(QStringLiteral(ZIRNA_HALVIK), index, output);
    ASSERT_NE(port, 0) << output.toStdString();
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n");
    start();
    form().B_ConnectClick();
    ASSERT_TRUE(
        waitUntil([&] { return form().state().DictRight && form().windowEnabled(); }, kStepMs));
#endif
  }

  void TearDown() override {
    m_server.stop();
    ClientFixture::TearDown();
  }

  DictPage& page() { return form().dictPage(); }
  // Waits until the chain has ended with an entry tree other than `previous`.
  bool entryArrives(int requestsBefore) {
    return waitUntil(
        [&] {
          const QueryState& s = form().state();
          return s.RequestCount >= requestsBefore + 1 && s.PendingNote.empty() &&
                 form().windowEnabled() && page().TreeView1->topLevelItemCount() > 0;
        },
        kStepMs);
  }
  QString messages() const { return m_answers.texts.join(QLatin1Char('|')); }

  HalvikServer m_server;
};

TEST_F(HalvikDictTest, WalksEveryLetterAndFollowsACrossReference) {
  auto* pages = control<QTabWidget>("PageC");
  pages->setCurrentWidget(&page());
  ASSERT_TRUE(entryArrives(1));
  ASSERT_GT(page().LB_C->count(), 1);
  EXPECT_FALSE(control<QLabel>("L_DD")->text().isEmpty());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();

  QTreeWidgetItem* reference = nullptr;
  int referenceLetter = -1;
  for (int letter = 0; letter < page().LB_C->count(); ++letter) {
    SCOPED_TRACE(page().LB_C->itemText(letter).toStdString());
    page().TreeView1->clear();
    const int before = form().state().RequestCount;
    // The user's move into the letter list and onto a letter.
    page().LB_C->setFocus();
    page().LB_C->setItemIndex(letter);
    page().LB_CClick();
    ASSERT_TRUE(entryArrives(before));
    EXPECT_EQ(page().LB_C->itemIndex(), letter);
    EXPECT_EQ(page().LB_CC->itemIndex(), 0);
    EXPECT_EQ(page().LB_W->itemIndex(), 0);
    EXPECT_GT(page().LB_W->count(), 0);
    // The first pair begins with the letter, the first headword with the pair.
    const QString letterText = page().LB_C->itemText(letter).left(1);
    EXPECT_TRUE(page().LB_CC->itemText(0).startsWith(letterText));
    EXPECT_TRUE(page().LB_W->itemText(0).startsWith(page().LB_CC->itemText(0).left(2)));
    ASSERT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
    if (reference != nullptr) continue;
    for (QTreeWidgetItemIterator it(page().TreeView1); *it != nullptr; ++it) {
      if ((*it)->data(0, Qt::UserRole).toInt() > 0) {
        reference = *it;
        referenceLetter = letter;
        break;
      }
    }
  }
  if (reference == nullptr) GTEST_SKIP() << "no first headword's entry holds a cross-reference";

  // Back to the letter whose entry holds a reference, then the jump.
  page().LB_C->setItemIndex(referenceLetter);
  int before = form().state().RequestCount;
  page().LB_CClick();
  ASSERT_TRUE(entryArrives(before));
  for (QTreeWidgetItemIterator it(page().TreeView1); *it != nullptr; ++it) {
    if ((*it)->data(0, Qt::UserRole).toInt() > 0) {
      reference = *it;
      break;
    }
  }
  EXPECT_TRUE(reference->text(0).endsWith(QStringLiteral(" -->")));
  page().TreeView1->setCurrentItem(reference);
  before = form().state().RequestCount;
  page().TreeView1Click();
  ASSERT_TRUE(entryArrives(before));
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
  // The jump ends in the referred headword, with its mode done.
  const tCDictPos& pos = *form().state().DictPos;
  EXPECT_EQ(pos.Mode, ' ');
  EXPECT_EQ(page().LB_C->itemIndex(), pos.Letter - 1);
  EXPECT_EQ(page().LB_CC->itemIndex(), pos.Pair - 1);
  EXPECT_EQ(page().LB_W->itemIndex(), pos.Word);
  EXPECT_GE(pos.Letter, 1);
  EXPECT_GE(pos.Pair, 1);
}

}  // namespace
}  // namespace zirna::test
