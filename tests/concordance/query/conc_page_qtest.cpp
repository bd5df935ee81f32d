// The concordance page under the offscreen platform: its controls, the set-up, the first
// showing, and the steps that bring the query controls in line with a received state.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "concordance/query/ConcPage.h"
#include "concordance/query/FilterRows.h"
#include "link/RequestSender.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/cp1251.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// One recorded call of SendToServer. It owns its strings because the call hands over string views,
// which need not stay valid after it returns, while the tests compare the contents later.
struct SentRequest {
  std::string code;
  std::string argument;
};

// Takes the place of the link to the server and keeps the requests in the order they were sent.
// Nothing ever answers them, so tests that need a received state write it into QueryState
// themselves and then call ApplyConcState.
class RecordingSender final : public RequestSender {
 public:
  void SendToServer(std::string_view code, std::string_view argument) override {
    sent.push_back({std::string(code), std::string(argument)});
  }
  std::vector<SentRequest> sent;
};

// Answers Ok at once, so a message never waits for a user during the run. Only the text is kept;
// title, icon and kind of question are dropped, so the tests can't check those.
class RecordingAnswerer final : public MessageAnswerer {
 public:
  Answer answer(const QString&, const QString& text, MessageIcon, bool, Question) override {
    texts.push_back(text);
    return Answer::Ok;
  }
  QStringList texts;
};

// Compared as a whole string through QStringList::count and operator==, so a change of one
// character in the page's message, the quotes included, makes the roll-back tests fail.
const QString kRollBackText =
    QStringLiteral("Проблемы с выполнением запроса. Выполняется \"откат\".");

// The position text of a fresh concordance position: six slots off, never filled.
const std::string kFreshPositionText =
    "$(N0,0P,0,,0,0++0,,0)$,$(N0,0P,0,,0)$,$(N0,0P,0,,0)$,$(N0,0P,0,,0)$,$(N0,0P,0,,0)$,"
    "$(N0,0P,0,,0)$;";

// GoogleTest builds a new fixture for each test, so state, sender, answers and page start fresh
// there. The cases of a loop inside one test share them, which is why such loops clear the
// recorders and run the set-up again.
class ConcPageTest : public ::testing::Test {
 protected:
  // The answerer is shared by the whole program and the fixture's one dies with the fixture. The
  // pointer returned here is kept so that TearDown can put it back before `answers` is destroyed.
  void SetUp() override { m_previous = setMessageAnswerer(&answers); }
  void TearDown() override { setMessageAnswerer(m_previous); }

  // Searches the page's children at any depth by object name and type. A control that is absent or
  // of another type is reported with its name, but the test goes on and null is returned, so a
  // caller that uses the result directly would crash after the report.
  template <class T = QWidget>
  T* find(const char* name) {
    T* w = page.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Rows count from 1 to 5, as in the control names. The temporary string lives until the end of
  // the full expression, so the pointer from c_str() stays valid throughout the search.
  QCheckBox* rowBox(int row) { return find<QCheckBox>(("CB_Q" + std::to_string(row)).c_str()); }
  QRadioButton* rowRadio(int row) {
    return find<QRadioButton>(("RB_Q" + std::to_string(row)).c_str());
  }

  // Set-up with known list heights, so that the page sizes are known.
  void setUpPage(const ListFont& font = {}, bool filterSetTab = false) {
    // The sizes must be set before SetConc, which turns them into the stored page sizes: (185 -
    // 16) div 13 = 13 values and 200 div 14 = 14 lines. The request expected on the first showing
    // contains these two numbers.
    find<ListBox>("LBC_W")->setItemHeight(13);
    find<ListBox>("LBC_W")->setFixedHeight(185);
    find<ListBox>("LBC_L")->setFixedHeight(200);
    page.SetConc(font, filterSetTab);
  }

  // A parameter list of the given lines, in place of the state's.
  void useParams(std::initializer_list<std::string_view> lines) {
    // The old list is destroyed along with what SetConc wrote into it, such as LBC_W_Max. Tests
    // therefore call this after setUpPage, and the request text then holds nothing but the given
    // lines.
    state.Params = std::make_unique<StringList>(lines);
  }
  std::string param(std::string_view name) { return state.Params->value(name); }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse, so state and sender exist before the page is built on them and outlive it.
  QueryState state;
  RecordingSender sender;
  RecordingAnswerer answers;
  ConcPage page{state, sender};

 private:
  // Not owned; only held between SetUp and TearDown.
  MessageAnswerer* m_previous = nullptr;
};

// --- the controls

TEST_F(ConcPageTest, EveryNamedControlExists) {
  const char* names[] = {
      "Panel3",
      "Label12",
      "CBC_List",
      "L_Req",
      "B_Prev",
      "B_Next",
      "L_Quant",
      "LBC_W",
      "LBC_W_Q1",
      "LBC_W_Q2",
      "SB_W",
      "L_WNC",
      "L_SortD",
      "CB_SortD",
      "P_CS",
      "CBC_CList",
      "PC_Fltrs",
      "TS_Fltr",
      "TS_FGrp",
      "TS_CharList",
      "P_CF",
      "CB_Q1",
      "CB_Q2",
      "CB_Q3",
      "CB_Q4",
      "CB_Q5",
      "RB_Q1",
      "RB_Q2",
      "RB_Q3",
      "RB_Q4",
      "RB_Q5",
      "LD1",
      "LD2",
      "LD3",
      "LD4",
      "LD5",
      "E_Plus2",
      "E_Plus3",
      "E_Plus4",
      "E_Plus5",
      "CB_Context",
      "CB_Perm",
      "CB_ListPosX",
      "BB_FBack",
      "BB_F",
      "B_FBackX",
      "B_FNextX",
      "ComboBox1",
      "Label9",
      "B_FBack",
      "B_FMark",
      "B_FNext",
      "CB_Groups",
      "B_ListSel",
      "CB_ListPos",
      "TreeDOx",
      "PageCC",
      "TS_Conc_C",
      "TS_Conc_T",
      "TS_Conc_D",
      "TS_Conc_Tr",
      "LBC_L",
      "LBC_Wx",
      "LBC_R",
      "SB_Wx",
      "BC_Prev",
      "BC_Next",
      "L_LNC_B",
      "L_LNC_E",
      "L_LNC_C",
      "L_LNC",
      "LC_TextName",
      "LC_TextNameHint",
      "L_Wx",
      "B_SortS",
      "B_Buf",
      "B_BufC",
      "B_Buf2",
      "B_BufShow",
      "P_Text",
      "L_TextName",
      "B_BufC_Text",
      "B_Buf2_Text",
      "B_BufShow_Text",
      "CB_FullText",
      "SG",
      "TreeDO",
      "CB_DO",
      "CB_Txt",
      "BT_Prev",
      "BT_Next",
      "CB_SG_Edit",
      "Button1",
      "Tree2",
      "E_Level",
      "Label7",
      "CB0",
      "CB7",
      "PM_LBC_W",
  };
  // find reports a name that isn't there and goes on, so one run lists all the absent controls
  // instead of stopping at the first.
  for (const char* name : names) find(name);
  // Actions are not widgets, so the default QWidget search of find can't reach them.
  EXPECT_NE(page.findChild<QAction*>("M_Wide_Full"), nullptr);
  EXPECT_NE(page.findChild<QAction*>("PM_LCB_W_Font"), nullptr);
  EXPECT_EQ(page.objectName(), "TS_Conc");
}

// Checks what the page shows straight after construction, without SetConc. The captions are
// compared with their '&' marks, so a change of an Alt letter is noticed too.
TEST_F(ConcPageTest, DesignedCaptionsAndSheets) {
  const std::pair<const char*, QString> captions[] = {
      {"Label12", QStringLiteral("&Тип информации")},
      {"CB_Perm", QStringLiteral("Фильтра&ция")},
      {"B_FBackX", QStringLiteral("Н")},
      {"B_FNextX", QStringLiteral("В")},
      {"B_Prev", QStringLiteral("В")},
      {"B_Next", QStringLiteral("Н")},
      {"BC_Prev", QStringLiteral("В")},
      {"BC_Next", QStringLiteral("Н")},
      {"B_FBack", QStringLiteral("B_FBack")},
      {"B_FMark", QStringLiteral("B_FMark")},
      {"B_FNext", QStringLiteral("B_FNext")},
      {"B_ListSel", QStringLiteral("&Выбор списка элем.")},
      {"BT_Prev", QStringLiteral("←")},
      {"BT_Next", QStringLiteral("→")},
      {"Label7", QStringLiteral("\"Раскрывать\" до уровня")},
      {"L_SG", QStringLiteral("Некоторые характеристики словоупотреблений")},
  };
  for (const auto& [name, caption] : captions) {
    QWidget* w = find(name);
    // The control's real type decides which text is read. An entry that is neither a button nor a
    // label would be compared with nothing, so new entries of the table should be one of the two.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), caption) << name;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), caption) << name;
    }
  }
  // No control shows its internal name: the paging arrows say in Russian what they do, the
  // tree sheet's check boxes that change nothing are hidden.
  EXPECT_EQ(find("BT_Prev")->toolTip(), QStringLiteral("Предыдущая страница значений"));
  EXPECT_EQ(find("BT_Next")->toolTip(), QStringLiteral("Следующая страница значений"));
  for (const char* box : {"CB0", "CB1", "CB2", "CB3", "CB4", "CB5", "CB6", "CB7"})
    EXPECT_TRUE(find(box)->isHidden()) << box;
  // The level edit starts with the text "1", and the distance edit of row 2 takes at most two
  // characters.
  EXPECT_EQ(find<QLineEdit>("E_Level")->text(), "1");
  EXPECT_EQ(find<QLineEdit>("E_Plus2")->maxLength(), 2);

