// The query panel: its controls and layout, its set-up, and the keys and clicks it routes to
// its handlers. The replies, the choosers and value list, and the paging and search of the list
// are in QueryPanelReplies.cpp, QueryPanelValues.cpp and QueryPanelPaging.cpp.
#include "concordance/query/QueryPanel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "concordance/query/DictSelC.h"
#include "concordance/query/list_selection.h"
#include "concordance/query/query_position.h"
#include "concordance/query/sort_names.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

constexpr int kValueListMargin = 16;

// The virtual key code of a key the value list acts on; 0 for others.
int virtualKey(int key) {
  // The 0 for other keys makes eventFilter go on to try the key as a typed character.
  switch (key) {
    case Qt::Key_PageUp:
      return kVkPrior;
    case Qt::Key_PageDown:
      return kVkNext;
    case Qt::Key_End:
      return kVkEnd;
    case Qt::Key_Home:
      return kVkHome;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_Down:
      return kVkDown;
    default:
      return 0;
  }
}

// The Windows-1251 character a key press types; 0 when it types none.
char typedCharacter(const QKeyEvent* event) {
  // Tab moves the focus on, as in any window; it types nothing into the search.
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return 0;
  if (event->key() == Qt::Key_Backspace) return static_cast<char>(kVkBack);
  // Return and the keypad's Enter give the same character, so the search cannot tell them apart.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    return static_cast<char>(kVkReturn);
  const QString text = event->text();
  if (text.size() != 1) return 0;
  // The text is one UTF-16 unit here but must also convert to exactly one byte. Cyrillic letters
  // give bytes above 127, which are negative where char is signed, so callers compare the result
  // with zero only.
  const std::string bytes = cpText(text);
  return bytes.size() == 1 ? bytes[0] : '\0';
}

// A key that moves the focus on or works a chooser: Tab, the arrows up and down, the page
// keys, Home and End, F4 and Alt with an arrow (which open its list), and a modifier pressed
// alone (the start of Shift+Tab or of an Alt letter). A space is typed into the search like any
// other character.
bool choosingKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_F4:
      return true;
    default:
      return false;
  }
}

// The scroll code of a scroll-bar action; -1 for none.
int scrollCode(int action) {
  // Only actions of the bar are mapped here. The codes kScrollPosition and kScrollEnd come from
  // connectControls itself, when a drag is released or a jump to an end has settled.
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return kScrollLineUp;
    case QAbstractSlider::SliderSingleStepAdd:
      return kScrollLineDown;
    case QAbstractSlider::SliderPageStepSub:
      return kScrollPageUp;
    case QAbstractSlider::SliderPageStepAdd:
      return kScrollPageDown;
    case QAbstractSlider::SliderMove:
      return kScrollTrack;
    case QAbstractSlider::SliderToMinimum:
      return kScrollTop;
    case QAbstractSlider::SliderToMaximum:
      return kScrollBottom;
    default:
      return -1;
  }
}

