// The concordance page: the assembly of its parts, the set-up SetConc, the first showing, and
// the steps that bring the query controls in line with the state a reply carried.
#include "concordance/query/ConcPage.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "concordance/query/FilterRows.h"
#include "concordance/query/FilterSets.h"
#include "concordance/query/ListFontUse.h"
#include "concordance/query/PatternLine.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/SheetTabs.h"
#include "concordance/query/pattern.h"
#include "concordance/query/pattern_history.h"
#include "concordance/results/BufferCollector.h"
#include "concordance/results/ClusterSheet.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/DistSheet.h"
#include "concordance/results/FontCommand.h"
#include "concordance/results/GridSheet.h"
#include "concordance/results/KeywordSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/TreeSheet.h"
#include "concordance/results/WordTextView.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/HelpWindow.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Panel3 takes this colour in SetCFocus, and goes back to the palette's button colour when the
// lines take the focus, so the panel shows which side the keys act on.
const QColor kSilver(192, 192, 192);

}  // namespace

// The order of the steps matters. Both sides are built first, because wireResultSheets connects
// controls of one to controls of the other. The slot for currentChanged is connected after every
// tab has been added, so the signals that adding tabs emits don't reach it while m_requests is
// still empty. The Tab chain comes last, since it walks the finished sheets.
ConcPage::ConcPage(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc"));

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("SplitterConc"));
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(createQuerySide(splitter));
  splitter->addWidget(createResultSide(splitter));
  // With stretch 0 against 1, a wider window gives its extra width to the results; the query side
  // keeps its starting 370 until the user drags the handle.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({370, 650});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(splitter);

  connect(m_rows, &FilterRows::focusWanted, this, &ConcPage::SetCFocus);
  connect(m_rows, &FilterRows::singleFilterToolsBlocked, this, &ConcPage::BlockSingleFilterTools);
  connect(PageCC, &QTabWidget::currentChanged, this, &ConcPage::PageCCCurrentChanged);
  // The filter sees a press on the tab bar before the bar acts on it, which is how
  // PageCCCurrentChanged can tell the user's switch from one made by the program.
  PageCC->tabBar()->installEventFilter(this);
  wireResultSheets();
  setTabChain(tabChain());
}

// Builds the order in which Tab visits the controls and, on the way, changes the focus policy of
// those that must not be stops. The query side and the lines sheet are listed by hand; the other
// sheets are searched, so a control added to one of them joins the chain by itself, while one
// added to the lines sheet has to be named here.
QList<QWidget*> ConcPage::tabChain() {
  QueryPanel& q = *m_query;
  // The columns beside the value list and the lines' outer columns follow the list they stand
  // by: one Tab stop each, the list whose keys act.
  for (QWidget* w : {static_cast<QWidget*>(q.LBC_W_Q1), static_cast<QWidget*>(q.LBC_W_Q2),
                     static_cast<QWidget*>(m_lines->LBC_L), static_cast<QWidget*>(m_lines->LBC_R)})
    w->setFocusPolicy(Qt::ClickFocus);
  // A tab widget hands its focus to its tabs, where the arrows choose; the buttons that scroll
  // the tabs are no stops of their own.
  for (QTabWidget* tabs : {PC_Fltrs, PageCC}) {
    for (QToolButton* scroll : tabs->tabBar()->findChildren<QToolButton*>())
      scroll->setFocusPolicy(Qt::NoFocus);
  }
  QList<QWidget*> chain = {
      m_pattern->E_Query, m_pattern->B_Query, q.CBC_List,  q.B_Prev, q.LBC_W,
      q.B_Next,           q.CB_SortD,         q.CBC_CList, PC_Fltrs, PC_Fltrs->tabBar()};
  // A row's edit may be null, so a row gives the chain either two or three stops.
  for (const FilterRow& row : m_rows->rows) {
    chain << row.box;
    if (row.edit != nullptr) chain << row.edit;
    chain << row.radio;
  }
  chain << m_rows->CB_Context << m_rows->CB_Perm << m_rows->CB_or_1 << m_rows->CB_ListPosX
        << m_rows->B_AddLevel << m_rows->BB_FBack << m_rows->B_FBackX << m_rows->BB_F
        << m_rows->B_FNextX;
  chain << m_sets->ComboBox1 << m_sets->B_FBack << m_sets->B_FMark << m_sets->B_FNext;
  chain << q.CB_Groups << q.B_ListSel << q.CB_ListPos << q.TreeDOx << PageCC << PageCC->tabBar();
  chain << m_lines->B_SortS << m_lines->LBC_Wx << m_lines->BC_Prev << m_lines->BC_Next
        << m_lines->B_Buf << m_lines->B_BufC << m_lines->B_Buf2 << m_lines->B_BufShow;
  // The other sheets in the order their controls were made, which is the order they stand in.
  for (int i = 0; i < PageCC->count(); ++i) {
    QWidget* sheet = PageCC->widget(i);
    if (sheet == m_lines) continue;
    // The search is recursive and lists a parent before its children. The check below relies on
    // this: a control is already in the chain by the time its inner parts come up.
    for (QWidget* w : sheet->findChildren<QWidget*>()) {
      // A widget with a focus proxy passes its focus on to another widget, so counting it as well
      // would make a second stop for the same place.
      if ((w->focusPolicy() & Qt::TabFocus) == 0 || w->focusProxy() != nullptr) continue;
      // A part of a control (a spin box's edit) goes with it.
      bool inner = false;
      // The climb ends at the sheet itself, which is not compared. It looks at all ancestors below
      // the sheet, so a part nested several levels deep inside a listed control is left out too.
      for (QWidget* up = w->parentWidget(); up != sheet && up != nullptr; up = up->parentWidget())
        inner = inner || chain.contains(up);
      if (!inner) chain << w;
    }
  }
  return chain;
}