  auto* pageCC = find<QTabWidget>("PageCC");
  // Stops the test when the number of sheets differs, before the loop compares them by index. The
  // order counts: dirtyPage, for example, picks the dictionary sheet as index 2.
  ASSERT_EQ(pageCC->count(), 8);
  const QString sheets[] = {QStringLiteral("Контекст"),       QStringLiteral("Текст"),
                            QStringLiteral("Словарь"),        QStringLiteral("Д."),
                            QStringLiteral("Сочетаемость"),   QStringLiteral("Распределение"),
                            QStringLiteral("Ключевые слова"), QStringLiteral("Кластеры")};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pageCC->tabText(i), sheets[i]);
  auto* filters = find<QTabWidget>("PC_Fltrs");
  ASSERT_EQ(filters->count(), 3);
  EXPECT_EQ(filters->tabText(0), QStringLiteral("Фильтры"));
  EXPECT_EQ(filters->tabText(1), QStringLiteral("Набор фильтров"));
  EXPECT_EQ(filters->tabText(2), QStringLiteral("Настройка списков"));
}

// The lists are compared with their order, so a widget added, dropped or moved in busyWidgets
// makes this fail.
TEST_F(ConcPageTest, BusyWidgetsAreTheListsTreeAndText) {
  QStringList names;
  for (QWidget* w : page.busyWidgets()) names << w->objectName();
  EXPECT_EQ(names, QStringList({"LBC_W", "TreeDOx", "LBC_L", "LBC_R", "P_Text"}));
}

TEST_F(ConcPageTest, TextSheetVisibleOnlyWhileItIsShown) {
  EXPECT_FALSE(page.textSheetVisible());
  // In Qt a child of a hidden window is not visible even when its sheet is the current one, so the
  // page has to be shown before the sheet can count as visible.
  page.show();
  auto* pageCC = find<QTabWidget>("PageCC");
  pageCC->setCurrentWidget(find("TS_Conc_T"));
  EXPECT_TRUE(page.textSheetVisible());
  pageCC->setCurrentWidget(find("TS_Conc_C"));
  EXPECT_FALSE(page.textSheetVisible());
  page.hide();
}

// --- SetConc

