// End to end: the result sheets against the real corpus server Halvik on the fortunes index:
// the lines of a frequent word form, paged by keys, buttons and the scroll bar and re-sorted
// in every line order, the full text with its keys and a word click, the statistics grid in
// both modes and the tree, and the dictionary entry of a line.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "concordance/query/ConcPage.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/U_SotrS.h"
#include "concordance/query/value_lines.h"
#include "concordance/results/GridSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/TreeSheet.h"
#include "concordance/results/WordTextView.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/concordance/results/halvik_sheets_qhelper.h"

namespace zirna::test {
namespace {

class HalvikResultsTest : public HalvikSheetsFixture {
 protected:
  LinesSheet& lines() { return page().linesSheet(); }

  // The word forms by frequency, as a value list sorted by frequency gives them, `rows` of
  // them (0: as many as the list shows).
  std::vector<ValueLine> formsByFrequency(int rows = 0) {
    std::string body;
    ServerLink& link = form().link();
    const ServerLink::Handler previous = link.handler("CN_W");
    link.setHandler("CN_W", [&](ReplyContext& reply) { body = reply.body; });
    tCConcPos& pos = *state().ConcPos;
    // The first opening filled the choosers, the code strings and the base from the server;
    // level 1 asks for the word forms.
    pos.Level = 1;
    pos.CharCode[1] = 0;
    pos.ValueCode[1] = 0;
    QueryPanel& query = page().queryPanel();
    if (query.CBC_List->count() == 0) query.CBC_List->addItem(QStringLiteral("Словоформа"));
    query.CBC_List->setCurrentIndex(0);
    if (query.LBC_W->count() == 0) query.LBC_W->addItem(QStringLiteral("и"));
    query.LBC_W->setCurrentRow(0);
    state().Params->setValue("SortD", "Q");
    state().Params->setValue("ListPos", "TOP");
    const std::string shownRows = state().Params->value("LBC_W_Max");
    if (rows > 0) state().Params->setValue("LBC_W_Max", std::to_string(rows));
    const int before = state().RequestCount;
    const auto argument = buildStateArgument("CN_W", *state().DictPos, pos, state().Params.get());
    state().Params->setValue("LBC_W_Max", shownRows);
    link.SendToServer("CN_W", *argument);
    EXPECT_TRUE(answered(before));
    link.setHandler("CN_W", previous);
    ValuePage values = readValueLines(body, false);
    EXPECT_FALSE(values.lines.empty()) << body;
    return std::move(values.lines);
  }

  // The most frequent word form: its value number.
  std::int32_t frequentForm() {
    const std::vector<ValueLine> forms = formsByFrequency();
    return forms.empty() ? 0 : forms.front().reference;
  }

  // The lines of the most frequent form, from its first line.
  void showFrequentLines() { showLinesOf(frequentForm()); }

  // The lines of a value of the word forms, from its first line.
  void showLinesOf(std::int32_t value) {
    tCConcPos& pos = *state().ConcPos;
    pos.Level = 1;
    pos.ValueCode[1] = value;
    pos.CurrentLine = 0;
    pos.FirstLine = 0;
    pos.Mark[0] = 'B';
    // The value taken is the selected one of the value list.
    ListBox* values = page().queryPanel().LBC_W;
    if (auto* ref = values->objectAs<tRefC>(values->itemIndex())) ref->Reference = value;
    const int before = state().RequestCount;
    page().resultRequest().LBC_WClick();
    ASSERT_TRUE(answered(before));
    ASSERT_GT(keys()->count(), 0) << messages().toStdString();
  }

