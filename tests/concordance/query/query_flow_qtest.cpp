// The query side of the concordance page against a scripted server: the first opening chain,
// paging and search of the value list, the filter rows, the filter sets with their replay, the
// empty-list roll-back and the full list into the buffer. The peer answers each request from
// the state the request carried, as a server does.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "concordance/query/ConcPage.h"
#include "concordance/query/DictSelC.h"
#include "concordance/query/FilterRows.h"
#include "concordance/query/FilterSets.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/sort_names.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/T_Unit2.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/cp1251.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

std::string cp(const char* utf8) { return utf8ToCp1251(utf8); }

std::string frame(const std::string& code, const std::string& body) {
  const std::string text = "$" + code + "=" + body;
  return "##" + std::to_string(text.size()) + "###" + text;
}

std::string value(const std::string& text, int ref, int volume) {
  return text + "\x04$(" + std::to_string(ref) + "," + std::to_string(volume) + "," +
         std::to_string(ref) + "\x04)$";
}

// Characteristics 0 Словоформа (40 values), 1 Лемма (30), 2 Текст (3), 3 Цитата (5); group 0
// offers 0 and 1, group 1 (the base) 3 and then 2.
const std::string kCharacteristics = cp("Словоформа,40,Лемма,30,Текст,3,Цитата,5");
const std::string kGroups = cp("\"Поиск - 1200\",\"База - 0021\",Печать");
// A page of values: an empty value (left out), then three with counts on the first two only.
const std::string kValues = value("", 0, 1) + "," + value(cp("любовь /3"), 1, 12) + "," +
                            value(cp("любой /1"), 2, 7) + "," + value(cp("люд"), 3, 5) + ";";
const std::string kLines = "x $@$ 1,w $*$ y$$$";

// Types one character into a control, as the keyboard does.
void type(QWidget* target, const QString& character) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
  QApplication::sendEvent(target, &press);
}

const QString kRollBack = QStringLiteral("Проблемы с выполнением запроса. Выполняется \"откат\".");

class QueryFlowTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    form().resize(1024, 768);
    connectAndRegister("DICT,CONC,");
  }

  QueryState& state() { return form().state(); }
  QueryPanel& panel() { return form().concPage().queryPanel(); }
  FilterRows& rows() { return form().concPage().filterRows(); }
  ListBox* values() { return panel().LBC_W; }

  // The next request the peer received, which must carry this code.
  SeenRequest next(const std::string& code) {
    const bool arrived = m_peer.waitForRequests(m_seen + 1);
    EXPECT_TRUE(arrived) << "no request " << code;
    if (!arrived) return {};
    SeenRequest request = m_peer.requests()[m_seen++];
    EXPECT_EQ(request.code, code);
    return request;
  }
  // Nothing further was asked for.
  void expectNoRequest() {
    QTest::qWait(50);
    EXPECT_EQ(m_peer.requests().size(), m_seen) << m_peer.requests().back().code;
  }

  // The state a request carried.
  struct Carried {
    tCConcPos pos;
    tCDictPos dict;
    std::unique_ptr<StringList> params;
  };
  static Carried carried(const SeenRequest& request) {
    Carried c;
    std::string argument = request.argument;
    decodeReplayState(argument, c.pos, c.dict, c.params);
    return c;
  }

  // Answers a request as the server does: its state back, with the list position consumed,
  // the paging mark cleared and a base taken from the base group, and then the body.
  void answer(const SeenRequest& request, const std::string& body,
              const std::function<void(Carried&)>& tweak = {}) {
    m_peer.send(replyFor(request, body, tweak));
  }
  static std::string replyFor(const SeenRequest& request, const std::string& body,
                              const std::function<void(Carried&)>& tweak = {}) {
    Carried c = carried(request);
    if (c.params) c.params->setValue("ListPos", "");
    if (c.pos.CharCode[0] != 2 && c.pos.CharCode[0] != 3) c.pos.CharCode[0] = 3;
    if (c.pos.Level >= 1 && c.pos.Level <= 5)
      c.pos.Mark[static_cast<std::size_t>(c.pos.Level)] = ' ';
    if (tweak) tweak(c);
    std::string records = writeConcRecord(c.pos).value_or("");
    if (c.params) records += writeParamRecord(c.params.get()).value_or("");
    return frame(request.code, records + body);
  }
  void answerValues(const std::string& body = kValues,
                    const std::function<void(Carried&)>& tweak = {}) {
    answerValues(next("CN_W"), body, tweak);
  }
  // The value list asked for and then the lines its first value asks for.
  void answerValues(const SeenRequest& list, const std::string& body = kValues,
                    const std::function<void(Carried&)>& tweak = {}) {
    answer(list, body, tweak);
    answer(next("CT_N"), kLines);
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  }
  // The request just taken by next().
  const SeenRequest& last() {
    m_last = m_peer.requests()[m_seen - 1];
    return m_last;
  }
  SeenRequest m_last;

  // The first opening of the page, up to the lines of the first value.
  void openPage() {
    next("CN_C");
    m_peer.send(frame("CN_C", kCharacteristics));
    answer(next("CN_Cx"), kGroups);
    answerValues();
  }

  std::size_t m_seen = 1;  // the registration
};