// Leaves the page as a long session would: rows ticked, shown and disabled, captions written.
void dirtyPage(ConcPage& page, QueryState& state) {
  // Puts the controls into states that differ from those the set-up must leave, so that a reset
  // left out shows up as a failure. Being a free function, it can't use the fixture's find; a null
  // from findChild would crash here.
  for (int row = 1; row <= 5; ++row) {
    auto* box = page.findChild<QCheckBox*>("CB_Q" + QString::number(row));
    box->show();
    box->setText("x = y");
    box->setChecked(true);
    box->setEnabled(false);
    page.findChild<QRadioButton*>("RB_Q" + QString::number(row))->show();
    page.findChild<QLabel*>("LD" + QString::number(row))->show();
  }
  for (const char* name : {"E_Plus2", "B_FNextX", "B_Prev", "B_Next", "BC_Prev", "BC_Next",
                           "CB_Perm", "L_LNC", "CB_ListPos", "CB_FullText", "TreeDO"})
    page.findChild<QWidget*>(name)->show();
  for (const char* name : {"L_Req", "L_LNC_B", "L_LNC_E", "L_LNC_C", "LC_TextNameHint"})
    page.findChild<QLabel*>(name)->setText("old");
  page.findChild<QCheckBox*>("CB_FullText")->setChecked(true);
  page.findChild<QCheckBox*>("CB_DO")->setEnabled(true);
  page.findChild<QComboBox*>("CBC_List")->addItem("a");
  page.findChild<QComboBox*>("CBC_CList")->addItem("b");
  page.findChild<QComboBox*>("ComboBox1")->addItem("1 CN_C=New");
  page.findChild<ListBox*>("LBC_L")->addItem("left");
  page.findChild<ListBox*>("LBC_Wx")->addItem("key");
  page.findChild<ListBox*>("LBC_R")->addItem("right");
  // Index 2 is the dictionary sheet, so the return to the context sheet is a real change.
  page.findChild<QTabWidget*>("PageCC")->setCurrentIndex(2);
  page.findChild<QAction*>("M_Wide_Full")->setVisible(true);
  page.findChild<QAction*>("M_Wide_Full")->setText("Копировать список");

  // A position of its own with level 3 and a filtering level 1: the fresh-position test expects
  // another object afterwards, with level 0 and the fresh text.
  state.ConcPos = std::make_unique<tCConcPos>();
  state.ConcPos->Level = 3;
  state.ConcPos->State[1] = 'Y';
  // Two requests, a count of 2 and index 1, the last entry counted from 0. After the set-up the
  // history must be empty, the count 0 and the index -1.
  state.RequestHistory.add("CN_C=New");
  state.RequestHistory.add("CN_Cx=New");
  state.HistoryIndex = 1;
  state.RequestCount = 2;
  state.ReplayList.add("", 1);
  state.ReplayIndex = 0;
  state.ConcPageOpened = true;
  state.RollbackAfterEmptyList = true;
  state.WordClickedInText = true;
  // These two go the other way from the flags around them: a new set-up must raise them, so the
  // used page has them false.
  state.LinesStale = state.StatsStale = false;
  // The flags that mute handlers are left on, as if a step had been cut short. If one outlived the
  // set-up, the user's clicks on that control would have no effect.
  state.RowClicksMuted = state.LevelClicksMuted = state.FilterSwitchMuted = true;
  state.DistanceEditMuted = state.ListPosFixed = true;
}

// What one control must look like after the set-up. An unset field means the property isn't
// checked, while QString() demands an empty caption: {"CB_Q1", true, QString(), false, true} is
// shown, without caption, unticked and enabled.
struct ControlState {
  const char* name;
  std::optional<bool> shown;
  std::optional<QString> caption;
  std::optional<bool> ticked;
  std::optional<bool> enabled;
};

