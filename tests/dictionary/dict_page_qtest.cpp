// The dictionary page against a scripted server: the chain from the letters to the entry and
// the request lines it sends, the out-of-range and empty-list exits, display texts, typing
// search, jumps from the entry tree, the entry on the concordance page and the link offer.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "dictionary/DictPage.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/cp1251.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

using namespace std::string_literals;

// These texts are compared whole with the messages the program shows, so a change of one letter
// there has to be made here too.
const QString kLetterIndex = QStringLiteral("Не определённый индекс буквы");
const QString kPairIndex = QStringLiteral("Не определёённый индекс пары букв");
const QString kWordIndex = QStringLiteral("Не определённая ссылка на заглавное слово");
const QString kNoLetters = QStringLiteral("Не получена информация - список букв");
const QString kNoPairs = QStringLiteral("Не получена информация - список пар букв");
const QString kNoWords = QStringLiteral("Получена пустая словарная статья");

// The scripted server speaks Windows-1251, where a Russian letter is one byte; the length bytes
// and frame sizes built below count these bytes and not those of the UTF-8 literals.
std::string cp(const char* utf8) { return utf8ToCp1251(utf8); }

// One list element: its text and the item reference "\x04$(R,V,O\x04)$".
std::string element(const char* utf8, const char* numbers) {
  // The numbers have commas of their own, but they stand inside the "\x04" brackets, so elements
  // can still be joined with commas into a list. Of "102,5,2" the first number becomes the item's
  // Reference and the second its Volume.
  return cp(utf8) + "\x04$(" + numbers + "\x04)$";
}

// A reply as the server frames it.
std::string framed(const std::string& reply) {
  // The size counts the bytes of the reply without the frame: "$DC=" would go out as "##4###$DC=".
  // It is needed for replies sent through the peer; those handed straight to CSocketRead go
  // without it.
  return "##" + std::to_string(reply.size()) + "###" + reply;
}

// "Словарь" summing up, then the letters А, С, Т.
const std::string kLetters = element("Словарь", "7,19252,0") + "," + element("А", "1,900,1") + "," +
                             element("С", "2,800,2") + "," + element("Т", "3,700,3");
// The same three pairs answer whichever letter is asked for, so tests tell the letters apart by
// the selected row and the position sent, not by the content of this list.
const std::string kPairs =
    element("СА", "11,10,1") + "," + element("СЛ", "12,20,2") + "," + element("СМ", "13,30,3");
// Kept in alphabetical order, because the typing tests look for the first headword not below the
// typed text.
const std::string kWords = element("СЛАВА", "101,4,1") + "," + element("СЛОВО", "102,5,2") + "," +
                           element("СЛОН", "103,6,3");
// "0", "ДОМ", TAB "жильё", two TABs "см. ИЗБА$$+17", TAB "`семья`".
const std::string kEntry = "0," + cp("ДОМ") + ",\"\t" + cp("жильё") + "\",\"\t\t" + cp("см. ИЗБА") +
                           "$$+17\",\"\t`" + cp("семья") + "`\"";

