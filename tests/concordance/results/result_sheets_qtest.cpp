// The result sheets of the concordance page against a scripted server: the lines page and its
// fit, paging by keys and the scroll bar, the result request step and its reuse of a page,
// the full text, the statistics grid and tree, and the dictionary entry of a line.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "concordance/query/ConcPage.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/results/BufferCollector.h"
#include "concordance/results/FontCommand.h"
#include "concordance/results/GridSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/TreeSheet.h"
#include "concordance/results/WordTextView.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/cp1251.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

using namespace std::string_literals;

std::string cp(const char* utf8) { return utf8ToCp1251(utf8); }

std::string framed(const std::string& reply) {
  return "##" + std::to_string(reply.size()) + "###" + reply;
}

// What a request carried: its code, position and parameters.
struct Sent {
  std::string code;
  tCConcPos conc;
  tCDictPos dict;
  std::unique_ptr<StringList> params;
  std::string param(std::string_view name) const { return params ? params->value(name) : ""; }
};

class ResultSheetsTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    form().resize(1024, 768);
    connectAndRegister("DICT,CONC,");
    ASSERT_TRUE(m_peer.waitForRequests(2));
    // The characteristics request of the first showing is answered by nothing here.
    form().link().CSocketRead("$ZERO=");
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    m_peer.replyTo("DC_S", framed("$DC_S=0," + cp("ДОМ") + ",\"\t" + cp("жильё") + "\""));
    QueryState& s = state();
    s.ConcPos->Level = 1;
    s.ConcPos->CurrentLine = 41;
    s.ConcPos->Occurrences[1] = 250;
    s.DictPos = std::make_unique<tCDictPos>();
    // A query side that can complete the position: one characteristic in each chooser and
    // one value taken.
    QueryPanel& query = page().queryPanel();
    query.CBC_List->addItem(QStringLiteral("Словоформа"), 10);
    query.CBC_List->setCurrentIndex(0);
    query.CBC_CList->addItem(QStringLiteral("Цитата"), 5);
    query.CBC_CList->setCurrentIndex(0);
    query.LBC_W->addItem(QStringLiteral("дом"), std::make_unique<tRefC>(7, 250, 7));
    query.LBC_W->setItemIndex(0);
    s.Params->setValue("Char0", "И"_cp1251);
    s.Params->setValue("Char1", "И"_cp1251);
  }

  QueryState& state() { return form().state(); }
  ConcPage& page() { return form().concPage(); }
  LinesSheet& lines() { return page().linesSheet(); }
  QTabWidget* sheets() { return control<QTabWidget>("PageCC"); }

  // The parameter record of a reply: the client's parameters with these lines added.
  std::string paramRecord(std::initializer_list<std::pair<std::string, std::string>> extra) {
    StringList list;
    for (const std::string& line : state().Params->texts()) list.add(line);
    list.setValue("Char0", "И"_cp1251);
    list.setValue("Char1", "И"_cp1251);
    for (const auto& [name, value] : extra) list.setValue(name, value);
    return writeParamRecord(&list).value_or("");
  }

  // Feeds a reply as if it had arrived.
  void reply(const std::string& code, const std::string& body,
             std::initializer_list<std::pair<std::string, std::string>> extra = {}) {
    form().link().CSocketRead("$" + code + "=" + paramRecord(extra) + body);
  }

  std::size_t requestCount() const { return m_peer.requests().size(); }
  Sent sent(std::size_t index) const {
    const SeenRequest seen = m_peer.requests().at(index);
    Sent out{seen.code, {}, {}, {}};
    std::string argument = seen.argument;
    decodeReplayState(argument, out.conc, out.dict, out.params);
    return out;
  }
  std::vector<std::string> codesSince(std::size_t from) const {
    std::vector<std::string> codes;
    const auto all = m_peer.requests();
    for (std::size_t i = from; i < all.size(); ++i) codes.push_back(all[i].code);
    return codes;
  }
  // Waits for the requests since `from` to be answered, so that the window is free again.
  void settle(std::size_t count, std::size_t from) {
    ASSERT_TRUE(m_peer.waitForRequests(from + count));
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  }

  static std::string record(const std::string& left, int line, int ref, const std::string& key,
                            const std::string& name, const std::string& right) {
    std::string segment = std::to_string(line);
    if (ref != -1) segment += "$$+" + std::to_string(ref);
    return left + " $@$ " + segment + "," + key + " $+$ " + name + " $*$ " + right + "$$$";
  }

  // A page of three lines, 40 to 42, with the given headword references.
  std::string threeLines(int ref0 = 3, int ref1 = 1, int ref2 = -1) {
    const std::string longLeft =
        cp("Мороз и солнце; день чудесный! Ещё ты дремлешь, друг прелестный — пора, красавица, "
           "проснись: открой сомкнуты негой взоры навстречу северной Авроры, звездою севера "
           "явись! Вечор, ты помнишь, вьюга злилась, на мутном небе мгла носилась");
    return record(cp("короткий слева"), 40, ref0, cp("слово"), cp("Текст А"), cp("справа раз")) +
           record(longLeft, 41, ref1, cp("дом"), cp("Текст Б"), cp("справа два")) +
           record(cp("x"), 42, ref2, cp("длинноеключевое"), cp("Текст В"), cp("стих``конец"));
  }

  void showThreeLines() {
    reply("CT_N", threeLines(), {{"ConcCount", "(41-43)"}, {"ConcSBar", "37"}});
  }
};