  QListWidget* keys() { return control<QListWidget>("LBC_Wx"); }
  QString first() { return control<QLabel>("L_LNC_B")->text(); }
  void clickTab(int index) {
    QTabBar* bar = control<QTabWidget>("PageCC")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }
};

TEST_F(HalvikResultsTest, LinesOfAFrequentFormPageAndSortInEveryOrder) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  auto* left = control<QListWidget>("LBC_L");
  const int rows = keys()->count();
  EXPECT_EQ(first(), "1");
  EXPECT_EQ(keys()->currentRow(), 0);
  // One key word throughout, every left context inside its column.
  const QString key = keys()->item(0)->text().toLower();
  const QFontMetrics metrics(left->font());
  for (int i = 0; i < rows; ++i) {
    EXPECT_EQ(keys()->item(i)->text().toLower(), key) << i;
    EXPECT_LE(metrics.horizontalAdvance(left->item(i)->text()), left->width()) << i;
  }
  EXPECT_TRUE(control<QLabel>("L_LNC_C")->text().startsWith(QString::number(rows) + " / "));
  EXPECT_FALSE(control<QLabel>("LC_TextName")->text().isEmpty());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();

  // Down on the last row, Page Up, End and Home page through the concordance.
  keys()->setFocus();
  keys()->setCurrentRow(rows - 1);
  int before = state().RequestCount;
  QTest::keyClick(keys(), Qt::Key_Down);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(first(), QString::number(rows + 1));
  before = state().RequestCount;
  QTest::keyClick(keys(), Qt::Key_PageUp);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(first(), "1");
  before = state().RequestCount;
  QTest::keyClick(keys(), Qt::Key_End);
  ASSERT_TRUE(answered(before));
  const QString lastFirst = first();
  EXPECT_GT(lastFirst.toInt(), 1);
  before = state().RequestCount;
  QTest::keyClick(keys(), Qt::Key_Home);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(first(), "1");

  // The scroll bar: a page step pages, an arrow does nothing.
  auto* bar = control<QScrollBar>("SB_Wx");
  before = state().RequestCount;
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QTest::qWait(50);
  EXPECT_EQ(state().RequestCount, before);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(first(), QString::number(rows + 1));

  // Every line order through the sort dialog.
  const char* codes[] = {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"};
  for (int item = 0; item < 6; ++item) {
    SCOPED_TRACE(codes[item]);
    QTimer::singleShot(50, [item] {
      auto* shown = qobject_cast<TF_SortSeq*>(QApplication::activeModalWidget());
      if (shown == nullptr) return;
      auto* seq = shown->findChild<QComboBox*>("CB_Seq");
      seq->setCurrentIndex(item);
      Q_EMIT seq->activated(item);
      shown->accept();
    });
    before = state().RequestCount;
    control<QPushButton>("B_SortS")->click();
    ASSERT_TRUE(answered(before));
    EXPECT_EQ(state().Params->value("SortSeq"), codes[item]);
    EXPECT_GT(keys()->count(), 0);
    EXPECT_TRUE(withoutMnemonic(control<QPushButton>("B_SortS")->text())
                    .startsWith(QStringLiteral("Сортировка : ")));
  }
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikResultsTest, WiderContextAndTheEntryOfALine) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  const int leftBefore = control<QListWidget>("LBC_L")->item(0)->text().trimmed().size();
  state().Params->setValue("ConcWidth", "15");
  state().LinesStale = true;
  int before = state().RequestCount;
  page().resultRequest().PageCCChange();
  ASSERT_TRUE(answered(before));
  EXPECT_GE(control<QListWidget>("LBC_L")->item(0)->text().trimmed().size(), leftBefore);

  // A line whose key word has a headword shows its entry beside the filters.
  auto* entry = control<QTreeWidget>("TreeDOx");
  for (int row = 0; row < keys()->count(); ++row) {
    if (lines().headwordPlusOne(row) < 2) continue;
    before = state().RequestCount;
    keys()->setCurrentRow(row);
    lines().LBC_WxClick();
    ASSERT_TRUE(answered(before));
    EXPECT_GT(entry->topLevelItemCount(), 0);
    EXPECT_TRUE(entry->isVisibleTo(&page()));
    EXPECT_EQ(state().ConcPos->CurrentLine, lines().lineNumber(row));
    break;
  }
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikResultsTest, TextGridAndTreeOfTheLines) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  // The text around the current line, its key word highlighted.
  int before = state().RequestCount;
  clickTab(1);
  ASSERT_TRUE(answered(before));
  auto* text = control<WordTextView>("P_Text");
  ASSERT_GT(text->wordCount(), 0);
  int key = -1;
  for (int i = 0; i < text->wordCount() && key < 0; ++i)
    if (text->tag(i) == -1) key = i;
  ASSERT_GE(key, 0);
  EXPECT_FALSE(control<QLabel>("L_TextName")->text().isEmpty());
  // A click on another word asks for the value list at that word.
  int other = -1;
  for (int i = 0; i < text->wordCount() && other < 0; ++i)
    if (text->tag(i) >= 0 && !text->caption(i).trimmed().isEmpty()) other = i;
  ASSERT_GE(other, 0);
  before = state().RequestCount;
  const QPoint at = text->wordRect(other).center() - QPoint(0, text->verticalScrollBar()->value());
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(answered(before));
  // The value list at that word came back and took its value, which clears the flag again.
  const tFHistory& history = state().RequestHistory;
  ASSERT_GE(history.size(), 2u);
  EXPECT_TRUE(history[history.size() - 2].starts_with("CN_W=") ||
              history[history.size() - 1].starts_with("CN_W="));
  EXPECT_FALSE(state().WordClickedInText);