// Connects the two sides through callbacks, so that the sheets, the buffer and the request object
// need not know this page. m_requests is created first because wireQueryParts and the connections
// below copy its raw pointer; replacing it later would leave those copies dangling. m_buffer must
// likewise exist before m_font's callbacks or the reply handlers can use it.
void ConcPage::wireResultSheets() {
  m_requests = std::make_unique<ResultRequest>(m_state, m_sender, *PageCC, *m_lines, *m_text,
                                               *m_grid, *m_tree);
  ResultRequest::QuerySide& q = m_requests->query;
  q.valueBeyondList = [this] { return m_query->LBC_W->itemIndex() >= m_query->LBC_W->count(); };
  // Clears the search text of the current level unless KeepSearchText asks for it to stay. That
  // flag is good for one call: it is reset either way, so the next request clears the text again.
  // The level is checked against the slots first, since it indexes the array directly.
  q.takeSearchText = [this] {
    tCConcPos* pos = m_state.ConcPos.get();
    if (pos != nullptr && !m_state.KeepSearchText && pos->Level >= 0 &&
        pos->Level < tCConcPos::kSlots)
      pos->SearchText[static_cast<std::size_t>(pos->Level)].clear();
    m_state.KeepSearchText = false;
    m_query->showSearchText();
  };
  q.showValueStatus = [this] { m_query->showValueStatus(); };
  q.listToTop = [this] { return m_rows->CB_ListPosX->isChecked(); };
  // The rows are marked before the filter is set for the current level; without a concordance
  // position the marking is all that happens.
  q.applyFilters = [this] {
    m_rows->MarkFiltering();
    if (m_state.ConcPos) m_rows->SetFilter(m_state.ConcPos->Level);
  };
  q.completePosition = [this] { return m_query->Conc_Pos(); };
  q.selectGroup = [this](int item) {
    if (item < m_query->CB_Groups->count()) m_query->CB_Groups->setCurrentIndex(item);
  };
  q.focusValues = [this] { SetCFocus(); };
  q.showEntryTree = [this] { m_query->TreeDOx->show(); };

  m_buffer = new BufferCollector(m_state, m_sender, *m_lines, *m_text, *m_rows, this);
  m_buffer->requestConcordance = [this] { m_requests->LBC_WClick(); };
  m_buffer->focusValueList = [this] { SetCFocus(); };
  // An index outside the list of characteristics, including a negative one, gives an empty name
  // instead of reading past the list.
  m_buffer->characteristicName = [this](int index) {
    const StringList& names = m_query->characteristics();
    return index >= 0 && static_cast<std::size_t>(index) < names.size()
               ? names[static_cast<std::size_t>(index)]
               : std::string();
  };
  m_buffer->progressWindow = [this] { return window(); };
  m_grid->gridRead = [this](const GridReply& grid) { m_buffer->keepStatistics(grid); };

  const auto aim = [this](QWidget* target) { aimListMenu(target); };
  m_lines->setEntryControls(m_grid->CB_DO, m_query->TreeDOx);
  m_lines->stepBack = [this] { m_sets->B_FBackClick(); };
  m_lines->typedIntoKeys = [this](QKeyEvent* key) { return m_query->typedIntoValues(key); };
  m_lines->aimMenu = aim;
  m_lines->valueList = m_query->LBC_W;
  m_text->setEntryTree(m_query->TreeDOx);
  m_text->aimMenu = aim;
  // The box is cleared before the list is rebuilt, because the query panel and the request object
  // read it through toStart and listToTop. If it was ticked, clearing it also runs SetCFocus
  // through the toggled signal.
  m_text->rebuildValueList = [this] {
    m_rows->CB_ListPosX->setChecked(false);
    m_query->CBC_ListChange();
  };
  wireQueryParts();
  m_grid->setEntryTree(m_query->TreeDOx);
  m_grid->aimMenu = aim;
  m_grid->selectLinesRow = [this](int row) { m_lines->selectKeyRow(row); };
  m_grid->lowerValueList = [this] {
    // Room above the value list: the list gets shorter, what is above it moves down.
    if (auto* layout = qobject_cast<QBoxLayout*>(m_query->Panel3->layout()))
      layout->insertSpacing(0, 110);
  };

  m_requests->setTableSheets(m_colloc, m_dist, m_keywords, m_clusters);
  // A keyword's lines in the target: the concordance's usages that are the word, or that have it
  // within `near` words on either side.
  m_keywords->openWord = [this](std::int32_t code, std::int32_t value, int near) {
    openOnLevelTwo(code, value, near, near);
  };
  m_keywords->keepTable = [this](const KeywordSheet::Table& table) {
    if (TT_F2* window = m_buffer->window()) window->setKeywordsTable(table);
  };
  m_clusters->openGram = [this](const std::vector<std::string>& words, const std::string& by) {
    openSequence(words, by);
  };
  m_clusters->keepTable = [this](const ClusterSheet::Table& table) {
    if (TT_F2* window = m_buffer->window()) window->setClustersTable(table);
  };
  // Turns a window of left and right words into the signed distance and the count of words before.
  // Left 5, right 5 gives distance 5, before 5; left 3, right 0 gives -3 and 0; left 0, right 4
  // gives 4 and 0.
  m_colloc->openCollocate = [this](std::int32_t code, std::int32_t value, int left, int right) {
    // The distance edit holds one side; the words before come with it for a window on both.
    openOnLevelTwo(code, value, right > 0 ? right : -left, right > 0 ? left : 0);
  };
  // The code of the author or text characteristic is its place in the panel's list, found by name.
  // When the list has no such name the result is -1 and nothing is opened. Both distances are 0,
  // as the unit holds for the usage itself and not for a neighbouring word.
  m_dist->openUnit = [this](bool author, std::int32_t code) {
    const std::int32_t unit = characteristicCode(author ? "Автор"_cp1251 : "Текст"_cp1251);
    if (unit >= 0) openOnLevelTwo(unit, code, 0, 0);
  };
  m_colloc->keepTable = [this](const CollocSheet::Table& table) {
    if (TT_F2* window = m_buffer->window()) window->setCollocationsTable(table);
  };
  m_dist->keepTable = [this](const DistSheet::Table& table) {
    if (TT_F2* window = m_buffer->window()) window->setDistributionTable(table);
  };

  ResultRequest* requests = m_requests.get();
  connect(m_lines, &LinesSheet::pageWanted, this,
          [requests](char mark) { requests->BC_Click(mark); });
  connect(m_lines, &LinesSheet::valueChoiceWanted, this, [requests] { requests->LBC_WClick(); });
  connect(m_lines, &LinesSheet::focusWanted, this, &ConcPage::SetCFocus);
  connect(m_lines, &LinesSheet::linesFocused, this, [this] {
    setBackground(m_query->Panel3, QPalette::Window,
                  QApplication::palette().color(QPalette::Button));
  });
  connect(m_grid, &GridSheet::focusWanted, this, &ConcPage::SetCFocus);
  connect(m_grid, &GridSheet::treeWanted, this, [this] {
    // The tree's sheet stays at hand once opened; showing it asks for the tree.
    PageCC->setTabVisible(PageCC->indexOf(m_tree), true);
    // The flag is raised by hand to make this switch count as the user's, so that it sends a
    // request. It is lowered again afterwards because currentChanged is not emitted when the tree
    // is already in front, and a flag left up would turn the program's next switch into a request.
    m_userSheetSwitch = true;
    PageCC->setCurrentWidget(m_tree);
    m_userSheetSwitch = false;
  });
  connect(m_grid->BT_Prev, &QPushButton::clicked, this, [requests] { requests->BT_PrevClick(); });
  connect(m_grid->BT_Next, &QPushButton::clicked, this, [requests] { requests->BT_NextClick(); });

  FontCommand::Targets fontTargets;
  fontTargets.lines = m_lines;
  fontTargets.text = m_text;
  fontTargets.valueList = m_query->LBC_W;
  // A new font changes how many rows fit, so LBC_W_Max is measured and stored after the columns
  // have the font and before the values are requested again. The two columns beside the list must
  // share its font or their rows would drift away from its own.
  fontTargets.valueListFont = [this](const QFont& font) {
    m_query->LBC_W_Q1->setFont(font);
    m_query->LBC_W_Q2->setFont(font);
    if (TT_F2* window = m_buffer != nullptr ? m_buffer->window() : nullptr)
      window->memo()->setFont(font);
    if (StringList* p = params()) p->setValue("LBC_W_Max", toDecimal(valueListRows()));
    m_query->requestValues();
  };
  m_font = std::make_unique<FontCommand>(std::move(fontTargets));
  connect(m_query->PM_LCB_W_Font, &QAction::triggered, this, &ConcPage::PM_LCB_W_FontClick);
  const auto popUp = [this](const QPoint& globalPos) { popUpListMenu(globalPos); };
  connect(m_lines, &LinesSheet::menuWanted, this, popUp);
  connect(m_text, &TextSheet::menuWanted, this, popUp);
  QTreeWidget* entry = m_query->TreeDOx;
  entry->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(entry, &QWidget::customContextMenuRequested, this, [this, entry](const QPoint& at) {
    aimListMenu(entry);
    // A scroll area reports the position of its context menu in viewport coordinates, so the
    // mapping starts from the viewport and not from the tree, which would shift the menu by the
    // frame and header.
    popUpListMenu(entry->viewport()->mapToGlobal(at));
  });
}