TEST_F(ResultSheetsTest, LinesPageAlignsTheColumnsAndSelectsTheCurrentLine) {
  const std::size_t before = requestCount();
  showThreeLines();
  auto* left = control<QListWidget>("LBC_L");
  auto* keys = control<QListWidget>("LBC_Wx");
  auto* right = control<QListWidget>("LBC_R");
  ASSERT_EQ(keys->count(), 3);
  EXPECT_EQ(keys->item(2)->text(), QStringLiteral("длинноеключевое"));
  EXPECT_EQ(right->item(2)->text(), QStringLiteral("стих||конец "));
  // A short left context is padded in front; every one fits its column, right-aligned.
  const QString shortLeft = left->item(0)->text();
  EXPECT_TRUE(shortLeft.endsWith(QStringLiteral("короткий слева")));
  EXPECT_TRUE(shortLeft.startsWith(QLatin1Char(' ')));
  const QFontMetrics metrics(left->font());
  for (int i = 0; i < left->count(); ++i) {
    EXPECT_LE(metrics.horizontalAdvance(left->item(i)->text()), left->width()) << i;
    EXPECT_TRUE(left->item(i)->textAlignment() & Qt::AlignRight);
  }
  // The long one keeps its end and starts at a word.
  const QString cut = left->item(1)->text().trimmed();
  EXPECT_TRUE(cut.endsWith(QStringLiteral("мгла носилась")));
  const QString whole = qText(cp("вьюга злилась, на мутном небе мгла носилась"));
  EXPECT_TRUE(whole.endsWith(cut) || cut.contains(whole));
  const QString original =
      qText(cp("Вечор, ты помнишь, вьюга злилась, на мутном небе мгла носилась"));
  const int at = original.lastIndexOf(cut);
  if (at > 0) {
    EXPECT_EQ(original.at(at - 1), QLatin1Char(' '));
  }
  // The key column is as wide as its widest word.
  EXPECT_GE(keys->width(), QFontMetrics(keys->font()).horizontalAdvance(keys->item(2)->text()));

  for (auto* list : {left, keys, right}) EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(control<QLabel>("LC_TextName")->text(), QStringLiteral("Текст Б"));
  EXPECT_EQ(control<QLabel>("L_LNC_B")->text(), "41");
  EXPECT_EQ(control<QLabel>("L_LNC_E")->text(), "43");
  EXPECT_EQ(control<QLabel>("L_LNC_C")->text(), "3 / 250");
  EXPECT_FALSE(control<QScrollBar>("SB_Wx")->isHidden());
  EXPECT_EQ(control<QScrollBar>("SB_Wx")->value(), 37);
  EXPECT_EQ(state().Params->value("ConcSBar"), "");
  EXPECT_FALSE(state().LinesStale);
  EXPECT_FALSE(state().StatsStale);
  EXPECT_EQ(lines().lineNumber(2), 42);
  EXPECT_EQ(lines().headwordPlusOne(0), 4);

  // The entry of the first line's headword (reference 3, so word 2) is asked for.
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  ASSERT_EQ(codesSince(before), std::vector<std::string>{"DC_S"});
  const Sent entry = sent(before);
  EXPECT_EQ(entry.dict.Word, 2);
  EXPECT_EQ(entry.dict.Mode, 'A');
  EXPECT_TRUE(control<QCheckBox>("CB_DO")->isEnabled());
}

TEST_F(ResultSheetsTest, ARightPressOnTheLinesSelectsNothing) {
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  showThreeLines();
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  auto* left = control<ListBox>("LBC_L");
  auto* keys = control<ListBox>("LBC_Wx");
  auto* right = control<ListBox>("LBC_R");
  for (ListBox* list : {left, keys, right}) {
    SCOPED_TRACE(list->objectName().toStdString());
    const QPoint row2 = list->visualItemRect(list->item(2)).center();
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, row2);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, row2);
    ASSERT_TRUE(list->isVisible());
    for (ListBox* column : {left, keys, right}) EXPECT_EQ(column->itemIndex(), 1);
  }
  EXPECT_EQ(state().ConcPos->CurrentLine, 41);
}