// Runs the dictionary page with the dictionary right alone. A test either scripts the whole chain
// and lets the peer answer, or leaves the peer silent and delivers single replies itself, which
// keeps the chain from running on.
class DictPageTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    // Qt reports a focus widget just for an active window, and the typing helpers send their keys
    // to that widget.
    form().activateWindow();
    connectAndRegister("DICT,");
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  }

  DictPage& page() { return form().dictPage(); }
  QueryState& state() { return form().state(); }
  QLabel* label(const char* name) { return control<QLabel>(name); }
  QTabWidget* pages() { return control<QTabWidget>("PageC"); }

  // Each reply makes the page send the next request: letters, pairs, headwords, entry. A test may
  // script a code again afterwards to change one link, and it counts on the later script being the
  // one used.
  void scriptChain() {
    m_peer.replyTo("DC_C", framed("$DC_C=" + kLetters));
    m_peer.replyTo("DC_CC", framed("$DC_CC=" + kPairs));
    m_peer.replyTo("DC_W", framed("$DC_W=" + kWords));
    m_peer.replyTo("DC_S", framed("$DC_S=" + kEntry));
  }
  // Shows the page and waits until the chain has ended with the entry; the letters reply can
  // move the position first.
  void walk(const std::string& position = std::string()) {
    scriptChain();
    if (!position.empty()) {
      // A position record is the byte 2, one byte with the length, then the text. It stands before
      // the list body, so the page has the new position when it comes to select a row.
      std::string record = "\x02";
      record += static_cast<char>(position.size());
      m_peer.replyTo("DC_C", framed("$DC_C=" + record + position + kLetters));
    }
    pages()->setCurrentWidget(&page());
    // The entry is the last link of the chain, and the window must be free as well, or the next
    // action of the test would meet a disabled form.
    ASSERT_TRUE(waitUntil([&] { return state().EntryShown && form().windowEnabled(); }));
  }
  // A reply handed to the dispatch as if it had just arrived.
  void deliver(const std::string& reply) { form().link().CSocketRead(reply); }

  std::vector<std::string> codes() const {
    std::vector<std::string> result;
    for (const SeenRequest& request : m_peer.requests()) result.push_back(request.code);
    return result;
  }
  // The dictionary record a request carried, after "New".
  std::string dictRecordOf(std::size_t index) const {
    // The argument has "New", the byte 2 and the length at index 4, with the text from index 5 on.
    // The length is read as unsigned, since a negative char would turn into a huge count. The
    // texts in brackets make a missing or odd request show up in the failed comparison.
    const std::vector<SeenRequest> requests = m_peer.requests();
    if (index >= requests.size()) return "(none)";
    const std::string& argument = requests[index].argument;
    if (argument.size() < 5 || argument.compare(0, 4, "New\x02") != 0) return "(bad)";
    return argument.substr(5, static_cast<unsigned char>(argument[4]));
  }
  // Without any request the subtraction wraps to the largest index, which dictRecordOf answers
  // with "(none)".
  std::string lastDictRecord() const { return dictRecordOf(m_peer.requests().size() - 1); }

  QStringList itemTexts(ListBox* list) const {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
  }

  // Sends a typed key where the user's key would go.
  void type(char key) {
    // The target is looked up anew for every key, because a found letter or headword can move the
    // focus between two keys.
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = &form();
    QTest::keyClick(target, key);
  }
  // A character typed on another keyboard layout.
  void typeText(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = &form();
    // The key code is unknown, so the page can recognise the letter by the event's text alone.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  }
  void typeKey(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = &form();
    QTest::keyClick(target, key);
  }
};

TEST_F(DictPageTest, ShowingThePageRunsTheChainToTheEntry) {
  scriptChain();
  // The letters reply moves the position to letter 2, pair 2, headword 1.
  m_peer.replyTo("DC_C", framed("$DC_C=\x02\x0A$(2,2,R1)$"s + kLetters));
  pages()->setCurrentWidget(&page());
  ASSERT_TRUE(waitUntil([&] { return state().EntryShown && form().windowEnabled(); }));

  EXPECT_EQ(codes(), (std::vector<std::string>{"NM", "DC_C", "DC_CC", "DC_W", "DC_S"}));
  // The first request carries the starting position. The letters reply then replaces it, and the
  // later requests repeat the replaced one unchanged.
  EXPECT_EQ(dictRecordOf(1), "$(1,1,R0)$");
  EXPECT_EQ(dictRecordOf(2), "$(2,2,R1)$");
  EXPECT_EQ(dictRecordOf(3), "$(2,2,R1)$");
  EXPECT_EQ(dictRecordOf(4), "$(2,2,R1)$");

  EXPECT_EQ(label("L_DD")->text(), QStringLiteral("Словарь/7/19252"));
  // The summary element goes to the label and not into the list, so three letters remain of four
  // elements.
  EXPECT_EQ(itemTexts(page().LB_C), QStringList({"А - ", "С - ", "Т - "}));
  EXPECT_EQ(label("L_CN")->text(), "3");
  EXPECT_EQ(label("L_CCN")->text(), "3");
  EXPECT_EQ(label("L_WN")->text(), "3");
  // Letters and pairs count from 1 in a position and headwords from 0. That is why letter 2, pair
  // 2 and headword 1 all select row 1.
  EXPECT_EQ(page().LB_C->itemIndex(), 1);
  EXPECT_EQ(page().LB_CC->itemIndex(), 1);
  EXPECT_EQ(page().LB_W->itemIndex(), 1);
  auto* ref = dynamic_cast<tRefC*>(page().LB_W->objectAt(1));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Reference, 102);
  EXPECT_EQ(ref->Volume, 5);

  QTreeWidget* tree = page().TreeView1;
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* head = tree->topLevelItem(0);
  EXPECT_EQ(head->text(0), QStringLiteral("ДОМ"));
  EXPECT_FALSE(head->isExpanded());
  // Tabs give the depth: one tab puts "жильё" and "семья" below the headword, two put the
  // cross-reference below "жильё". The "$$+17" turns into the arrow, grave accents turn into
  // quotation marks, and the label counts all four nodes.
  ASSERT_EQ(head->childCount(), 2);
  EXPECT_EQ(head->child(0)->child(0)->text(0), QStringLiteral("см. ИЗБА -->"));
  EXPECT_EQ(head->child(1)->text(0), QStringLiteral("\"семья\""));
  EXPECT_EQ(label("L_SN")->text(), "4");
  EXPECT_FALSE(page().CB_ConcRef->isVisible());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join('|').toStdString();

  // Shown again after an entry, the page asks for the pairs of the current letter.
  pages()->setCurrentIndex(0);
  pages()->setCurrentWidget(&page());
  ASSERT_TRUE(m_peer.waitForRequests(6));
  EXPECT_EQ(codes()[5], "DC_CC");
}