TEST_F(ConcPageTest, SetConcResetsEveryControlItSetsUp) {
  dirtyPage(page, state);
  setUpPage();

  // The words follow the default line order CLR: centre, left, right. The three spaces at the end
  // belong to the caption and are compared too.
  const QString sortCaption = QStringLiteral("Сорт&ировка : центр. + слева + справа   ");
  const ControlState expected[] = {
      {"B_BufC", {}, QStringLiteral("Очистить &Буфер"), {}, {}},
      {"B_Buf2", {}, QStringLiteral("&Конк.-> Буфер"), {}, {}},
      {"B_BufShow", {}, QStringLiteral("Буф&ер"), {}, {}},
      {"B_BufC_Text", {}, QStringLiteral("&Очистить"), {}, {}},
      {"B_Buf2_Text", {}, QStringLiteral("Со&хранить текст"), {}, {}},
      {"B_BufShow_Text", {}, QStringLiteral("Прос&мотр"), {}, {}},
      {"CB_Context", {}, QStringLiteral("со&вм.встречаемость"), {}, {}},
      {"CB_Q1", true, QString(), false, true},
      {"CB_Q2", false, QString(), false, true},
      {"CB_Q3", false, QString(), false, true},
      {"CB_Q4", false, QString(), false, true},
      {"CB_Q5", false, QString(), false, true},
      {"RB_Q1", false, {}, {}, {}},
      {"RB_Q5", false, {}, {}, {}},
      {"LD1", false, {}, {}, {}},
      {"LD5", false, {}, {}, {}},
      {"E_Plus2", false, {}, {}, {}},
      {"CB_DO", {}, QStringLiteral("Словарная ст&атья в толковом словаре"), {}, false},
      {"TreeDO", false, {}, {}, {}},
      {"CB_Txt", {}, QStringLiteral("&контекст"), {}, {}},
      {"CB_ListPos", false, QStringLiteral("Устанавливать список значений в начало"), {}, {}},
      {"CB_ListPosX", {}, QStringLiteral("В на&чало"), {}, {}},
      {"B_FNextX", false, {}, {}, {}},
      {"B_Prev", false, {}, {}, {}},
      {"B_Next", false, {}, {}, {}},
      {"BC_Prev", false, {}, {}, {}},
      {"BC_Next", false, {}, {}, {}},
      {"CB_FullText", false, QStringLiteral("Полн&ый текст"), false, {}},
      {"B_SortS", {}, sortCaption, {}, {}},
      {"L_SortD", {}, QStringLiteral("Сортировка :"), {}, {}},
      {"CB_Perm", false, {}, {}, {}},
      {"L_LNC", false, {}, {}, {}},
      {"L_Req", {}, QString(), {}, {}},
      {"L_LNC_B", {}, QString(), {}, {}},
      {"L_LNC_E", {}, QString(), {}, {}},
      {"L_LNC_C", {}, QString(), {}, {}},
      {"LC_TextNameHint", {}, QString(), {}, {}},
  };
  for (const ControlState& e : expected) {
    QWidget* w = find(e.name);
    // find has already reported the absent control; going on with the next entry keeps the checks
    // below from using null.
    if (w == nullptr) continue;
    if (e.shown) {
      // isHidden reads the control's own hidden state. The page itself isn't shown in this test,
      // so isVisible would be false for all of its controls and tell nothing.
      EXPECT_EQ(!w->isHidden(), *e.shown) << e.name;
    }
    if (e.enabled) {
      EXPECT_EQ(w->isEnabled(), *e.enabled) << e.name;
    }
    // Null for labels and edits. A tick may therefore be expected only for entries that are
    // buttons, since that check uses the pointer without testing it.
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (e.ticked) {
      EXPECT_EQ(button->isChecked(), *e.ticked) << e.name;
    }
    if (!e.caption) continue;
    if (button != nullptr) {
      EXPECT_EQ(button->text(), *e.caption) << e.name;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), *e.caption) << e.name;
    }
  }
  EXPECT_EQ(find<QPushButton>("B_BufC_Text")->toolTip(), QStringLiteral("Очистить временный файл"));
  EXPECT_EQ(find<QPushButton>("B_Buf2_Text")->toolTip(),
            QStringLiteral("Копирование текста во временный файл"));
  EXPECT_EQ(find<QPushButton>("B_BufShow_Text")->toolTip(),
            QStringLiteral("Показать временный файл"));
  EXPECT_TRUE(find<QGroupBox>("P_CS")->title().isEmpty());
  EXPECT_TRUE(find<QGroupBox>("P_CF")->title().isEmpty());

  for (const char* name : {"LBC_L", "LBC_Wx", "LBC_R"})
    EXPECT_EQ(find<ListBox>(name)->count(), 0) << name;
  for (const char* name : {"CBC_List", "CBC_CList", "ComboBox1"})
    EXPECT_EQ(find<QComboBox>(name)->count(), 0) << name;
  // The order of the items carries meaning: the first showing turns items 0, 1 and 2 into the sort
  // letters A, B and Q, and ApplyConcState maps the letters back to the same items.
  auto* sortD = find<QComboBox>("CB_SortD");
  ASSERT_EQ(sortD->count(), 3);
  EXPECT_EQ(sortD->itemText(0), QStringLiteral("по алфавиту"));
  EXPECT_EQ(sortD->itemText(1), QStringLiteral("\"обратная\""));
  EXPECT_EQ(sortD->itemText(2), QStringLiteral("по частоте"));
  EXPECT_EQ(sortD->currentIndex(), 0);

  EXPECT_EQ(find<QTabWidget>("PageCC")->currentWidget(), find("TS_Conc_C"));
  auto* filters = find<QTabWidget>("PC_Fltrs");
  EXPECT_FALSE(filters->isTabVisible(filters->indexOf(find("TS_FGrp"))));
  auto* wideFull = page.findChild<QAction*>("M_Wide_Full");
  EXPECT_FALSE(wideFull->isVisible());
  EXPECT_TRUE(wideFull->text().isEmpty());
}

TEST_F(ConcPageTest, SetConcStartsAFreshPositionHistoryAndFlags) {
  dirtyPage(page, state);
  // Only the address is kept, to tell the new position from the old one. It must not be
  // dereferenced after the set-up, which replaces the object.
  const tCConcPos* before = state.ConcPos.get();
  // The names cover one digit, two digits and capital letters. "Chars" below begins the same way
  // but has no number, so it must survive the removal.
  for (const char* name : {"Char0", "CHAR1", "Char12"}) state.Params->setValue(name, "И"_cp1251);
  state.Params->setValue("Chars", "x");
  state.Params->setValue("SetFilter", "True");
  setUpPage();
  EXPECT_EQ(state.Params->value("SetFilter"), "");
  // The code strings of the old groups are gone; other parameters stay.
  for (const char* name : {"Char0", "Char1", "Char12"}) EXPECT_EQ(state.Params->value(name), "");
  EXPECT_EQ(state.Params->value("Chars"), "x");

  ASSERT_NE(state.ConcPos, nullptr);
  EXPECT_NE(state.ConcPos.get(), before);
  // The text covers all six slots in one comparison; the level is checked separately on the next
  // line.
  EXPECT_EQ(concPosText(*state.ConcPos), kFreshPositionText);
  EXPECT_EQ(state.ConcPos->Level, 0);
  EXPECT_TRUE(state.RequestHistory.empty());
  EXPECT_TRUE(state.ReplayList.empty());
  EXPECT_EQ(state.ReplayIndex, -1);
  EXPECT_EQ(state.RequestCount, 0);
  EXPECT_EQ(state.HistoryIndex, -1);
  EXPECT_FALSE(state.ConcPageOpened);
  EXPECT_FALSE(state.RollbackAfterEmptyList);
  EXPECT_FALSE(state.WordClickedInText);
  EXPECT_TRUE(state.LinesStale);
  EXPECT_TRUE(state.StatsStale);
  for (bool flag : {state.RowClicksMuted, state.LevelClicksMuted, state.FilterSwitchMuted,
                    state.DistanceEditMuted, state.ListPosFixed})
    EXPECT_FALSE(flag);
  // With co-occurrence off, the set-up's CB_ContextClick leaves no distance on level 2.
  EXPECT_EQ(state.ConcPos->Distance[2], 0);
}

TEST_F(ConcPageTest, SetConcShowsTheFilterSetTabOnlyWithItsFlag) {
  auto* filters = find<QTabWidget>("PC_Fltrs");
  // The tab is hidden and not removed, so the index taken here stays valid through both set-ups.
  const int tab = filters->indexOf(find("TS_FGrp"));
  setUpPage({}, true);
  EXPECT_TRUE(filters->isTabVisible(tab));
  setUpPage({}, false);
  EXPECT_FALSE(filters->isTabVisible(tab));
}

TEST_F(ConcPageTest, SetConcWithCooccurrenceTakesTheDistanceFromTheEdit) {
  setUpPage();
  find<QLineEdit>("E_Plus2")->setText("4");
  // SetConc leaves this tick and the edit's text alone. The second set-up makes a new position
  // and, with co-occurrence on, fills the distance of level 2 from the edit: "4" gives 4.
  find<QCheckBox>("CB_Context")->setChecked(true);
  setUpPage();
  EXPECT_EQ(state.ConcPos->Distance[2], 4);
}