  // The grid of the page's lines, a click on a row, then the text mode.
  before = state().RequestCount;
  clickTab(2);
  ASSERT_TRUE(answered(before));
  auto* grid = control<QTableWidget>("SG");
  ASSERT_GT(grid->rowCount(), 1);
  EXPECT_GT(grid->columnCount(), 1);
  // A click on the last row (the word clicked in the text may have few lines).
  const int clicked = grid->rowCount() - 1;
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(clicked, 1)).center());
  EXPECT_GE(page().gridSheet().rowLine(clicked), 0);
  EXPECT_EQ(state().ConcPos->CurrentLine, page().gridSheet().rowLine(clicked));
  EXPECT_EQ(state().ConcPos->FirstLine, page().gridSheet().rowLine(1));
  // The grid rows are the lines of the page: the lines select the row's line.
  EXPECT_EQ(control<QListWidget>("LBC_L")->currentRow(), clicked - 1);
  before = state().RequestCount;
  control<QCheckBox>("CB_Txt")->setChecked(true);
  ASSERT_TRUE(answered(before));
  EXPECT_GT(grid->rowCount(), 1);
  control<QCheckBox>("CB_Txt")->setChecked(false);
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));

  // The tree, expanded to level 2, and a click on a leaf.
  control<QTabWidget>("PageCC")->setTabVisible(3, true);
  control<QLineEdit>("E_Level")->setText("2");
  before = state().RequestCount;
  clickTab(3);
  ASSERT_TRUE(answered(before));
  auto* tree = control<QTreeWidget>("Tree2");
  ASSERT_GT(tree->topLevelItemCount(), 0);
  QTreeWidgetItem* leaf = tree->topLevelItem(0);
  while (leaf->childCount() > 0) leaf = leaf->child(0);
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
  tree->setCurrentItem(leaf);
  page().treeSheet().Tree2Click();
  EXPECT_EQ(state().ConcPos->CurrentLine, leaf->data(0, Qt::UserRole).toLongLong() - 1);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

// A word of the text as the key column shows it: without blanks, punctuation or letter case.
QString bareWord(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (c.isLetterOrNumber()) out += c.toLower();
  return out;
}