// The target was left in the menu's property by aimListMenu. It is cleared after use, so a later
// trigger of the command that was not aimed finds null and not the control of an earlier menu,
// which might be the wrong one.
void ConcPage::PM_LCB_W_FontClick() {
  QObject* target = m_query->PM_LBC_W->property("PopupTarget").value<QObject*>();
  m_font->PM_LCB_W_FontClick(target, this);
  m_query->PM_LBC_W->setProperty("PopupTarget", QVariant::fromValue<QObject*>(nullptr));
}

// The query side's counterpart of the wiring above. It relies on m_requests and m_buffer being in
// place already. Callbacks that use m_buffer read the member when they run, whereas those for
// requests hold the pointer taken here.
void ConcPage::wireQueryParts() {
  ResultRequest* requests = m_requests.get();
  QueryPanel::Neighbours& q = m_query->neighbours;
  q.valueChosen = [this, requests] {
    // A value of the pattern's own level takes its place; one of another level narrows it.
    if (m_state.ConcPos && m_pattern->level() == m_state.ConcPos->Level) m_pattern->leave();
    requests->LBC_WClick();
  };
  q.resultRequest = [requests] { requests->PageCCChange(); };
  q.rollBack = [this] { RollBack(); };
  q.stepBack = [this] { m_sets->B_FBackClick(); };
  q.focusValues = [this] { SetCFocus(); };
  q.focusLines = [this] { m_lines->SetXFocus(); };
  q.toStart = [this] { return m_rows->CB_ListPosX->isChecked(); };
  q.textMode = [this] { return m_grid->CB_Txt->isChecked(); };
  q.summaryRows = [this] { return m_rows->summaryRows(); };
  q.applyValueTexts = [this] { m_rows->ApplyValueTexts(); };
  q.appendToBuffer = [this](const std::vector<std::string>& lines) { appendToBuffer(lines); };
  q.keepValueTable = [this](std::vector<std::vector<std::string>> table) {
    if (TT_F2* window = m_buffer->window()) window->setValueListTable(std::move(table));
  };

  m_pattern->run = [this] { runPattern(); };
  m_pattern->warn = [](const QString& text) { showMessage(text, MessageIcon::Warning); };
  QAction* valueQuery = m_query->PM_LBC_W->addAction(QStringLiteral("Запрос по значению"));
  valueQuery->setObjectName(QStringLiteral("M_ValueQuery"));
  connect(valueQuery, &QAction::triggered, this, &ConcPage::valueAsQuery);

  m_rows->setQueryPanel(m_query);
  m_rows->rollBack = [this] { RollBack(); };
  m_rows->showCurrentFilter = [this](int level) { return ShowCurrentFilter(level); };
  m_rows->sortSequenceChanged = [this] {
    const StringList* p = params();
    m_lines->showSortSequence(p != nullptr ? p->value("SortSeq") : std::string());
  };
  connect(m_rows->CB_ListPosX, &QCheckBox::toggled, this, &ConcPage::SetCFocus);
  // Both pairs of step buttons end in the same two slots of m_sets, so the history of filter sets
  // moves in one way whichever button is used.
  for (QPushButton* back : {m_rows->BB_FBack, m_rows->B_FBackX})
    connect(back, &QPushButton::clicked, m_sets, &FilterSets::B_FBackClick);
  for (QPushButton* next : {m_rows->BB_F, m_rows->B_FNextX})
    connect(next, &QPushButton::clicked, m_sets, &FilterSets::B_FNextClick);

  m_sets->showFilterSheet = [this] { PC_Fltrs->setCurrentWidget(m_rows); };
  m_sets->showRestoredRows = [this](int level) { m_rows->showRestoredRows(level); };
  m_sets->appendToBuffer = [this](const std::vector<std::string>& lines) { appendToBuffer(lines); };
}