// The bar's position travels only with pages of lines: a grid, a tree, a text or an entry
// that names one leaves nothing for the next page of lines.
TEST_F(ResultSheetsTest, OnlyALinesReplyPositionsTheLinesBar) {
  const std::string grid =
      "h$$*$$$"
      "1$$,40$$*x$$*$$$";
  struct Case {
    const char* code;
    std::string body;
  };
  const Case cases[] = {
      {"CT_D", grid},
      {"CT_R", "a$$*"},
      {"CT_W", "a $@$5$$$N$$$"},
      {"DC_S", "0," + cp("ДОМ") + ",\"\t" + cp("жильё") + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    reply(c.code, c.body, {{"ConcSBar", "0"}});
    EXPECT_EQ(state().Params->value("ConcSBar"), "");
  }
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  sheets()->setCurrentIndex(0);
  const std::size_t before = requestCount();
  state().LinesStale = true;
  page().resultRequest().PageCCChange();
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_N");
  EXPECT_EQ(sent(before).param("ConcSBar"), "");
  EXPECT_EQ(sent(before).conc.CurrentLine, 41);
}

TEST_F(ResultSheetsTest, LeftColumnTakesItsShareOfTheSheetAndTheContextsFollow) {
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  showThreeLines();
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  auto* left = control<QListWidget>("LBC_L");
  auto* right = control<QListWidget>("LBC_R");
  auto* splitter = control<QSplitter>("SplitterConc");
  const std::string longLeft = threeLines().substr(0, threeLines().find(" $@$ 41"));
  const QString source = qText(longLeft.substr(longLeft.find("$$$") + 3));
  // Every left context inside its column; the long one is the end of its source, from a word.
  const auto expectFitted = [&] {
    const QFontMetrics metrics(left->font());
    for (int i = 0; i < left->count(); ++i)
      EXPECT_LE(metrics.horizontalAdvance(left->item(i)->text()), left->width()) << i;
    const QString cut = left->item(1)->text().trimmed();
    EXPECT_FALSE(cut.isEmpty());
    EXPECT_TRUE(source.endsWith(QLatin1Char(' ') + cut)) << cut.toStdString();
  };
  expectFitted();
  EXPECT_NEAR(left->width(), right->width(), 40);
  const int narrow = left->width();
  const QString narrowText = left->item(1)->text().trimmed();
  // The query side put away, the sheet is wider: both columns grow, and the long left context
  // shows more of its end.
  QWidget* query = splitter->widget(0);
  query->hide();
  ASSERT_TRUE(waitUntil([&] { return left->width() > narrow; }));
  expectFitted();
  EXPECT_NEAR(left->width(), right->width(), 40);
  EXPECT_GT(left->item(1)->text().trimmed().size(), narrowText.size());
  // Back to the narrow sheet, back to the narrow fit.
  query->show();
  ASSERT_TRUE(waitUntil([&] { return left->width() == narrow; }));
  expectFitted();
  EXPECT_EQ(left->item(1)->text().trimmed(), narrowText);
  // Nothing was asked for: the page was fitted anew from what it holds.
  EXPECT_EQ(lines().rowCount(), 3);
}

TEST_F(ResultSheetsTest, EntryOfTheFirstLineByItsReference) {
  struct Case {
    int ref;
    bool asked;
  };
  for (const Case c : {Case{1, true}, Case{0, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.ref);
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    const std::size_t before = requestCount();
    reply("CT_N", threeLines(c.ref));
    EXPECT_EQ(control<QCheckBox>("CB_DO")->isEnabled(), c.asked);
    if (c.asked) {
      ASSERT_TRUE(m_peer.waitForRequests(before + 1));
      EXPECT_EQ(sent(before).code, "DC_S");
      EXPECT_EQ(sent(before).dict.Word, 0);
    } else {
      QTest::qWait(20);
      EXPECT_EQ(requestCount(), before);
    }
  }
}

TEST_F(ResultSheetsTest, PageWithoutTheCurrentLineOrWithoutLines) {
  state().ConcPos->CurrentLine = 99;
  reply("CT_N", threeLines(-1, -1, -1));
  EXPECT_EQ(control<QListWidget>("LBC_Wx")->currentRow(), -1);
  EXPECT_EQ(control<QLabel>("LC_TextName")->text(), QStringLiteral("Текст В"));
  EXPECT_TRUE(control<QScrollBar>("SB_Wx")->isHidden());

  reply("CT_N", "no record here");
  EXPECT_EQ(control<QListWidget>("LBC_Wx")->count(), 0);
  EXPECT_TRUE(
      m_answers.texts.contains(QStringLiteral("Сбой системы. Не получен требуемый конкорданс.")));
}

TEST_F(ResultSheetsTest, KeysPageAtTheEdgesAndMoveInside) {
  m_peer.replyTo("CT_N", framed("$CT_N=" + paramRecord({}) + threeLines()));
  showThreeLines();
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  auto* keys = control<QListWidget>("LBC_Wx");
  keys->setFocus();

  // Down on a row that is not the last moves the selection; the line becomes current.
  keys->setCurrentRow(0);
  std::size_t before = requestCount();
  QTest::keyClick(keys, Qt::Key_Down);
  EXPECT_EQ(keys->currentRow(), 1);
  EXPECT_EQ(control<QListWidget>("LBC_L")->currentRow(), 1);
  EXPECT_EQ(state().ConcPos->CurrentLine, 41);
  EXPECT_EQ(state().ConcPos->FirstLine, 40);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  for (const std::string& code : codesSince(before)) EXPECT_NE(code, "CT_N");

  // Down on the last row asks for the next page.
  keys->setCurrentRow(2);
  before = requestCount();
  QTest::keyClick(keys, Qt::Key_Down);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_N");
  EXPECT_EQ(sent(before).conc.Mark[0], '+');
  EXPECT_EQ(sent(before).param("TabType"), "CONC2");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));

  struct KeyCase {
    Qt::Key key;
    char mark;
  };
  for (const KeyCase c : {KeyCase{Qt::Key_PageUp, '-'}, KeyCase{Qt::Key_Home, 'B'},
                          KeyCase{Qt::Key_End, 'E'}, KeyCase{Qt::Key_PageDown, '+'}}) {
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    keys->setFocus();
    before = requestCount();
    QTest::keyClick(keys, c.key);
    ASSERT_TRUE(m_peer.waitForRequests(before + 1)) << c.mark;
    EXPECT_EQ(sent(before).code, "CT_N");
    EXPECT_EQ(sent(before).conc.Mark[0], c.mark);
  }
}

TEST_F(ResultSheetsTest, ScrollBarArrowsSendNothingPagesAndDragsAsk) {
  m_peer.replyTo("CT_N", framed("$CT_N=" + paramRecord({{"ConcSBar", "37"}}) + threeLines()));
  showThreeLines();
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  auto* bar = control<QScrollBar>("SB_Wx");
  std::size_t before = requestCount();
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);
  EXPECT_EQ(bar->value(), 37);

  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_N");
  EXPECT_EQ(sent(before).conc.Mark[0], '+');
  EXPECT_EQ(bar->value(), 37);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));

  // Dragging the thumb to 60 and letting go asks for the page there.
  before = requestCount();
  bar->setSliderDown(true);
  bar->setSliderPosition(60);
  bar->triggerAction(QAbstractSlider::SliderMove);
  bar->setSliderDown(false);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_N");
  EXPECT_EQ(sent(before).param("ConcSBar"), "60");
}

TEST_F(ResultSheetsTest, ValueChoiceAsksTheActiveSheetAndReusesAPageThatHoldsTheLine) {
  ResultRequest& requests = page().resultRequest();
  // No value chosen: nothing is asked.
  state().ConcPos->Level = 0;
  std::size_t before = requestCount();
  requests.LBC_WClick();
  requests.PageCCChange();
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);

  state().ConcPos->Level = 1;
  m_peer.replyTo("CT_N", framed("$CT_N=" + paramRecord({}) + threeLines(-1, -1, -1)));
  requests.LBC_WClick();
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_N");
  EXPECT_EQ(sent(before).param("TabType"), "CONC2");
  ASSERT_TRUE(waitUntil([&] { return !state().LinesStale && form().windowEnabled(); }));

  // The current line is on the page: selected without a request.
  state().ConcPos->CurrentLine = 42;
  before = requestCount();
  requests.PageCCChange();
  // All three columns show that line, with its text name.
  for (const char* name : {"LBC_L", "LBC_Wx", "LBC_R"})
    EXPECT_EQ(control<QListWidget>(name)->currentRow(), 2) << name;
  EXPECT_EQ(control<QLabel>("LC_TextName")->text(), QStringLiteral("Текст В"));
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);

  // It is not: the page is asked anew.
  state().ConcPos->CurrentLine = 7;
  requests.PageCCChange();
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_N");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));

  // The server's "CONC3" always asks anew.
  state().ConcPos->CurrentLine = 42;
  state().Params->setValue("TabType", "CONC3");
  before = requestCount();
  requests.PageCCChange();
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).param("TabType"), "CONC2");
}

