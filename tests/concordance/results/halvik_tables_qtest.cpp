// End to end: the collocations and distribution sheets against the real corpus server Halvik on
// the fortunes index: the sheets fill, sort by a header, page, and are reused while nothing
// changed; a double click on a collocate builds the co-occurrence concordance whose lines all
// hold it within the window, and the step back of the filter sets returns; a unit of the
// distribution shows its own lines; the keywords of the concordance's quotations rank, sort and
// open their lines, the clusters around the key hold the key; the statistics grid marks the
// readings the tagger left unsure; the tables are saved by the buffer window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>

#include "concordance/query/ConcPage.h"
#include "concordance/query/FilterSets.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/value_lines.h"
#include "concordance/results/ClusterSheet.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/DistSheet.h"
#include "concordance/results/GridSheet.h"
#include "concordance/results/KeywordSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/concordance/results/halvik_sheets_qhelper.h"

namespace zirna::test {
namespace {

class HalvikTablesTest : public HalvikSheetsFixture {
 protected:
  void beforeConnect() override { page().setBufferWindow(&m_buffer); }

  void clickTab(QWidget* sheet) {
    auto* pages = control<QTabWidget>("PageCC");
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(pages->indexOf(sheet)).center());
  }

  // The lines of the most frequent word form, asked for as the value list gives it.
  void showFrequentLines() {
    std::string body;
    ServerLink& link = form().link();
    const ServerLink::Handler previous = link.handler("CN_W");
    link.setHandler("CN_W", [&](ReplyContext& reply) { body = reply.body; });
    tCConcPos& pos = *state().ConcPos;
    pos.Level = 1;
    pos.CharCode[1] = 0;
    pos.ValueCode[1] = 0;
    QueryPanel& query = page().queryPanel();
    query.CBC_List->setCurrentIndex(0);
    state().Params->setValue("SortD", "Q");
    state().Params->setValue("ListPos", "TOP");
    int before = state().RequestCount;
    link.SendToServer("CN_W",
                      *buildStateArgument("CN_W", *state().DictPos, pos, state().Params.get()));
    ASSERT_TRUE(answered(before));
    link.setHandler("CN_W", previous);
    const ValuePage values = readValueLines(body, false);
    ASSERT_FALSE(values.lines.empty()) << body;
    pos.Level = 1;
    pos.ValueCode[1] = values.lines.front().reference;
    pos.Mark[0] = 'B';
    ListBox* list = query.LBC_W;
    if (list->count() == 0) list->addItem(QStringLiteral("и"));
    list->setItemIndex(0);
    if (auto* ref = list->objectAs<tRefC>(list->itemIndex())) ref->Reference = pos.ValueCode[1];
    before = state().RequestCount;
    page().resultRequest().LBC_WClick();
    ASSERT_TRUE(answered(before));
    ASSERT_GT(control<QListWidget>("LBC_Wx")->count(), 0) << messages().toStdString();
  }

  TT_F2 m_buffer;
};

TEST_F(HalvikTablesTest, CollocationsSortPageAndOpenTheLinesOfACollocate) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  CollocSheet& sheet = page().collocSheet();
  auto* table = control<QTableWidget>("SG_K");
  int before = state().RequestCount;
  clickTab(&sheet);
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  ASSERT_GT(table->rowCount(), 3);
  ASSERT_EQ(table->columnCount(), 9);
  EXPECT_TRUE(control<QLabel>("L_KPage")->text().startsWith(QStringLiteral("1–")));
  // The caption names the window and f(x), the usages of the key.
  EXPECT_EQ(control<QLabel>("L_K")->text(),
            QStringLiteral("Окно: 5 слева, 5 справа; словоупотреблений ключа f(x) = %1")
                .arg(state().ConcPos->Occurrences[1]));
  EXPECT_GT(state().ConcPos->Occurrences[1], 0);