TEST_F(QueryFlowTest, FirstOpeningFillsChoosersAndValuesAndAsksForTheLines) {
  const SeenRequest characteristics = next("CN_C");
  // The characteristics request carries the parameter record alone.
  EXPECT_TRUE(characteristics.argument.starts_with("New\x05"));
  m_peer.send(frame("CN_C", kCharacteristics));
  const SeenRequest groups = next("CN_Cx");
  EXPECT_TRUE(groups.argument.starts_with("New\x03"));
  EXPECT_FALSE(form().windowEnabled());
  answer(groups, kGroups);

  const SeenRequest list = next("CN_W");
  const Carried asked = carried(list);
  EXPECT_EQ(asked.pos.Level, 1);
  EXPECT_EQ(asked.pos.CharCode[1], 0);
  EXPECT_EQ(asked.pos.ValueCode[0], 40);
  EXPECT_EQ(asked.pos.ValueCode[1], -1);
  EXPECT_EQ(asked.pos.Mark[1], ' ');
  EXPECT_EQ(asked.params->value("Char0"), "ИЙ"_cp1251);
  EXPECT_EQ(asked.params->value("Char1"), "ЛК"_cp1251);
  // The page size is that of the list as the page shows it, not as it was before its first
  // showing.
  EXPECT_EQ(asked.params->value("LBC_W_Max"), std::to_string(panel().valueListRows()));
  EXPECT_GT(panel().valueListRows(), 10);
  EXPECT_EQ(panel().CB_Groups->count(), 3);
  EXPECT_EQ(panel().CB_Groups->itemText(1), QStringLiteral("База"));
  EXPECT_EQ(panel().CB_Groups->itemText(2), QStringLiteral("Печать"));
  ASSERT_EQ(panel().CBC_List->count(), 2);
  EXPECT_EQ(panel().CBC_List->itemText(1), QStringLiteral("Лемма"));
  ASSERT_EQ(panel().CBC_CList->count(), 2);
  EXPECT_EQ(panel().CBC_CList->itemText(0), QStringLiteral("Цитата"));
  EXPECT_EQ(panel().CBC_CList->itemText(1), QStringLiteral("Текст"));
  EXPECT_EQ(panel().L_Quant->text(), QStringLiteral("Кол.словоупотр."));

  answer(list, kValues);
  const SeenRequest lines = next("CT_N");
  const Carried result = carried(lines);
  EXPECT_EQ(result.params->value("TabType"), "CONC2");
  EXPECT_EQ(result.pos.CharCode[0], 3);
  EXPECT_EQ(result.pos.CharCode[1], 0);
  EXPECT_EQ(result.pos.ValueCode[1], 1);
  // The empty value is left out and not counted.
  EXPECT_EQ(result.pos.ValueCode[0], 39);
  ASSERT_EQ(values()->count(), 3);
  EXPECT_EQ(values()->itemText(0), QStringLiteral("любовь"));
  // Every value has its row in the count columns; the last one carries no count text, so the
  // count column is not shown.
  ASSERT_EQ(panel().LBC_W_Q1->count(), 3);
  EXPECT_EQ(panel().LBC_W_Q1->itemText(1), QStringLiteral("1"));
  EXPECT_EQ(panel().LBC_W_Q1->itemText(2), QString());
  EXPECT_TRUE(panel().LBC_W_Q1->isHidden());
  EXPECT_EQ(panel().LBC_W_Q2->itemText(0), QStringLiteral("12"));
  EXPECT_TRUE(panel().SB_W->isHidden());
  EXPECT_EQ(panel().L_WNC->text(), QStringLiteral("3 (39)   № 2"));

  answer(lines, kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(rows().rows[0].box->text(), QStringLiteral("Словоформа = любовь"));
  EXPECT_EQ(values()->itemIndex(), 0);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join('|').toStdString();
}

TEST_F(QueryFlowTest, KeysPageTheValueList) {
  openPage();
  struct KeyCase {
    const char* name;
    Qt::Key key;
    int row;
    const char* listPos;  // "" when the key sends none
    char mark;
  };
  const KeyCase cases[] = {
      {"page down pages from the first row shown", Qt::Key_PageDown, 1, "", '+'},
      {"page up", Qt::Key_PageUp, 0, "", '-'},
      {"up on the first row", Qt::Key_Up, 0, "PREV", ' '},
      {"down on the last row", Qt::Key_Down, 2, "NEXT", ' '},
      {"end", Qt::Key_End, 1, "END", ' '},
      {"home", Qt::Key_Home, 1, "TOP", ' '},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    values()->setItemIndex(c.row);
    QTest::keyClick(values(), c.key);
    const Carried asked = carried(next("CN_W"));
    EXPECT_EQ(asked.params->value("ListPos"), c.listPos);
    EXPECT_EQ(asked.pos.Mark[1], c.mark);
    // A paging mark starts from the first value shown.
    if (c.mark != ' ') {
      EXPECT_EQ(asked.pos.ValueCode[1], 1);
    }
    answer(last(), kValues);
    answer(next("CT_N"), kLines);
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  }
  // Inside the page a key moves the selection, which takes the value.
  values()->setItemIndex(0);
  QTest::keyClick(values(), Qt::Key_Down);
  EXPECT_EQ(carried(next("CT_N")).pos.ValueCode[1], 2);
  answer(last(), kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));

  // With the last value of the list on the page, Down on the last row, Page Down and End do
  // nothing: the first value shown is the second of four.
  values()->setItemIndex(1);
  QTest::keyClick(values(), Qt::Key_Home);
  answerValues(kValues, [](Carried& c) { c.pos.ValueCode[0] = 5; });
  ASSERT_TRUE(panel().listEndReached());
  values()->setItemIndex(values()->count() - 1);
  QTest::keyClick(values(), Qt::Key_Down);
  QTest::keyClick(values(), Qt::Key_PageDown);
  QTest::keyClick(values(), Qt::Key_End);
  expectNoRequest();
  // Right is taken by the value list (the focus goes to the lines) and asks for nothing.
  QTest::keyClick(values(), Qt::Key_Right);
  expectNoRequest();
  // Tab moves the focus on and types nothing into the search.
  values()->setFocus();
  QTest::keyClick(values(), Qt::Key_Tab);
  expectNoRequest();
  EXPECT_EQ(panel().L_Req->text(), QString());
}