// Lines are dropped without a message when no buffer window has been set.
void ConcPage::appendToBuffer(const std::vector<std::string>& lines) {
  TT_F2* window = m_buffer != nullptr ? m_buffer->window() : nullptr;
  if (window != nullptr) window->appendCp1251Lines(lines);
}

// The pattern gives way first, so that the linked concordance is not still treated as the result
// of a pattern query.
void ConcPage::concordanceLink() {
  m_pattern->leave();
  m_query->linkConcordance();
}

// Needs a filter level: at level 0 there is nothing the pattern could stand for and the call does
// nothing. PageCCChange then asks for whatever sheet is in front, so a pattern run from the
// statistics refreshes the statistics, while the stale flags record that the other results are out
// of date as well.
void ConcPage::runPattern() {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr || pos->Level == 0) return;
  // The matches are a new concordance: its first page, its first line.
  m_state.LinesStale = true;
  m_state.StatsStale = true;
  pos->FirstLine = 0;
  pos->CurrentLine = 0;
  m_requests->PageCCChange();
}

// Writes the words as one pattern query, a token for each word with a space between, and runs it.
// The query is completed before any control is touched: if a single word cannot be expressed, the
// call returns with the sheet and the query line as they were.
void ConcPage::openSequence(const std::vector<std::string>& words, const std::string& by) {
  // The characteristic the words are values of, by the index's name for it.
  const auto code = static_cast<std::size_t>(by == "FORM" ? 0 : by == "POS" ? 2 : 1);
  const StringList& names = m_query->characteristics();
  if (code >= names.size() || words.empty()) return;
  std::string query;
  for (const std::string& word : words) {
    const std::optional<std::string> token = pattern::valueQuery(names[code], word);
    if (!token) return;
    if (!query.empty()) query += ' ';
    query += *token;
  }
  // The sequence's matches on the lines sheet, asked for once the query is in the line.
  PageCC->setCurrentWidget(m_lines);
  m_pattern->setQuery(qText(query));
  m_pattern->B_QueryClick();
}

// Only fills the query line; running it is left to the user. It needs both a selected value and a
// selected characteristic, and tells the user when the characteristic cannot be put in a query.
void ConcPage::valueAsQuery() {
  QueryPanel& q = *m_query;
  const int row = q.LBC_W->itemIndex();
  if (row < 0 || q.CBC_List->currentIndex() < 0) return;
  const std::optional<std::string> query =
      pattern::valueQuery(cpText(q.CBC_List->currentText()), cpText(q.LBC_W->itemText(row)));
  if (!query) {
    showMessage(QStringLiteral("По характеристике «%1» запрос не строится: в запросе "
                               "описываются слова (форма, лемма, часть речи, граммемы)")
                    .arg(q.CBC_List->currentText()));
    return;
  }
  m_pattern->setQuery(qText(*query));
}

// Leaves the pattern even when no request follows. The dictionary position may be missing, in
// which case a default one is sent; the concordance position may not. If the argument cannot be
// built, nothing is sent.
void ConcPage::requestValueList() {
  m_pattern->leave();
  if (!m_state.ConcPos) return;
  const tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
  const auto argument = buildStateArgument("CN_W", dict, *m_state.ConcPos, params());
  if (argument) m_sender.SendToServer("CN_W", *argument);
}