TEST_F(ResultSheetsTest, SheetSwitchesByTheUserAskForTextAndTreeAlways) {
  m_peer.replyTo("CT_W", framed("$CT_W=" + paramRecord({}) + "a $@$5$$$b$@$0$$$N$$$"));
  m_peer.replyTo("CT_R", framed("$CT_R=" + paramRecord({}) + "0,,a$$*"));
  page().showConfiguredSheets(true);
  sheets()->setTabVisible(3, true);
  control<QCheckBox>("CB_Txt")->blockSignals(true);
  control<QCheckBox>("CB_Txt")->setChecked(true);
  control<QCheckBox>("CB_Txt")->blockSignals(false);
  state().Params->setValue("TabType", "CONC4");
  QTabBar* tabs = sheets()->tabBar();
  for (int round = 0; round < 2; ++round) {
    for (int index : {1, 3}) {
      ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
      const std::size_t before = requestCount();
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
      ASSERT_EQ(sheets()->currentIndex(), index);
      ASSERT_TRUE(m_peer.waitForRequests(before + 1));
      EXPECT_EQ(sent(before).code, index == 1 ? "CT_W" : "CT_R");
      // The text mode carries the old fifth character.
      if (round == 0 && index == 1) {
        EXPECT_EQ(sent(before).param("TabType"), "TEXT4");
      }
    }
  }
  // A switch made by the program asks for nothing.
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  const std::size_t before = requestCount();
  sheets()->setCurrentIndex(1);
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);
}

TEST_F(ResultSheetsTest, TextShowsTheWordsAndAClickBuildsTheConcordanceThere) {
  sheets()->setCurrentIndex(1);
  auto* text = control<WordTextView>("P_Text");
  text->resize(600, 300);
  reply("CT_W", cp("Жил ") + "$@$5$$$" + cp("старик`") + "$@$0$$$" + cp("со ") + "$@$7$$$" +
                    cp("старухой") + "$@$8$$$" + cp("Сказка") + "$$$");
  ASSERT_EQ(text->wordCount(), 4);
  EXPECT_EQ(control<QLabel>("L_TextName")->text(), QStringLiteral("Сказка"));
  EXPECT_EQ(text->tag(1), -1);
  EXPECT_EQ(text->caption(1), QStringLiteral("старик"));
  EXPECT_GT(text->wordRect(2).top(), text->wordRect(1).top());
  EXPECT_EQ(text->indexOfName(QStringLiteral("L3")), 3);

  // Shift+click marks; a click on the key word does nothing.
  const int scroll = text->verticalScrollBar()->value();
  const auto at = [&](int i) { return text->wordRect(i).center() - QPoint(0, scroll); };
  QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(0));
  EXPECT_TRUE(text->marked(0));
  std::size_t before = requestCount();
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at(1));
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);

  // A plain click on another word asks for the value list at that word, as a new choice of the
  // characteristic: no value of the level and no search text typed before.
  state().ConcPos->ValueCode[1] = 473;
  state().ConcPos->SearchText[1] = "the";
  state().KeepSearchText = true;
  control<QLabel>("L_Req")->setText(QStringLiteral("the"));
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at(3));
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  const Sent click = sent(before);
  EXPECT_EQ(click.code, "CN_W");
  EXPECT_EQ(click.conc.CurrentLine, 7);
  EXPECT_EQ(click.conc.FirstLine, 7);
  EXPECT_EQ(click.conc.ValueCode[1], -1);
  EXPECT_EQ(click.conc.SearchText[1], "");
  EXPECT_EQ(click.conc.ValueCode[0], 10);
  EXPECT_FALSE(state().KeepSearchText);
  EXPECT_EQ(control<QLabel>("L_Req")->text(), QString());
  EXPECT_EQ(click.param("TabType").back(), '4');
  EXPECT_TRUE(state().WordClickedInText);
  EXPECT_TRUE(state().LinesStale);
  EXPECT_EQ(text->wordCount(), 0);
  form().link().CSocketRead("$ZERO=");

  // A text with only its name.
  reply("CT_W", cp("Сказка") + "$$$");
  EXPECT_EQ(text->wordCount(), 0);
  EXPECT_EQ(control<QLabel>("L_TextName")->text(), QStringLiteral("Сказка"));
}

// The window titles a window takes, in order.
class TitleLog final : public QObject {
 public:
  explicit TitleLog(QWidget* window) : m_window(window) { window->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::WindowTitleChange)
      titles << m_window->windowTitle();
    return false;
  }
  bool showedPercent() const {
    for (const QString& title : titles)
      if (title.contains(QStringLiteral("   +")) && title.endsWith(QLatin1Char('%'))) return true;
    return false;
  }
  QStringList titles;

 private:
  QWidget* m_window;
};

TEST_F(ResultSheetsTest, ALongTextShowsHowFarItHasBeenRead) {
  sheets()->setCurrentIndex(1);
  std::string body;
  for (int i = 0; i < 20000; ++i) body += cp("слово ") + "$@$" + std::to_string(i + 1) + "$$$";
  body += cp("Сказка") + "$$$";
  const QString base = form().windowTitle();
  TitleLog log(&form());
  reply("CT_W", body);
  EXPECT_EQ(page().textSheet().P_Text->wordCount(), 20000);
  EXPECT_TRUE(log.showedPercent()) << log.titles.join('|').toStdString();
  EXPECT_EQ(form().windowTitle(), base);
}

TEST_F(ResultSheetsTest, TextKeysPageThroughTheServersNote) {
  sheets()->setCurrentIndex(1);
  reply("CT_W", "a $@$5$$$b $@$0$$$c $@$9$$$N$$$");
  auto& sheet = page().textSheet();
  struct Case {
    int key;
    char mark;
    std::int32_t line;
  };
  for (const Case c : {Case{Qt::Key_End, 'E', 8}, Case{Qt::Key_Home, 'B', 4}}) {
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    reply("CT_W", "a $@$5$$$b $@$0$$$c $@$9$$$N$$$");
    const std::size_t before = requestCount();
    EXPECT_TRUE(sheet.P_TextKeyDown(c.key));
    ASSERT_TRUE(m_peer.waitForRequests(before + 1));
    EXPECT_EQ(sent(before).conc.Mark[0], c.mark);
    EXPECT_EQ(sent(before).conc.CurrentLine, c.line);
    form().link().CSocketRead("$ZERO=");
  }
  // Without words Page Down does nothing.
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  const std::size_t before = requestCount();
  EXPECT_TRUE(sheet.P_TextKeyDown(Qt::Key_PageDown));
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);
  EXPECT_FALSE(sheet.P_TextKeyDown(Qt::Key_Up));
}