// Shared by the three font tests below, so a control added here is checked for the fallback, for
// an installed name and for a change of size alone.
const char* const kListFontControls[] = {"L_Req",  "LBC_W", "LBC_W_Q1", "LBC_W_Q2", "LBC_L",
                                         "LBC_Wx", "LBC_R", "P_Text",   "TreeDOx"};

TEST_F(ConcPageTest, ListFontNotInstalledFallsBackToArial) {
  // QFont::family returns the name that was asked for, not the font found for it. The check for
  // "Arial" thus holds on machines where Arial isn't installed.
  setUpPage({QStringLiteral("Zirna Nonexistent Typeface"), 11});
  for (const char* name : kListFontControls) {
    EXPECT_EQ(find(name)->font().family(), "Arial") << name;
    EXPECT_EQ(find(name)->font().pointSize(), 11) << name;
  }
}

TEST_F(ConcPageTest, ListFontInstalledIsTakenAsNamed) {
  const QStringList families = QFontDatabase::families();
  if (families.isEmpty()) GTEST_SKIP() << "no fonts installed";
  // Installed names are matched without regard to letter case.
  const QString name = families.front().toUpper();
  // If the search for installed names minded the case, the name in capitals would count as not
  // installed and the lists would get Arial. The font keeps the name as it was given.
  setUpPage({name, 9});
  for (const char* n : kListFontControls) EXPECT_EQ(find(n)->font().family(), name) << n;
}

TEST_F(ConcPageTest, ListFontWithoutNameChangesOnlyTheSize) {
  std::vector<QString> designed;
  // The families have to be read before the set-up, since they are what it must leave unchanged
  // when the name is empty.
  for (const char* name : kListFontControls) designed.push_back(find(name)->font().family());
  const QString chooserFamily = find("CBC_List")->font().family();
  const int chooserSize = find("CBC_List")->font().pointSize();

  setUpPage({QString(), 14});
  for (std::size_t i = 0; i < std::size(kListFontControls); ++i) {
    QWidget* w = find(kListFontControls[i]);
    EXPECT_EQ(w->font().family(), designed[i]) << kListFontControls[i];
    EXPECT_EQ(w->font().pointSize(), 14) << kListFontControls[i];
  }
  // Controls outside the fourteen text lists keep their font.
  EXPECT_EQ(find("CBC_List")->font().family(), chooserFamily);
  EXPECT_EQ(find("CBC_List")->font().pointSize(), chooserSize);
}

TEST_F(ConcPageTest, ListFontSizeThatIsNoPointSizeKeepsTheSize) {
  // The first set-up gives a known size of 10. Qt accepts only point sizes above zero, so the 0 of
  // the second must be passed over and the 10 must remain.
  setUpPage({QString(), 10});
  setUpPage({QString(), 0});
  EXPECT_EQ(find("LBC_W")->font().pointSize(), 10);
}

// Heights in pixels and the page sizes expected from them. The sizes are strings because the
// parameter list holds text.
struct PageSizeCase {
  int valueHeight;
  int lineHeight;
  const char* valueRows;
  const char* lineRows;
};

// The lists differ at the low end. Values: 29 - 16 = 13 gives one row, while 16 and 10 leave
// nothing after the margin and give the default of 10. Lines: 14 gives one, 13 gives 0 and stays
// 0; only a height of 0 gives 10.
TEST_F(ConcPageTest, SetConcStoresPageSizesOfBothLists) {
  const PageSizeCase cases[] = {
      {185, 200, "13", "14"},  // (185 - 16) div 13, 200 div 14
      {10, 0, "10", "10"},     // nothing left after the margin; no height at all
      {16, 13, "10", "0"},     // exactly the margin; a line list shorter than one line
      {29, 14, "1", "1"},
  };
  for (const PageSizeCase& c : cases) {
    // The sizes are set here and SetConc is called directly, because setUpPage would put back its
    // own 185 and 200.
    find<ListBox>("LBC_W")->setItemHeight(13);
    find<ListBox>("LBC_W")->setFixedHeight(c.valueHeight);
    find<ListBox>("LBC_L")->setFixedHeight(c.lineHeight);
    page.SetConc({}, false);
    EXPECT_EQ(param("LBC_W_Max"), c.valueRows) << c.valueHeight;
    EXPECT_EQ(param("LBC_L_Max"), c.lineRows) << c.lineHeight;
    // The page's own row count and the stored parameter must agree.
    EXPECT_EQ(page.valueListRows(), std::stoi(c.valueRows));
  }
}

// --- TS_ConcShow

TEST_F(ConcPageTest, ShowingWithoutTheRightDoesNothing) {
  setUpPage();
  // ConcRight is left as it was. As the page isn't marked as opened either, a later showing with
  // the right still counts as the first one.
  page.TS_ConcShow();
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_FALSE(state.ConcPageOpened);
  EXPECT_EQ(param("SortSeq"), "");
}

TEST_F(ConcPageTest, FirstShowingAsksForTheCharacteristicsOnce) {
  setUpPage();
  state.ConcRight = true;
  // Both tab controls are moved off their first sheets, so the checks below prove that the first
  // showing brings them back.
  find<QTabWidget>("PageCC")->setCurrentWidget(find("TS_Conc_D"));
  find<QTabWidget>("PC_Fltrs")->setCurrentWidget(find("TS_CharList"));

  page.TS_ConcShow();
  // An assertion that ends the test, since the lines below index the first request.
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].code, "CN_C");
  // The byte 0x31 is 49, the length of the parameter text after it. The literal is split because a
  // hex escape takes in all hex digits that follow: "\x31" written together with "1=2" would be
  // read as \x311.
  EXPECT_EQ(sender.sent[0].argument,
            std::string("New\x05"
                        "\x31"
                        "1=2,LBC_W_Max=13,LBC_L_Max=14,SortSeq=CLR,SortD=A"));
  EXPECT_TRUE(state.ConcPageOpened);
  EXPECT_EQ(find<QTabWidget>("PageCC")->currentWidget(), find("TS_Conc_C"));
  EXPECT_EQ(find<QTabWidget>("PC_Fltrs")->currentWidget(), find("TS_Fltr"));

  // ConcPageOpened is now true, so showing the page again sends nothing.
  page.TS_ConcShow();
  EXPECT_EQ(sender.sent.size(), 1u);
}