TEST_F(HalvikResultsTest, TextKeysPageAndAWordClickLandsOnItsConcordanceThere) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  int before = state().RequestCount;
  clickTab(1);
  ASSERT_TRUE(answered(before));
  auto* text = control<WordTextView>("P_Text");
  ASSERT_GT(text->wordCount(), 2);
  const auto captions = [text] {
    QStringList out;
    for (int i = 0; i < text->wordCount(); ++i) out << text->caption(i);
    return out.join(QString());
  };
  const QString passage = captions();

  // Page Down asks for the passage after this one through the server's paging note, Page Up
  // for the one before it, Home for the first. The window passes the keys to the text
  // wherever the focus is on it.
  QApplication::setActiveWindow(&form());
  text->setFocus();
  const auto press = [&](Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : text, key);
  };
  before = state().RequestCount;
  press(Qt::Key_PageDown);
  ASSERT_TRUE(answered(before, 2));
  const QString next = captions();
  EXPECT_NE(next, passage);
  EXPECT_GT(text->wordCount(), 0);
  before = state().RequestCount;
  press(Qt::Key_PageUp);
  ASSERT_TRUE(answered(before, 2));
  EXPECT_NE(captions(), next);
  before = state().RequestCount;
  press(Qt::Key_Home);
  ASSERT_TRUE(answered(before, 2));
  EXPECT_GT(text->wordCount(), 0);
  EXPECT_FALSE(control<QLabel>("L_TextName")->text().isEmpty());

  // A click on a word in the middle: the text comes back around that word, highlighted, and
  // the lines sheet shows its concordance with that occurrence as the current line.
  int other = -1;
  for (int i = text->wordCount() / 2; i < text->wordCount() && other < 0; ++i)
    if (text->tag(i) >= 0 && bareWord(text->caption(i)).size() > 2) other = i;
  ASSERT_GE(other, 0);
  const QString word = bareWord(text->caption(other));
  const QString textName = control<QLabel>("L_TextName")->text();
  before = state().RequestCount;
  text->verticalScrollBar()->setValue(text->wordRect(other).top());
  const QPoint at = text->wordRect(other).center() - QPoint(0, text->verticalScrollBar()->value());
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(answered(before, 2));
  int key = -1;
  for (int i = 0; i < text->wordCount() && key < 0; ++i)
    if (text->tag(i) == -1) key = i;
  ASSERT_GE(key, 0);
  EXPECT_EQ(bareWord(text->caption(key)), word);
  EXPECT_EQ(control<QLabel>("L_TextName")->text(), textName);

  before = state().RequestCount;
  clickTab(0);
  ASSERT_TRUE(answered(before));
  const int row = keys()->currentRow();
  ASSERT_GE(row, 0);
  EXPECT_EQ(bareWord(keys()->item(row)->text()), word);
  EXPECT_EQ(control<QLabel>("LC_TextName")->text(), textName);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikResultsTest, TypedPlusAndMinusWidenAndNarrowTheContext) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  auto* right = control<QListWidget>("LBC_R");
  const auto rightLength = [right] {
    int total = 0;
    for (int i = 0; i < right->count(); ++i) total += right->item(i)->text().trimmed().size();
    return total;
  };
  const int start = rightLength();
  keys()->setFocus();
  int before = state().RequestCount;
  QTest::keyClicks(keys(), QStringLiteral("+"));
  ASSERT_TRUE(answered(before));
  before = state().RequestCount;
  QTest::keyClicks(keys(), QStringLiteral("+"));
  ASSERT_TRUE(answered(before));
  const int wide = rightLength();
  EXPECT_GT(wide, start);
  before = state().RequestCount;
  QTest::keyClicks(keys(), QStringLiteral("-"));
  ASSERT_TRUE(answered(before));
  const int narrower = rightLength();
  EXPECT_LT(narrower, wide);
  EXPECT_GT(keys()->count(), 0);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikResultsTest, ServerGoneMidWorkFreesTheWindowAndTheSheetsAskNothing) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  const int rows = keys()->count();
  m_server.stop();
  keys()->setFocus();
  keys()->setCurrentRow(rows - 1);
  QTest::keyClick(keys(), Qt::Key_Down);
  ASSERT_TRUE(waitUntil([&] { return idle() && !m_answers.texts.isEmpty(); }, kStepMs));
  // The user is told once, the window takes input again, and the session is gone with the
  // concordance tab.
  EXPECT_EQ(m_answers.texts.size(), 1) << messages().toStdString();
  EXPECT_TRUE(messages().contains(QStringLiteral("закрыл соединение"))) << messages().toStdString();
  EXPECT_FALSE(page().isVisibleTo(&form()));
  EXPECT_EQ(state().ConcPos, nullptr);
  // Every step of the sheets that a queued event may still run does nothing without a
  // position: no request, no message, no crash.
  const int count = state().RequestCount;
  ResultRequest& requests = page().resultRequest();
  requests.LBC_WClick();
  requests.PageCCChange();
  requests.BC_NextClick();
  requests.BT_PrevClick();
  lines().LBC_WxClick();
  lines().SB_WxScroll(ScrollCode::PageDown, 50);
  page().textSheet().P_TextKeyDown(Qt::Key_PageDown);
  page().textSheet().P_TextMouseDown(0, Qt::LeftButton, {});
  page().gridSheet().SGMouseDown(1);
  page().treeSheet().Tree2Click();
  QTest::qWait(50);
  EXPECT_EQ(state().RequestCount, count);
  EXPECT_EQ(m_answers.texts.size(), 1) << messages().toStdString();
}