TEST_F(DictPageTest, RefillingKeepsOnlyTheNewItemsWithTheirReferences) {
  walk();
  deliver("$DC_W=" + element("СЛЮДА", "201,9,1"));
  ASSERT_EQ(page().LB_W->count(), 1);
  auto* ref = dynamic_cast<tRefC*>(page().LB_W->objectAt(0));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->Reference, 201);
  // Two rows of the old list lay beyond the new end; asking for one of them must not give a
  // leftover reference.
  EXPECT_EQ(page().LB_W->objectAt(1), nullptr);
}

// One reply with a position to check against its list. A selected row of -1 means no selection,
// and followUp shows how the page corrected the position before it went on.
struct RangeCase {
  const char* name;
  const char* code;      // reply code
  std::string position;  // the reply's dictionary record payload
  std::string body;
  QStringList messages;
  int selected;          // in the list the reply fills
  std::string followUp;  // dictionary record of the request sent next
};

class DictRangeTest : public DictPageTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DictRangeTest, ChecksThePositionAgainstTheList) {
  const RangeCase& c = GetParam();
  pages()->setCurrentWidget(&page());
  ASSERT_TRUE(m_peer.waitForRequests(2));
  const std::size_t before = m_peer.requests().size();
  std::string record = "\x02";
  record += static_cast<char>(c.position.size());
  // No reply is scripted, so the chain rests after the letters request and this delivered reply is
  // the one thing that moves it.
  deliver("$"s + c.code + "=" + record + c.position + c.body);
  EXPECT_EQ(m_answers.texts, c.messages);
  ListBox* list = std::string(c.code) == "DC_C"    ? page().LB_C
                  : std::string(c.code) == "DC_CC" ? page().LB_CC
                                                   : page().LB_W;
  EXPECT_EQ(list->itemIndex(), c.selected);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(lastDictRecord(), c.followUp);
}

// Thirty elements behind the summary put the border between letter 30, which is row 29, and letter
// 31, which is past the end. The summary itself must not count as a letter.
std::string thirtyLetters() {
  std::string body = element("Словарь", "0,0,0");
  for (int i = 1; i <= 30; ++i) {
    body += "," + element("Б", (std::to_string(i) + ",1,1").c_str());
  }
  return body;
}