// The set-up in each round clears ConcPageOpened, so each case sends its own request. It also
// fills the chooser and selects item 0, so the item must be chosen after it. The case -1 follows
// the one with Q: the empty letter shows that no earlier one lingers.
TEST_F(ConcPageTest, FirstShowingTakesTheSortTypeOfTheChooser) {
  const std::pair<int, const char*> cases[] = {{0, "A"}, {1, "B"}, {2, "Q"}, {-1, ""}};
  for (const auto& [item, letter] : cases) {
    sender.sent.clear();
    setUpPage();
    state.ConcRight = true;
    find<QComboBox>("CB_SortD")->setCurrentIndex(item);
    page.TS_ConcShow();
    EXPECT_EQ(param("SortD"), letter) << item;
    EXPECT_EQ(sender.sent.size(), 1u) << item;
  }
}

TEST_F(ConcPageTest, ShowingAfterANewSetUpAsksAgain) {
  setUpPage();
  state.ConcRight = true;
  page.TS_ConcShow();
  // Clears ConcPageOpened but not ConcRight, which is why the right is given only once and the
  // second showing asks again.
  setUpPage();
  page.TS_ConcShow();
  EXPECT_EQ(sender.sent.size(), 2u);
}

// --- ApplyConcState

struct RowsCase {
  const char* states;  // State of levels 1 to 5
  // Levels 0 and 7 have no row, so no radio button may be ticked for them.
  int level;
};

// Only 'Y' ticks a row's box; 'F' counts as unticked, as row 4 of "NYNFN" shows. That case has
// level 0 and comes after one with level 5, so the tick of the fifth radio button must not survive
// either.
TEST_F(ConcPageTest, FilterRowsFollowTheReceivedStates) {
  const RowsCase cases[] = {
      {"NNNNN", 1}, {"YNNNN", 2}, {"YYNNN", 3}, {"YYYYY", 5}, {"NYNFN", 0}, {"YNNNN", 7},
  };
  for (const RowsCase& c : cases) {
    setUpPage();
    // State has a slot 0 ahead of the five rows, hence the shift by one: the first letter goes to
    // State[1].
    for (int level = 1; level <= 5; ++level) state.ConcPos->State[level] = c.states[level - 1];
    state.ConcPos->Level = c.level;
    EXPECT_TRUE(page.ApplyConcState("CN_C")) << c.states;
    for (int row = 1; row <= 5; ++row) {
      EXPECT_EQ(rowBox(row)->isChecked(), c.states[row - 1] == 'Y') << c.states << row;
      EXPECT_EQ(rowRadio(row)->isChecked(), row == c.level) << c.states << row;
      // The radio buttons stay hidden and disabled even for the current level; they only mirror
      // the state.
      EXPECT_TRUE(rowRadio(row)->isHidden()) << row;
      EXPECT_FALSE(rowRadio(row)->isEnabled()) << row;
    }
    // The mutes must be off again at the end, or the user's next clicks on rows, levels and the
    // filtering switch would be ignored.
    EXPECT_FALSE(state.RowClicksMuted);
    EXPECT_FALSE(state.LevelClicksMuted);
    EXPECT_FALSE(state.FilterSwitchMuted);
  }
}

TEST_F(ConcPageTest, FilteringSwitchIsTickedShownAndLockedWhileALevelFilters) {
  setUpPage();
  state.ConcPos->State[1] = 'Y';
  // Slot 0 starts as 'F', so the 'N' found after the second state shows that it was written anew.
  state.ConcPos->State[0] = 'F';
  page.ApplyConcState("CN_C");
  auto* perm = find<QCheckBox>("CB_Perm");
  EXPECT_TRUE(perm->isChecked());
  EXPECT_FALSE(perm->isHidden());
  EXPECT_FALSE(perm->isEnabled());
  // The change of its tick ran its handler: the switch is no longer muted by then.
  EXPECT_EQ(param("SetFilter"), "True");

  state.ConcPos->State[1] = 'N';
  page.ApplyConcState("CN_C");
  EXPECT_FALSE(perm->isChecked());
  EXPECT_EQ(param("SetFilter"), "False");
  EXPECT_EQ(state.ConcPos->State[0], 'N');
  // Without filtering levels the switch is only unticked; it stays where it was.
  EXPECT_FALSE(perm->isHidden());
  EXPECT_FALSE(perm->isEnabled());
}

// The switch is already unticked, so its tick doesn't change and its handler doesn't run.
// SetFilter therefore stays empty here and doesn't become "False".
TEST_F(ConcPageTest, FilteringSwitchUntouchedWhenNothingFilters) {
  setUpPage();
  page.ApplyConcState("CN_C");
  EXPECT_FALSE(find<QCheckBox>("CB_Perm")->isChecked());
  EXPECT_TRUE(find("CB_Perm")->isHidden());
  EXPECT_EQ(param("SetFilter"), "");
}

// Truth table for the distance edit: it is shown only when co-occurrence is ticked and row 2 is
// shown.
struct DistanceCase {
  bool cooccurrence;
  bool rowShown;
  bool editShown;
};

TEST_F(ConcPageTest, DistanceEditShowsLevelTwoAndFollowsRowAndCooccurrence) {
  const DistanceCase cases[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const DistanceCase& c : cases) {
    setUpPage();
    find<QCheckBox>("CB_Context")->setChecked(c.cooccurrence);
    rowBox(2)->setVisible(c.rowShown);
    // Written after the tick above, because the handler of CB_Context also writes this distance
    // and could replace the 3.
    state.ConcPos->Distance[2] = 3;
    page.ApplyConcState("CN_C");
    auto* edit = find<QLineEdit>("E_Plus2");
    EXPECT_EQ(edit->text(), "3");
    EXPECT_EQ(!edit->isHidden(), c.editShown) << c.cooccurrence << c.rowShown;
    // Filling the edit must not feed back into the position it was filled from.
    EXPECT_EQ(state.ConcPos->Distance[2], 3);
    // SetConc doesn't reset this tick, so it is taken off by hand and the next case starts with
    // co-occurrence off.
    find<QCheckBox>("CB_Context")->setChecked(false);
  }
}

