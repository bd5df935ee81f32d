// The collocations and distribution sheets against a scripted server: the requests they send
// (parameters, paging marks, the sort of a header), the reuse of what they show, the tables from
// the replies, and the double click that opens a collocate or a text as level 2.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "concordance/query/ConcPage.h"
#include "concordance/query/FilterRows.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/DistSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/cp1251.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

// Reply bodies are written as UTF-8 literals here, but the client reads CP1251, so Cyrillic text
// goes through this conversion before it is fed to the link.
std::string cp(const char* utf8) { return utf8ToCp1251(utf8); }

// A request the scripted server saw, with its argument decoded back into the position, dictionary
// and parameter state it carried, so the tests compare fields and not raw text.
struct Sent {
  std::string code;
  tCConcPos conc;
  tCDictPos dict;
  std::unique_ptr<StringList> params;
  // A request without a parameter list reads as an empty value, so a wrong request fails a
  // comparison instead of dereferencing null.
  std::string param(std::string_view name) const { return params ? params->value(name) : ""; }
};

// Requests travel to m_peer and are read back with sent(), while answers are fed straight into the
// link with CSocketRead. The usual pattern is to take requestCount() as `before`, act, wait for
// before + 1 requests and decode sent(before). An answer must follow, because the window stays
// disabled until the reply is handled.
class TableSheetsTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    form().resize(1024, 768);
    connectAndRegister("DICT,CONC,");
    // Registration sets off two requests. The empty $ZERO= answer below then ends the waiting, and
    // the state is filled only after the window is enabled again.
    ASSERT_TRUE(m_peer.waitForRequests(2));
    form().link().CSocketRead("$ZERO=");
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    // A level 1 query on list entry 0 with value 7, the same 7 that the LBC_W entry holds below.
    QueryState& s = state();
    s.ConcPos->Level = 1;
    s.ConcPos->CharCode[1] = 0;
    s.ConcPos->ValueCode[1] = 7;
    // Blank marks let the tests tell that a 'B' or '+' seen later was set by the request under
    // test.
    for (char& m : s.ConcPos->Mark) m = ' ';
    s.DictPos = std::make_unique<tCDictPos>();
    QueryPanel& query = page().queryPanel();
    // The order matters: CharCode is an index into this list, so 0 is "Словоформа" and 1 is
    // "Лемма", which the collocate test expects as CharCode[2].
    query.CBC_List->addItem(QStringLiteral("Словоформа"), 10);
    query.CBC_List->addItem(QStringLiteral("Лемма"), 10);
    query.CBC_List->setCurrentIndex(0);
    query.CBC_CList->addItem(QStringLiteral("Цитата"), 5);
    query.CBC_CList->setCurrentIndex(0);
    query.LBC_W->addItem(QStringLiteral("дом"), std::make_unique<tRefC>(7, 250, 7));
    query.LBC_W->setItemIndex(0);
    s.Params->setValue("Char0", "ИЙ"_cp1251);
    s.Params->setValue("Char1", "И"_cp1251);
    page().setBufferWindow(&m_buffer);
  }

  QueryState& state() { return form().state(); }
  ConcPage& page() { return form().concPage(); }
  QTabWidget* sheets() { return control<QTabWidget>("PageCC"); }

  // Answers with a parameter record built from a copy of the current parameters, then overrides or
  // adds those in `extra`. The live list is not touched here, so a change in it after a reply
  // comes from the client's own handling.
  void reply(const std::string& code, const std::string& body,
             std::initializer_list<std::pair<std::string, std::string>> extra = {}) {
    StringList list;
    for (const std::string& line : state().Params->texts()) list.add(line);
    for (const auto& [name, value] : extra) list.setValue(name, value);
    form().link().CSocketRead("$" + code + "=" + writeParamRecord(&list).value_or("") + body);
  }
  std::size_t requestCount() const { return m_peer.requests().size(); }
  // The index is the request count taken before the action; at() throws if that request never
  // arrived, so wait for it first.
  Sent sent(std::size_t index) const {
    const SeenRequest seen = m_peer.requests().at(index);
    Sent out{seen.code, {}, {}, {}};
    std::string argument = seen.argument;
    decodeReplayState(argument, out.conc, out.dict, out.params);
    return out;
  }
  // Switches to a sheet as the page's own switch would, and runs the result request.
  void show(QWidget* sheet) {
    sheets()->setCurrentWidget(sheet);
    page().resultRequest().PageCCChange();
  }

  // The lines sheet shown, its request answered by nothing, and the window free again.
  void leaveAndComeBack(QWidget*) {
    // Does only the leaving: the caller takes a new count and shows its sheet again. The lines
    // sheet may send no request, and then no answer is given. A failed ASSERT here returns from
    // this helper only, not from the test.
    const std::size_t before = requestCount();
    show(&page().linesSheet());
    if (m_peer.waitForRequests(before + 1)) form().link().CSocketRead("$ZERO=");
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  }

  // Nine columns and two rows. The text after "$$," in a heading is the column's sort key: column
  // 4 has MI and column 8 has DICE, while column 3, f(y), has none. After the last cell of a row
  // the same mark gives the row's value code, 33 for the first and 12 for the second.
  static std::string collocations() {
    return cp(
        "№$$*Лемма$$*f(xy)$$,FREQ$$*f(y)$$*MI$$,MI$$*MI3$$,MI3$$*t$$,T$$*G2$$,LL$$*"
        "logDice$$,DICE$$*$$$"
        "41$$*кот$$*6$$*8$$*4,10$$*6,50$$*2,30$$*20,10$$*12,90$$,33$$*$$$"
        "42$$*ёж$$*5$$*6$$*4,00$$*6,30$$*2,10$$*18,00$$*12,80$$,12$$*$$$");
  }

  TT_F2 m_buffer;
};