  // A header click sorts by that measure; the rows come ordered by it.
  before = state().RequestCount;
  sheet.headerClicked(4);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(sheet.sortKey(), "MI");
  for (int r = 1; r < table->rowCount(); ++r) {
    const double above = table->item(r - 1, 4)->text().replace(',', '.').toDouble();
    EXPECT_GE(above, table->item(r, 4)->text().replace(',', '.').toDouble());
  }
  // The next page, then back to the lines and to the sheet again: nothing is asked anew.
  const QString firstOfPage = table->item(0, 1)->text();
  before = state().RequestCount;
  QTest::mouseClick(control<QPushButton>("BK_Next"), Qt::LeftButton);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(table->item(0, 0)->text().toInt(), table->rowCount() + 1);
  EXPECT_NE(table->item(0, 1)->text(), firstOfPage);
  clickTab(&page().linesSheet());
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  before = state().RequestCount;
  clickTab(&sheet);
  QTest::qWait(100);
  EXPECT_EQ(state().RequestCount, before);

  // Word forms within 2 words either side, by frequency: the most frequent collocate's lines.
  control<QComboBox>("CBK_By")->setCurrentIndex(1);
  control<QSpinBox>("SE_KL")->setValue(2);
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  before = state().RequestCount;
  control<QSpinBox>("SE_KR")->setValue(2);
  ASSERT_TRUE(answered(before));
  before = state().RequestCount;
  sheet.headerClicked(2);
  ASSERT_TRUE(answered(before));
  const QString collocate = table->item(0, 1)->text();
  const int together = table->item(0, 2)->text().toInt();
  ASSERT_GT(together, 0);
  before = state().RequestCount;
  sheet.rowDoubleClicked(0);
  // The value list of level 2, then its lines.
  ASSERT_TRUE(answered(before, 2)) << messages().toStdString();
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  const tCConcPos& pos = *state().ConcPos;
  EXPECT_EQ(pos.Level, 2);
  EXPECT_EQ(pos.Distance[2], 2);
  EXPECT_EQ(state().Params->value("CoocL"), "2");
  EXPECT_EQ(pos.Occurrences[2], together);
  EXPECT_EQ(control<QTabWidget>("PageCC")->currentWidget(), &page().linesSheet());
  auto* left = control<QListWidget>("LBC_L");
  auto* right = control<QListWidget>("LBC_R");
  ASSERT_GT(right->count(), 0);
  const QRegularExpression separators(QStringLiteral("[^\\w-]+"),
                                      QRegularExpression::UseUnicodePropertiesOption);
  for (int i = 0; i < right->count(); ++i) {
    // Words only: a dash standing alone is punctuation.
    const auto words = [&](const QString& text) {
      QStringList out = text.toLower().split(separators, Qt::SkipEmptyParts);
      out.removeIf([](const QString& w) { return w.count(QLatin1Char('-')) == w.size(); });
      return out;
    };
    QStringList before2 = words(left->item(i)->text());
    QStringList after2 = words(right->item(i)->text());
    before2 = before2.mid(std::max<qsizetype>(0, before2.size() - 2));
    after2 = after2.mid(0, 2);
    EXPECT_TRUE(before2.contains(collocate.toLower()) || after2.contains(collocate.toLower()))
        << collocate.toStdString() << " in " << i << " " << left->item(i)->text().toStdString()
        << " | " << control<QListWidget>("LBC_Wx")->item(i)->text().toStdString() << " | "
        << right->item(i)->text().toStdString();
  }
  // The step back of the filter sets returns to the key's own lines.
  before = state().RequestCount;
  page().filterSets().B_FBackClick();
  ASSERT_TRUE(waitUntil([&] { return state().ConcPos->Level == 1 && idle(); }, kStepMs));
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikTablesTest, DistributionPlotsTheTextsAndOpensTheLinesOfOne) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  DistSheet& sheet = page().distSheet();
  int before = state().RequestCount;
  clickTab(&sheet);
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  auto* table = control<QTableWidget>("SG_P");
  ASSERT_GT(table->rowCount(), 1);
  EXPECT_TRUE(control<QLabel>("L_P")->text().contains(QStringLiteral("D Жюйана = 0,")));
  ASSERT_FALSE(sheet.bars().empty());
  EXPECT_LE(sheet.bars().size(), DistSheet::kPlotUnits + 1);
  // By authors, then back to texts.
  control<QComboBox>("CBP_By")->setCurrentIndex(1);
  before = state().RequestCount;
  sheet.request();
  ASSERT_TRUE(answered(before));
  EXPECT_TRUE(control<QLabel>("L_P")->text().contains(QStringLiteral("по авторам")));
  control<QComboBox>("CBP_By")->setCurrentIndex(0);
  before = state().RequestCount;
  sheet.request();
  ASSERT_TRUE(answered(before));

  // Both tables into files through the buffer window.
  const QString path = m_dir.filePath(QStringLiteral("dist.tsv"));
  m_buffer.chooseFile = [&](QWidget*, bool) { return QString(path); };
  m_buffer.chooseTable = [](QWidget*, const QStringList& offered) {
    return static_cast<int>(offered.indexOf(QStringLiteral("Распределение")));
  };
  m_buffer.B_SaveTableClick();
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(saved.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("№\tТекст\t"))) << text.left(80).toStdString();
  EXPECT_EQ(text.count(QLatin1Char('\n')), table->rowCount() + 1);

  // The first text's lines: a filter on «Текст».
  const QString name = table->item(0, 1)->text();
  const int usages = table->item(0, 2)->text().toInt();
  before = state().RequestCount;
  Q_EMIT table->cellDoubleClicked(0, 1);
  ASSERT_TRUE(answered(before, 2))
      << messages().toStdString() << " level " << state().ConcPos->Level;
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  EXPECT_EQ(state().ConcPos->Level, 2);
  EXPECT_EQ(state().ConcPos->Occurrences[2], usages);
  LinesSheet& lines = page().linesSheet();
  ASSERT_GT(lines.rowCount(), 0);
  for (int i = 0; i < lines.rowCount(); ++i) EXPECT_EQ(qText(lines.textName(i)), name) << i;
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