TEST_F(ConcPageTest, SortButtonShowsTheReceivedLineOrder) {
  setUpPage();
  // The caption follows SortSeq letter by letter: R, L, C become right, left, centre.
  useParams({"1=2", "SortSeq=RLC"});
  page.ApplyConcState("CN_C");
  EXPECT_EQ(find<QPushButton>("B_SortS")->text(),
            QStringLiteral("Сорт&ировка : справа + слева + центр.   "));
}

// A value with '&' in a row's caption reads as it is: no Alt letter is made of it, and what
// reads the caption (the summary of the full list) has the value unchanged.
TEST_F(ConcPageTest, AnAmpersandOfAValueStaysInTheRowCaption) {
  setUpPage();
  // setRowCaption and rowCaption count rows from 1, the rows container from 0, so row 1 is
  // rows[0].
  FilterRows& rows = page.filterRows();
  rows.setRowCaption(1, QStringLiteral("Автор = Том & Джерри"));
  QCheckBox* box = rows.rows[0].box;
  // In a button's text Qt takes a single '&' as the mark of an Alt letter and shows '&&' as one
  // '&'. An empty mnemonic means the value's '&' made no shortcut.
  EXPECT_TRUE(QKeySequence::mnemonic(box->text()).isEmpty()) << box->text().toStdString();
  EXPECT_EQ(rows.rowCaption(1), QStringLiteral("Автор = Том & Джерри"));
  EXPECT_EQ(rows.summaryRows()[0].caption, "Автор = Том & Джерри"_cp1251);
}

// A known letter selects its item and an unknown one selects nothing; "b" is unknown, so case
// matters. Without SortD the chooser keeps its item, which is why it is set to 1 first, different
// from both 0 and -1.
TEST_F(ConcPageTest, SortTypeChooserFollowsSortD) {
  const std::pair<const char*, int> cases[] = {{"A", 0},  {"B", 1}, {"Q", 2},
                                               {"X", -1}, {"", 1},  {"b", -1}};
  for (const auto& [letter, item] : cases) {
    setUpPage();
    find<QComboBox>("CB_SortD")->setCurrentIndex(1);
    useParams({"1=2"});
    if (*letter != '\0') state.Params->setValue("SortD", letter);
    page.ApplyConcState("CN_C");
    EXPECT_EQ(find<QComboBox>("CB_SortD")->currentIndex(), item) << letter;
  }
}

// The codes received, the items expected in both choosers, the result of ApplyConcState and the
// number of error messages.
struct ChooserCase {
  int baseCode;
  int levelCode;
  int baseItem;
  int levelItem;
  bool result;
  int messages;
};

// An item's place in a chooser is the place of its code in the code string: Char1 serves the base
// chooser, Char0 the level's. A letter's code is its distance from И in cp1251, so "ИМК" is 0, 4,
// 2, and level code 2 selects item 2. Both choosers are handled even if the first fails: 9 and 9
// give two messages.
TEST_F(ConcPageTest, ChoosersSelectTheCodesOfTheCodeStrings) {
  const ChooserCase cases[] = {
      {3, 2, 1, 2, true, 0},  // Char1 holds 5 then 3; Char0 holds 0, 4, 2
      {5, 0, 0, 0, true, 0},
      {1, 2, 0, 2, false, 1},  // the base code is missing: item 0 and a message
      {3, 7, 1, 0, false, 1},  // the level's code is missing
      {9, 9, 0, 0, false, 2},
      {-1, 60, 0, 0, false, 2},
  };
  for (const ChooserCase& c : cases) {
    answers.texts.clear();
    setUpPage();
    auto* base = find<QComboBox>("CBC_CList");
    auto* current = find<QComboBox>("CBC_List");
    base->addItems({"e", "d"});
    current->addItems({"a", "c", "b"});
    // With nothing selected beforehand, item 0 after a failed search must have been chosen by
    // ApplyConcState and can't be a leftover.
    base->setCurrentIndex(-1);
    current->setCurrentIndex(-1);
    useParams({"1=2", "Char0=ИМК"_cp1251, "Char1=НЛ"_cp1251});
    state.ConcPos->Level = 2;
    // Slot 0 holds the code for the base chooser. The other code goes into slot 2 because Level is
    // 2.
    state.ConcPos->CharCode[0] = c.baseCode;
    state.ConcPos->CharCode[2] = c.levelCode;

    EXPECT_EQ(page.ApplyConcState("CN_W"), c.result) << c.baseCode << " " << c.levelCode;
    EXPECT_EQ(base->currentIndex(), c.baseItem) << c.baseCode;
    EXPECT_EQ(current->currentIndex(), c.levelItem) << c.levelCode;
    ASSERT_EQ(answers.texts.size(), c.messages);
    for (const QString& text : answers.texts)
      EXPECT_EQ(text, QStringLiteral("Ошибка при получении ответа"));
    // A code that isn't found leads to a message and the result false, but not to a request. Only
    // absent code strings ask for the field list.
    EXPECT_TRUE(sender.sent.empty());
  }
}

TEST_F(ConcPageTest, LevelOutsideTheSlotsLeavesTheLevelChooser) {
  setUpPage();
  auto* current = find<QComboBox>("CBC_List");
  current->addItems({"a", "b"});
  current->setCurrentIndex(1);
  // Both code strings are given, so their absence can't start the request for the field list.
  // Level -1 names no slot, and the level chooser must keep item 1.
  useParams({"1=2", "Char0=ИЙ"_cp1251, "Char1=И"_cp1251});
  state.ConcPos->Level = -1;
  EXPECT_TRUE(page.ApplyConcState("CN_W"));
  EXPECT_EQ(current->currentIndex(), 1);
}

struct FieldListCase {
  const char* replyCode;
  bool asks;
};