TEST_F(TableSheetsTest, CollocationsAskSortPageAndAreReused) {
  CollocSheet& sheet = page().collocSheet();
  std::size_t before = requestCount();
  show(&sheet);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  Sent asked = sent(before);
  // The first request carries the sheet's default settings, with mark 'B'.
  EXPECT_EQ(asked.code, "CT_K");
  EXPECT_EQ(asked.param("CollL"), "5");
  EXPECT_EQ(asked.param("CollR"), "5");
  EXPECT_EQ(asked.param("CollMin"), "3");
  EXPECT_EQ(asked.param("CollBy"), "LEMMA");
  EXPECT_EQ(asked.param("CollSort"), "DICE");
  EXPECT_EQ(asked.conc.Mark[0], 'B');

  // CollFirst counts the rows before the page: 40 with two rows received gives the caption 41–42,
  // which matches the numbers in the rows. With a total of 90 there are rows on both sides, so
  // both paging buttons are enabled.
  reply("CT_K", collocations(), {{"CollFirst", "40"}, {"CollTotal", "90"}, {"CollSort", "DICE"}});
  auto* table = control<QTableWidget>("SG_K");
  ASSERT_EQ(table->rowCount(), 2);
  ASSERT_EQ(table->columnCount(), 9);
  EXPECT_EQ(table->horizontalHeaderItem(8)->text(), QStringLiteral("logDice"));
  EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("ёж"));
  // The indicator is placed by matching CollSort=DICE to the heading keys, and DICE belongs to the
  // last column, index 8.
  EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 8);
  EXPECT_EQ(control<QLabel>("L_KPage")->text(), QStringLiteral("41–42 из 90"));
  EXPECT_TRUE(control<QPushButton>("BK_Prev")->isEnabled());
  EXPECT_TRUE(control<QPushButton>("BK_Next")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));

  // Shown again with nothing changed: no request.
  leaveAndComeBack(&sheet);
  before = requestCount();
  show(&sheet);
  QTest::qWait(30);
  // Only a repeated CT_K is ruled out; requests with other codes may still come while the sheet is
  // shown.
  for (std::size_t i = before; i < requestCount(); ++i) EXPECT_NE(sent(i).code, "CT_K");

  // One user action with the paging mark and the single parameter its request must show.
  struct Step {
    const char* name;
    std::function<void()> act;
    char mark;
    std::string param, value;
  };
  // The steps run in order on one sheet, so each starts from what the former left. For the next
  // page the request still carries the offset of the page shown, 40, and the '+' mark asks to move
  // on from it. The other steps change what is listed and send 'B'.
  const Step steps[] = {
      {"a header click sorts by its measure", [&] { sheet.headerClicked(4); }, 'B', "CollSort",
       "MI"},
      {"the next page", [&] { QTest::mouseClick(control<QPushButton>("BK_Next"), Qt::LeftButton); },
       '+', "CollFirst", "40"},
      {"the window's right side", [&] { control<QSpinBox>("SE_KR")->setValue(3); }, 'B', "CollR",
       "3"},
      {"word forms",
       [&] {
         // The request is made by hand after the index is set, so this step checks the parameter
         // and not the wiring of the box.
         control<QComboBox>("CBK_By")->setCurrentIndex(1);
         sheet.request('B');
       },
       'B', "CollBy", "FORM"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The reply to the former step must be handled and the window enabled before the next action.
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    before = requestCount();
    step.act();
    ASSERT_TRUE(m_peer.waitForRequests(before + 1));
    asked = sent(before);
    EXPECT_EQ(asked.code, "CT_K");
    EXPECT_EQ(asked.conc.Mark[0], step.mark);
    EXPECT_EQ(asked.param(step.param), step.value);
    reply("CT_K", collocations(), {{"CollFirst", "40"}, {"CollTotal", "90"}});
  }
  // A header without a measure asks nothing.
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  before = requestCount();
  // Column 3 is f(y), whose heading came without a sort key. The short wait gives an unwanted
  // request time to arrive before the count is compared.
  sheet.headerClicked(3);
  QTest::qWait(30);
  EXPECT_EQ(requestCount(), before);
  // The table went to the buffer window.
  m_buffer.chooseTable = [](QWidget*, const QStringList& offered) {
    // Stands in for the choice dialog by finding the table by its title; indexOf gives -1 if the
    // sheet did not hand its table over.
    return static_cast<int>(offered.indexOf(QStringLiteral("Сочетаемость")));
  };
  const QString path = m_dir.filePath(QStringLiteral("colloc.csv"));
  // The callback holds `path` by reference, while m_buffer outlives the test body, so it may be
  // called only before the body ends.
  m_buffer.chooseFile = [&](QWidget*, bool) { return QString(path); };
  m_buffer.B_SaveTableClick();
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Section 1 is the second line of the file, here the first collocate. Cells with a decimal comma
  // are quoted, and the row's code 33 is not written out.
  EXPECT_EQ(QString::fromUtf8(saved.readAll()).section(QLatin1Char('\n'), 1, 1),
            QStringLiteral("41,кот,6,8,\"4,10\",\"6,50\",\"2,30\",\"20,10\",\"12,90\""));
}