// "Char" and a decimal group number, in any letter case: a code string of the groups reply.
bool isCodeStringName(std::string_view name) {
  constexpr std::string_view kPrefix = "char";
  // At least one digit must follow the prefix: "Char0" and "CHAR12" pass, while "Char" and
  // "Char1a" do not.
  if (name.size() <= kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    // Setting bit 0x20 turns an ASCII capital into its small letter; for these four letters no
    // other character can match.
    if ((name[i] | 0x20) != kPrefix[i]) return false;
  }
  for (char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Builds the widgets first and connects them last, since connectControls uses the controls of all
// three create methods as well as the menu entry made here. The copy entry of the menu starts
// hidden and without text; LBC_WMouseDown decides at each press whether it is offered.
QueryPanel::QueryPanel(QueryState& state, RequestSender& sender, QWidget* parent)
    : QObject(parent), m_state(state), m_sender(sender) {
  createValuePanel(parent);
  createBasePanel(parent);
  createListSettingsSheet();
  TreeDOx = named<QTreeWidget>("TreeDOx", parent);
  TreeDOx->setHeaderHidden(true);
  TreeDOx->setMinimumHeight(60);
  // The entry's place stays while no entry is shown, so that the value list above it keeps its
  // height (and its page size) as entries come and go.
  QSizePolicy policy = TreeDOx->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  TreeDOx->setSizePolicy(policy);

  PM_LBC_W = named<QMenu>("PM_LBC_W", parent);
  PM_LCB_W_Font = PM_LBC_W->addAction(QStringLiteral("Шрифт ..."));
  PM_LCB_W_Font->setObjectName(QStringLiteral("PM_LCB_W_Font"));
  M_Wide_Full = PM_LBC_W->addAction(QString());
  M_Wide_Full->setObjectName(QStringLiteral("M_Wide_Full"));
  M_Wide_Full->setVisible(false);
  connectControls();
}

void QueryPanel::connectControls() {
  // A choice by the user also moves the focus to the value list. CN_CxReply and CB_SortDChange
  // call CBC_ListChange alone and leave the focus where it is.
  onUserChoice(CBC_List, this, [this] {
    CBC_ListChange();
    CBC_ListClick();
  });
  onUserChoice(CBC_CList, this, [this] { CBC_CListChange(); });
  onUserChoice(CB_SortD, this, [this] { CB_SortDChange(); });
  connect(LBC_W, &ListBox::userClick, this, &QueryPanel::LBC_WWClick);
  connect(LBC_W_Q1, &ListBox::userClick, this, &QueryPanel::LBC_W_Q1Click);
  connect(LBC_W_Q2, &ListBox::userClick, this, &QueryPanel::LBC_W_Q2Click);
  connect(B_Prev, &QPushButton::clicked, this, &QueryPanel::B_PrevClick);
  connect(B_Next, &QPushButton::clicked, this, &QueryPanel::B_NextClick);
  connect(M_Wide_Full, &QAction::triggered, this, &QueryPanel::M_Wide_FullClick);
  connect(B_ListSel, &QPushButton::clicked, this, &QueryPanel::B_ListSelClick);
  connect(CB_ListPos, &QCheckBox::toggled, this, [this] { run(neighbours.focusValues); });

  // The scroll bar reports its steps as they are asked for, one a press; a drag reports where
  // the thumb is let go, and a jump to an end once the bar is there.
  connect(SB_W, &QScrollBar::actionTriggered, this, [this](int action) {
    const int code = scrollCode(action);
    if (code < 0) return;
    // At this moment the slider position already includes the step but the value does not.
    // SB_WScroll therefore receives the new position and can still read the old one from the bar.
    SB_WScroll(code, SB_W->sliderPosition());
    if (code == kScrollTop || code == kScrollBottom) {
      QTimer::singleShot(0, this, [this] { SB_WScroll(kScrollEnd, SB_W->value()); });
    }
  });
  connect(SB_W, &QScrollBar::sliderReleased, this, [this] {
    SB_WScroll(kScrollPosition, SB_W->value());
    SB_WScroll(kScrollEnd, SB_W->value());
  });

  LBC_W->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(LBC_W, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PM_LBC_W->popup(LBC_W->viewport()->mapToGlobal(at)); });
  // Keys arrive at the list itself and mouse presses at its viewport, so the filter has to sit on
  // both.
  LBC_W->installEventFilter(this);
  LBC_W->viewport()->installEventFilter(this);
  for (QWidget* w : {static_cast<QWidget*>(CBC_List), static_cast<QWidget*>(CBC_CList),
                     static_cast<QWidget*>(CB_SortD)})
    w->installEventFilter(this);
}

// Calling an empty std::function throws, so a step the page has not set is passed over here. Steps
// that return a value are tested where they are used.
void QueryPanel::run(const std::function<void()>& step) const {
  if (step) step();
}

StringList* QueryPanel::params() const { return m_state.Params.get(); }

// A missing parameter list reads as an empty string, which lets callers test the value alone.
std::string QueryPanel::param(std::string_view name) const {
  const StringList* p = params();
  return p != nullptr ? p->value(name) : std::string();
}

// The handlers capture this panel, so it must exist for as long as the link can call them.
void QueryPanel::registerReplies(ServerLink& link) {
  link.setHandler("CN_C", [this](ReplyContext& reply) { CN_CReply(reply); });
  link.setHandler("CN_Cx", [this](ReplyContext& reply) { CN_CxReply(reply); });
  link.setHandler("CN_W", [this](ReplyContext& reply) { CN_WReply(reply); });
}

// The label is more than display: ListStartPos and LBC_WKeyPress read the current search text back
// from it. Changing it therefore changes the next list request.
void QueryPanel::setSearchLabel(const QString& text) {
  L_Req->setText(text);
  L_Req->setAutoFillBackground(!text.isEmpty());
}

bool QueryPanel::eventFilter(QObject* watched, QEvent* event) {
  // The page size the server is told follows the list's height, which is known only once the
  // page has been laid out (a page shown for the first time, a resized window).
  if (event->type() == QEvent::Resize && watched == LBC_W) {
    if (StringList* p = params()) p->setValue("LBC_W_Max", toDecimal(valueListRows()));
    return false;
  }
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == LBC_W || watched == LBC_W->viewport())) {
    LBC_WMouseDown();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (watched == LBC_W) {
    if (const int vk = virtualKey(key->key()); vk != 0 && LBC_WKeyDown(vk)) return true;
    const char ch = typedCharacter(key);
    if (ch == '\0') return false;
    LBC_WKeyPress(ch);
    return true;
  }
  if (watched == CBC_List || watched == CBC_CList || watched == CB_SortD) {
    // Tab passes on and the choosing keys choose, as in any chooser; a typed character goes to
    // the value list's search (CBC_ListKeyPress, CBC_CListKeyPress), any other key leads to the
    // value list.
    if (choosingKey(*key)) return false;
    const char ch = typedCharacter(key);
    if (ch != '\0') {
      if (watched == CBC_CList) {
        CBC_CListKeyPress(ch);
      } else {
        CBC_ListKeyPress(ch);
      }
    }
    run(neighbours.focusValues);
    return true;
  }
  return false;
}