// For letters and pairs 0 means none and passes without a message, while a number past the end is
// reported and becomes 0 with no row selected. Headwords start at 0, so of three words 2 is the
// last and 3 is reported and falls back to row 0. The corrected cases go on in mode 'R', even
// those that came with 'A' or 'X'.
INSTANTIATE_TEST_SUITE_P(
    Positions, DictRangeTest,
    ::testing::Values(
        RangeCase{"LastLetter", "DC_C", "$(30,1,R0)$", thirtyLetters(), {}, 29, "$(30,1,R0)$"},
        RangeCase{"LetterPastTheEnd",
                  "DC_C",
                  "$(31,1,R0)$",
                  thirtyLetters(),
                  {kLetterIndex},
                  -1,
                  "$(0,1,R0)$"},
        RangeCase{
            "NegativeLetter", "DC_C", "$(-1,1,A0)$", kLetters, {kLetterIndex}, -1, "$(0,1,R0)$"},
        RangeCase{"PairZero", "DC_CC", "$(1,0,R0)$", kPairs, {}, -1, "$(1,0,R0)$"},
        RangeCase{"PairPastTheEnd", "DC_CC", "$(1,4,X0)$", kPairs, {kPairIndex}, -1, "$(1,0,R0)$"},
        RangeCase{"LastWord", "DC_W", "$(1,1,R2)$", kWords, {}, 2, "$(1,1,R2)$"},
        RangeCase{"WordPastTheEnd", "DC_W", "$(1,1,R3)$", kWords, {kWordIndex}, 0, "$(1,1,R0)$"},
        RangeCase{"NegativeWord", "DC_W", "$(1,1,X-1)$", kWords, {kWordIndex}, 0, "$(1,1,R0)$"},
        // A jump that arrives at its headword ends its mode.
        RangeCase{"JumpArrives", "DC_W", "$(1,1,X1)$", kWords, {}, 1, "$(1,1, 1)$"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EmptyCase {
  const char* name;
  std::string reply;
  QStringList messages;
};

class DictEmptyTest : public DictPageTest, public ::testing::WithParamInterface<EmptyCase> {};

// A reply without usable elements must end the chain and still leave the window enabled. A request
// that is not sent gives nothing to wait for, so the test pauses and compares the counts.
TEST_P(DictEmptyTest, StopsTheChain) {
  pages()->setCurrentWidget(&page());
  ASSERT_TRUE(m_peer.waitForRequests(2));
  const std::size_t before = m_peer.requests().size();
  deliver(GetParam().reply);
  EXPECT_EQ(m_answers.texts, GetParam().messages);
  QTest::qWait(50);
  EXPECT_EQ(m_peer.requests().size(), before);
  EXPECT_TRUE(form().windowEnabled());
}

// Each empty list gives two messages, first for the position that no longer fits and then for the
// missing list. In NoHeadwords the reply does hold an element, but its reference of -1 ends the
// list before anything is added.
INSTANTIATE_TEST_SUITE_P(
    Exits, DictEmptyTest,
    ::testing::Values(
        // The position still names letter 1, pair 1 and headword 0 of the registration.
        EmptyCase{"NoLetters", "$DC_C=" + element("Словарь", "7,0,0"), {kLetterIndex, kNoLetters}},
        EmptyCase{"NoPairs", "$DC_CC=", {kPairIndex, kNoPairs}},
        EmptyCase{"NoHeadwords", "$DC_W=" + element("А", "-1,0,0"), {kWordIndex, kNoWords}},
        // A summary without a valid reference ends the reply quietly.
        EmptyCase{"SummaryWithoutReference",
                  "$DC_C=" + element("Словарь", "-1,0,0") + "," + element("А", "1,1,1"),
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DictPageTest, SummaryWithoutReferenceLeavesTheListsAndLabelsEmpty) {
  // The full chain runs first, so lists and labels hold content and their emptiness afterwards
  // shows that the reply cleared them.
  walk();
  deliver("$DC_C=" + element("Словарь", "-1,0,0") + "," + element("А", "1,1,1"));
  EXPECT_EQ(page().LB_C->count(), 0);
  for (const char* name : {"L_DD", "L_CN", "L_CCN", "L_WN", "L_SN"}) {
    EXPECT_TRUE(label(name)->text().isEmpty()) << name;
  }
}

TEST_F(DictPageTest, HeadwordListEndsAtTheFirstElementWithoutReference) {
  pages()->setCurrentWidget(&page());
  ASSERT_TRUE(m_peer.waitForRequests(2));
  // Letter and pair lists keep such an element, without a reference.
  deliver("$DC_CC=" + element("АБ", "1,1,1") + "," + element("АВ", "-1,0,0") + "," +
          element("АГ", "3,1,1"));
  EXPECT_EQ(itemTexts(page().LB_CC), QStringList({"АБ - ", "АВ - ", "АГ - "}));
  EXPECT_EQ(page().LB_CC->objectAt(1), nullptr);
  deliver("$DC_W=" + element("АБА", "1,1,1") + "," + element("АБВ", "2,1,1") + "," +
          element("АБГ", "-1,1,1") + "," + element("АБД", "4,1,1"));
  // "АБД" has a valid reference but stands behind the element that ended the list, so it is not
  // taken, and the label counts the two rows kept.
  EXPECT_EQ(itemTexts(page().LB_W), QStringList({"АБА - ", "АБВ - "}));
  EXPECT_EQ(label("L_WN")->text(), "2");
}

TEST_F(DictPageTest, ShowBoxesChooseTheNumbersOfTheNextReply) {
  pages()->setCurrentWidget(&page());
  ASSERT_TRUE(m_peer.waitForRequests(2));
  auto* count = control<QCheckBox>("CB_ShowCnt");
  auto* reference = control<QCheckBox>("CB_ShowRef");
  // The element's second number, 40, is the count and its first, 12, the reference; with both
  // boxes checked the count comes first.
  const std::string reply = "$DC_CC=" + element("БА", "12,40,1") + "," + element("БЕ", "-1,3,1");
  const struct {
    bool count, reference;
    QString first;
  } cases[] = {{false, false, "БА - "},
               {true, false, "БА - 40"},
               {false, true, "БА - 12"},
               {true, true, "БА - 40/12"}};
  for (const auto& c : cases) {
    count->setChecked(c.count);
    reference->setChecked(c.reference);
    deliver(reply);
    // Without a reference the text ends with the dash whatever the boxes say.
    EXPECT_EQ(itemTexts(page().LB_CC), QStringList({c.first, "БЕ - "}));
  }
  // The boxes are read while a reply fills the list. Unchecking one now leaves the text from the
  // last case as it was.
  count->setChecked(false);
  EXPECT_EQ(page().LB_CC->itemText(0), QStringLiteral("БА - 40/12"));
}

TEST_F(DictPageTest, TypingLatinKeysFindsTheLetterAndTheFirstHeadwordNotBelow) {
  walk("$(2,2,R0)$");
  // Put the selection elsewhere first, as after the user's own moves.
  page().LB_C->setItemIndex(0);
  const std::size_t before = m_peer.requests().size();
  // Latin keys stand for the Russian letters on the same physical keys, so "c", "K" and "j" type
  // С, Л and О. Upper and lower case make no difference.
  type('c');  // С: a new letter, clicked at once; its chain runs to the entry again
  // The window may be free before the chain has started or between its links, so the three
  // requests for pairs, headwords and entry are waited for as well.
  ASSERT_TRUE(
      waitUntil([&] { return form().windowEnabled() && m_peer.requests().size() >= before + 3; }));
  EXPECT_EQ(page().LB_C->itemIndex(), 1);
  EXPECT_EQ(codes()[before], "DC_CC");
  EXPECT_EQ(page().LB_CC->itemIndex(), 1);
  const std::size_t afterLetter = m_peer.requests().size();
  type('K');  // СЛ: the pair СЛ is already selected; headwords are left alone
  type('j');  // СЛО: no pair; the first headword not below it
  EXPECT_EQ(page().searchText(), cp("СЛО"));
  // "СЛАВА" sorts before "СЛО" and "СЛОВО" does not, so row 1 is taken and its entry requested.
  EXPECT_EQ(page().LB_W->itemIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), page().LB_W);
  ASSERT_TRUE(m_peer.waitForRequests(afterLetter + 1));
  EXPECT_EQ(codes()[afterLetter], "DC_S");
  EXPECT_EQ(lastDictRecord(), "$(2,2,R1)$");
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join('|').toStdString();
}

TEST_F(DictPageTest, TwoLettersSelectOnlyThePair) {
  walk("$(2,1,R2)$");
  // Typed on the Russian layout: "с" finds the letter in place and the first headword.
  typeText(QStringLiteral("с"));
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(page().LB_W->itemIndex(), 0);
  // Counted after the window is free again, so that whatever the first letter set off is not taken
  // for the pair's request.
  const std::size_t before = m_peer.requests().size();
  typeText(QStringLiteral("Л"));
  EXPECT_EQ(page().searchText(), cp("СЛ"));
  EXPECT_EQ(page().LB_CC->itemIndex(), 1);
  // The pair's click has gone out; the old headword list is not searched.
  EXPECT_EQ(page().LB_W->itemIndex(), 0);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(codes()[before], "DC_W");
  // Choosing a pair starts its headword list from the top, so the headword 2 given at the start
  // has become 0.
  EXPECT_EQ(lastDictRecord(), "$(2,2,R0)$");
}

TEST_F(DictPageTest, BackspaceAndStarEditTheSearchText) {
  walk();
  type('c');
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(page().searchText(), cp("С"));
  const std::size_t before = m_peer.requests().size();
  // Row 2 is chosen because a search by mistake would select the first row and so be noticed.
  page().LB_W->setItemIndex(2);
  typeKey(Qt::Key_Backspace);
  EXPECT_EQ(page().searchText(), "");
  // An empty text finds nothing: no request, the selection stays.
  EXPECT_EQ(page().LB_W->itemIndex(), 2);
  type('[');  // Х
  type('.');  // Ю
  EXPECT_EQ(page().searchText(), cp("ХЮ"));
  type('*');
  EXPECT_EQ(page().searchText(), "");
  // A digit is no search character: it is passed on, the text stays.
  type('5');
  EXPECT_EQ(page().searchText(), "");
  QTest::qWait(30);
  // The list holds none of the letters typed since the count, and Х sorts after all three
  // headwords, so neither a letter, a pair nor a headword was clicked.
  EXPECT_EQ(m_peer.requests().size(), before);
  // Leaving the headword list ends the search text.
  type('z');  // Я: past every headword, so nothing is selected or sent
  EXPECT_EQ(page().searchText(), cp("Я"));
  QTest::keyClick(page().LB_W, Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), page().LB_CC);
  EXPECT_EQ(page().searchText(), "");
}

TEST_F(DictPageTest, ArrowKeysMoveAlongTheListsAndFocusEntryResetsThePosition) {
  walk();
  page().LB_W->setFocus();
  const struct {
    QWidget* from;
    Qt::Key key;
    QWidget* to;
  } moves[] = {
      {page().LB_W, Qt::Key_Right, page().TreeView1}, {page().TreeView1, Qt::Key_Left, page().LB_W},
      {page().LB_W, Qt::Key_Left, page().LB_CC},      {page().LB_CC, Qt::Key_Left, page().LB_C},
      {page().LB_C, Qt::Key_Right, page().LB_CC},     {page().LB_CC, Qt::Key_Right, page().LB_W}};
  for (const auto& move : moves) {
    // The focus is set before the position is changed, since entering the letter or pair list
    // itself resets parts of it. The odd values 7 and 'X' then show what the key's own focus
    // change did.
    move.from->setFocus();
    state().DictPos->Word = 7;
    state().DictPos->Pair = 7;
    state().DictPos->Mode = 'X';
    QTest::keyClick(move.from, move.key);
    EXPECT_EQ(QApplication::focusWidget(), move.to);
    if (move.to == page().LB_C) {
      // Entering the letter list sets the pair back to 1, the headword to 0 and the mode to 'R'.
      // Entering the pair list keeps the pair, and the headword list and the tree change nothing.
      EXPECT_EQ(dictPosText(*state().DictPos), "$(1,1,R0)$");
    } else if (move.to == page().LB_CC) {
      EXPECT_EQ(dictPosText(*state().DictPos), "$(1,7,R0)$");
    } else {
      EXPECT_EQ(dictPosText(*state().DictPos), "$(1,7,X7)$");
    }
  }
}

TEST_F(DictPageTest, ReferenceNodeJumpsInModeAAndTheAnswerInModeXSelectsAllThree) {
  walk();
  QTreeWidget* tree = page().TreeView1;
  // The entry arrives collapsed, and a hidden node has no rectangle in the tree that a click could
  // be aimed at.
  tree->expandAll();
  QTreeWidgetItem* plain = tree->topLevelItem(0)->child(1);
  QTreeWidgetItem* reference = tree->topLevelItem(0)->child(0)->child(0);
  const std::size_t before = m_peer.requests().size();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(plain).center());
  QTest::qWait(30);
  EXPECT_EQ(m_peer.requests().size(), before);

  // The server places headword 16 at letter 3, pair 2, headword 2.
  m_peer.replyTo("DC_CC", framed("$DC_CC=\x02\x0A$(3,2,X2)$"s + kPairs));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(reference).center());
  ASSERT_TRUE(waitUntil([&] { return m_peer.requests().size() >= before + 3; }));
  // The entry writes the reference as 17, counted from 1, and the request sends it as 16, counted
  // from 0. Letter and pair are 0 because the client does not know them until the server answers.
  EXPECT_EQ(dictRecordOf(before), "$(0,0,A16)$");
  EXPECT_EQ(codes()[before + 1], "DC_W");
  EXPECT_EQ(dictRecordOf(before + 1), "$(3,2,X2)$");
  EXPECT_EQ(codes()[before + 2], "DC_S");
  // Mode 'X' lasts until the headword list has arrived and its row is selected; the entry request
  // already goes out with a blank mode.
  EXPECT_EQ(dictRecordOf(before + 2), "$(3,2, 2)$");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(page().LB_C->itemIndex(), 2);
  EXPECT_EQ(page().LB_CC->itemIndex(), 1);
  EXPECT_EQ(page().LB_W->itemIndex(), 2);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join('|').toStdString();
}

TEST_F(DictPageTest, EnterOnAReferenceJumpsAndAltLeftReturnsToTheEntryBefore) {
  walk();
  const std::string shown = lastDictRecord();
  const int letter = page().LB_C->itemIndex();
  const int pair = page().LB_CC->itemIndex();
  const int word = page().LB_W->itemIndex();
  QTreeWidget* tree = page().TreeView1;
  tree->expandAll();
  tree->setFocus();
  // Enter on a node without a reference does nothing.
  tree->setCurrentItem(tree->topLevelItem(0)->child(1));
  std::size_t before = m_peer.requests().size();
  QTest::keyClick(tree, Qt::Key_Return);
  QTest::qWait(30);
  EXPECT_EQ(m_peer.requests().size(), before);

  // Enter on the reference jumps as a click would.
  tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(0));
  m_peer.replyTo("DC_CC", framed("$DC_CC=\x02\x0A$(3,2,X2)$"s + kPairs));
  QTest::keyClick(tree, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return m_peer.requests().size() >= before + 3; }));
  EXPECT_EQ(dictRecordOf(before), "$(0,0,A16)$");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(page().LB_C->itemIndex(), 2);

  // Alt+Left walks back to the entry shown before the jump.
  m_peer.replyTo("DC_CC", framed("$DC_CC=" + kPairs));
  before = m_peer.requests().size();
  QTest::keyClick(tree, Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(waitUntil([&] { return m_peer.requests().size() >= before + 3; }));
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(codes()[before], "DC_CC");
  EXPECT_EQ(codes()[before + 2], "DC_S");
  EXPECT_EQ(dictRecordOf(before + 2), shown);
  EXPECT_EQ(page().LB_C->itemIndex(), letter);
  EXPECT_EQ(page().LB_CC->itemIndex(), pair);
  EXPECT_EQ(page().LB_W->itemIndex(), word);
  // The entry's tree opens as it was left: expanded, on the node the jump was made from.
  ASSERT_GE(tree->topLevelItemCount(), 1);
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
  EXPECT_TRUE(tree->topLevelItem(0)->child(0)->isExpanded());
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0)->child(0));
  // The way back is used up.
  before = m_peer.requests().size();
  QTest::keyClick(tree, Qt::Key_Left, Qt::AltModifier);
  QTest::qWait(30);
  EXPECT_EQ(m_peer.requests().size(), before);
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join('|').toStdString();
}

