// End to end: a pattern query typed into the query line «Запрос» and run against the real
// corpus server Halvik on the fortunes index: the lines are its matches' keys and show their
// number, the text and the collocations are built on them, a value chosen in the list turns
// into its query, a query that cannot be read is shown with its place and sent nowhere, the
// history walks with Up and Down and is kept in the user's data folder.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "concordance/query/ConcPage.h"
#include "concordance/query/FilterRows.h"
#include "concordance/query/PatternLine.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/pattern_history.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/T_Unit2.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/WordTextView.h"
#include "platform/Controls.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/concordance/results/halvik_sheets_qhelper.h"

namespace zirna::test {
namespace {

// The words of a shown text, punctuation left out.
QStringList wordsOf(const QString& text) {
  QStringList out;
  static const QRegularExpression kNotWord(QStringLiteral("[^\\w-]+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  for (const QString& part : text.split(kNotWord, Qt::SkipEmptyParts)) {
    if (part != QStringLiteral("-")) out << part;
  }
  return out;
}

class HalvikPatternTest : public HalvikSheetsFixture {
 protected:
  QLineEdit* line() { return control<QLineEdit>("E_Query"); }
  QListWidget* keys() { return control<QListWidget>("LBC_Wx"); }
  QString count() { return control<QLabel>("L_QueryCount")->text(); }
  void clickTab(QWidget* sheet) {
    auto* pages = control<QTabWidget>("PageCC");
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pages->indexOf(sheet)).center());
  }
  // Types a query into the line as a user does and presses Enter.
  void typeAndRun(const QString& query) {
    line()->setFocus();
    line()->clear();
    // Key by key, each with its text: QTest's own typing knows Latin letters only.
    for (const QChar c : query) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(line(), &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(line(), &release);
    }
    QTest::keyClick(line(), Qt::Key_Return);
  }
};

TEST_F(HalvikPatternTest, AQueryFromTheLineGivesTheLinesTheTextAndTheCollocations) {
  ASSERT_GT(page().queryPanel().LBC_W->count(), 0) << messages().toStdString();
  int before = state().RequestCount;
  typeAndRun(QStringLiteral("[pos=\"ADJF\"] 1:[lemma=\"любовь\"]"));
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
  ASSERT_GT(keys()->count(), 0);
  // Every key column shows the whole match, which ends with the marked word, a form of the
  // lemma.
  for (int i = 0; i < keys()->count(); ++i) {
    const QStringList match = wordsOf(keys()->item(i)->text());
    ASSERT_GE(match.size(), 2) << keys()->item(i)->text().toStdString();
    EXPECT_TRUE(match.back().toLower().startsWith(QStringLiteral("люб")))
        << keys()->item(i)->text().toStdString();
  }
  const int matches = state().ConcPos->Occurrences[1];
  EXPECT_GT(matches, 0);
  EXPECT_EQ(count(), QStringLiteral("Совпадений: %1").arg(matches));
  EXPECT_EQ(state().ConcPos->ValueCode[1], -1);
  EXPECT_EQ(state().Params->value("Pattern"),
            cpText(QStringLiteral("[pos=\"ADJF\"] 1:[lemma=\"любовь\"]")));

  // The text of the current line marks its match, the key last.
  before = state().RequestCount;
  clickTab(&page().textSheet());
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  auto* text = control<WordTextView>("P_Text");
  ASSERT_GT(text->wordCount(), 0);
  int key = -1;
  for (int i = 0; i < text->wordCount(); ++i)
    if (text->tag(i) == -1) key = i;
  ASSERT_GE(key, 0);
  EXPECT_TRUE(text->caption(key).toLower().contains(QStringLiteral("люб")))
      << text->caption(key).toStdString();

  // The collocations of the matches' keys count f(x) as the matches.
  before = state().RequestCount;
  clickTab(&page().collocSheet());
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  EXPECT_GT(control<QTableWidget>("SG_K")->rowCount(), 0);
  EXPECT_TRUE(control<QLabel>("L_K")->text().endsWith(QStringLiteral("f(x) = %1").arg(matches)))
      << control<QLabel>("L_K")->text().toStdString();
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();

  // Back to the lines: a query that cannot be read says where, and nothing is sent.
  clickTab(&page().linesSheet());
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  before = state().RequestCount;
  typeAndRun(QStringLiteral("[lemma=\"любовь\" & pos=\"NOUN\""));
  QTest::qWait(100);
  EXPECT_EQ(state().RequestCount, before);
  EXPECT_EQ(count(), QStringLiteral("ожидалась закрывающая скобка ] после «pos=\"NOUN\"», "
                                    "позиция 29"));
  EXPECT_EQ(line()->cursorPosition(), 28);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();

  // Up brings back the query run last, Down what was typed; the history is in the user's
  // data folder.
  QTest::keyClick(line(), Qt::Key_Up);
  EXPECT_EQ(line()->text(), QStringLiteral("[pos=\"ADJF\"] 1:[lemma=\"любовь\"]"));
  QTest::keyClick(line(), Qt::Key_Down);
  EXPECT_EQ(line()->text(), QStringLiteral("[lemma=\"любовь\" & pos=\"NOUN\""));
  QFile kept(QString::fromStdString(patternHistoryPath()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << patternHistoryPath();
  EXPECT_TRUE(QString::fromUtf8(kept.readAll()).contains(QStringLiteral("1:[lemma=\"любовь\"]")));
  EXPECT_TRUE(QString::fromStdString(patternHistoryPath())
                  .startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

// A long match is shown whole in the key column, whether its key is the first word or the
// last, with the context on both sides of it; the text marks its words as the key, and the
// buffer sets it off as it sets off a key.
TEST_F(HalvikPatternTest, ALongMatchIsShownWholeOnTheLinesTheTextAndInTheBuffer) {
  ASSERT_GT(page().queryPanel().LBC_W->count(), 0) << messages().toStdString();
  const auto* left = control<QListWidget>("LBC_L");
  const auto* right = control<QListWidget>("LBC_R");
  for (const bool keyFirst : {true, false}) {
    SCOPED_TRACE(keyFirst ? "key first" : "key last");
    clickTab(&page().linesSheet());
    ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
    int before = state().RequestCount;
    typeAndRun(keyFirst ? QStringLiteral("[lemma=\"любовь\"] []{6}")
                        : QStringLiteral("[]{6} 1:[lemma=\"любовь\"]"));
    ASSERT_TRUE(answered(before)) << messages().toStdString();
    EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
    ASSERT_GT(keys()->count(), 3);
    int leftShown = 0;
    int rightShown = 0;
    for (int i = 0; i < keys()->count(); ++i) {
      const QStringList match = wordsOf(keys()->item(i)->text());
      ASSERT_GE(match.size(), 7) << keys()->item(i)->text().toStdString();
      const QString key = keyFirst ? match.front() : match.back();
      EXPECT_TRUE(key.toLower().startsWith(QStringLiteral("люб")))
          << keys()->item(i)->text().toStdString();
      leftShown += wordsOf(left->item(i)->text()).isEmpty() ? 0 : 1;
      rightShown += wordsOf(right->item(i)->text()).isEmpty() ? 0 : 1;
    }
    // The context is counted from the match's edges: most lines have words on both sides.
    EXPECT_GT(leftShown, 0);
    EXPECT_GT(rightShown, 0);

    // The text of the first line marks the words of its match.
    QStringList first = wordsOf(keys()->item(0)->text());
    before = state().RequestCount;
    clickTab(&page().textSheet());
    ASSERT_TRUE(answered(before)) << messages().toStdString();
    auto* text = control<WordTextView>("P_Text");
    QString marked;
    for (int i = 0; i < text->wordCount(); ++i)
      if (text->tag(i) == -1) marked += QLatin1Char(' ') + text->caption(i);
    EXPECT_EQ(wordsOf(marked), first) << marked.toStdString();

    // The printed concordance sets each match off by two blanks on each side.
    clickTab(&page().linesSheet());
    ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
    const int shown = keys()->count();
    const int found = state().ConcPos->Occurrences[1];
    ASSERT_LE(found, 1000);
    TT_F2& buffer = *m_windows->buffer;
    buffer.memo()->clear();
    before = state().RequestCount;
    control<QPushButton>("B_Buf2")->click();
    ASSERT_TRUE(answered(before)) << messages().toStdString();
    EXPECT_EQ(keys()->count(), shown);
    int printed = 0;
    for (const QString& row : buffer.lines()) {
      if (!row.startsWith(QStringLiteral("     ")) || row.size() < 6 || !row.at(5).isDigit())
        continue;
      ++printed;
      const QStringList parts = row.mid(5).split(QStringLiteral("  "));
      ASSERT_GE(parts.size(), 3) << row.toStdString();
      if (printed == 1) {
        EXPECT_EQ(wordsOf(parts[1]), first) << row.toStdString();
      }
    }
    EXPECT_EQ(printed, found);
  }
}

// The pattern's level ticked as a filter: the next level's value list counts the words the
// matches' keys are, and a value chosen there narrows the matches, the pattern kept.
TEST_F(HalvikPatternTest, TheNextLevelsValueListCountsTheMatchesAndItsValueNarrowsThem) {
  ASSERT_GT(page().queryPanel().LBC_W->count(), 0) << messages().toStdString();
  int before = state().RequestCount;
  typeAndRun(QStringLiteral("[pos=\"ADJF\"] 1:[lemma=\"любовь\"]"));
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  const int matches = state().ConcPos->Occurrences[1];
  ASSERT_GT(matches, 1);

  FilterRows& rows = page().filterRows();
  rows.rows[0].box->setChecked(true);
  ASSERT_TRUE(waitUntil([&] { return idle() && state().ConcPos->Level == 2; }, kStepMs));
  QueryPanel& query = page().queryPanel();
  const int item = query.CBC_List->findText(QStringLiteral("Словоформа"));
  ASSERT_GE(item, 0);
  before = state().RequestCount;
  query.CBC_List->setCurrentIndex(item);
  Q_EMIT query.CBC_List->activated(item);
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
  EXPECT_FALSE(state().Params->value("Pattern").empty());
  EXPECT_EQ(state().ConcPos->ValueCode[1], -1);
  // Every form listed is one of «любовь», and they add up to the matches.
  ASSERT_GT(query.LBC_W->count(), 0);
  std::int64_t sum = 0;
  for (int i = 0; i < query.LBC_W->count(); ++i) {
    EXPECT_TRUE(query.LBC_W->itemText(i).startsWith(QStringLiteral("люб")))
        << query.LBC_W->itemText(i).toStdString();
    sum += query.LBC_W->objectAs<tRefC>(i)->Volume;
  }
  EXPECT_EQ(sum, matches);

  // The form clicked: its matches, each with the adjective before it.
  const int row = query.LBC_W->count() - 1;
  const QString form = query.LBC_W->itemText(row);
  const std::int32_t volume = query.LBC_W->objectAs<tRefC>(row)->Volume;
  before = state().RequestCount;
  const QRect place = query.LBC_W->visualItemRect(query.LBC_W->item(row));
  QTest::mouseClick(query.LBC_W->viewport(), Qt::LeftButton, {}, place.center());
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  EXPECT_FALSE(state().Params->value("Pattern").empty());
  EXPECT_EQ(state().ConcPos->Occurrences[2], volume);
  ASSERT_EQ(keys()->count(), std::min(volume, keys()->count()));
  ASSERT_GT(keys()->count(), 0);
  for (int i = 0; i < keys()->count(); ++i) {
    const QStringList match = wordsOf(keys()->item(i)->text());
    ASSERT_GE(match.size(), 2) << keys()->item(i)->text().toStdString();
    EXPECT_EQ(match.back().toLower(), form.toLower()) << keys()->item(i)->text().toStdString();
  }
  EXPECT_TRUE(rows.rows[0].box->text().startsWith(QStringLiteral("Запрос: ")))
      << rows.rows[0].box->text().toStdString();
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikPatternTest, AValueOfTheListBecomesItsQueryAndAChosenValueLeavesThePattern) {
  QueryPanel& query = page().queryPanel();
  ASSERT_GT(query.LBC_W->count(), 0) << messages().toStdString();
  query.LBC_W->setItemIndex(0);
  const QString value = query.LBC_W->itemText(0);
  ASSERT_EQ(query.CBC_List->currentText(), QStringLiteral("Словоформа"));
  QAction* command = query.PM_LBC_W->findChild<QAction*>("M_ValueQuery");
  ASSERT_NE(command, nullptr);
  command->trigger();
  EXPECT_EQ(line()->text(), QStringLiteral("[word=\"%1\"%c]").arg(value));
  int before = state().RequestCount;
  QTest::keyClick(line(), Qt::Key_Return);
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  ASSERT_GT(keys()->count(), 0);
  for (int i = 0; i < keys()->count(); ++i)
    EXPECT_EQ(keys()->item(i)->text().toLower(), value.toLower()) << i;
  const int matches = state().ConcPos->Occurrences[1];

  // A click on a value of the list asks for that value's lines again, without the pattern.
  before = state().RequestCount;
  const QRect row = query.LBC_W->visualItemRect(query.LBC_W->item(0));
  QTest::mouseClick(query.LBC_W->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  EXPECT_TRUE(state().Params->value("Pattern").empty());
  EXPECT_EQ(state().ConcPos->Occurrences[1], matches);
  EXPECT_GE(state().ConcPos->ValueCode[1], 0);
  EXPECT_TRUE(count().isEmpty());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

}  // namespace
}  // namespace zirna::test