// Without Char0 and Char1, some reply codes lead to a message and a CN_Cx request, the others pass
// silently. ApplyConcState returns true in both cases, so its result doesn't tell whether it
// asked.
TEST_F(ConcPageTest, MissingCodeStringsAskForTheFieldListAfterResultReplies) {
  const FieldListCase cases[] = {
      {"CT_N", true},
      {"CN_W", true},
      {"CN_C", false},
      {"CN_Cx", false},
      {"DC_S", false},
      {"NM", false},
      {"", false},
      // The update files carry no concordance state.
      {"CL_E", false},
      {"CL_B", false},
  };
  for (const FieldListCase& c : cases) {
    answers.texts.clear();
    sender.sent.clear();
    setUpPage();
    useParams({"1=2", "SortSeq=CLR"});
    EXPECT_TRUE(page.ApplyConcState(c.replyCode)) << c.replyCode;
    if (!c.asks) {
      EXPECT_TRUE(answers.texts.isEmpty()) << c.replyCode;
      EXPECT_TRUE(sender.sent.empty()) << c.replyCode;
      continue;
    }
    ASSERT_EQ(answers.texts.size(), 1) << c.replyCode;
    EXPECT_EQ(answers.texts[0], QStringLiteral("Ошибка в списке полей"));
    ASSERT_EQ(sender.sent.size(), 1u) << c.replyCode;
    EXPECT_EQ(sender.sent[0].code, "CN_Cx");
    // Each text comes after a byte with its length: 0x62 is 98, the length of the fresh position
    // text, and 0x0f is 15, that of "1=2,SortSeq=CLR". If the fresh text changes in length, this
    // byte must change with it.
    EXPECT_EQ(sender.sent[0].argument, std::string("New\x03"
                                                   "\x62") +
                                           kFreshPositionText +
                                           std::string("\x05\x0f"
                                                       "1=2,SortSeq=CLR"));
  }
}

// Char0 is there but Char1 isn't, and the outcome is the same as with neither: one message and one
// request.
TEST_F(ConcPageTest, OneCodeStringAloneCountsAsMissing) {
  setUpPage();
  useParams({"1=2", "Char0=И"_cp1251});
  page.ApplyConcState("CT_D");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].code, "CN_Cx");
  EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Ошибка в списке полей")});
}

// --- ShowCurrentFilter and the value index

TEST_F(ConcPageTest, CurrentFilterCaptionJoinsCharacteristicAndValue) {
  setUpPage();
  find<QComboBox>("CBC_List")->addItems({QStringLiteral("Лемма"), QStringLiteral("Часть речи")});
  find<QComboBox>("CBC_List")->setCurrentIndex(1);
  auto* values = find<ListBox>("LBC_W");
  values->addItems({QStringLiteral("дом"), QStringLiteral("сущ.")});
  values->setCurrentRow(1);

  // The level picks the row that gets the caption, made of the chooser's text, " = " and the
  // selected value. Row 1 must stay empty.
  EXPECT_TRUE(page.ShowCurrentFilter(2));
  EXPECT_EQ(rowBox(2)->text(), QStringLiteral("Часть речи = сущ."));
  EXPECT_EQ(rowBox(1)->text(), QString());
  EXPECT_EQ(answers.texts.count(kRollBackText), 0);
}

struct FilterFailCase {
  int level;
  bool chooserSelected;
  bool valueSelected;
  int historyIndex;
  bool rollsBack;
};

// All cases fail and leave the captions empty; only the roll-back differs. At level 0, history
// index 3 stays silent and 4 rolls back. Levels -1 and 6 lie outside the rows, and 6 rolls back
// even at index 0.
TEST_F(ConcPageTest, CurrentFilterWithoutLevelOrSelectionRollsBackOnlyWithHistory) {
  const FilterFailCase cases[] = {
      {0, true, true, 3, false}, {0, true, true, 4, true},   {1, false, true, 2, false},
      {1, true, false, 4, true}, {-1, true, true, 10, true}, {6, true, true, 0, true},
  };
  for (const FilterFailCase& c : cases) {
    answers.texts.clear();
    setUpPage();
    auto* chooser = find<QComboBox>("CBC_List");
    chooser->addItem("a");
    chooser->setCurrentIndex(c.chooserSelected ? 0 : -1);
    auto* values = find<ListBox>("LBC_W");
    // The list is emptied by hand so that it holds a single value in each case, whatever the case
    // before left in it.
    values->clear();
    values->addItem("v");
    values->setCurrentRow(c.valueSelected ? 0 : -1);
    // Has to come after setUpPage, which puts the index back to -1.
    state.HistoryIndex = c.historyIndex;

    EXPECT_FALSE(page.ShowCurrentFilter(c.level)) << c.level;
    EXPECT_EQ(answers.texts.count(kRollBackText), c.rollsBack ? 1 : 0)
        << c.level << " " << c.historyIndex;
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(rowBox(row)->text(), QString()) << row;
  }
}

TEST_F(ConcPageTest, RollBackTellsTheUserOnceAndSendsNothing) {
  setUpPage();
  state.HistoryIndex = 8;
  EXPECT_FALSE(page.ShowCurrentFilter(0));
  // Comparing the whole list also proves that no second message appeared.
  EXPECT_EQ(answers.texts, QStringList{kRollBackText});
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(ConcPageTest, ValueIndexSelectsWithoutRunningTheClickHandler) {
  auto* values = find<ListBox>("LBC_W");
  values->addItems({"a", "b", "c"});
  int chosen = 0;
  // Counts the signal of a choice made by the user, so the test can tell a selection set by the
  // program from one made by hand.
  QObject::connect(values, &ListBox::userClick, [&chosen] { ++chosen; });

  page.selectValueIndex(2);
  EXPECT_EQ(values->currentRow(), 2);
  // With three values the valid indexes are 0 to 2. Anything outside, 3 being the first past the
  // end, must leave the selection where it was.
  for (int outside : {3, -1, 100}) {
    page.selectValueIndex(outside);
    EXPECT_EQ(values->currentRow(), 2) << outside;
  }
  EXPECT_EQ(chosen, 0);

  // A selection move by keyboard is the user's and runs the handler.
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  // sendEvent delivers the key directly and returns when it has been handled, so the list needs no
  // focus and the new row and the count can be read at once.
  QApplication::sendEvent(values, &up);
  EXPECT_EQ(values->currentRow(), 1);
  EXPECT_EQ(chosen, 1);
}

}  // namespace
}  // namespace zirna