TEST_F(DictPageTest, NodeNumberZeroShowsNoArrowAndDoesNotJump) {
  walk();
  // References in an entry count from 1, so 0 stands for no reference: the mark is removed from
  // the text, but no arrow is added.
  deliver("$DC_S=0," + cp("ДОМ") + "$$+0");
  QTreeWidget* tree = page().TreeView1;
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("ДОМ"));
  const std::size_t before = m_peer.requests().size();
  tree->setCurrentItem(tree->topLevelItem(0));
  page().TreeView1Click();
  // The click handler works on the current item, which can be null in a tree without a selection;
  // that must do nothing.
  tree->setCurrentItem(nullptr);
  page().TreeView1Click();
  QTest::qWait(30);
  EXPECT_EQ(m_peer.requests().size(), before);
}

TEST_F(DictPageTest, EntryWhileTheFrontPageIsActiveChangesNoTree) {
  walk();
  pages()->setCurrentIndex(0);
  // This entry has another headword and another number of nodes than the one shown, so both the
  // old text and the old count of 4 prove that it was not taken over.
  deliver("$DC_S=0,A,B,C");
  EXPECT_EQ(page().TreeView1->topLevelItemCount(), 1);
  EXPECT_EQ(page().TreeView1->topLevelItem(0)->text(0), QStringLiteral("ДОМ"));
  EXPECT_EQ(control<QTreeWidget>("TreeDOx")->topLevelItemCount(), 0);
  EXPECT_EQ(label("L_SN")->text(), "4");
}