// A characteristic's code is its index in the panel's list, so the result is valid for the list as
// it stands now; -1 means the name is not in it.
std::int32_t ConcPage::characteristicCode(std::string_view name) const {
  const StringList& names = m_query->characteristics();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Makes the current concordance the filter of level 1 and sets a new value on level 2, then asks
// for its value list. A positive distance looks to the right, a negative one to the left, and 0
// asks for the word itself; `before` adds words on the left to a window that looks right. The
// refusals come before the first change to the position, so after one only the pattern has been
// left.
void ConcPage::openOnLevelTwo(std::int32_t code, std::int32_t value, int distance, int before) {
  m_pattern->leave();
  tCConcPos* pos = m_state.ConcPos.get();
  StringList* p = params();
  if (pos == nullptr || p == nullptr) return;
  if (pos->Level != 1) {
    showMessage(
        QStringLiteral("Строки сочетания открываются из конкорданции первого уровня: "
                       "вернитесь к нему кнопкой «Назад» набора фильтров."));
    return;
  }
  // Char0 lists the codes in the order of the combo box, so the place of the code there is the
  // item to select. A code that is absent, or whose place lies beyond the box, is refused with a
  // message.
  const auto item = positionOfCode(p->value("Char0"), code);
  if (!item || *item >= m_query->CBC_List->count()) {
    showMessage(QStringLiteral("Эта характеристика не входит в уровни фильтра."));
    return;
  }
  // The key's level filters; level 2 is the new value, current.
  pos->State[1] = 'Y';
  pos->Level = 2;
  pos->State[2] = 'N';
  pos->CharCode[2] = code;
  pos->ValueCode[2] = value;
  pos->Distance[2] = distance;
  pos->SearchText[2].clear();
  pos->Mark[2] = ' ';
  pos->FirstLine = 0;
  pos->CurrentLine = 0;
  // An empty CoocL means a one-sided window. Distance 5 with 5 before stores "5" and sorts by
  // "CRL"; distance -3 with 0 before stores an empty text and sorts by "CLR", as does distance 0.
  p->setValue("CoocL", before > 0 ? std::to_string(before) : std::string());
  p->setValue("SortSeq", distance > 0 ? "CRL" : "CLR");
  // Both values are places in the old lists and would mean nothing in the new ones, so they are
  // emptied before the request.
  p->setValue("ListPos", "");
  p->setValue("ConcSBarW", "");
  // The distance edit and the co-occurrence switch as the user would set them; the edit first,
  // so that the switch reads the distance from it.
  m_state.DistanceEditMuted = true;
  // The muting keeps the edit's own change handling from treating this text as typed by the user
  // while the position is being set up. It is lifted straight away, before the switch is set.
  m_rows->E_Plus[0]->setText(QString::number(distance));
  m_state.DistanceEditMuted = false;
  m_rows->CB_Context->setChecked(distance != 0);
  m_rows->showDistanceWindow();
  m_lines->showSortSequence(p->value("SortSeq"));
  m_query->CBC_List->setCurrentIndex(*item);
  m_state.LinesStale = true;
  m_state.StatsStale = true;
  // This switch is the program's own and sends nothing by itself; the request comes from the call
  // after it, once the parameters, the rows and the characteristic all agree.
  PageCC->setCurrentWidget(m_lines);
  requestValueList();
}

// Defined here, where ResultRequest and FontCommand are complete types, because the unique_ptr
// members need that to delete them.
ConcPage::~ConcPage() = default;

// Builds the left side. m_query comes first because it supplies the third tab, the value panel and
// the entry tree. m_rows and m_sets are made without a parent; adding them as tabs gives them one,
// and with it an owner.
QWidget* ConcPage::createQuerySide(QWidget* parent) {
  auto* side = new QWidget(parent);
  side->setObjectName(QStringLiteral("P_Query"));
  side->setMinimumWidth(320);
  m_query = new QueryPanel(m_state, m_sender, side);
  m_pattern = new PatternLine(m_state, side, patternHistoryPath());
  m_rows = new FilterRows(m_state, m_sender);
  m_sets = new FilterSets(m_state, m_sender);

  PC_Fltrs = named<QTabWidget>("PC_Fltrs", side);
  PC_Fltrs->addTab(m_rows, QStringLiteral("Фильтры"));
  PC_Fltrs->addTab(m_sets, QStringLiteral("Набор фильтров"));
  PC_Fltrs->addTab(m_query->TS_CharList, QStringLiteral("Настройка списков"));
  setHelpPage(m_rows, QStringLiteral("conc-filters.html"));
  setHelpPage(m_sets, QStringLiteral("conc-filters.html"));
  setHelpPage(m_query->TS_CharList, QStringLiteral("list-select.html"));
  // Maximum keeps the filter tabs from growing past their size hint. Spare height then goes to the
  // value panel and the entry tree, 4 parts to 2: of 300 extra pixels the panel gets 200 and the
  // tree 100. While the tree is hidden it takes none.
  PC_Fltrs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  auto* layout = new QVBoxLayout(side);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  layout->addWidget(m_pattern->P_Query);
  layout->addWidget(m_query->Panel3, 4);
  layout->addWidget(m_query->P_CS);
  layout->addWidget(PC_Fltrs);
  layout->addWidget(m_query->TreeDOx, 2);
  return side;
}

QString ConcPage::currentSheetHelpPage() const {
  return HelpWindow::pageOf(PageCC->currentWidget());
}

// Builds the result sheets, whose order here is their order on the bar and in tabChain. Other
// methods find a sheet by its widget and not by a number, so sheets can be moved; only TS_ConcShow
// names index 0, and the lines sheet has to stay there.
QWidget* ConcPage::createResultSide(QWidget* parent) {
  auto* sheets = named<SheetTabs>("PageCC", parent);
  PageCC = sheets;
  m_lines = new LinesSheet(m_state, m_sender);
  m_text = new TextSheet(m_state, m_sender);
  m_grid = new GridSheet(m_state, m_sender);
  m_tree = new TreeSheet(m_state, m_sender);
  PageCC->addTab(m_lines, QStringLiteral("Контекст"));
  PageCC->addTab(m_text, QStringLiteral("Текст"));
  PageCC->addTab(m_grid, QStringLiteral("Словарь"));
  PageCC->addTab(m_tree, QStringLiteral("Д."));
  m_colloc = new CollocSheet(m_state, m_sender);
  m_dist = new DistSheet(m_state, m_sender);
  PageCC->addTab(m_colloc, QStringLiteral("Сочетаемость"));
  PageCC->addTab(m_dist, QStringLiteral("Распределение"));
  m_keywords = new KeywordSheet(m_state, m_sender);
  m_clusters = new ClusterSheet(m_state, m_sender);
  PageCC->addTab(m_keywords, QStringLiteral("Ключевые слова"));
  PageCC->addTab(m_clusters, QStringLiteral("Кластеры"));
  // Hiding a tab does not renumber the ones after it: the tree keeps index 3 and the collocations
  // index 4, which is what the next call passes on.
  PageCC->setTabVisible(PageCC->indexOf(m_tree), false);
  sheets->sheetBar()->setFirstShortened(PageCC->indexOf(m_colloc));
  // F1 opens the page of the sheet in front.
  const std::pair<QWidget*, const char*> pages[] = {
      {m_lines, "conc-lines.html"},       {m_text, "conc-text.html"},
      {m_grid, "conc-stats.html"},        {m_tree, "conc-stats.html"},
      {m_colloc, "conc-colloc.html"},     {m_dist, "conc-dist.html"},
      {m_keywords, "conc-keywords.html"}, {m_clusters, "conc-clusters.html"},
  };
  for (const auto& [sheet, page] : pages) setHelpPage(sheet, QString::fromLatin1(page));
  return PageCC;
}

// Sets up the path of a reply: stateDecoded runs once its state is read, then the handler for its
// code fills a sheet, and handled finishes the display. The first and last step report by their
// result whether the reply was accepted; a false from ApplyConcState starts a roll-back here.
void ConcPage::registerReplySteps(ServerLink& link) {
  ReplySteps steps;
  steps.stateDecoded = [this](std::string_view code) {
    m_lines->replyArrived();
    // The bar's position belongs to a page of lines on show: a grid or a printout that names
    // one must not hand it to the next page of lines.
    if (StringList* p = params();
        p != nullptr && (code != "CT_N" || p->value("PrintConc") == "True"))
      p->setValue("ConcSBar", "");
    if (ApplyConcState(code)) return true;
    RollBack();
    return false;
  };
  steps.handled = [this](ReplyContext& reply) { return afterReply(reply); };
  link.addReplySteps(std::move(steps));
  m_query->registerReplies(link);
  link.setHandler("CT_N", [this](ReplyContext& reply) {
    // The buffer gets the reply first and answers whether it took it for printing. Only a refused
    // reply reaches the lines sheet, so a printout leaves the lines on show untouched. Texts work
    // the same way below.
    if (!m_buffer->printConcordance(reply)) m_lines->CT_N(reply);
  });
  link.setHandler("CT_W", [this](ReplyContext& reply) {
    if (!m_buffer->printText(reply)) m_text->CT_W(reply);
  });
  link.setHandler("CT_D", [this](ReplyContext& reply) { m_grid->CT_D(reply); });
  link.setHandler("CT_R", [this](ReplyContext& reply) { m_tree->CT_R(reply); });
  link.setHandler("CT_K", [this](ReplyContext& reply) { m_colloc->CT_K(reply); });
  link.setHandler("CT_P", [this](ReplyContext& reply) { m_dist->CT_P(reply); });
  link.setHandler("CT_Y", [this](ReplyContext& reply) { m_keywords->CT_Y(reply); });
  link.setHandler("CT_G", [this](ReplyContext& reply) { m_clusters->CT_G(reply); });
}

StringList* ConcPage::params() const { return m_state.Params.get(); }

void ConcPage::setBufferWindow(TT_F2* window) { m_buffer->setWindow(window); }

// Puts the page in its starting state. The new position is created first because the parts read
// the shared state in their own SetConc. Clearing ConcPageOpened makes the next TS_ConcShow run
// its one-time steps again.
void ConcPage::SetConc(const ListFont& font, bool filterSetTabFlag) {
  QueryState& s = m_state;
  s.ConcPos = std::make_unique<tCConcPos>();
  s.ConcPageOpened = false;

  m_lines->SetConc();
  m_text->SetConc();
  m_buffer->SetConc();
  m_query->SetConc();
  m_rows->SetConc();

  // The flags are down while the sheet is switched, so nothing counts as due during the set-up,
  // and are raised afterwards so that the first real request fetches both lines and statistics.
  s.LinesStale = false;
  s.StatsStale = false;
  PageCC->setCurrentWidget(m_lines);
  PC_Fltrs->setTabVisible(PC_Fltrs->indexOf(m_sets), filterSetTabFlag);
  s.LinesStale = true;
  s.StatsStale = true;
  s.WordClickedInText = false;

  m_grid->SetConc();
  m_sets->SetConc();

  const ListFont listFont = effectiveListFont(font);
  // The widgets marked busy are the ones that show list text, so the list serves here too: a
  // widget added to busyWidgets also gets the list font.
  for (QWidget* w : busyWidgets()) applyListFont(w, listFont);
  for (QWidget* w :
       {static_cast<QWidget*>(m_query->L_Req), static_cast<QWidget*>(m_query->LBC_W_Q1),
        static_cast<QWidget*>(m_query->LBC_W_Q2), static_cast<QWidget*>(m_lines->LBC_Wx)})
    applyListFont(w, listFont);

  if (StringList* p = params()) {
    // The row counts depend on the font's height, so they are measured after the fonts have been
    // applied.
    p->setValue("LBC_W_Max", toDecimal(valueListRows()));
    p->setValue("LBC_L_Max", toDecimal(lineListRows()));
  }

  // These handlers are called directly, since setting up the controls does not guarantee a change
  // signal; they bring what depends on the switch and the level edit in line with their starting
  // values.
  m_rows->CB_ContextClick();
  m_tree->E_LevelChange();
}

// Without ConcRight the page does nothing. The focus is set at every showing, the rest once after
// each SetConc: the lines and filters come to the front, the sort order gets its defaults and CN_C
// is sent.
void ConcPage::TS_ConcShow() {
  if (!m_state.ConcRight) return;
  SetCFocus();
  if (m_state.ConcPageOpened) return;
  PageCC->setCurrentIndex(0);
  PageCC->setCurrentWidget(m_lines);
  PC_Fltrs->setCurrentWidget(m_rows);
  m_state.ConcPageOpened = true;
  StringList* p = params();
  if (p != nullptr) {
    p->setValue("SortSeq", "CLR");
    const char letter = m_query->sortTypeLetter();
    // A zero letter means that no sort type is selected and is stored as an empty text; storing it
    // as a character would put a null byte in the parameter.
    p->setValue("SortD", letter == '\0' ? std::string() : std::string(1, letter));
  }
  // "CN_C" carries the parameter record alone; the positions are not read.
  tCDictPos noDict;
  tCConcPos noConc;
  const auto argument = buildStateArgument("CN_C", noDict, noConc, p);
  if (argument) m_sender.SendToServer("CN_C", *argument);
}

// Brings the rows, the sort controls and the characteristics in line with the decoded state. The
// result is false in one case, when selectCharacteristics cannot select the fields of the reply,
// and the caller then rolls back. A missing position or parameter record is shown as empty values.
bool ConcPage::ApplyConcState(std::string_view replyCode) {
  QueryState& s = m_state;
  tCConcPos* pos = s.ConcPos.get();
  m_rows->applyState(pos);

  StringList* p = params();
  m_lines->showSortSequence(p != nullptr ? p->value("SortSeq") : std::string());
  m_query->showSortType(p != nullptr ? p->value("SortD") : std::string());

  const std::string char0 = p != nullptr ? p->value("Char0") : std::string();
  const std::string char1 = p != nullptr ? p->value("Char1") : std::string();
  if (!char0.empty() && !char1.empty()) {
    if (pos == nullptr) return true;
    return m_query->selectCharacteristics(*pos, char0, char1);
  }
  // The update files ("CL_E", "CL_B") carry no concordance state.
  if (replyCode.empty() || replyCode[0] != 'C' || replyCode == "CN_C" || replyCode == "CN_Cx" ||
      replyCode.starts_with("CL_"))
    return true;
  showMessage(QStringLiteral("Ошибка в списке полей"), MessageIcon::None, this);
  tCDictPos dict = s.DictPos ? *s.DictPos : tCDictPos{};
  tCConcPos fresh;
  const auto argument = buildStateArgument("CN_Cx", dict, pos != nullptr ? *pos : fresh, p);
  if (argument) m_sender.SendToServer("CN_Cx", *argument);
  // The result is still true: the missing fields have been asked for again, so there is no reason
  // to roll back as well.
  return true;
}

// Finishes the display after the handler has run. The value index is applied before the caption is
// written, because ShowCurrentFilter reads the selected value. The result is false when the
// caption failed and a request is pending, which means the display is not final yet.
bool ConcPage::afterReply(ReplyContext& reply) {
  QueryState& s = m_state;
  if (reply.code == "CT_N" && s.ConcPos) m_pattern->showCount(*s.ConcPos);
  if (s.Params) {
    const std::string index = s.Params->value("LBCWIndex");
    if (!index.empty()) {
      if (const std::optional<std::int32_t> row = parseInt32(index)) selectValueIndex(*row);
      // Emptied even when the text was not a number, so the index acts once and a later reply does
      // not move the selection back to it.
      s.Params->setValue("LBCWIndex", "");
    }
  }
  // Only a current filter level has a caption to write; without one there is nothing to show
  // and nothing to roll back.
  const int level = s.ConcPos ? s.ConcPos->Level : -1;
  if (level >= 1 && level < tCConcPos::kSlots && !ShowCurrentFilter(level)) {
    return s.PendingNote.empty();
  }
  // The reply was shown whole: a roll-back that asked for it has come to its end.
  m_rollBackOut = false;
  return true;
}

// Writes the caption of the current filter row and returns whether it could. It needs a level, a
// characteristic and a selected value. A pattern on this level is shown by its query, any other
// filter as the characteristic, " = " and the value.
bool ConcPage::ShowCurrentFilter(int level) {
  QueryPanel& q = *m_query;
  if (level > 0 && q.CBC_List->currentIndex() >= 0 && q.LBC_W->itemIndex() >= 0) {
    // A level beyond the rows has no place for a caption, so the last step is undone.
    if (level > FilterRows::kRows) {
      RollBack();
      return false;
    }
    if (m_pattern->active() && level == m_pattern->level()) {
      m_rows->setRowCaption(level, QStringLiteral("Запрос: ") + m_pattern->activeQuery());
      return true;
    }
    m_rows->setRowCaption(level, q.CBC_List->currentText() + QStringLiteral(" = ") +
                                     q.LBC_W->itemText(q.LBC_W->itemIndex()));
    return true;
  }
  // Without a selection the step back is taken only when HistoryIndex is above 3; at 3 or below
  // the caller gets false and the state stays as it is.
  if (m_state.HistoryIndex > 3) RollBack();
  return false;
}

// Tells the user and steps back one filter set. A first failure steps back and, if that leaves a
// note pending, sets m_rollBackOut. If the reply to it fails too, the second call shows the
// message, clears the flag and stops. A reply shown whole clears the flag in afterReply, so a
// later failure can step back again.
void ConcPage::RollBack() {
  showMessage(QStringLiteral("Проблемы с выполнением запроса. Выполняется \"откат\"."));
  // The request a roll-back sent could not be shown either: stepping back again would send
  // the same request for ever, so the roll-back stops here.
  if (m_rollBackOut) {
    m_rollBackOut = false;
    return;
  }
  m_sets->B_FBackClick();
  // The flag is set after the step because PendingNote tells whether the step sent a request. If
  // it sent none, no reply can come back to fail, and the next roll-back must not be blocked.
  m_rollBackOut = !m_state.PendingNote.empty();
}

void ConcPage::selectValueIndex(int index) { m_query->selectValueIndex(index); }

int ConcPage::valueListRows() const { return m_query->valueListRows(); }

int ConcPage::lineListRows() const { return m_lines->lineListRows(); }

QList<QWidget*> ConcPage::busyWidgets() const {
  return {m_query->LBC_W, m_query->TreeDOx, m_lines->LBC_L, m_lines->LBC_R, m_text->P_Text};
}

bool ConcPage::textSheetVisible() const { return m_text->isVisible(); }

void ConcPage::TS_Conc_THide() { m_text->TS_Conc_THide(); }

// The tree stays hidden until the statistics sheet asks for it. The filter set tab is hidden here
// too, and SetConc decides about it anew by its own argument.
void ConcPage::showConfiguredSheets(bool statistics) {
  PageCC->setTabVisible(PageCC->indexOf(m_grid), statistics);
  PageCC->setTabVisible(PageCC->indexOf(m_tree), false);
  PC_Fltrs->setTabVisible(PC_Fltrs->indexOf(m_sets), false);
}

QTreeWidget* ConcPage::entryTree() { return m_query->TreeDOx; }

bool ConcPage::linesSheetCurrent() const { return PageCC->currentWidget() == m_lines; }

int ConcPage::valueCount() const { return m_query->LBC_W->count(); }

// Asks about the list relative to this page, so a list blocked by BlockSingleFilterTools counts as
// disabled, while a page or window that is disabled as a whole does not change the answer.
bool ConcPage::valueListEnabled() const { return m_query->LBC_W->isEnabledTo(this); }

// Has to run before popUpListMenu, since the font command later reads its target from the property
// set here.
void ConcPage::aimListMenu(QWidget* target) {
  m_query->M_Wide_Full->setVisible(false);
  // The menu's font command applies to the control named here.
  m_query->PM_LBC_W->setProperty("PopupTarget", QVariant::fromValue<QObject*>(target));
}

void ConcPage::popUpListMenu(const QPoint& globalPos) { m_query->PM_LBC_W->popup(globalPos); }

// Moves the focus to the value list and recolours both sides to match. SkipNextFocus swallows one
// call whole, colours included. A disabled or hidden list does not get the focus, but the colours
// are still set.
void ConcPage::SetCFocus() {
  if (m_state.SkipNextFocus) {
    m_state.SkipNextFocus = false;
    return;
  }
  ListBox* values = m_query->LBC_W;
  if (values->isEnabled() && values->isVisible()) values->setFocus();
  setBackground(m_query->Panel3, QPalette::Window, kSilver);
  const QColor window = QApplication::palette().color(QPalette::Base);
  for (ListBox* list : {m_lines->LBC_L, m_lines->LBC_R, m_lines->LBC_Wx})
    setBackground(list, QPalette::Base, window);
}

// The controls are switched before SetCFocus runs, so unblocking gives the focus back to the value
// list, while blocking finds it disabled and changes only the colours.
void ConcPage::BlockSingleFilterTools(bool block) {
  for (QWidget* w :
       {static_cast<QWidget*>(m_query->CBC_List), static_cast<QWidget*>(m_query->LBC_W),
        static_cast<QWidget*>(m_lines->LBC_L), static_cast<QWidget*>(m_lines->LBC_R)})
    w->setEnabled(!block);
  SetCFocus();
}

// m_shownSheet still holds the previous sheet on entry, so it is compared before it is
// overwritten. The request flag is consumed by the switch, so one press of a key or button
// accounts for at most one request.
void ConcPage::PageCCCurrentChanged(int index) {
  // Leaving the text sheet hides it, which removes the word labels of the text.
  if (PageCC->widget(m_shownSheet) == m_text && index != m_shownSheet) TS_Conc_THide();
  m_shownSheet = index;
  // Only the user's switch asks; the program's own switches do not.
  if (m_userSheetSwitch) m_requests->PageCCChange();
  m_userSheetSwitch = false;
}

// Marks the time between press and release on the tab bar as the user's. The release also clears a
// flag that no switch used, as after a click on the tab already in front. The event is passed on,
// so the bar behaves as usual.
bool ConcPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PageCC->tabBar()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
        m_userSheetSwitch = true;
        break;
      case QEvent::MouseButtonRelease:
      case QEvent::KeyRelease:
        m_userSheetSwitch = false;
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zirna
