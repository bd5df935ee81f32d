// End to end: the query side of the concordance page against the real corpus server Halvik on
// the fortunes index. The real windows run every reply through their own state steps, so each
// reply is also checked by the client as it would be in use: the first opening chain, paging
// the value list by keys, by the scroll bar and by typing, a lemma's forms on a second level
// that add up to the lemma's usages, co-occurrence, the steps back and forward between filter
// sets, and the concordance link of a dictionary entry.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <string>
#include <vector>

#include "concordance/query/ConcPage.h"
#include "concordance/query/FilterRows.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/value_lines.h"
#include "concordance/results/ClusterSheet.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "dictionary/DictPage.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/halvik_qhelper.h"

namespace zirna::test {
namespace {

constexpr int kStepMs = 15000;

std::string cp(const char* utf8) { return utf8ToCp1251(utf8); }

// The code and the stored argument of a history entry.
std::string codeOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

class HalvikQueryTest : public ClientFixture {
 protected:
  // One index for the suite: building it is the slow part.
  static void SetUpTestSuite() {
#ifdef ZIRNA_HALVIK
    s_indexDir = new QTemporaryDir;
    s_built = buildHalvikIndex(QStringLiteral(ZIRNA_HALVIK),
                               s_indexDir->filePath(QStringLiteral("index")));
#endif
  }
  static void TearDownTestSuite() {
    delete s_indexDir;
    s_indexDir = nullptr;
  }

  void SetUp() override {
#ifndef ZIRNA_HALVIK
    GTEST_SKIP() << "the server is not built";
#else
    ClientFixture::SetUp();
    if (!s_built.isEmpty()) GTEST_SKIP() << "no corpus index: " << s_built.toStdString();
    QString output;
    const std::uint16_t port = m_server.start(
        QStringLiteral(ZIRNA_HALVIK), s_indexDir->filePath(QStringLiteral("index")), output);
    ASSERT_NE(port, 0) << output.toStdString();
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n");
    start();
    form().resize(1024, 768);
    // Every value-list reply's body, as it arrived.
    ServerLink& link = form().link();
    const ServerLink::Handler values = link.handler("CN_W");
    link.setHandler("CN_W", [this, values](ReplyContext& reply) {
      m_valueBodies.push_back(reply.body);
      values(reply);
    });
    ReplySteps count;
    count.stateDecoded = [this](std::string_view code) {
      ++m_replies[std::string(code)];
      return true;
    };
    link.addReplySteps(std::move(count));
    form().B_ConnectClick();
    ASSERT_TRUE(waitUntil([&] { return state().ConcRight && idle(); }, kStepMs));
#endif
  }

  void TearDown() override {
    m_server.stop();
    ClientFixture::TearDown();
  }

  QueryState& state() { return form().state(); }
  ConcPage& page() { return form().concPage(); }
  QueryPanel& panel() { return page().queryPanel(); }
  FilterRows& rows() { return page().filterRows(); }
  ListBox* values() { return panel().LBC_W; }
  bool idle() { return state().PendingNote.empty() && form().windowEnabled(); }
  QString messages() const { return m_answers.texts.join(QLatin1Char('|')); }

  // Waits until `count` more replies of `code` have been handled and the chain has ended.
  bool replied(const std::string& code, int before, int count = 1) {
    return waitUntil([&] { return m_replies[code] >= before + count && idle(); }, kStepMs);
  }
  int replies(const std::string& code) { return m_replies[code]; }

  // A value list and the lines of its first value: the usual chain of one value-list request.
  bool listAndLines(const std::function<void()>& act) {
    const int lists = replies("CN_W");
    const int lines = replies("CT_N");
    act();
    return waitUntil([&] { return replies("CN_W") > lists && replies("CT_N") > lines && idle(); },
                     kStepMs);
  }

  // The stored state of the last recorded request of this code.
  struct Carried {
    tCConcPos pos;
    tCDictPos dict;
    std::unique_ptr<StringList> params;
  };
  Carried lastRequest(const std::string& code) {
    Carried c;
    for (std::size_t i = state().RequestHistory.size(); i-- > 0;) {
      const std::string& entry = state().RequestHistory[i];
      if (codeOf(entry) != code) continue;
      std::string argument = entry.substr(entry.find('=') + 1);
      decodeReplayState(argument, c.pos, c.dict, c.params);
      break;
    }
    return c;
  }