TEST_F(QueryFlowTest, TypingSearchesAndPlusMinusChangeTheContext) {
  openPage();
  rows().CB_ListPosX->setChecked(true);
  // The first letter goes with "TOP", the second without it.
  type(values(), QStringLiteral("л"));
  Carried asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.SearchText[1], cp("л"));
  EXPECT_EQ(asked.params->value("ListPos"), "TOP");
  answerValues(last(), kValues, [](Carried& c) { c.pos.SearchText[1] = cp("л"); });
  EXPECT_EQ(panel().L_Req->text(), QStringLiteral("л"));
  // The search label's colours show only while it holds a text.
  EXPECT_TRUE(panel().L_Req->autoFillBackground());
  type(values(), QStringLiteral("ю"));
  asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.SearchText[1], cp("лю"));
  EXPECT_EQ(asked.params->value("ListPos"), "");
  answerValues(last(), kValues, [](Carried& c) { c.pos.SearchText[1] = cp("лю"); });
  // A hyphen inside the searched text is part of it; Backspace takes the last letter off.
  type(values(), QStringLiteral("-"));
  EXPECT_EQ(carried(next("CN_W")).pos.SearchText[1], cp("лю-"));
  answerValues(last(), kValues, [](Carried& c) { c.pos.SearchText[1] = cp("лю"); });
  QTest::keyClick(values(), Qt::Key_Backspace);
  EXPECT_EQ(carried(next("CN_W")).pos.SearchText[1], cp("л"));
  EXPECT_EQ(panel().L_Req->text(), QStringLiteral("л"));
  answerValues(last(), kValues, [](Carried& c) { c.pos.SearchText[1] = cp("л"); });
  // "*" empties the search and asks for the list from the position the state implies.
  type(values(), QStringLiteral("*"));
  asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.SearchText[1], "");
  EXPECT_EQ(asked.pos.ValueCode[1], 0);
  EXPECT_EQ(panel().L_Req->text(), QString());
  EXPECT_FALSE(panel().L_Req->autoFillBackground());
  answerValues(last());

  // "+" and "-" with no search text widen and narrow the context and rebuild the lines only.
  state().Params->setValue("ConcWidth", "14");
  type(values(), QStringLiteral("+"));
  EXPECT_EQ(carried(next("CT_N")).params->value("ConcWidth"), "15");
  answer(last(), kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  type(values(), QStringLiteral("="));
  EXPECT_EQ(carried(next("CT_N")).params->value("ConcWidth"), "15");
  answer(last(), kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  state().Params->setValue("ConcWidth", "2");
  type(values(), QStringLiteral("-"));
  EXPECT_EQ(carried(next("CT_N")).params->value("ConcWidth"), "2");
  answer(last(), kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  // A letter typed into a chooser goes to the value list's search.
  type(panel().CBC_List, QStringLiteral("д"));
  EXPECT_EQ(carried(next("CN_W")).pos.SearchText[1], cp("д"));
}

TEST_F(QueryFlowTest, ScrollBarJumpsOnReleaseAndPagesByTheTrack) {
  openPage();
  // A value list with a position shows the bar there.
  values()->setItemIndex(1);
  QTest::keyClick(values(), Qt::Key_PageDown);
  answerValues(kValues, [](Carried& c) { c.params->setValue("ConcSBarW", "40"); });
  ASSERT_FALSE(panel().SB_W->isHidden());
  EXPECT_EQ(panel().SB_W->value(), 40);
  EXPECT_EQ(state().Params->value("ConcSBarW"), "");

  // Dragging the thumb to 70 and letting go asks for that relative position.
  panel().SB_W->setSliderDown(true);
  panel().SB_W->setSliderPosition(70);
  panel().SB_W->setSliderDown(false);
  Carried asked = carried(next("CN_W"));
  EXPECT_EQ(asked.params->value("ConcSBarW"), "70");
  answerValues(last(), kValues, [](Carried& c) { c.params->setValue("ConcSBarW", "70"); });

  // A click on the track below the thumb pages forward and leaves the thumb where it is.
  panel().SB_W->triggerAction(QAbstractSlider::SliderPageStepAdd);
  asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.Mark[1], '+');
  EXPECT_EQ(asked.params->value("ConcSBarW"), "");
  EXPECT_EQ(panel().SB_W->value(), 70);
}

// The middle of a scroll bar's track below its thumb.
QPoint trackBelowThumb(QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  option.subControls = QStyle::SC_All;
  const QRect track =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage, bar);
  return track.center();
}