TEST_F(ResultSheetsTest, GridKeepsTheHeadingColumnsAndMarksTheWord) {
  const std::size_t before = requestCount();
  reply("CT_D", "\xB9$$*" + cp("Форма") + "$$*" + cp("Лемма") + "$$*$$$" + "1$$,40$$*" + cp("дом") +
                    "$$*" + cp("дом") + "$$*$$$" + "2$$,41$$*" + cp("дома") + "$$+7+" + cp("дом") +
                    "$$*x$$*y$$*$$$");
  auto* grid = control<QTableWidget>("SG");
  EXPECT_EQ(grid->columnCount(), 3);
  EXPECT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("Форма"));
  EXPECT_EQ(grid->item(2, 2)->text(), QStringLiteral("дом"));
  EXPECT_EQ(grid->currentRow(), 2);
  EXPECT_EQ(grid->currentColumn(), 1);
  EXPECT_TRUE(control<QCheckBox>("CB_DO")->isEnabled());
  EXPECT_EQ(state().DictPos->Word, 7);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "DC_S");
  EXPECT_EQ(sent(before).dict.Word, 7);
  EXPECT_FALSE(state().StatsStale);

  // A click on a row makes its line current; the heading row does nothing.
  GridSheet& sheet = page().gridSheet();
  sheet.SGMouseDown(0);
  EXPECT_EQ(state().ConcPos->CurrentLine, 41);
  sheet.SGMouseDown(1);
  EXPECT_EQ(state().ConcPos->CurrentLine, 40);
  EXPECT_EQ(state().ConcPos->FirstLine, 40);
  EXPECT_EQ(sheet.FindLineInGrid(41), 2);
  EXPECT_EQ(sheet.FindLineInGrid(-1), -1);
}

TEST_F(ResultSheetsTest, GridModeSwitchAndEntryBoxSend) {
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  std::size_t before = requestCount();
  m_peer.replyTo("CT_D", framed("$CT_D=" + paramRecord({}) + "h$$*$$$"));
  control<QCheckBox>("CB_Txt")->setChecked(true);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_D");
  EXPECT_EQ(sent(before).param("TabType"), "TEXT");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));

  auto* box = control<QCheckBox>("CB_DO");
  box->setEnabled(true);
  state().DictPos->Word = 12;
  before = requestCount();
  box->setChecked(true);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "DC_S");
  EXPECT_EQ(sent(before).dict.Word, 12);
  EXPECT_FALSE(control<QTreeWidget>("TreeDO")->isHidden());
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  box->setChecked(false);
  EXPECT_TRUE(control<QTreeWidget>("TreeDO")->isHidden());
}

TEST_F(ResultSheetsTest, TreeWithFillersExpandedToItsLevel) {
  control<QLineEdit>("E_Level")->setText("1");
  reply("CT_R", "0,," + cp("дом") + " (3)$$*\t" + cp("дома") + " (2)$$*4,,\t\t\t" + cp("Текст") +
                    " (1)$$*9,," + cp("кот") + "$$*");
  auto* tree = control<QTreeWidget>("Tree2");
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem* top = tree->topLevelItem(0);
  ASSERT_EQ(top->childCount(), 1);
  QTreeWidgetItem* form = top->child(0);
  EXPECT_EQ(form->data(0, Qt::UserRole).toLongLong(), 1);  // no ",,": the number before, 0
  ASSERT_EQ(form->childCount(), 1);
  EXPECT_EQ(form->child(0)->text(0), "...");
  QTreeWidgetItem* leaf = form->child(0)->child(0);
  EXPECT_EQ(leaf->text(0), QStringLiteral("Текст (1)"));
  EXPECT_TRUE(top->isExpanded());
  EXPECT_TRUE(form->isExpanded());
  EXPECT_FALSE(form->child(0)->isExpanded());

  tree->setCurrentItem(leaf);
  page().treeSheet().Tree2Click();
  EXPECT_EQ(state().ConcPos->CurrentLine, 4);
  control<QLineEdit>("E_Level")->setText("x");
  EXPECT_EQ(page().treeSheet().expandLevel(), 1);
  control<QLineEdit>("E_Level")->setText("0");
  EXPECT_FALSE(form->isExpanded());
  EXPECT_TRUE(top->isExpanded());
}

TEST_F(ResultSheetsTest, TheStatisticsSheetOpensTheHiddenTree) {
  page().showConfiguredSheets(true);
  QWidget* treeSheet = control<QWidget>("TS_Conc_Tr");
  const int tab = sheets()->indexOf(treeSheet);
  ASSERT_GE(tab, 0);
  EXPECT_FALSE(sheets()->isTabVisible(tab));
  sheets()->setCurrentWidget(&page().gridSheet());
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  form().link().CSocketRead("$ZERO=");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  const std::size_t before = requestCount();
  page().gridSheet().B_Tree->click();
  EXPECT_TRUE(sheets()->isTabVisible(tab));
  EXPECT_EQ(sheets()->currentWidget(), treeSheet);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_R");
}