  // The index of the last recorded request of this code; -1 for none.
  int lastIndexOf(const std::string& code) {
    for (std::size_t i = state().RequestHistory.size(); i-- > 0;) {
      if (codeOf(state().RequestHistory[i]) == code) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<QString> shownValues() {
    std::vector<QString> out;
    out.reserve(static_cast<std::size_t>(values()->count()));
    for (int i = 0; i < values()->count(); ++i) out.push_back(values()->itemText(i));
    return out;
  }
  const tRefC* ref(int row) { return values()->objectAs<tRefC>(row); }
  // The captions of filter rows 1 and 2.
  QString rows1() { return rows().rows[0].box->text(); }
  QString rows2() { return rows().rows[1].box->text(); }

  void type(const QString& character) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
    QApplication::sendEvent(values(), &press);
  }
  // Chooses a characteristic as the user does.
  void choose(const QString& name) {
    const int item = panel().CBC_List->findText(name);
    ASSERT_GE(item, 0) << name.toStdString();
    panel().CBC_List->setCurrentIndex(item);
    Q_EMIT panel().CBC_List->activated(item);
  }
  // Types a search text letter by letter, each letter answered before the next.
  void search(const QString& text) {
    for (const QChar letter : text) ASSERT_TRUE(listAndLines([&] { type(QString(letter)); }));
  }
  // Clicks a value as the user does.
  void click(int row) {
    const QRect rect = values()->visualItemRect(values()->item(row));
    QTest::mouseClick(values()->viewport(), Qt::LeftButton, {}, rect.center());
  }

  static QTemporaryDir* s_indexDir;
  static QString s_built;
  HalvikServer m_server;
  std::vector<std::string> m_valueBodies;
  std::map<std::string, int> m_replies;
};

QTemporaryDir* HalvikQueryTest::s_indexDir = nullptr;
QString HalvikQueryTest::s_built;

TEST_F(HalvikQueryTest, FirstChainThenPagingByKeysScrollBarAndSearch) {
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") >= 1 && idle(); }, kStepMs))
      << messages().toStdString();
  // Registration, characteristics, groups, the first value list, its first value's lines.
  const tFHistory& history = state().RequestHistory;
  ASSERT_GE(history.size(), 5u);
  const char* chain[] = {"NM", "CN_C", "CN_Cx", "CN_W", "CT_N"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(codeOf(history[i]), chain[i]) << i;
  // "CN_C" carries the parameter record alone, the others the position record first.
  EXPECT_TRUE(history[1].starts_with("CN_C=New\x05"));
  EXPECT_TRUE(history[2].starts_with("CN_Cx=New\x03"));
  EXPECT_EQ(panel().CBC_List->itemText(0), QStringLiteral("Словоформа"));
  EXPECT_EQ(panel().CBC_List->itemText(1), QStringLiteral("Лемма"));
  EXPECT_GT(panel().CBC_CList->count(), 0);
  EXPECT_GE(panel().CB_Groups->count(), 2);
  EXPECT_EQ(panel().L_Quant->text(), QStringLiteral("Кол.словоупотр."));

  // The first page as the reply gave it, one row in each column per value.
  const ValuePage first = readValueLines(m_valueBodies.back(), false);
  const int rows = values()->count();
  ASSERT_GT(rows, 3);
  EXPECT_EQ(rows, static_cast<int>(first.lines.size()));
  EXPECT_EQ(panel().LBC_W_Q2->count(), rows);
  EXPECT_EQ(panel().LBC_W_Q1->count(), rows);
  for (int i = 0; i < rows; ++i) {
    EXPECT_EQ(cpText(values()->itemText(i)), first.lines[static_cast<std::size_t>(i)].text);
    EXPECT_EQ(panel().LBC_W_Q2->itemText(i).toInt(), ref(i)->Volume);
  }
  EXPECT_EQ(ref(0)->Ordinal, 0);
  const Carried lines = lastRequest("CT_N");
  EXPECT_EQ(lines.pos.Level, 1);
  EXPECT_EQ(lines.pos.ValueCode[1], ref(0)->Reference);
  EXPECT_EQ(lines.params->value("TabType"), "CONC2");
  const std::int32_t total = state().ConcPos->ValueCode[0];
  EXPECT_TRUE(panel().L_WNC->text().startsWith(QStringLiteral("%1 (%2)").arg(rows).arg(total)))
      << panel().L_WNC->text().toStdString();
  EXPECT_EQ(rows1(), QStringLiteral("Словоформа = ") + values()->itemText(0));

  // Down on the last row: the next page, which starts after the last value shown.
  const std::int32_t lastShown = ref(rows - 1)->Ordinal;
  values()->setFocus();
  values()->setItemIndex(rows - 1);
  ASSERT_TRUE(listAndLines([&] { QTest::keyClick(values(), Qt::Key_Down); }));
  EXPECT_EQ(lastRequest("CN_W").params->value("ListPos"), "NEXT");
  EXPECT_GT(ref(0)->Ordinal, 0);
  EXPECT_LE(ref(0)->Ordinal, lastShown + 1);
  // Page Down pages forward from the first value shown; Page Up comes back.
  const std::int32_t second = ref(0)->Ordinal;
  ASSERT_TRUE(listAndLines([&] { QTest::keyClick(values(), Qt::Key_PageDown); }));
  EXPECT_GT(ref(0)->Ordinal, second);
  ASSERT_TRUE(listAndLines([&] { QTest::keyClick(values(), Qt::Key_PageUp); }));
  EXPECT_EQ(ref(0)->Ordinal, second);
  // End shows the last value of the list; Down and Page Down then ask for nothing.
  ASSERT_TRUE(listAndLines([&] { QTest::keyClick(values(), Qt::Key_End); }));
  EXPECT_EQ(ref(values()->count() - 1)->Ordinal + 1, state().ConcPos->ValueCode[0]);
  values()->setItemIndex(values()->count() - 1);
  click(values()->count() - 1);
  ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
  EXPECT_TRUE(panel().listEndReached());
  const int sent = state().RequestCount;
  QTest::keyClick(values(), Qt::Key_Down);
  QTest::keyClick(values(), Qt::Key_PageDown);
  QTest::qWait(100);
  EXPECT_EQ(state().RequestCount, sent);
  // Home is the first page again.
  ASSERT_TRUE(listAndLines([&] { QTest::keyClick(values(), Qt::Key_Home); }));
  EXPECT_EQ(ref(0)->Ordinal, 0);

  // The scroll bar: the thumb let go at 50 asks for the middle of the list.
  QScrollBar* bar = panel().SB_W;
  ASSERT_TRUE(listAndLines([&] {
    bar->setSliderDown(true);
    bar->setSliderPosition(50);
    bar->setSliderDown(false);
  }));
  EXPECT_EQ(lastRequest("CN_W").params->value("ConcSBarW"), "50");
  const std::int32_t middle = ref(0)->Ordinal;
  EXPECT_GT(middle, total / 4);
  EXPECT_LT(middle, total * 3 / 4);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(state().Params->value("ConcSBarW"), "");
  // A click on the track below the thumb pages forward.
  ASSERT_TRUE(listAndLines([&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
  EXPECT_GT(ref(0)->Ordinal, middle);

  // Typing «люб» puts the page at the first value that begins with it.
  search(QStringLiteral("люб"));
  EXPECT_EQ(panel().L_Req->text(), QStringLiteral("люб"));
  EXPECT_EQ(lastRequest("CN_W").pos.SearchText[1], cp("люб"));
  EXPECT_TRUE(values()->itemText(0).startsWith(QStringLiteral("люб")))
      << values()->itemText(0).toStdString();
  // Backspace takes the last letter off; "*" empties the search.
  ASSERT_TRUE(listAndLines([&] { QTest::keyClick(values(), Qt::Key_Backspace); }));
  EXPECT_EQ(panel().L_Req->text(), QStringLiteral("лю"));
  EXPECT_TRUE(values()->itemText(0).startsWith(QStringLiteral("лю")));
  ASSERT_TRUE(listAndLines([&] { type(QStringLiteral("*")); }));
  EXPECT_EQ(panel().L_Req->text(), QString());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

bool startsCyrillic(const QString& text) {
  return !text.isEmpty() && text.front() >= QChar(0x0400) && text.front() <= QChar(0x04FF);
}

TEST_F(HalvikQueryTest, ARussianCorpusOpensOnCyrillicAndLatinFollowsIt) {
  // The dictionary first, as a user who opens it after registering.
  auto* pages = control<QTabWidget>("PageC");
  DictPage& dict = form().dictPage();
  pages->setCurrentWidget(&dict);
  ASSERT_TRUE(waitUntil([&] { return replies("DC_S") >= 1 && idle(); }, kStepMs))
      << messages().toStdString();
  ASSERT_GE(dict.LB_C->itemIndex(), 0);
  EXPECT_TRUE(startsCyrillic(dict.LB_C->itemText(dict.LB_C->itemIndex())))
      << dict.LB_C->itemText(dict.LB_C->itemIndex()).toStdString();
  ASSERT_GE(dict.LB_W->itemIndex(), 0);
  EXPECT_TRUE(startsCyrillic(dict.LB_W->itemText(dict.LB_W->itemIndex())));
  // The Cyrillic letters come first; the Latin ones stay in the list after them.
  int firstLatin = -1;
  for (int i = 0; i < dict.LB_C->count() && firstLatin < 0; ++i) {
    if (dict.LB_C->itemText(i).front().unicode() < 0x80) firstLatin = i;
  }
  ASSERT_GT(firstLatin, 0);
  for (int i = firstLatin; i < dict.LB_C->count(); ++i)
    EXPECT_FALSE(startsCyrillic(dict.LB_C->itemText(i))) << i;

  // The value list opens on its first Cyrillic value.
  pages->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") >= 1 && idle(); }, kStepMs));
  ASSERT_GT(values()->count(), 3);
  EXPECT_EQ(ref(0)->Ordinal, 0);
  EXPECT_TRUE(startsCyrillic(values()->itemText(0))) << values()->itemText(0).toStdString();
  // A typed Latin letter finds the Latin values, and the page before them ends with the last
  // Cyrillic one, the value right before.
  values()->setFocus();
  search(QStringLiteral("a"));
  EXPECT_TRUE(values()->itemText(0).startsWith(QLatin1Char('a')))
      << values()->itemText(0).toStdString();
  const std::int32_t latin = ref(0)->Ordinal;
  // A click on the value ends the search; Page Up then pages back from it.
  const int lines = replies("CT_N");
  click(0);
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") > lines && idle(); }, kStepMs));
  ASSERT_TRUE(listAndLines([&] { QTest::keyClick(values(), Qt::Key_PageUp); }));
  const int last = values()->count() - 1;
  EXPECT_EQ(ref(last)->Ordinal + 1, latin);
  EXPECT_TRUE(startsCyrillic(values()->itemText(last))) << values()->itemText(last).toStdString();
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

// The labels under `root` that a user sees cut: by their parent, or narrower than their text
// (a wrapping label lower than its lines, or with a word wider than itself).
QStringList cutLabels(QWidget* root) {
  QStringList out;
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(root) || label->text().isEmpty() || label->pixmap().isNull() == false)
      continue;
    const QString name = label->objectName() + QStringLiteral(" «") + label->text() + "»";
    if (!label->parentWidget()->rect().contains(label->geometry())) out << name + " cut by parent";
    const QFontMetrics metrics(label->font());
    const int width = label->contentsRect().width();
    // The text as shown: an Alt letter's mark takes no room.
    QString shown = label->text();
    if (label->buddy() != nullptr) shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (label->wordWrap()) {
      if (label->height() < label->heightForWidth(label->width())) out << name + " too low";
      for (const QString& word : shown.split(QLatin1Char(' '))) {
        if (metrics.horizontalAdvance(word) > width) out << name + " word too wide";
      }
    } else if (metrics.horizontalAdvance(shown) > width) {
      out << name + " too narrow";
    }
  }
  return out;
}

TEST_F(HalvikQueryTest, AtEightHundredBySixHundredNoHeadingIsCut) {
  form().resize(800, 600);
  auto* pages = control<QTabWidget>("PageC");
  DictPage& dict = form().dictPage();
  pages->setCurrentWidget(&dict);
  ASSERT_TRUE(waitUntil([&] { return replies("DC_S") >= 1 && idle(); }, kStepMs));
  QTest::qWait(50);
  EXPECT_FALSE(control<QLabel>("L_DD")->text().isEmpty());
  EXPECT_EQ(cutLabels(&dict).join(QLatin1Char('|')).toStdString(), "");

  pages->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") >= 1 && idle(); }, kStepMs));
  auto* sheets = control<QTabWidget>("PageCC");
  EXPECT_EQ(cutLabels(&page()).join(QLatin1Char('|')).toStdString(), "");
  // Every shown sheet's tab lies whole inside the bar, none scrolled half out of sight; the
  // first sheets' captions are shown whole, the later ones' full names are in their tool tips.
  const QTabBar* bar = sheets->tabBar();
  const QFontMetrics metrics(bar->font());
  bool later = false;
  for (int i = 0; i < sheets->count(); ++i) {
    if (!sheets->isTabVisible(i)) continue;
    const QString caption = sheets->tabText(i);
    EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)))
        << caption.toStdString() << " of " << bar->width();
    later = later || sheets->widget(i) == &page().collocSheet();
    if (!later) {
      EXPECT_GT(bar->tabRect(i).width(), metrics.horizontalAdvance(caption))
          << caption.toStdString();
    }
  }
  EXPECT_EQ(sheets->tabToolTip(sheets->indexOf(&page().clusterSheet())),
            QStringLiteral("Кластеры"));
  for (QWidget* sheet : {static_cast<QWidget*>(&page().collocSheet()),
                         static_cast<QWidget*>(&page().clusterSheet())}) {
    const int before = state().RequestCount;
    sheets->setCurrentWidget(sheet);
    page().resultRequest().PageCCChange();
    ASSERT_TRUE(waitUntil([&] { return state().RequestCount > before && idle(); }, kStepMs));
    QTest::qWait(50);
    EXPECT_EQ(cutLabels(sheet).join(QLatin1Char('|')).toStdString(), "")
        << sheet->objectName().toStdString();
  }
}

TEST_F(HalvikQueryTest, LemmaFormsOnASecondLevelCoOccurrenceAndStepsBetweenSets) {
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") >= 1 && idle(); }, kStepMs));

  // Level 1: the lemma «любовь».
  ASSERT_TRUE(listAndLines([&] { choose(QStringLiteral("Лемма")); }));
  EXPECT_EQ(panel().L_Quant->text(), QStringLiteral("Кол.словоупотр."));
  search(QStringLiteral("любовь"));
  ASSERT_EQ(values()->itemText(0), QStringLiteral("любовь"));
  const std::int32_t lemma = ref(0)->Reference;
  const std::int32_t usages = ref(0)->Volume;
  ASSERT_GT(usages, 1);
  EXPECT_EQ(rows1(), QStringLiteral("Лемма = любовь"));
  const std::vector<QString> lemmaPage = shownValues();

  // Ticking it opens level 2; there the word forms of «любовь» are the values.
  ASSERT_TRUE(listAndLines([&] { rows().rows[0].box->setChecked(true); }));
  EXPECT_EQ(state().ConcPos->Level, 2);
  EXPECT_EQ(state().Params->value("SetFilter"), "True");
  EXPECT_FALSE(rows().rows[1].box->isHidden());
  EXPECT_EQ(rows().rows[1].drag->text(), QStringLiteral("L"));
  EXPECT_FALSE(rows().CB_Perm->isHidden());
  ASSERT_TRUE(listAndLines([&] { choose(QStringLiteral("Словоформа")); }));
  const Carried asked = lastRequest("CN_W");
  EXPECT_EQ(asked.pos.State[1], 'Y');
  EXPECT_EQ(asked.pos.CharCode[1], 1);
  EXPECT_EQ(asked.pos.ValueCode[1], lemma);
  EXPECT_EQ(asked.pos.CharCode[2], 0);
  ASSERT_GT(values()->count(), 1);
  std::int64_t sum = 0;
  for (int i = 0; i < values()->count(); ++i) {
    EXPECT_TRUE(values()->itemText(i).startsWith(QStringLiteral("люб")))
        << values()->itemText(i).toStdString();
    sum += ref(i)->Volume;
  }
  EXPECT_TRUE(panel().listEndReached());
  EXPECT_EQ(sum, usages);
  EXPECT_TRUE(rows2().startsWith(QStringLiteral("Словоформа = люб")));
  const std::vector<QString> formsPage = shownValues();
  const int formsEntry = lastIndexOf("CT_N");

  // Co-occurrence at 3: the neighbours of «любовь» within three words.
  ASSERT_TRUE(listAndLines([&] {
    rows().CB_Context->setChecked(true);
    QLineEdit* distance = rows().rows[1].edit;
    ASSERT_FALSE(distance->isHidden());
    distance->setText(QStringLiteral("3"));
    QTest::keyClick(distance, Qt::Key_Return);
  }));
  EXPECT_EQ(lastRequest("CN_W").pos.Distance[2], 3);
  EXPECT_EQ(state().Params->value("SortSeq"), "CRL");
  EXPECT_GT(values()->count(), 0);
  EXPECT_NE(shownValues(), formsPage);
  const std::vector<QString> neighbourPage = shownValues();
  const std::size_t recorded = state().RequestHistory.size();

  // Step back: the forms of level 2 again, by replaying the stored requests, which are not
  // recorded anew.
  const int lists = replies("CN_W");
  const int lines = replies("CT_N");
  rows().BB_FBack->click();
  const bool back = waitUntil(
      [&] {
        return replies("CN_W") > lists && replies("CT_N") > lines && idle() &&
               state().ReplayIndex < 0;
      },
      kStepMs);
  ASSERT_TRUE(back);
  EXPECT_EQ(state().RequestHistory.size(), recorded);
  EXPECT_EQ(state().HistoryIndex, formsEntry);
  EXPECT_EQ(shownValues(), formsPage);
  EXPECT_EQ(state().ConcPos->Level, 2);
  EXPECT_EQ(state().ConcPos->Distance[2], 0);
  EXPECT_TRUE(rows().rows[0].box->isChecked());
  EXPECT_EQ(panel().CBC_List->currentText(), QStringLiteral("Словоформа"));

  // Step forward: the neighbours again.
  rows().BB_F->click();
  ASSERT_TRUE(waitUntil(
      [&] {
        return replies("CN_W") > lists + 1 && replies("CT_N") > lines + 1 && idle() &&
               state().ReplayIndex < 0;
      },
      kStepMs));
  EXPECT_EQ(shownValues(), neighbourPage);
  EXPECT_EQ(state().ConcPos->Distance[2], 3);
  EXPECT_EQ(state().HistoryIndex, lastIndexOf("CT_N"));

  // Two steps back reach level 1 with the lemma page, and its one row.
  for (int step = 0; step < 3 && shownValues() != lemmaPage; ++step) {
    const int before = replies("CT_N");
    rows().BB_FBack->click();
    ASSERT_TRUE(waitUntil(
        [&] { return replies("CT_N") > before && idle() && state().ReplayIndex < 0; }, kStepMs));
  }
  EXPECT_EQ(shownValues(), lemmaPage);
  EXPECT_EQ(state().ConcPos->Level, 1);
  EXPECT_TRUE(rows().rows[1].box->isHidden());
  EXPECT_TRUE(rows().rows[1].drag->isHidden());
  EXPECT_TRUE(rows().rows[1].edit->isHidden());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikQueryTest, EntryConcordanceLinkTakesTheHeadwordsLemma) {
  auto* pages = control<QTabWidget>("PageC");
  pages->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") >= 1 && idle(); }, kStepMs));
  // The lemma chooser is current, so that the entry's lemma lands on it.
  ASSERT_TRUE(listAndLines([&] { choose(QStringLiteral("Лемма")); }));

  DictPage& dict = form().dictPage();
  pages->setCurrentWidget(&dict);
  ASSERT_TRUE(waitUntil([&] { return replies("DC_S") >= 1 && idle(); }, kStepMs));
  // The headwords in turn until one's entry offers the link (its lemma is in the corpus).
  for (int word = 0; word < dict.LB_W->count() && dict.CB_ConcRef->isHidden(); ++word) {
    const int before = replies("DC_S");
    dict.LB_W->setItemIndex(word);
    dict.LB_WClick();
    ASSERT_TRUE(waitUntil([&] { return replies("DC_S") > before && idle(); }, kStepMs));
  }
  ASSERT_FALSE(dict.CB_ConcRef->isHidden());
  EXPECT_EQ(dict.CB_ConcRef->text(), QStringLiteral("Св&язать с конкордансом"));
  const std::string dtcr = state().Params->value("DTCR");
  EXPECT_EQ(state().Params->value("DTCC"), "1");

  ASSERT_TRUE(listAndLines([&] { dict.CB_ConcRef->setChecked(true); }));
  const Carried asked = lastRequest("CN_W");
  EXPECT_EQ(asked.pos.Level, 1);
  EXPECT_EQ(asked.pos.CharCode[1], 1);
  EXPECT_EQ(std::to_string(asked.pos.ValueCode[1]), dtcr);
  // The value list stands at that lemma and its lines were asked for.
  EXPECT_EQ(std::to_string(ref(0)->Reference), dtcr);
  EXPECT_EQ(std::to_string(lastRequest("CT_N").pos.ValueCode[1]), dtcr);
  EXPECT_EQ(panel().CBC_List->currentText(), QStringLiteral("Лемма"));
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikQueryTest, ThirdLevelOnAnotherCharacteristicAndALevelDrag) {
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") >= 1 && idle(); }, kStepMs));
  ASSERT_TRUE(listAndLines([&] { rows().rows[0].box->setChecked(true); }));
  ASSERT_TRUE(listAndLines([&] { rows().rows[1].box->setChecked(true); }));
  ASSERT_EQ(state().ConcPos->Level, 3);
  // Only the last filtering row and the current one can be changed.
  EXPECT_FALSE(rows().rows[0].box->isEnabled());
  EXPECT_TRUE(rows().rows[1].box->isEnabled());
  EXPECT_TRUE(rows().rows[2].box->isEnabled());
  ASSERT_TRUE(listAndLines([&] { choose(QStringLiteral("Часть речи")); }));
  EXPECT_EQ(lastRequest("CN_W").pos.CharCode[3], 2);
  EXPECT_GT(values()->count(), 0);
  EXPECT_EQ(panel().L_Quant->text(), QStringLiteral("Объём(словоупотр.)"));
  const QString third = rows().rows[2].box->text();
  EXPECT_TRUE(third.startsWith(QStringLiteral("Часть речи = "))) << third.toStdString();
  // Level 3 dropped on level 2: the two levels and their captions change places, the ticks stay.
  const QString second = rows().rows[1].box->text();
  ASSERT_TRUE(rows().LD1DragOver(3, 2));
  ASSERT_TRUE(listAndLines([&] { rows().LD2EndDrag(3, 2); }));
  EXPECT_EQ(rows().rows[1].box->text(), third);
  EXPECT_EQ(rows().rows[2].box->text().section(QLatin1Char('='), 0, 0),
            second.section(QLatin1Char('='), 0, 0));
  EXPECT_TRUE(rows().rows[1].box->isChecked());
  EXPECT_FALSE(rows().rows[2].box->isChecked());
  EXPECT_EQ(state().ConcPos->CharCode[2], 2);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

TEST_F(HalvikQueryTest, CopyListWritesTheWholeValueListIntoTheBuffer) {
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return replies("CT_N") >= 1 && idle(); }, kStepMs));
  ASSERT_TRUE(listAndLines([&] { choose(QStringLiteral("Часть речи")); }));
  const std::vector<QString> shown = shownValues();
  const std::int32_t total = state().ConcPos->ValueCode[0];
  ASSERT_GT(total, 0);
  ASSERT_LT(total, 1000);
  panel().LBC_WMouseDown();
  ASSERT_TRUE(panel().M_Wide_Full->isVisible());
  const int lists = replies("CN_W");
  panel().M_Wide_Full->trigger();
  ASSERT_TRUE(waitUntil([&] { return replies("CN_W") > lists && idle(); }, kStepMs));
  EXPECT_EQ(lastRequest("CN_W").params->value("ListPos"), "FULL");
  // The summary: an empty line, stars, the count, the row, stars, one line per value.
  const ValuePage whole = readValueLines(m_valueBodies.back(), false);
  const QStringList memo = m_windows->buffer->memo()->toPlainText().split(QLatin1Char('\n'));
  const qsizetype values = static_cast<qsizetype>(whole.lines.size());
  ASSERT_EQ(memo.size(), values + 5) << memo.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(memo[2],
            QStringLiteral("(Найдено %1 %2) :")
                .arg(values)
                .arg(QString::fromUtf8(countedForm(values, "значение", "значения", "значений"))));
  EXPECT_EQ(values, total);
  EXPECT_TRUE(memo[3].startsWith(QStringLiteral("Часть речи -"))) << memo[3].toStdString();
  std::int64_t usages = 0;
  for (qsizetype i = 0; i < values; ++i) {
    const ValueLine& line = whole.lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(memo[5 + i], qText(line.text) + QStringLiteral(" / ") + QString::number(line.volume));
    usages += line.volume;
  }
  EXPECT_GT(usages, 0);
  // The list on screen stays as it was; "ListPos" is gone again.
  EXPECT_EQ(shownValues(), shown);
  EXPECT_EQ(state().Params->value("ListPos"), "");
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

}  // namespace
}  // namespace zirna::test