TEST_F(QueryFlowTest, OnePressOnATrackIsOnePageBehindASlowServer) {
  openPage();
  values()->setItemIndex(1);
  QTest::keyClick(values(), Qt::Key_PageDown);
  const SeenRequest list = next("CN_W");
  answer(list, kValues, [](Carried& c) { c.params->setValue("ConcSBarW", "40"); });
  answer(next("CT_N"), kLines, [](Carried& c) { c.params->setValue("ConcSBar", "40"); });
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  ASSERT_FALSE(panel().SB_W->isHidden());
  QScrollBar* linesBar = form().findChild<QScrollBar*>("SB_Wx");
  ASSERT_NE(linesBar, nullptr);
  ASSERT_FALSE(linesBar->isHidden());

  // From here on the server answers every request by itself, 200 or 250 ms later.
  m_peer.answerEach(
      [](const SeenRequest& r) {
        // Both bars stay where they are, as on a long list.
        if (r.code == "CN_W")
          return replyFor(r, kValues, [](Carried& c) { c.params->setValue("ConcSBarW", "40"); });
        if (r.code == "CT_N")
          return replyFor(r, kLines, [](Carried& c) { c.params->setValue("ConcSBar", "40"); });
        return std::string();
      },
      {200, 250});
  struct BarCase {
    const char* name;
    QScrollBar* bar;
    const char* code;      // the page request of one step
    std::size_t requests;  // all that one step sends
    int holdMs;
  };
  const BarCase cases[] = {
      // A short click, let go while the request is out.
      {"a click on the value list's bar", panel().SB_W, "CN_W", 2, 150},
      {"a click on the lines' bar", linesBar, "CT_N", 1, 150},
      // Held for longer than a bar waits before it repeats.
      {"a long press on the value list's bar", panel().SB_W, "CN_W", 2, 700},
      {"a long press on the lines' bar", linesBar, "CT_N", 1, 700},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = m_peer.requests().size();
    const QPoint at = trackBelowThumb(c.bar);
    QTest::mousePress(c.bar, Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(c.holdMs);
    QTest::mouseRelease(c.bar, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled() && state().PendingNote.empty(); }));
    QTest::qWait(1200);
    const std::vector<SeenRequest> seen = m_peer.requests();
    ASSERT_EQ(seen.size() - before, c.requests);
    EXPECT_EQ(seen[before].code, c.code);
    EXPECT_EQ(carried(seen[before]).pos.Mark[c.code == std::string("CN_W") ? 1 : 0], '+');
    EXPECT_TRUE(form().windowEnabled());
  }
  m_peer.answerEach({}, {});
  m_seen = m_peer.requests().size();
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join('|').toStdString();
}

TEST_F(QueryFlowTest, AnEmptyValueListTellsTheUserAndStepsBack) {
  openPage();
  QTest::keyClick(values(), Qt::Key_PageDown);
  answer(next("CN_W"), "");
  // The value list came back empty right after the concordance request: the step back passes
  // over it, finds no concordance request above the first ones and sends that one anew.
  const SeenRequest again = next("CT_N");
  EXPECT_EQ("CT_N=" + again.argument, state().RequestHistory[4]);
  ASSERT_GE(m_answers.texts.size(), 1);
  EXPECT_EQ(m_answers.texts.front(),
            QStringLiteral("Соответствующие значения у Словоформа отсутствуют"));
  EXPECT_FALSE(state().RollbackAfterEmptyList);
}

// As a real session writes the history: every page of lines is followed by the entry of its
// first line ("DC_S").
TEST_F(QueryFlowTest, AnEmptyValueListAfterLinesWithAnEntryStepsBackToTheStateBefore) {
  const std::string linesWithEntry = "x $@$ 1$$+5,w $*$ y$$$";
  const std::string entry = "0," + cp("ДОМ") + ",\"\t" + cp("жильё") + "\"";
  const auto linesAndEntry = [&](const SeenRequest& list) {
    answer(list, kValues);
    answer(next("CT_N"), linesWithEntry);
    next("DC_S");
    m_peer.send(frame("DC_S", entry));
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  };
  next("CN_C");
  m_peer.send(frame("CN_C", kCharacteristics));
  answer(next("CN_Cx"), kGroups);
  const SeenRequest first = next("CN_W");
  linesAndEntry(first);
  const std::size_t firstLines = m_seen - 2;
  QTest::keyClick(values(), Qt::Key_PageDown);
  linesAndEntry(next("CN_W"));
  QTest::keyClick(values(), Qt::Key_PageDown);
  answer(next("CN_W"), "");
  // The step passes over the lines on screen before the empty list and goes to the state
  // before them: their value list, then their lines.
  const SeenRequest list = next("CN_W");
  ASSERT_GE(m_answers.texts.size(), 1);
  EXPECT_EQ(m_answers.texts.front(),
            QStringLiteral("Соответствующие значения у Словоформа отсутствуют"));
  EXPECT_EQ(list.argument, first.argument);
  answer(list, kValues);
  const SeenRequest lines = next("CT_N");
  EXPECT_EQ(lines.argument, m_peer.requests()[firstLines].argument);
  answer(lines, linesWithEntry);
  next("DC_S");
  m_peer.send(frame("DC_S", entry));
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled() && state().ReplayIndex < 0; }));
  EXPECT_EQ(values()->count(), 3);
  EXPECT_EQ(state().HistoryIndex, 4);
  EXPECT_EQ(m_answers.texts.size(), 1) << m_answers.texts.join('|').toStdString();
  EXPECT_FALSE(m_answers.texts.contains(kRollBack));
  // The list is alive again: paging asks for the next page.
  QTest::keyClick(values(), Qt::Key_PageDown);
  EXPECT_EQ(carried(next("CN_W")).pos.Mark[1], '+');
}