TEST_F(ResultSheetsTest, FontCommandForTheControlTheMenuWasOpenedOn) {
  showThreeLines();
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  QAction* command = form().findChild<QAction*>("PM_LCB_W_Font");
  ASSERT_NE(command, nullptr);
  // The font dialog answers with a font three points larger than the one it starts from, or
  // is cancelled.
  bool cancel = false;
  QFont started;
  page().fontCommand().chooseFont = [&](const QFont& initial, QWidget*) -> std::optional<QFont> {
    started = initial;
    if (cancel) return std::nullopt;
    QFont font = initial;
    font.setPointSize(initial.pointSize() + 3);
    return font;
  };
  // A press, and the pop-up menu that a right press opens closed again.
  const auto pressOn = [](QAbstractScrollArea* area, Qt::MouseButton button) {
    QTest::mousePress(area->viewport(), button, {}, QPoint(5, 5));
    QTest::mouseRelease(area->viewport(), button, {}, QPoint(5, 5));
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  };

  // A press on a column aims the command at the three columns: one font, rows as high as the
  // font needs, the page size from the new rows, and the page asked anew.
  const int size = lines().LBC_R->font().pointSize();
  pressOn(lines().LBC_R, Qt::RightButton);
  std::size_t before = requestCount();
  command->trigger();
  EXPECT_EQ(started.pointSize(), size);
  for (ListBox* list : {lines().LBC_L, lines().LBC_Wx, lines().LBC_R}) {
    EXPECT_EQ(list->font().pointSize(), size + 3);
    EXPECT_EQ(list->itemHeight(), QFontMetrics(list->font()).height() + 6);
  }
  EXPECT_EQ(state().Params->value("LBC_L_Max"), std::to_string(lines().lineListRows()));
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  form().link().CSocketRead("$ZERO=");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(sent(before).code, "CT_N");
  EXPECT_EQ(sent(before).param("LBC_L_Max"), std::to_string(lines().lineListRows()));
  // The command is spent: without a new press it works on the full text, which holds no words.
  before = requestCount();
  command->trigger();
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);

  // A cancelled dialog changes nothing and asks for nothing.
  cancel = true;
  // A click on a line asks for its entry, which the peer answers.
  pressOn(lines().LBC_L, Qt::LeftButton);
  settle(1, before);
  before = requestCount();
  command->trigger();
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);
  EXPECT_EQ(lines().LBC_L->font().pointSize(), size + 3);
  cancel = false;

  // The value list: its count columns and the buffer take the font, and the list is asked
  // anew with its new page size.
  QueryPanel& query = page().queryPanel();
  query.LBC_WMouseDown();
  const int valueSize = query.LBC_W->font().pointSize();
  before = requestCount();
  command->trigger();
  EXPECT_EQ(query.LBC_W->font().pointSize(), valueSize + 3);
  EXPECT_EQ(query.LBC_W_Q1->font(), query.LBC_W->font());
  EXPECT_EQ(query.LBC_W_Q2->font(), query.LBC_W->font());
  EXPECT_EQ(state().Params->value("LBC_W_Max"), std::to_string(page().valueListRows()));
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  form().link().CSocketRead("$ZERO=");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(sent(before).code, "CN_W");

  // The entry tree beside the filters takes the font itself.
  page().aimListMenu(query.TreeDOx);
  const int treeSize = query.TreeDOx->font().pointSize();
  command->trigger();
  EXPECT_EQ(query.TreeDOx->font().pointSize(), treeSize + 3);

  // The full text: its words are laid out again in the new font, the key word still first in
  // view.
  sheets()->setCurrentIndex(1);
  reply("CT_W", "one $@$5$$$two $@$0$$$three$@$9$$$N$$$");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  auto* text = control<WordTextView>("P_Text");
  const int oldWidth = text->wordRect(1).width();
  pressOn(text, Qt::RightButton);
  before = requestCount();
  command->trigger();
  EXPECT_GT(text->wordRect(1).width(), oldWidth);
  EXPECT_EQ(text->wordRect(1).height(), text->lineHeight());
  EXPECT_EQ(requestCount(), before);
}

// --- the buffer

// Answers every question with Cancel and records it.
class CancellingAnswerer final : public MessageAnswerer {
 public:
  Answer answer(const QString&, const QString& text, MessageIcon, bool isQuestion,
                Question) override {
    texts.push_back(text);
    return isQuestion ? Answer::Cancel : Answer::Ok;
  }
  QStringList texts;
};

const QString kLongQuestion = QStringLiteral(
    "Выполнение запроса может потребовать нескольких минут. Продолжить (OK), Отменить (Cancel)");
const QString kClearQuestion = QStringLiteral("Очистить без сохранения ?");

class BufferFlowTest : public ResultSheetsTest {
 protected:
  TT_F2& buffer() { return *m_windows->buffer; }
  QStringList memo() { return buffer().lines(); }
  // Lists compared as text, so that a failure shows them readably.
  static std::string joined(const QStringList& lines) {
    return lines.join(QLatin1Char('\n')).toStdString();
  }
  QPushButton* button(const char* name) { return control<QPushButton>(name); }
  // A Shift+click on a row of the left context, as the user marks a line.
  void markRow(int row) {
    ListBox* left = lines().LBC_L;
    QTest::mouseClick(left->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      left->visualItemRect(left->item(row)).center());
  }
  // Characteristics 0 Автор and 1 Жанр, as the characteristics reply gives them.
  void knowCharacteristics() {
    const std::size_t before = requestCount();
    form().link().CSocketRead("$CN_C=" + cp("Автор,3,Жанр,2"));
    settleAfterGroupsRequest(before);
  }
  void settleAfterGroupsRequest(std::size_t before) {
    ASSERT_TRUE(m_peer.waitForRequests(before + 1));
    form().link().CSocketRead("$ZERO=");
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  }
};