TEST_F(TableSheetsTest, ADoubleClickOpensTheCollocateAsLevelTwoWithItsWindow) {
  CollocSheet& sheet = page().collocSheet();
  const std::size_t asked = requestCount();
  show(&sheet);
  ASSERT_TRUE(m_peer.waitForRequests(asked + 1));
  // The window sides 3 and 4 come with the reply and differ from the defaults of 5, so the later
  // checks show that level 2 takes the window the table was made with.
  reply("CT_K", collocations(), {{"CollL", "3"}, {"CollR", "4"}, {"CollTotal", "2"}});
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  const std::size_t before = requestCount();
  // Row 1 is the second collocate, with code 12.
  sheet.rowDoubleClicked(1);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  const Sent list = sent(before);
  EXPECT_EQ(list.code, "CN_W");
  EXPECT_EQ(list.conc.Level, 2);
  EXPECT_EQ(list.conc.State[1], 'Y');
  // The collocate becomes a level 2 condition: entry 1 of the list, the lemma, with the row's code
  // as its value. The right side of the window goes to Distance[2] and the left side to the CoocL
  // parameter.
  EXPECT_EQ(list.conc.CharCode[2], 1);
  EXPECT_EQ(list.conc.ValueCode[2], 12);
  EXPECT_EQ(list.conc.Distance[2], 4);
  EXPECT_EQ(list.param("CoocL"), "3");
  EXPECT_EQ(list.param("SortSeq"), "CRL");
  EXPECT_EQ(page().queryPanel().CBC_List->currentIndex(), 1);
  EXPECT_TRUE(page().filterRows().CB_Context->isChecked());
  EXPECT_EQ(page().filterRows().E_Plus[0]->text(), QStringLiteral("4"));
  EXPECT_EQ(sheets()->currentWidget(), &page().linesSheet());
  // A distance typed anew is one side only.
  page().filterRows().E_Plus[0]->setText(QStringLiteral("2"));
  // CoocL would otherwise keep the old left side of 3 beside the newly typed distance.
  EXPECT_EQ(state().Params->value("CoocL"), "");
}