TEST_F(QueryFlowTest, TickingALevelOpensTheNextOnTheSameCharacteristic) {
  openPage();
  rows().rows[0].box->setChecked(true);
  Carried asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.Level, 2);
  EXPECT_EQ(asked.pos.State[1], 'Y');
  EXPECT_EQ(asked.pos.State[2], 'N');
  EXPECT_EQ(asked.pos.CharCode[2], 0);
  // The new level is not a copy: the reply's state leaves no level unfilled ('P'), so it
  // starts on the first characteristic with the filtering level's value to narrow it.
  EXPECT_EQ(asked.params->value("SetFilter"), "True");
  EXPECT_FALSE(rows().rows[1].box->isHidden());
  EXPECT_EQ(rows().rows[1].drag->text(), QStringLiteral("L"));
  EXPECT_TRUE(rows().rows[0].box->isEnabled());
  EXPECT_TRUE(rows().rows[2].box->isHidden());
  answerValues(last());

  // Another characteristic for level 2.
  panel().CBC_List->setCurrentIndex(1);
  Q_EMIT panel().CBC_List->activated(1);
  asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.Level, 2);
  EXPECT_EQ(asked.pos.CharCode[2], 1);
  EXPECT_EQ(asked.pos.CharCode[1], 0);
  EXPECT_EQ(asked.pos.ValueCode[0], 30);
  answerValues(last());
  EXPECT_EQ(rows().rows[1].box->text(), QStringLiteral("Лемма = любовь"));

  // Unticking row 1 closes level 2 and makes row 1 current again.
  rows().rows[0].box->setChecked(false);
  asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.Level, 1);
  EXPECT_EQ(asked.pos.State[1], 'N');
  EXPECT_TRUE(rows().rows[1].box->isHidden());
}

TEST_F(QueryFlowTest, CoOccurrenceDistanceAndLevelDrags) {
  openPage();
  rows().rows[0].box->setChecked(true);
  answerValues();
  rows().CB_Context->setChecked(true);
  QLineEdit* distance = rows().rows[1].edit;
  EXPECT_FALSE(distance->isHidden());
  distance->setText(QStringLiteral("a5"));
  EXPECT_EQ(distance->text(), QStringLiteral("5"));
  EXPECT_EQ(state().ConcPos->Distance[2], 5);
  EXPECT_EQ(state().Params->value("SortSeq"), "CRL");
  distance->setText(QStringLiteral("-2"));
  EXPECT_EQ(state().Params->value("SortSeq"), "CLR");
  distance->setText(QStringLiteral("3"));
  // A row with a distance cannot filter: its tick is taken off at once.
  rows().rows[1].box->setChecked(true);
  EXPECT_FALSE(rows().rows[1].box->isChecked());
  // Enter in the edit takes the level with its distance.
  QTest::keyClick(distance, Qt::Key_Return);
  EXPECT_EQ(carried(next("CN_W")).pos.Distance[2], 3);
  answerValues(last());
  distance->clear();
  rows().E_Plus2Exit();
  EXPECT_EQ(distance->text(), QStringLiteral("0"));

  // A drop of one level's label on another's is refused while co-occurrence is on, and
  // swaps the two levels and their captions when it is off.
  EXPECT_FALSE(rows().LD1DragOver(2, 1));
  rows().CB_Context->setChecked(false);
  rows().rows[1].box->setText(QStringLiteral("Лемма = любой"));
  const QString first = rows().rows[0].box->text();
  const QString second = rows().rows[1].box->text();
  EXPECT_TRUE(rows().LD1DragOver(2, 1));
  rows().LD2EndDrag(2, 1);
  EXPECT_EQ(rows().rows[0].box->text(), second);
  EXPECT_EQ(rows().rows[1].box->text(), first);
  EXPECT_TRUE(rows().rows[0].box->isChecked());
  next("CN_W");
}