TEST_F(DictPageTest, MousePressInTheTreeAimsThePopUpMenuAtIt) {
  walk();
  auto* menu = control<QMenu>("PM_LBC_W");
  auto* full = menu->findChild<QAction*>("M_Wide_Full");
  ASSERT_NE(full, nullptr);
  // Made visible first, so that its being hidden afterwards is the work of the mouse press.
  full->setVisible(true);
  QTest::mousePress(page().TreeView1->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseRelease(page().TreeView1->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_FALSE(full->isVisible());
  EXPECT_EQ(menu->property("PopupTarget").value<QObject*>(), page().TreeView1);
}

// One entry reply with its parameters, the number of values in the concordance list, and whether
// the page should then offer the link.
struct OfferCase {
  const char* name;
  std::string params;
  int values;  // items of LBC_W
  bool offered;
};

class ConcRefOfferTest : public DictPageTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(ConcRefOfferTest, FollowsTheLemmaTheValuesAndTheFilterMode) {
  walk();
  auto* values = control<QListWidget>("LBC_W");
  values->clear();
  for (int i = 0; i < GetParam().values; ++i) values->addItem(QStringLiteral("v"));
  std::string record = "\x05";
  record += static_cast<char>(GetParam().params.size());
  deliver("$DC_S=" + record + GetParam().params + "0,A");
  EXPECT_EQ(page().CB_ConcRef->isVisibleTo(&page()), GetParam().offered);
  EXPECT_EQ(page().CB_ConcRef->isEnabled(), GetParam().offered);
  EXPECT_FALSE(page().CB_ConcRef->isChecked());
  EXPECT_EQ(page().CB_ConcRef->text(), QStringLiteral("Св&язать с конкордансом"));
}

// The offer needs DTCR in the reply and at least one value in the list; DTCC alone is not enough.
// SetFilter withdraws it just with the value True, so False leaves the offer standing, as does a
// missing SetFilter.
INSTANTIATE_TEST_SUITE_P(
    Offers, ConcRefOfferTest,
    ::testing::Values(OfferCase{"Offered", "1=2,DTCR=5,DTCC=3", 1, true},
                      OfferCase{"NoLemma", "1=2,DTCC=3", 1, false},
                      OfferCase{"NoValues", "1=2,DTCR=5,DTCC=3", 0, false},
                      OfferCase{"FilterSet", "1=2,DTCR=5,SetFilter=True", 2, false},
                      OfferCase{"FilterNotTrue", "1=2,DTCR=5,SetFilter=False", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With the concordance right the concordance page is active after registration.
class ConcEntryTest : public ClientFixture {
 protected:
  // The second request stays unanswered here; the test hands its replies to the dispatch itself.
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    connectAndRegister("DICT,CONC,");
    ASSERT_TRUE(m_peer.waitForRequests(2));
  }
};

TEST_F(ConcEntryTest, EntryOnTheConcordancePageFillsTreeDOxAndMarksItInView) {
  auto* pages = control<QTabWidget>("PageC");
  pages->setCurrentWidget(control<QWidget>("TS_Conc"));
  auto* tree = control<QTreeWidget>("TreeDOx");
  // Hidden beforehand, so that the tree being visible later shows that the entry reply brought it
  // up.
  tree->setVisible(false);
  form().link().CSocketRead("$DC_S=0," + cp("ДОМ") + ",\"\t\t" + cp("см. КРОВ") + "$$+3\"");
  EXPECT_TRUE(form().state().EntryInView);
  EXPECT_TRUE(tree->isVisibleTo(control<QWidget>("TS_Conc")));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  // The reference is two tabs deep with no node of one tab before it, so a node "..." is put in to
  // fill the missing level.
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "...");
  QTreeWidgetItem* reference = tree->topLevelItem(0)->child(0)->child(0);
  EXPECT_EQ(reference->text(0), QStringLiteral("см. КРОВ -->"));
  EXPECT_EQ(form().dictPage().TreeView1->topLevelItemCount(), 0);
  // The entry went to the concordance page, so the dictionary tree stays empty and its own flag
  // stays unset; EntryInView is the one that marks this case.
  EXPECT_FALSE(form().state().EntryShown);

  // A jump from this tree asks for the pairs in mode 'A'.
  const std::size_t before = m_peer.requests().size();
  tree->setCurrentItem(reference);
  form().dictPage().TreeDOxClick();
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(m_peer.requests().back().code, "DC_CC");
  // The 15 bytes are "New", the byte 2, the length byte and the ten bytes of the position. The
  // reference 3 is sent as 2, counted from 0.
  EXPECT_EQ(m_peer.requests().back().argument.substr(0, 15), "New\x02\x0A$(0,0,A2)$");

  // Any later reply while the context sheet shows takes the entry out of view.
  form().link().CSocketRead("$DC=");
  EXPECT_FALSE(form().state().EntryInView);
}

}  // namespace
}  // namespace zirna::test