TEST_F(TableSheetsTest, DistributionTablePlotAndTheLinesOfAText) {
  DistSheet& sheet = page().distSheet();
  // "Текст" is characteristic 1 of this server's list.
  std::size_t before = requestCount();
  // The list is sent as pairs of a name and a number, so "Текст" is the second entry, index 1.
  form().link().CSocketRead("$CN_C=" + cp("Словоформа,10,Текст,3"));
  // The groups request that follows is answered by nothing here.
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  form().link().CSocketRead("$ZERO=");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  // The level and the two parameters are set again after the new list, so the distribution request
  // starts from known values.
  state().ConcPos->Level = 1;
  state().Params->setValue("Char0", "ИЙ"_cp1251);
  state().Params->setValue("Char1", "И"_cp1251);
  before = requestCount();
  show(&sheet);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).code, "CT_P");
  EXPECT_EQ(sent(before).param("DistBy"), "TEXT");
  std::string body = cp("№$$*Текст$$*Употребления$$*Слов$$*На миллион$$*$$$");
  // Text i has 30 - i usages in 1000 words and the code i. For i = 2 the row is number 3, T2, 28
  // usages, 28000,00 per million and code 2, so a row number taken for a code would show.
  for (int i = 0; i < 30; ++i) {
    body += std::to_string(i + 1) + "$$*T" + std::to_string(i) + "$$*" + std::to_string(30 - i) +
            "$$*1000$$*" + std::to_string((30 - i) * 1000) + ",00$$," + std::to_string(i) +
            "$$*$$$";
  }
  reply("CT_P", body, {{"DistD", "0,512"}, {"DistDP", "0,301"}, {"DistParts", "30"}});
  EXPECT_EQ(control<QTableWidget>("SG_P")->rowCount(), 30);
  EXPECT_EQ(control<QLabel>("L_P")->text(),
            QStringLiteral("Распределение по текстам (30): D Жюйана = 0,512, DP Гриса = 0,301"));
  // All 30 texts have usages, so the plot has its first kPlotUnits texts and one bar for the rest.
  ASSERT_EQ(sheet.bars().size(), DistSheet::kPlotUnits + 1);
  EXPECT_TRUE(sheet.bars().back().others);
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  // Shown again: no request; by authors: asked anew.
  leaveAndComeBack(&sheet);
  before = requestCount();
  show(&sheet);
  QTest::qWait(30);
  for (std::size_t i = before; i < requestCount(); ++i) EXPECT_NE(sent(i).code, "CT_P");
  // A click on the third text's bar opens it on level 2 as a plain filter.
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  before = requestCount();
  sheet.unitClicked(sheet.bars()[2].code);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  const Sent list = sent(before);
  EXPECT_EQ(list.code, "CN_W");
  EXPECT_EQ(list.conc.Level, 2);
  // Entry 1 is "Текст" and value 2 is the code of T2. A distance of 0 and an unchecked context box
  // set this apart from a collocate, which is bound to a window.
  EXPECT_EQ(list.conc.CharCode[2], 1);
  EXPECT_EQ(list.conc.ValueCode[2], 2);
  EXPECT_EQ(list.conc.Distance[2], 0);
  EXPECT_FALSE(page().filterRows().CB_Context->isChecked());
}

// By authors, a usage of a book of two authors is in both authors' rows: the caption says how
// many usages there are and how many count under several authors.
TEST_F(TableSheetsTest, DistributionByAuthorSaysWhatItsRowsCount) {
  DistSheet& sheet = page().distSheet();
  std::size_t before = requestCount();
  form().link().CSocketRead("$CN_C=" + cp("Словоформа,10,Автор,3"));
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  form().link().CSocketRead("$ZERO=");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  state().ConcPos->Level = 1;
  state().Params->setValue("Char0", "ИЙ"_cp1251);
  state().Params->setValue("Char1", "И"_cp1251);
  // Chosen before the sheet is shown, so the very first request already asks by author.
  control<QComboBox>("CBP_By")->setCurrentIndex(1);
  before = requestCount();
  show(&sheet);
  ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  EXPECT_EQ(sent(before).param("DistBy"), "AUTHOR");
  // The rows add up to 3 + 3 + 2 = 8 usages although DistUsages is 5: the 3 in DistShared are
  // counted for two authors each, and 5 + 3 = 8.
  const std::string body =
      cp("№$$*Автор$$*Употребления$$*Слов$$*На миллион$$*$$$"
         "1$$*Козьма Прутков$$*3$$*100$$*30000,00$$,0$$*$$$"
         "2$$*Алексей Толстой$$*3$$*100$$*30000,00$$,1$$*$$$"
         "3$$*Пушкин$$*2$$*100$$*20000,00$$,2$$*$$$");
  reply("CT_P", body,
        {{"DistD", "0,9"},
         {"DistDP", "0,1"},
         {"DistParts", "3"},
         {"DistUsages", "5"},
         {"DistShared", "3"}});
  // The part after the semicolon rests on DistUsages and DistShared; the reply by texts above has
  // neither, and its caption ends with the DP figure.
  EXPECT_EQ(control<QLabel>("L_P")->text(),
            QStringLiteral("Распределение по авторам (3): D Жюйана = 0,9, DP Гриса = 0,1; из 5 "
                           "словоупотреблений 3 — в текстах нескольких авторов, они учтены у "
                           "каждого"));
}

}  // namespace
}  // namespace zirna::test