// One window has one reading wherever it is set: the row says which, a changed window asks
// again for the values and the lines, and the sort caption follows at once.
TEST_F(QueryFlowTest, ACoOccurrenceWindowReadsTheSameWhereverItIsSet) {
  openPage();
  QLabel* window = rows().L_Dist2;
  QLineEdit* distance = rows().rows[1].edit;
  auto* sortButton = form().findChild<QPushButton*>("B_SortS");
  ASSERT_NE(sortButton, nullptr);
  // The server answers by itself from here, 200 to 400 ms later; its counts are the window's.
  m_peer.answerEach(
      [](const SeenRequest& r) {
        if (r.code == "CN_W") return replyFor(r, kValues);
        if (r.code == "CT_N") return replyFor(r, kLines);
        return std::string();
      },
      {300, 200, 400});
  const auto settled = [&] {
    return waitUntil([&] { return form().windowEnabled() && state().PendingNote.empty(); });
  };
  const auto asked = [&](std::size_t from) {
    std::vector<Carried> out;
    const std::vector<SeenRequest> seen = m_peer.requests();
    for (std::size_t i = from; i < seen.size(); ++i) out.push_back(carried(seen[i]));
    m_seen = seen.size();
    return out;
  };

  // The collocate «любой» five words around the first level's «любовь», as the «Сочетаемость»
  // sheet opens it.
  std::size_t from = m_peer.requests().size();
  form().concPage().collocSheet().openCollocate(1, 2, 5, 5);
  EXPECT_EQ(window->text(), QStringLiteral("±5"));
  EXPECT_EQ(withoutMnemonic(sortButton->text()), qText(sortButtonCaption("CRL")));
  ASSERT_TRUE(settled());
  std::vector<Carried> sent = asked(from);
  ASSERT_EQ(sent.size(), 2u);
  for (const Carried& c : sent) {
    EXPECT_EQ(c.pos.Distance[2], 5);
    EXPECT_EQ(c.params->value("CoocL"), "5");
  }
  EXPECT_EQ(window->text(), QStringLiteral("±5"));
  EXPECT_FALSE(window->isHidden());

  struct Typed {
    const char* keys;
    const char* window;
    const char* sortSeq;
    std::int32_t distance;
  };
  const Typed typed[] = {
      {"5", "+5", "CRL", 5},
      {"-3", "−3", "CLR", -3},
  };
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.keys);
    distance->setFocus();
    distance->selectAll();
    QTest::keyClicks(distance, QString::fromLatin1(t.keys));
    EXPECT_EQ(window->text(), QString::fromUtf8(t.window));
    EXPECT_EQ(withoutMnemonic(sortButton->text()), qText(sortButtonCaption(t.sortSeq)));
    // Leaving the edit asks for the values and the lines of the new window.
    from = m_peer.requests().size();
    values()->setFocus();
    ASSERT_TRUE(m_peer.waitForRequests(from + 1));
    ASSERT_TRUE(settled());
    sent = asked(from);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(m_peer.requests()[from].code, "CN_W");
    EXPECT_EQ(m_peer.requests()[from + 1].code, "CT_N");
    for (const Carried& c : sent) {
      EXPECT_EQ(c.pos.Distance[2], t.distance);
      EXPECT_EQ(c.params->value("CoocL"), "");
      EXPECT_EQ(c.params->value("SortSeq"), t.sortSeq);
    }
    EXPECT_EQ(window->text(), QString::fromUtf8(t.window));
    EXPECT_EQ(withoutMnemonic(sortButton->text()), qText(sortButtonCaption(t.sortSeq)));
  }
  // Leaving it unchanged asks for nothing.
  distance->setFocus();
  values()->setFocus();
  QTest::qWait(500);
  EXPECT_EQ(m_peer.requests().size(), m_seen);
  m_peer.answerEach({}, {});
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join('|').toStdString();
}

TEST_F(QueryFlowTest, StepBackAndForwardReplayTheStoredRequests) {
  openPage();
  // History: NM, CN_C, CN_Cx, CN_W (3), CT_N (4), then a list c (5) and lines d (6).
  QTest::keyClick(values(), Qt::Key_PageDown);
  answerValues();
  ASSERT_EQ(state().RequestHistory.size(), 7u);
  ASSERT_EQ(state().HistoryIndex, 6);
  const std::string a = state().RequestHistory[3];
  const std::string b = state().RequestHistory[4];
  const std::string c = state().RequestHistory[5];
  const std::string d = state().RequestHistory[6];

  // Back from d replays a, then b, byte for byte, and ends at b without recording them.
  rows().BB_FBack->click();
  SeenRequest sent = next("CN_W");
  EXPECT_EQ("CN_W=" + sent.argument, a);
  answer(sent, kValues);
  sent = next("CT_N");
  EXPECT_EQ("CT_N=" + sent.argument, b);
  answer(sent, kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(state().HistoryIndex, 4);
  EXPECT_EQ(state().RequestHistory.size(), 7u);
  EXPECT_EQ(state().ReplayIndex, -1);

  // Forward replays c and d and ends at d.
  rows().BB_F->click();
  sent = next("CN_W");
  EXPECT_EQ("CN_W=" + sent.argument, c);
  answer(sent, kValues);
  sent = next("CT_N");
  EXPECT_EQ("CT_N=" + sent.argument, d);
  answer(sent, kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(state().HistoryIndex, 6);
  // Nothing lies beyond d.
  rows().B_FNextX->click();
  expectNoRequest();

  // The mark dumps the history into the buffer, numbered from 0.
  form().concPage().filterSets().B_FMarkClick();
  const QString memo = m_windows->buffer->memo()->toPlainText();
  EXPECT_TRUE(memo.contains(QStringLiteral("0 NM=")));
  EXPECT_TRUE(memo.endsWith(QStringLiteral("***********")));
  EXPECT_EQ(state().RequestCount, 0);
}

TEST_F(QueryFlowTest, CopyListWritesTheWholeListIntoTheBuffer) {
  openPage();
  panel().LBC_WMouseDown();
  ASSERT_TRUE(panel().M_Wide_Full->isVisible());
  EXPECT_EQ(panel().M_Wide_Full->text(), QStringLiteral("Копировать список"));
  panel().M_Wide_Full->trigger();
  const SeenRequest full = next("CN_W");
  EXPECT_EQ(carried(full).params->value("ListPos"), "FULL");
  answer(full, kValues, [](Carried& c) { c.params->setValue("ListPos", "FILL"); });
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  const QStringList lines = m_windows->buffer->memo()->toPlainText().split(QLatin1Char('\n'));
  const QStringList expected = {
      QString(),
      QStringLiteral("****************"),
      QStringLiteral("(Найдено 3 значения) :"),
      QStringLiteral("Словоформа -"),
      QStringLiteral("****************"),
      QStringLiteral("любовь / 12"),
      QStringLiteral("любой / 7"),
      QStringLiteral("люд / 5"),
  };
  EXPECT_EQ(lines.mid(lines.size() - expected.size()), expected);
  EXPECT_EQ(state().Params->value("ListPos"), "");
  // "Сохранить таблицу…" then offers the list as value and occurrences.
  QTemporaryDir dir;
  QString file = dir.filePath(QStringLiteral("список.tsv"));
  m_windows->buffer->chooseFile = [&](QWidget*, bool table) {
    EXPECT_TRUE(table);
    return file;
  };
  m_windows->buffer->B_SaveTableClick();
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), "Значение\tВхождения\nлюбовь\t12\nлюбой\t7\nлюд\t5\n");
  // The value list on screen stays as it was.
  EXPECT_EQ(values()->count(), 3);
  // A characteristic of 1000 values or more is not offered whole.
  state().ConcPos->ValueCode[0] = 1000;
  panel().LBC_WMouseDown();
  EXPECT_FALSE(panel().M_Wide_Full->isVisible());
}