// The figures of a column, read as the sheet shows them.
std::vector<double> columnFigures(QTableWidget* table, int column) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(table->rowCount()));
  for (int r = 0; r < table->rowCount(); ++r)
    out.push_back(table->item(r, column)->text().replace(',', '.').toDouble());
  return out;
}

TEST_F(HalvikTablesTest, KeywordsOfTheQuotationsRankSortAndOpenTheirLines) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  KeywordSheet& sheet = page().keywordSheet();
  auto* table = control<QTableWidget>("SG_Y");
  int before = state().RequestCount;
  clickTab(&sheet);
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  ASSERT_GT(table->rowCount(), 3);
  ASSERT_EQ(table->columnCount(), 10);
  EXPECT_EQ(table->horizontalHeaderItem(6)->text(), QStringLiteral("G2"));
  EXPECT_TRUE(control<QLabel>("L_Y")->text().startsWith(QStringLiteral("Цель: слов — ")))
      << control<QLabel>("L_Y")->text().toStdString();
  // By G2 from the strongest down, every one above the threshold of p < 0.01.
  std::vector<double> g2 = columnFigures(table, 6);
  EXPECT_TRUE(std::is_sorted(g2.rbegin(), g2.rend()));
  EXPECT_GE(g2.back(), 6.63);
  // By Log Ratio.
  before = state().RequestCount;
  sheet.headerClicked(7);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(sheet.sortKey(), "LR");
  const std::vector<double> ratio = columnFigures(table, 7);
  EXPECT_TRUE(std::is_sorted(ratio.rbegin(), ratio.rend()));
  // The words rarer in the target: negative G2, the rarest first.
  before = state().RequestCount;
  control<QCheckBox>("CBY_Neg")->setChecked(true);
  ASSERT_TRUE(answered(before));
  sheet.headerClicked(6);
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  g2 = columnFigures(table, 6);
  ASSERT_FALSE(g2.empty());
  EXPECT_TRUE(std::is_sorted(g2.begin(), g2.end()));
  EXPECT_LT(g2.back(), 0);
  control<QCheckBox>("CBY_Neg")->setChecked(false);
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));

  // Into a file through the buffer window.
  const QString path = m_dir.filePath(QStringLiteral("keywords.tsv"));
  m_buffer.chooseFile = [&](QWidget*, bool) { return QString(path); };
  m_buffer.chooseTable = [](QWidget*, const QStringList& offered) {
    return static_cast<int>(offered.indexOf(QStringLiteral("Ключевые слова")));
  };
  m_buffer.B_SaveTableClick();
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()).count(QLatin1Char('\n')), table->rowCount() + 1);

  // A keyword's lines: the key's lines with the word near it.
  const QString word = table->item(1, 1)->text();
  before = state().RequestCount;
  Q_EMIT table->cellDoubleClicked(1, 1);
  ASSERT_TRUE(answered(before, 2)) << messages().toStdString();
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  EXPECT_EQ(state().ConcPos->Level, 2);
  EXPECT_EQ(state().ConcPos->Distance[2], 10);
  EXPECT_GT(page().linesSheet().rowCount(), 0) << word.toStdString();
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikTablesTest, ClustersAroundTheKeyHoldItAndTheCorpusNGramsRankByRange) {
  ASSERT_NO_FATAL_FAILURE(showFrequentLines());
  ClusterSheet& sheet = page().clusterSheet();
  auto* table = control<QTableWidget>("SG_G");
  const QString key = control<QListWidget>("LBC_Wx")->item(0)->text().trimmed().toLower();
  int before = state().RequestCount;
  clickTab(&sheet);
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  ASSERT_GT(table->rowCount(), 0);
  ASSERT_EQ(table->columnCount(), 4);
  for (int r = 0; r < table->rowCount(); ++r) {
    const QStringList words = table->item(r, 1)->text().split(QLatin1Char(' '));
    EXPECT_EQ(words.size(), 3);
    EXPECT_TRUE(words.contains(key))
        << table->item(r, 1)->text().toStdString() << " / " << key.toStdString();
  }
  std::vector<double> frequency = columnFigures(table, 2);
  EXPECT_TRUE(std::is_sorted(frequency.rbegin(), frequency.rend()));
  EXPECT_GE(frequency.back(), 2);
  // The key at the start of two words.
  control<QComboBox>("CBG_Pos")->setCurrentIndex(1);
  control<QSpinBox>("SE_GN")->setValue(2);
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  ASSERT_GT(table->rowCount(), 0);
  for (int r = 0; r < table->rowCount(); ++r)
    EXPECT_TRUE(table->item(r, 1)->text().startsWith(key + QLatin1Char(' ')))
        << table->item(r, 1)->text().toStdString();
  // The lines of the first one: the sequence run as a pattern, at least as many matches as the
  // clusters around the key counted (a pattern also reads across punctuation).
  const int firstFrequency = table->item(0, 2)->text().toInt();
  before = state().RequestCount;
  Q_EMIT table->cellDoubleClicked(0, 1);
  ASSERT_TRUE(answered(before)) << messages().toStdString();
  EXPECT_EQ(control<QTabWidget>("PageCC")->currentWidget(), &page().linesSheet());
  EXPECT_FALSE(state().Params->value("Pattern").empty());
  EXPECT_GE(state().ConcPos->Occurrences[static_cast<std::size_t>(state().ConcPos->Level)],
            firstFrequency);
  EXPECT_GT(page().linesSheet().rowCount(), 0);
  clickTab(&sheet);
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  // The corpus's bigrams of lemmas by range.
  control<QComboBox>("CBG_Scope")->setCurrentIndex(2);
  control<QComboBox>("CBG_By")->setCurrentIndex(1);
  before = state().RequestCount;
  sheet.headerClicked(3);
  ASSERT_TRUE(answered(before));
  EXPECT_EQ(sheet.sortKey(), "RANGE");
  const std::vector<double> range = columnFigures(table, 3);
  ASSERT_FALSE(range.empty());
  EXPECT_TRUE(std::is_sorted(range.rbegin(), range.rend()));
  EXPECT_FALSE(control<QComboBox>("CBG_Pos")->isEnabled());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

// The usages whose reading the tagger left unsure, chosen as a user chooses them («Разбор»,
// then «неуверенный»): on the statistics sheet their lemma and part of speech end in «?», in a
// colour of their own and with the tool tip «неуверенный разбор», and the saved table keeps the
// «?»; the word form is never marked, nor is anything in the grid of the single readings.
TEST_F(HalvikTablesTest, TheGridMarksTheAnalysesOfUnsureReadings) {
  QueryPanel& query = page().queryPanel();
  const int item = query.CBC_List->findText(QStringLiteral("Разбор"));
  ASSERT_GE(item, 0);
  query.CBC_List->setCurrentIndex(item);
  Q_EMIT query.CBC_List->activated(item);
  ListBox* values = query.LBC_W;
  const auto rowOf = [&](const QString& text) {
    for (int i = 0; i < values->count(); ++i)
      if (values->item(i)->text() == text) return i;
    return -1;
  };
  ASSERT_TRUE(
      waitUntil([&] { return idle() && rowOf(QStringLiteral("неуверенный")) >= 0; }, kStepMs))
      << messages().toStdString();
  clickTab(&page().gridSheet());
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  auto* grid = control<QTableWidget>("SG");
  // Clicks a value of «Разбор» and waits for its grid.
  const auto showGrid = [&](const QString& value) {
    const int before = state().RequestCount;
    const QRect rect = values->visualItemRect(values->item(rowOf(value)));
    QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(answered(before)) << messages().toStdString();
    ASSERT_GT(grid->rowCount(), 1);
  };
  const auto column = [&](const QString& heading) {
    for (int c = 0; c < grid->columnCount(); ++c)
      if (grid->item(0, c) && grid->item(0, c)->text() == heading) return c;
    return -1;
  };
  const QString tip = QStringLiteral("неуверенный разбор");

  ASSERT_NO_FATAL_FAILURE(showGrid(QStringLiteral("неуверенный")));
  const int form = column(QStringLiteral("Словоформа"));
  const int lemma = column(QStringLiteral("Лемма"));
  const int pos = column(QStringLiteral("Часть речи"));
  const int reading = column(QStringLiteral("Разбор"));
  ASSERT_TRUE(form >= 0 && lemma >= 0 && pos >= 0 && reading >= 0);
  const QColor plain = grid->palette().color(QPalette::Text);
  for (int r = 1; r < grid->rowCount(); ++r) {
    SCOPED_TRACE(grid->item(r, form)->text().toStdString());
    EXPECT_EQ(grid->item(r, reading)->text(), QStringLiteral("неуверенный"));
    for (const int c : {lemma, pos}) {
      const QTableWidgetItem* cell = grid->item(r, c);
      EXPECT_TRUE(cell->text().endsWith(QLatin1Char('?'))) << cell->text().toStdString();
      EXPECT_EQ(cell->toolTip(), tip);
      EXPECT_NE(cell->foreground().color(), plain);
    }
    EXPECT_FALSE(grid->item(r, form)->text().endsWith(QLatin1Char('?')));
    EXPECT_TRUE(grid->item(r, form)->toolTip().isEmpty());
    EXPECT_TRUE(grid->item(r, reading)->toolTip().isEmpty());
  }
  // The table as saved holds the cells as shown.
  const QString path = m_dir.filePath(QStringLiteral("unsure.tsv"));
  m_buffer.chooseFile = [&](QWidget*, bool) { return QString(path); };
  m_buffer.chooseTable = [](QWidget*, const QStringList& offered) {
    return static_cast<int>(offered.indexOf(QStringLiteral("Статистика")));
  };
  m_buffer.B_SaveTableClick();
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QStringList rows = QString::fromUtf8(saved.readAll()).split(QLatin1Char('\n'));
  ASSERT_GT(rows.size(), 2);
  const QStringList cells = rows[1].split(QLatin1Char('\t'));
  ASSERT_GT(cells.size(), lemma);
  EXPECT_EQ(cells[lemma], grid->item(1, lemma)->text());
  EXPECT_TRUE(cells[lemma].endsWith(QLatin1Char('?')));

  ASSERT_NO_FATAL_FAILURE(showGrid(QStringLiteral("однозначный")));
  for (int r = 1; r < grid->rowCount(); ++r) {
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (grid->item(r, c) == nullptr) continue;
      EXPECT_TRUE(grid->item(r, c)->toolTip().isEmpty()) << r << " " << c;
      if (c == lemma || c == pos) {
        EXPECT_FALSE(grid->item(r, c)->text().endsWith(QLatin1Char('?')));
      }
    }
  }
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

}  // namespace
}  // namespace zirna::test