void QueryPanel::createValuePanel(QWidget* parent) {
  Panel3 = named<QFrame>("Panel3", parent);
  Panel3->setFrameShape(QFrame::StyledPanel);
  Panel3->setAutoFillBackground(true);

  Label12 = label("Label12", QStringLiteral("&Тип информации"), Panel3);
  CBC_List = chooser("CBC_List", Panel3);
  Label12->setBuddy(CBC_List);
  L_Req = label("L_Req", QString(), Panel3);
  setBackground(L_Req, QPalette::Window, QColor(0, 255, 255));
  setBackground(L_Req, QPalette::WindowText, QColor(255, 0, 0));
  // As wide as the search text; its colours show only while there is one.
  L_Req->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  B_Prev = smallButton("B_Prev", QStringLiteral("В"), Panel3);
  B_Next = smallButton("B_Next", QStringLiteral("Н"), Panel3);
  L_Quant = label("L_Quant", QString(), Panel3);
  L_Quant->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  LBC_W = named<ListBox>("LBC_W", Panel3);
  // Enough for a few rows while the query line above the panel takes its share of a small
  // window.
  LBC_W->setMinimumHeight(84);
  LBC_W_Q1 = named<ListBox>("LBC_W_Q1", Panel3);
  LBC_W_Q1->setFixedWidth(44);
  LBC_W_Q1->hide();
  LBC_W_Q2 = named<ListBox>("LBC_W_Q2", Panel3);
  LBC_W_Q2->setFixedWidth(56);
  for (ListBox* list : {LBC_W, LBC_W_Q1, LBC_W_Q2})
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SB_W = named<ScrollBar>("SB_W", Panel3);
  SB_W->setOrientation(Qt::Vertical);
  SB_W->setRange(0, 100);
  L_WNC = label("L_WNC", QString(), Panel3);
  L_SortD = label("L_SortD", QString(), Panel3);
  CB_SortD = named<QComboBox>("CB_SortD", Panel3);

  auto* search = new QHBoxLayout;
  search->addWidget(L_Req);
  search->addStretch(1);
  search->addWidget(B_Prev);
  search->addWidget(L_Quant);
  auto* values = new QHBoxLayout;
  values->setSpacing(1);
  values->addWidget(LBC_W, 1);
  values->addWidget(LBC_W_Q1);
  values->addWidget(LBC_W_Q2);
  values->addWidget(SB_W);
  auto* status = new QHBoxLayout;
  status->addWidget(L_WNC, 1);
  status->addWidget(B_Next);
  auto* sort = new QHBoxLayout;
  sort->addWidget(L_SortD);
  sort->addWidget(CB_SortD, 1);

  auto* layout = new QVBoxLayout(Panel3);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  layout->addWidget(Label12);
  layout->addWidget(CBC_List);
  layout->addLayout(search);
  layout->addLayout(values, 1);
  layout->addLayout(status);
  layout->addLayout(sort);
}