TEST_F(QueryFlowTest, ARightPressOnTheValueListOpensTheMenuAndSelectsNothing) {
  openPage();
  ASSERT_EQ(values()->itemIndex(), 0);
  const QPoint row2 = values()->visualItemRect(values()->item(2)).center();
  QTest::mousePress(values()->viewport(), Qt::RightButton, {}, row2);
  QTest::mouseRelease(values()->viewport(), Qt::RightButton, {}, row2);
  EXPECT_EQ(values()->itemIndex(), 0);
  ASSERT_TRUE(panel().M_Wide_Full->isVisible());
  expectNoRequest();
  // The whole list is asked for from the value shown selected.
  panel().M_Wide_Full->trigger();
  const Carried full = carried(next("CN_W"));
  EXPECT_EQ(full.params->value("ListPos"), "FULL");
  EXPECT_EQ(full.pos.ValueCode[1], 1);
}

TEST_F(QueryFlowTest, ALevelOnACharacteristicTheChooserLacksOnlyRollsBack) {
  openPage();
  // "Char0" names a third characteristic that the chooser, filled before, does not hold.
  state().Params->setValue("Char0", "\xC8\xC9\xCA");
  state().ConcPos->CharCode[1] = 2;
  rows().RB_Q1Click(true);
  ASSERT_FALSE(m_answers.texts.isEmpty());
  EXPECT_EQ(m_answers.texts.front(), kRollBack);
  EXPECT_FALSE(m_answers.texts.contains(QStringLiteral("Ошибка при получении ответа")));
  m_seen = m_peer.requests().size();
}

TEST_F(QueryFlowTest, GroupsWithoutABaseRollBack) {
  next("CN_C");
  m_peer.send(frame("CN_C", kCharacteristics));
  answer(next("CN_Cx"), cp("\"Поиск - 1200\",\"База - 0000\""));
  ASSERT_TRUE(waitUntil([&] { return m_answers.texts.contains(kRollBack); }));
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  expectNoRequest();
}

// --- the list selection dialog

// Groups 0 and 1 as before, and group 2 (the statistics columns) with the ranks 1, 2, 1, 0.
const std::string kGroupsWithGrid = cp("\"Поиск - 1200\",\"База - 0021\",\"Стат - 1210\",Печать");

class ListSelectionFlowTest : public QueryFlowTest {
 protected:
  void openPageWithGrid() {
    next("CN_C");
    m_peer.send(frame("CN_C", kCharacteristics));
    answer(next("CN_Cx"), kGroupsWithGrid);
    answerValues();
  }
  TF_ListSel& dialog() { return *m_windows->listSel; }
  QListWidget* list(const char* name) {
    return dialog().findChild<QListWidget*>(QString::fromLatin1(name));
  }
  QStringList texts(const char* name) {
    QStringList out;
    for (int i = 0; i < list(name)->count(); ++i) out << list(name)->item(i)->text();
    return out;
  }
  int row(const char* name) { return list(name)->currentRow(); }
  QPushButton* button(const char* name) {
    return dialog().findChild<QPushButton*>(QString::fromLatin1(name));
  }
  bool headingRed(const char* name) {
    const auto* label = dialog().findChild<QLabel*>(QString::fromLatin1(name));
    return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
  }
  // Opens the dialog for a group and runs the steps in it while it is shown; the steps end it.
  // Returns whether it was shown.
  bool inDialog(int group, const std::function<void()>& steps) {
    panel().CB_Groups->setCurrentIndex(group);
    bool shown = false;
    QTimer::singleShot(0, &dialog(), [&] {
      if (!dialog().isVisible()) return;
      shown = true;
      steps();
      if (dialog().isVisible()) dialog().reject();
    });
    panel().B_ListSel->click();
    return shown;
  }
};