TEST_F(BufferFlowTest, AThousandLinesPrintWithoutAQuestionAndOneMoreAsks) {
  showThreeLines();
  knowCharacteristics();
  for (const int found : {1001, 1000}) {
    SCOPED_TRACE(found);
    state().ConcPos->Occurrences[1] = found;
    CancellingAnswerer cancel;
    MessageAnswerer* previous = setMessageAnswerer(&cancel);
    const std::size_t before = requestCount();
    button("B_Buf2")->click();
    setMessageAnswerer(previous);
    if (found > 1000) {
      EXPECT_EQ(cancel.texts, QStringList{kLongQuestion});
      QTest::qWait(20);
      EXPECT_EQ(requestCount(), before);
      EXPECT_EQ(state().Params->value("PrintConc"), "");
      continue;
    }
    EXPECT_TRUE(cancel.texts.isEmpty());
    ASSERT_TRUE(m_peer.waitForRequests(before + 1));
    const Sent asked = sent(before);
    EXPECT_EQ(asked.code, "CT_N");
    EXPECT_EQ(asked.param("PrintConc"), "True");
  }
  // The reply is printed with the group names of "Char3" and the group heads; the lines sheet
  // keeps its page.
  const std::string body = cp("Пушкин $^$ стих $^$ ") +
                           record(cp("левый"), 0, -1, cp("ключ"), cp("Онегин"), cp("правый")) +
                           cp("Пушкин $^$ стих $^$ ") +
                           record(cp("ещё"), 1, -1, cp("слово"), cp("Онегин"), cp("дальше")) +
                           cp("Лермонтов $^$ проза $^$ ") +
                           record(cp("a\tb"), 2, -1, cp("\"в\""), cp("Герой"), cp("c;d"));
  reply("CT_N", body, {{"PrintConc", "True"}, {"Char3", "ИЙ"_cp1251}, {"TabType", "CONC2X"}});
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  const QStringList expected = {
      QStringLiteral("* * * * * * * * * * * * * * *"),
      QStringLiteral("Словоформа - дом"),
      QStringLiteral("************************"),
      QStringLiteral("Автор/Жанр/"),
      QStringLiteral("****************"),
      QStringLiteral("Найдено 1000 строк"),
      QStringLiteral("****************"),
      QStringLiteral("Пушкин/стих/ : "),
      // The right contexts start with the blank after their marker.
      QStringLiteral("     1 левый  ключ   правый "),
      QStringLiteral("     2 ещё  слово   дальше "),
      QStringLiteral("Лермонтов/проза/ : "),
      QStringLiteral("     3 a\tb  \"в\"   c;d "),
  };
  EXPECT_EQ(joined(memo()), joined(expected));
  EXPECT_EQ(state().Params->value("PrintConc"), "False");
  EXPECT_EQ(state().Params->value("TabType"), "CONC");
  EXPECT_EQ(lines().LBC_Wx->count(), 3);
  EXPECT_EQ(lines().LBC_Wx->item(0)->text(), QStringLiteral("слово"));
  EXPECT_TRUE(buffer().isVisible());

  // The printed records make the table, group columns included.
  QString file = m_dir.filePath(QStringLiteral("конк.csv"));
  buffer().chooseFile = [&](QWidget*, bool) { return file; };
  buffer().B_SaveTableClick();
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(),
            "№,Левый контекст,Слово,Правый контекст,Название текста,Автор,Жанр\n"
            "1,левый,ключ,правый,Онегин,Пушкин,стих\n"
            "2,ещё,слово,дальше,Онегин,Пушкин,стих\n"
            "3,a\tb,\"\"\"в\"\"\",c;d,Герой,Лермонтов,проза\n");

  // A statistics grid is kept too: with two tables the user picks one; the grid's table holds
  // what the grid shows.
  reply("CT_D", "\xB9$$*" + cp("Форма") + "$$*$$$" + "1$$,40$$*" + cp("дом") + "$$*$$$");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  QStringList offered;
  buffer().chooseTable = [&](QWidget*, const QStringList& names) {
    offered = names;
    return static_cast<int>(names.indexOf(QStringLiteral("Статистика")));
  };
  QString gridFile = m_dir.filePath(QStringLiteral("стат.tsv"));
  buffer().chooseFile = [&](QWidget*, bool) { return gridFile; };
  buffer().B_SaveTableClick();
  EXPECT_EQ(offered, (QStringList{QStringLiteral("Конкорданция"), QStringLiteral("Статистика")}));
  auto* grid = control<QTableWidget>("SG");
  std::string shownGrid;
  for (int r = 0; r < grid->rowCount(); ++r) {
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (c > 0) shownGrid += '\t';
      if (grid->item(r, c) != nullptr) shownGrid += grid->item(r, c)->text().toStdString();
    }
    shownGrid += '\n';
  }
  QFile gridSaved(gridFile);
  ASSERT_TRUE(gridSaved.open(QIODevice::ReadOnly));
  EXPECT_EQ(gridSaved.readAll().toStdString(), shownGrid);
  EXPECT_EQ(shownGrid, "№\tФорма\n1\tдом\n");
}

TEST_F(BufferFlowTest, MarkedLinesKeepTheirTextsWhenAnotherPageIsShown) {
  // The lines are clicked on screen.
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  showThreeLines();
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  const QString firstRow = lines().LBC_L->item(0)->text();
  // A line as the three columns show it.
  const auto shown = [&](int row) {
    return lines().LBC_L->item(row)->text() + QLatin1Char(' ') + lines().LBC_Wx->item(row)->text() +
           QLatin1Char(' ') + lines().LBC_R->item(row)->text();
  };
  const QString marked[] = {shown(2), shown(0)};
  EXPECT_TRUE(marked[0].trimmed().startsWith(QStringLiteral("x длинноеключевое стих||конец")));
  QPushButton* copy = button("B_Buf2");
  // Marking twice unmarks, and the caption comes back.
  markRow(0);
  EXPECT_EQ(lines().LBC_L->item(0)->text(), QLatin1Char('*') + firstRow);
  EXPECT_EQ(copy->text(), QStringLiteral("Сохранить стро&ки"));
  markRow(0);
  EXPECT_EQ(lines().LBC_L->item(0)->text(), firstRow);
  EXPECT_EQ(copy->text(), QStringLiteral("&Конк.-> Буфер"));
  EXPECT_EQ(page().buffer().markedLineCount(), 0);

  markRow(2);
  markRow(0);
  EXPECT_EQ(page().buffer().markedLineCount(), 2);
  // Another page: its rows are not starred and the copy writes the lines as they were marked.
  reply("CT_N",
        record(cp("другой"), 50, -1, cp("ряд"), cp("Текст Г"), cp("конец")) +
            record(cp("второй"), 51, -1, cp("ряд"), cp("Текст Г"), cp("хвост")),
        {{"ConcCount", "(51-52)"}});
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  ASSERT_EQ(lines().LBC_L->count(), 2);
  const QString newRows[] = {lines().LBC_L->item(0)->text(), lines().LBC_L->item(1)->text()};
  EXPECT_FALSE(newRows[0].startsWith(QLatin1Char('*')));
  EXPECT_FALSE(newRows[1].startsWith(QLatin1Char('*')));
  const QString shownName = control<QLabel>("LC_TextName")->text();
  copy->click();
  EXPECT_EQ(joined(memo()), joined({
                                QStringLiteral(".... \"") + shownName + QStringLiteral("\" ...."),
                                marked[0],
                                marked[1],
                            }));
  // The rows now shown keep every character.
  EXPECT_EQ(lines().LBC_L->item(0)->text(), newRows[0]);
  EXPECT_EQ(lines().LBC_L->item(1)->text(), newRows[1]);
  EXPECT_EQ(copy->text(), QStringLiteral("&Конк.-> Буфер"));
  EXPECT_EQ(page().buffer().markedLineCount(), 0);
}

// How many pixels of a region of a list's rendering are dark (text) or of a colour.
int darkPixels(const QImage& image, const QRect& area, bool light = false) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (light ? qGray(image.pixel(x, y)) > 200 : qGray(image.pixel(x, y)) < 100) ++n;
  return n;
}
int pixelsOf(const QImage& image, const QRect& area, QRgb colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
  return n;
}