void QueryPanel::createBasePanel(QWidget* parent) {
  P_CS = named<QGroupBox>("P_CS", parent);
  P_CS->setTitle(QStringLiteral("P_CS"));
  L_CS = label("L_CS", QStringLiteral("Строить конкорданс / текст на основе"), P_CS);
  // This chooser follows the code string Char1 and gives slot 0 of the position, while CBC_List
  // follows Char0 and gives the slot of the current level.
  CBC_CList = chooser("CBC_CList", P_CS);
  auto* layout = new QVBoxLayout(P_CS);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(L_CS);
  layout->addWidget(CBC_CList);
}

void QueryPanel::createListSettingsSheet() {
  TS_CharList = named<QWidget>("TS_CharList", nullptr);
  CB_Groups = chooser("CB_Groups", TS_CharList);
  B_ListSel = button("B_ListSel", QStringLiteral("&Выбор списка элем."), TS_CharList);
  CB_ListPos = checkBox("CB_ListPos", QString(), TS_CharList);
  auto* layout = new QVBoxLayout(TS_CharList);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(CB_Groups);
  auto* row = new QHBoxLayout;
  row->addWidget(B_ListSel);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addWidget(CB_ListPos);
  layout->addStretch(1);
}

// Brings the panel back to its state before the first reply. The choosers stay empty until
// CN_CxReply fills them, and Conc_Pos refuses to build a position while they are.
void QueryPanel::SetConc() {
  CBC_List->clear();
  CBC_CList->clear();
  setSearchLabel(QString());
  P_CS->setTitle(QString());
  m_bar = ValueBarSteps{};
  CB_ListPos->setText(QStringLiteral("Устанавливать список значений в начало"));
  B_Prev->hide();
  B_Next->hide();
  m_characteristics.clear();
  m_groupItems.clear();
  // The code strings name characteristics of the lists just emptied: kept after a
  // reconnection, the first reply (the registration) would be checked against them and
  // rolled back instead of granting the pages.
  if (StringList* p = params()) {
    // The walk runs from the end because removing an entry shifts those behind it; the test before
    // the decrement lets the unsigned index stop at 0.
    for (std::size_t i = p->size(); i-- > 0;) {
      if (isCodeStringName(p->name(i))) p->remove(i);
    }
  }
  L_SortD->setText(QStringLiteral("Сортировка :"));
  CB_SortD->clear();
  // The items follow the order of kSortTypeLetters, since the chosen letter is later found from
  // the item's index alone.
  for (char letter : kSortTypeLetters) CB_SortD->addItem(qText(sortTypeName(letter)));
  CB_SortD->setCurrentIndex(0);
  M_Wide_Full->setText(QString());
  M_Wide_Full->setVisible(false);
  CB_ListPos->hide();
  m_listEndReached = false;
}

void QueryPanel::showSortType(const std::string& sortD) {
  // An empty sort parameter leaves the present choice alone.
  if (!sortD.empty()) CB_SortD->setCurrentIndex(sortTypeItem(sortD));
}