TEST_F(ListSelectionFlowTest, TheRanksGiveTheDefaultListAndTheStoredListHidesWhatRankTwoLeavesOut) {
  openPageWithGrid();
  // The groups reply stored the ranked list; without it the dialog takes the ranks again.
  EXPECT_EQ(state().Params->value("Char2"), "ИКЙ"_cp1251);
  state().Params->setValue("Char2", "");
  ASSERT_TRUE(inDialog(2, [&] {
    EXPECT_EQ(dialog().findChild<QLabel*>("L_Cap")->text(),
              QStringLiteral("Выбор списка элем. Стат"));
    EXPECT_EQ(texts("LBS"), (QStringList{"Словоформа", "Текст", "Лемма"}));
    EXPECT_TRUE(texts("LBC").isEmpty());
    EXPECT_EQ(row("LBS"), 0);
    EXPECT_TRUE(headingRed("Label1"));
    EXPECT_FALSE(headingRed("Label2"));
    button("B_Cancel")->click();
  }));
  EXPECT_EQ(state().Params->value("Char2"), "");

  // Only characteristic 2 stored: 0 is offered, 1 (rank 2) hidden; removing 2 offers it again.
  state().Params->setValue("Char2", "К"_cp1251);
  ASSERT_TRUE(inDialog(2, [&] {
    EXPECT_EQ(texts("LBC"), (QStringList{"Словоформа"}));
    EXPECT_EQ(texts("LBS"), (QStringList{"Текст"}));
    QTest::keyClick(list("LBS"), Qt::Key_Return);
    EXPECT_EQ(texts("LBC"), (QStringList{"Словоформа", "Текст"}));
    EXPECT_TRUE(texts("LBS").isEmpty());
    EXPECT_TRUE(headingRed("Label2"));
    // Double clicks move both back; Enter in the left list moves its selected row.
    list("LBC")->setCurrentRow(1);
    Q_EMIT list("LBC")->itemDoubleClicked(list("LBC")->item(1));
    QTest::keyClick(list("LBC"), Qt::Key_Enter);
    EXPECT_EQ(texts("LBS"), (QStringList{"Текст", "Словоформа"}));
    EXPECT_TRUE(headingRed("Label1"));
    Q_EMIT list("LBS")->itemDoubleClicked(list("LBS")->item(0));
    EXPECT_EQ(texts("LBS"), (QStringList{"Словоформа"}));
    // "Выбрать все" appends the offered in index order; "Завершить" stores it.
    button("B_All")->click();
    EXPECT_EQ(texts("LBS"), (QStringList{"Словоформа", "Текст"}));
    EXPECT_TRUE(texts("LBC").isEmpty());
    button("B_Close")->click();
  }));
  EXPECT_EQ(state().Params->value("Char2"), "ИК"_cp1251);
  // Group 2 asks anew for the result in view.
  answer(next("CT_N"), kLines);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
}

TEST_F(ListSelectionFlowTest, FinishingRebuildsTheChooserClearingKeepsItAndCancelChangesNothing) {
  openPageWithGrid();
  // Group 0: the order changed with Ctrl+Down; the chooser follows, and the value list of the
  // characteristic it now shows is asked for.
  ASSERT_TRUE(inDialog(0, [&] {
    EXPECT_EQ(texts("LBS"), (QStringList{"Словоформа", "Лемма"}));
    QTest::keyClick(list("LBC"), Qt::Key_Right);  // an empty left list: focus goes right
    EXPECT_TRUE(headingRed("Label2"));
    EXPECT_FALSE(headingRed("Label1"));
    QTest::keyClick(list("LBS"), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(texts("LBS"), (QStringList{"Лемма", "Словоформа"}));
    EXPECT_EQ(row("LBS"), 1);
    // Ctrl+Down on the last and Ctrl+Up on the first do nothing.
    QTest::keyClick(list("LBS"), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(texts("LBS"), (QStringList{"Лемма", "Словоформа"}));
    list("LBS")->setCurrentRow(0);
    QTest::keyClick(list("LBS"), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(texts("LBS"), (QStringList{"Лемма", "Словоформа"}));
    button("B_Close")->click();
  }));
  EXPECT_EQ(state().Params->value("Char0"), "ЙИ"_cp1251);
  ASSERT_EQ(panel().CBC_List->count(), 2);
  EXPECT_EQ(panel().CBC_List->itemText(0), QStringLiteral("Лемма"));
  EXPECT_EQ(panel().CBC_List->currentIndex(), 0);
  const Carried asked = carried(next("CN_W"));
  EXPECT_EQ(asked.pos.CharCode[1], 1);
  EXPECT_EQ(asked.pos.ValueCode[1], -1);
  answerValues(last());

  // Group 1: changes, then "Отменить": the parameter and the chooser stay as they were; so
  // does Escape.
  for (const bool escape : {false, true}) {
    ASSERT_TRUE(inDialog(1, [&] {
      button("B_Clr")->click();
      EXPECT_EQ(texts("LBC"), (QStringList{"Текст", "Цитата"}));
      EXPECT_TRUE(headingRed("Label1"));
      button("B_Sel")->click();
      if (escape) {
        QTest::keyClick(list("LBC"), Qt::Key_Escape);
      } else {
        button("B_Cancel")->click();
      }
      EXPECT_FALSE(dialog().isVisible());
      EXPECT_TRUE(texts("LBC").isEmpty());
      EXPECT_TRUE(texts("LBS").isEmpty());
    }));
    EXPECT_EQ(state().Params->value("Char1"), "ЛК"_cp1251);
    ASSERT_EQ(panel().CBC_CList->count(), 2);
    EXPECT_EQ(panel().CBC_CList->itemText(0), QStringLiteral("Цитата"));
  }

  // "Очистить" and "Завершить": the key goes, the chooser keeps its items.
  ASSERT_TRUE(inDialog(1, [&] {
    button("B_Clr")->click();
    button("B_Close")->click();
  }));
  EXPECT_LT(state().Params->indexOfName("Char1"), 0);
  EXPECT_EQ(panel().CBC_CList->count(), 2);
  expectNoRequest();

  // A group without a digit string opens nothing.
  EXPECT_FALSE(inDialog(3, [] {}));
}

}  // namespace
}  // namespace zirna::test