TEST_F(BufferFlowTest, AMarkIsSeenOnEveryColumnAndTheCurrentLineKeepsItsHighlight) {
  control<QTabWidget>("PageC")->setCurrentWidget(&page());
  showThreeLines();
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  ListBox* columns[] = {lines().LBC_L, lines().LBC_Wx, lines().LBC_R};
  const auto current = [&] {
    for (ListBox* list : columns)
      EXPECT_EQ(list->itemIndex(), 1) << list->objectName().toStdString();
  };
  current();
  // Row 0 from the key column, row 2 from the right context; row 1, the current line, whose left
  // context fills its column, from the left.
  const std::size_t before = requestCount();
  const int rowsMarked[] = {0, 2, 1};
  ListBox* from[] = {lines().LBC_Wx, lines().LBC_R, lines().LBC_L};
  for (int i = 0; i < 3; ++i) {
    ListBox* list = from[i];
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list->visualItemRect(list->item(rowsMarked[i])).center());
    EXPECT_TRUE(lines().rowMarked(rowsMarked[i])) << i;
    current();
  }
  EXPECT_EQ(page().buffer().markedLineCount(), 3);
  QTest::qWait(20);
  EXPECT_EQ(requestCount(), before);

  // Every column shows the mark; the star stands inside the left column, also on the row whose
  // context fills it.
  for (ListBox* list : columns) {
    SCOPED_TRACE(list->objectName().toStdString());
    const QImage image = list->viewport()->grab().toImage();
    for (int row : {0, 2}) {
      const QRect rect = list->visualItemRect(list->item(row));
      EXPECT_GT(pixelsOf(image, rect, qRgb(255, 236, 139)), rect.width() * rect.height() / 3);
    }
  }
  const QImage left = lines().LBC_L->viewport()->grab().toImage();
  for (int row : {0, 1}) {
    // The current line's text is light on its highlight.
    const QRect rect = lines().LBC_L->visualItemRect(lines().LBC_L->item(row));
    EXPECT_GT(darkPixels(left, QRect(rect.left() + 2, rect.top(), 10, rect.height()), row == 1), 4)
        << row;
  }

  // Saving the marked lines leaves the highlight on the current line in all three columns.
  button("B_Buf2")->click();
  EXPECT_EQ(page().buffer().markedLineCount(), 0);
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(lines().rowMarked(row));
  current();
}

TEST_F(BufferFlowTest, AMegabytePrintoutShowsItsProgress) {
  std::string body;
  for (int i = 0; body.size() < 1'000'000; ++i)
    body += record(cp("левый контекст строки печати"), i, -1, cp("ключ"), cp("Онегин"),
                   cp("правый контекст строки печати, чуть длиннее левого"));
  const QString base = form().windowTitle();
  TitleLog log(&form());
  reply("CT_N", body, {{"PrintConc", "True"}});
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_GT(memo().size(), 8000);
  EXPECT_TRUE(log.showedPercent()) << log.titles.size();
  EXPECT_EQ(form().windowTitle(), base);
}

TEST_F(BufferFlowTest, TextsAndFragmentsAndClearing) {
  sheets()->setCurrentIndex(1);
  auto* text = control<WordTextView>("P_Text");
  text->resize(600, 300);
  QPushButton* show = button("B_BufShow_Text");
  QPushButton* copy = button("B_Buf2_Text");
  QPushButton* clear = button("B_BufC_Text");

  // Clearing an empty buffer asks nothing.
  m_answers.texts.clear();
  clear->click();
  EXPECT_TRUE(m_answers.texts.isEmpty());

  // The whole text: asked for with "PrintText" "1F"; a text without accents is one line.
  const std::size_t before = requestCount();
  copy->click();
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_W");
  EXPECT_EQ(sent(before).param("PrintText"), "1F");
  reply("CT_W", cp("Жил ") + "$@$5$$$" + cp("старик ") + "$@$6$$$" + cp("Сказка") + "$$$",
        {{"PrintText", "1F"}});
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(joined(memo()), joined({QStringLiteral("****************"), QStringLiteral("Сказка"),
                                    QStringLiteral("Жил старик ")}));
  EXPECT_EQ(state().Params->value("PrintText"), "False");
  EXPECT_TRUE(show->font().bold());
  EXPECT_EQ(show->palette().color(QPalette::ButtonText), QColor(0, 255, 0));
  EXPECT_EQ(text->wordCount(), 0);  // the sheet did not show the printed text

  // Marked words: two on one screen line share a memo line, one on the next starts a new one.
  reply("CT_W", cp("Жил ") + "$@$5$$$" + cp("старик`") + "$@$0$$$" + cp("со ") + "$@$7$$$" +
                    cp("старухой") + "$@$8$$$" + cp("Сказка") + "$$$");
  ASSERT_EQ(text->wordCount(), 4);
  ASSERT_EQ(text->wordRect(0).top(), text->wordRect(1).top());
  ASSERT_GT(text->wordRect(2).top(), text->wordRect(1).top());
  const int scroll = text->verticalScrollBar()->value();
  const auto at = [&](int i) { return text->wordRect(i).center() - QPoint(0, scroll); };
  for (const int word : {0, 1, 2})
    QTest::mouseClick(text->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(word));
  EXPECT_EQ(copy->text(), QStringLiteral("Со&хранить фрагмент"));
  copy->click();
  const QStringList all = memo();
  EXPECT_EQ(joined(all.mid(3)), joined({QStringLiteral(".... \"Сказка\" .... - (выделенные)"),
                                        QStringLiteral("Жил старик"), QStringLiteral("со ")}));
  EXPECT_EQ(copy->text(), QStringLiteral("Со&хранить текст"));
  EXPECT_FALSE(text->marked(0));

  // Clearing asks; Cancel keeps everything, OK empties and the caption goes back.
  CancellingAnswerer cancel;
  MessageAnswerer* previous = setMessageAnswerer(&cancel);
  clear->click();
  setMessageAnswerer(previous);
  EXPECT_EQ(cancel.texts, QStringList{kClearQuestion});
  EXPECT_EQ(memo(), all);
  clear->click();
  EXPECT_TRUE(memo().isEmpty());
  EXPECT_FALSE(show->font().bold());
}

}  // namespace
}  // namespace zirna::test