bool QueryPanel::selectCharacteristics(const tCConcPos& pos, const std::string& char0,
                                       const std::string& char1) {
  // Slot 0 holds the base characteristic and the slot of the level its own. Both choosers are set
  // even when the first fails, and either failure makes the result false.
  bool result = selectCharacteristic(CBC_CList, char1, pos.CharCode[0]);
  // A level outside 0 to 5 names no slot; the level chooser then stays as it is.
  const int level = pos.Level;
  if (level >= 0 && level < tCConcPos::kSlots &&
      !selectCharacteristic(CBC_List, char0, pos.CharCode[static_cast<std::size_t>(level)]))
    result = false;
  return result;
}

bool QueryPanel::selectCharacteristic(QComboBox* box, const std::string& codeString, int code) {
  const auto position = positionOfCode(codeString, code);
  // The place of a code in the code string is also its item in the chooser. A code that is not
  // there brings the message and the first item, and the false result tells the caller that the
  // position was not matched.
  if (!position) {
    showMessage(QStringLiteral("Ошибка при получении ответа"), MessageIcon::None, Panel3);
    box->setCurrentIndex(0);
    return false;
  }
  box->setCurrentIndex(*position);
  return true;
}

void QueryPanel::selectValueIndex(int index) {
  // An index left from a longer page is ignored, and the selection stays.
  if (index < 0 || index >= LBC_W->count()) return;
  LBC_W->setItemIndex(index);
}

int QueryPanel::valueListRows() const {
  return rowCount(LBC_W->height(), kValueListMargin, LBC_W->itemHeight());
}

char QueryPanel::sortTypeLetter() const { return zirna::sortTypeLetter(CB_SortD->currentIndex()); }

void QueryPanel::B_ListSelClick() {
  const int group = CB_Groups->currentIndex();
  if (m_listDialog == nullptr || group < 0 ||
      static_cast<std::size_t>(group) >= m_groupItems.size())
    return;
  const GroupDigits entry = splitGroupEntry(m_groupItems[static_cast<std::size_t>(group)]);
  if (!entry.hasDigits) return;
  const std::string key = "Char" + toDecimal(static_cast<std::int64_t>(group));

  QStringList names;
  names.reserve(static_cast<qsizetype>(m_characteristics.size()));
  for (std::size_t i = 0; i < m_characteristics.size(); ++i) names << qText(m_characteristics[i]);
  ListSelection selection;
  selection.open(m_characteristics.size(), entry.digits, param(key));
  m_listDialog->prepare(withoutMnemonic(B_ListSel->text()) + QLatin1Char(' ') + qText(entry.name),
                        names, selection);
  if (m_listDialog->exec() != QDialog::Accepted) return;

  const std::string codes = m_listDialog->selection().codeString();
  if (QComboBox* chooser = group == 0   ? CBC_List
                           : group == 1 ? CBC_CList
                                        : nullptr;
      chooser != nullptr && !codes.empty()) {
    fillChooser(chooser, codes);
    chooser->setCurrentIndex(0);
  }
  if (StringList* p = params()) p->setValue(key, codes);
  if (group == 2) run(neighbours.valueChosen);
  // A rebuilt chooser shows another characteristic than the lists hold: they are asked for
  // anew, so that what the choosers show and what the lists hold agree.
  if (codes.empty()) return;
  if (group == 0) CBC_ListChange();
  if (group == 1) CBC_CListChange();
}

// Fills a chooser in the order of its code string. codeAtPosition later turns an item index back
// into a code from that string, so a chooser and its Char parameter must change together. Each
// item also carries its number, which CBC_ListChange hands on with the characteristic. An empty
// code string leaves the old items in place.
void QueryPanel::fillChooser(QComboBox* box, const std::string& codeString) {
  if (codeString.empty()) return;
  StringList items;
  fillFromCodeString(&codeString, &m_characteristics, &items);
  box->clear();
  for (std::size_t i = 0; i < items.size(); ++i)
    box->addItem(qText(items[i]), QVariant::fromValue<qlonglong>(items.number(i)));
}

bool QueryPanel::typedIntoValues(const QKeyEvent* key) {
  const char ch = typedCharacter(key);
  // A key that types nothing is reported as not taken, so the caller can still handle it.
  if (ch == '\0') return false;
  LBC_WKeyPress(ch);
  return true;
}

}  // namespace zirna