// A tab-separated table read back as a spreadsheet reads it: fields in double quotes may hold
// tabs, quotes (doubled) and line breaks.
std::vector<std::vector<std::string>> readTsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == '\t') {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  return rows;
}

TEST_F(HalvikResultsTest, AConcordanceOfAFewHundredLinesIntoTheBufferAndSavedAsTextAndTable) {
  // A form with a few hundred lines: printed without the long question.
  std::int32_t value = -1;
  std::int32_t volume = 0;
  for (const ValueLine& form : formsByFrequency(400)) {
    if (form.volume >= 200 && form.volume <= 500) {
      value = form.reference;
      volume = form.volume;
      break;
    }
  }
  ASSERT_GE(value, 0) << "no form with a few hundred lines";
  showLinesOf(value);
  const std::int32_t found = state().ConcPos->Occurrences[1];
  EXPECT_EQ(found, volume);
  RecordProperty("lines", found);
  const int shownRows = keys()->count();

  TT_F2& buffer = *m_windows->buffer;
  const int before = state().RequestCount;
  control<QPushButton>("B_Buf2")->click();
  ASSERT_TRUE(answered(before));
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
  EXPECT_EQ(keys()->count(), shownRows);
  EXPECT_EQ(state().Params->value("PrintConc"), "False");
  const QStringList memo = buffer.lines();
  QStringList printed;
  for (const QString& line : memo)
    if (line.startsWith(QStringLiteral("     ")) && line.size() > 5 && line.at(5).isDigit())
      printed << line;
  EXPECT_EQ(printed.size(), found);
  // The count agrees with its noun.
  EXPECT_TRUE(
      memo.contains(QStringLiteral("Найдено %1 %2")
                        .arg(found)
                        .arg(QString::fromUtf8(countedForm(found, "строка", "строки", "строк")))));

  // As text: the file holds the memo's lines, each ended by "\n", in UTF-8.
  const QString textFile = m_dir.filePath(QStringLiteral("конкорданция.txt"));
  buffer.chooseFile = [&](QWidget*, bool table) { return table ? QString() : textFile; };
  buffer.B_SaveClick();
  QFile text(textFile);
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  const QByteArray bytes = text.readAll();
  EXPECT_TRUE(bytes.endsWith('\n'));
  EXPECT_FALSE(bytes.contains('\r'));
  EXPECT_EQ(QString::fromUtf8(bytes).split(QLatin1Char('\n')).mid(0, memo.size()), memo);

  // As a table: a heading and one row per line, numbered in order, the key word of each row
  // the one its printed line shows.
  const QString tableFile = m_dir.filePath(QStringLiteral("конкорданция.tsv"));
  buffer.chooseFile = [&](QWidget*, bool table) { return table ? tableFile : QString(); };
  buffer.B_SaveTableClick();
  QFile table(tableFile);
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const auto rows = readTsv(table.readAll().toStdString());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(found) + 1);
  ASSERT_GE(rows[0].size(), 5u);
  EXPECT_EQ(rows[0][0], "№");
  EXPECT_EQ(rows[0][2], "Слово");
  for (std::size_t r = 1; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(rows[r].size(), rows[0].size());
    EXPECT_EQ(rows[r][0], std::to_string(r));
    EXPECT_FALSE(rows[r][2].empty());
    const QString line = printed.value(static_cast<int>(r) - 1);
    EXPECT_TRUE(line.startsWith(QStringLiteral("     ") + QString::number(r) + QLatin1Char(' ')))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("  ") + QString::fromStdString(rows[r][2]) +
                              QStringLiteral("  ")))
        << line.toStdString();
  }
}

}  // namespace
}  // namespace zirna::test
