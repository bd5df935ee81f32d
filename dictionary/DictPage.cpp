// The dictionary page: its controls, the walk from letters to headwords, the typing search
// and the entry tree.
#include "dictionary/DictPage.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "dictionary/ConcordanceView.h"
#include "dictionary/entry_tree.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Keys of the Latin layout that stand where these Cyrillic letters are on the Russian one.
constexpr std::string_view kPunctuationKeys = "`[];',.";

// Each letter stands at the index of its key in kPunctuationKeys, so the two strings must keep the
// same length and order: '[' at index 1 gives Х, '.' at index 6 gives Ю.
const std::string& punctuationLetters() {
  static const std::string letters = utf8ToCp1251("ЁХЪЖЭБЮ");
  return letters;
}

// The Russian layout's letter on the key of each Latin capital A to Z.
const std::string& layoutLetters() {
  // translateKey indexes this with c - 'A', so it must hold exactly 26 single-byte letters.
  static const std::string letters = utf8ToCp1251("ФИСВУАПРШОЛДЬТЩЗЙКЫЕГМЦЧНЯ");
  return letters;
}

// Characters that a search text may hold besides the capitals А to Я.
const std::string& otherSearchCharacters() {
  // Х, Ъ, Ж, Э, Б and Ю also lie in the range А to Я; Ё does not, as Windows-1251 puts it at 0xA8.
  static const std::string characters = utf8ToCp1251("ЁХЪЖЭБЮ: -");
  return characters;
}

// In Windows-1251 the capitals А to Я fill 0xC0 to 0xDF without a gap and the small letters follow
// 0x20 higher, which the range test and the case shift below rely on.
constexpr unsigned char kCapitalA = 0xC0;   // А
constexpr unsigned char kCapitalYa = 0xDF;  // Я
constexpr unsigned char kSmallA = 0xE0;     // а

// A typed key as an upper-case Cyrillic letter where the table has one.
char translateKey(char key) {
  if (const std::size_t at = kPunctuationKeys.find(key); at != std::string_view::npos) {
    return punctuationLetters()[at];
  }
  // Plain char may be signed, which would make Cyrillic bytes negative and break the comparisons
  // below.
  auto c = static_cast<unsigned char>(key);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  // A typed 'f' has become 'F' by now; index 5 of the table gives А, so typing works without
  // switching the keyboard layout.
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(layoutLetters()[c - 'A']);
  // A small letter typed on the Russian layout is lifted to its capital: ф, 0xF4, less 0x20 is Ф,
  // 0xD4.
  if (c >= kSmallA) c = static_cast<unsigned char>(c - (kSmallA - kCapitalA));
  return static_cast<char>(c);
}

// Expects a key that has been through translateKey; a small or Latin letter is refused here.
bool isSearchCharacter(char key) {
  const auto c = static_cast<unsigned char>(key);
  if (c >= kCapitalA && c <= kCapitalYa) return true;
  return otherSearchCharacters().find(key) != std::string::npos;
}

// Focus moves by window activation or pop-ups are no entry into or exit from a list.
bool userFocusMove(const QEvent* event) {
  // The cast holds for FocusIn and FocusOut events alone, so the caller must check the event type
  // first.
  const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
  return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

QString countText(int count) { return QString::number(count); }

// Jumps remembered for the way back.
constexpr std::size_t kJumpsKept = 32;

}  // namespace

DictPage::DictPage(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName("TS_Dict");

  auto* top = new QHBoxLayout;
  top->addWidget(label("Label5", QStringLiteral("Показывать"), this));
  m_CB_ShowCnt = checkBox("CB_ShowCnt", QStringLiteral("&объём \"гнезда\""), this);
  m_CB_ShowRef = checkBox("CB_ShowRef", QStringLiteral("ссыл&ку на \"гнездо\""), this);
  top->addWidget(m_CB_ShowCnt);
  top->addWidget(m_CB_ShowRef);
  top->addSpacing(24);
  m_L_DD = label("L_DD", QString(), this);
  // The summary of the dictionary is long; on a narrow page it goes on a second line rather
  // than widen the page or be cut.
  allowClipping(m_L_DD);
  m_L_DD->setWordWrap(true);
  top->addWidget(m_L_DD, 1);
  m_L_Wx = label("L_Wx", QString(), this);
  top->addWidget(m_L_Wx);

  LB_C = new ListBox("LB_C", this);
  LB_CC = new ListBox("LB_CC", this);
  LB_W = new ListBox("LB_W", this);
  LB_W->setScrollWidth(500);
  m_L_CN = label("L_CN", QString(), this);
  m_L_CCN = label("L_CCN", QString(), this);
  m_L_WN = label("L_WN", QString(), this);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("DictSplitter");
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(
      createListColumn(label("Label2", QStringLiteral("&Буква"), this), LB_C, m_L_CN));
  splitter->addWidget(
      createListColumn(label("Label3", QStringLiteral("Соче&тание"), this), LB_CC, m_L_CCN));
  splitter->addWidget(
      createListColumn(label("Label4", QStringLiteral("За&главные слова"), this), LB_W, m_L_WN));
  // This call creates TreeView1, CB_ConcRef and m_L_SN, so it must come before the tab chain, the
  // connections and the event filters that use them.
  splitter->addWidget(createTreeColumn());
  // Letters and pairs are short; the headwords and the entry get the room.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 3);
  splitter->setStretchFactor(3, 5);
  splitter->setSizes({90, 110, 300, 500});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(splitter, 1);
  // Tab goes as the controls stand, left to right.
  setTabChain({m_CB_ShowCnt, m_CB_ShowRef, LB_C, LB_CC, LB_W, CB_ConcRef, TreeView1});

  connect(LB_C, &ListBox::userClick, this, &DictPage::LB_CClick);
  connect(LB_CC, &ListBox::userClick, this, &DictPage::LB_CCClick);
  connect(LB_W, &ListBox::userClick, this, &DictPage::LB_WClick);
  connect(TreeView1, &QTreeWidget::itemClicked, this, &DictPage::TreeView1Click);
  // toggled also fires when code changes the tick, so CB_ConcRefClick itself has to sort out the
  // changes that are no request of the user.
  connect(CB_ConcRef, &QCheckBox::toggled, this, &DictPage::CB_ConcRefClick);
  for (QObject* watched : std::initializer_list<QObject*>{LB_C, LB_CC, LB_W, TreeView1}) {
    watched->installEventFilter(this);
  }
  // Qt delivers mouse presses in a scrolling view to its viewport and keys to the view itself, so
  // eventFilter has to watch both.
  TreeView1->viewport()->installEventFilter(this);
  // The tree shares the concordance page's pop-up menu.
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (m_conc != nullptr) m_conc->popUpListMenu(TreeView1->viewport()->mapToGlobal(at));
  });
}

// Call this once: another call with the same entry tree would connect the click again, and one
// click would then jump twice. Without a concordance page the null m_conc switches off what
// depends on it.
void DictPage::setPages(QTabWidget* pages, ConcordanceView* concordance, bool localMode) {
  m_pages = pages;
  m_conc = concordance;
  m_localMode = localMode;
  if (m_conc == nullptr) return;
  m_TreeDOx = m_conc->entryTree();
  if (m_TreeDOx != nullptr) {
    connect(m_TreeDOx, &QTreeWidget::itemClicked, this, &DictPage::TreeDOxClick);
  }
}

// The handlers capture this page, so it must live as long as the link can call them. DC_C, DC_CC,
// DC_W and DC_S form a chain: each of the first three selects an item and its click sends the
// request for the next.
void DictPage::registerReplySteps(ServerLink& link) {
  link.setHandler("DC_C", [this](ReplyContext& reply) { DC_C(reply); });
  link.setHandler("DC_CC", [this](ReplyContext& reply) { DC_CC(reply); });
  link.setHandler("DC_W", [this](ReplyContext& reply) { DC_W(reply); });
  link.setHandler("DC_S", [this](ReplyContext& reply) { DC_S(reply); });
  ReplySteps steps;
  steps.stateDecoded = [this](std::string_view) {
    replyArriving();
    return true;
  };
  link.addReplySteps(std::move(steps));
}

QWidget* DictPage::createListColumn(QLabel* heading, ListBox* list, QLabel* count) {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  list->setParent(column);
  heading->setParent(column);
  // The buddy makes the Alt key marked by '&' in the heading move the focus to the list.
  heading->setBuddy(list);
  count->setParent(column);
  layout->addWidget(heading);
  layout->addWidget(list, 1);
  layout->addWidget(count);
  column->setMinimumWidth(60);
  return column;
}

QWidget* DictPage::createTreeColumn() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QHBoxLayout;
  QLabel* title = label("Label6", QStringLiteral("Сло&варное \"гнездо\" "), column);
  heading->addWidget(title);
  heading->addStretch(1);
  CB_ConcRef = checkBox("CB_ConcRef", QString(), column);
  heading->addWidget(CB_ConcRef);
  TreeView1 = new QTreeWidget(column);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setColumnCount(1);
  title->setBuddy(TreeView1);
  m_L_SN = label("L_SN", QString(), column);
  layout->addLayout(heading);
  layout->addWidget(TreeView1, 1);
  layout->addWidget(m_L_SN);
  column->setMinimumWidth(200);
  return column;
}

// Remembered jumps are indexes into the lists of the previous position, so they go with it.
// Clearing EntryShown makes TS_DictShow start again from the letters.
void DictPage::SetDict() {
  m_state.DictPos = std::make_unique<tCDictPos>();
  m_jumps.clear();
  m_L_Wx->clear();
  resetConcRef();
  m_state.EntryShown = false;
}

void DictPage::resetConcRef() {
  CB_ConcRef->setText(QStringLiteral("Св&язать с конкордансом"));
  CB_ConcRef->setEnabled(false);
  // Hidden before it is unticked, so the toggled signal of setChecked finds a hidden box and
  // CB_ConcRefClick does nothing.
  CB_ConcRef->setVisible(false);
  CB_ConcRef->setChecked(false);
}

void DictPage::applyListFont(const QString& family, int pointSize) {
  for (QWidget* widget : std::initializer_list<QWidget*>{LB_C, LB_CC, LB_W, TreeView1}) {
    QFont font = widget->font();
    if (!family.isEmpty()) font.setFamily(family);
    // A size of zero or less keeps the widget's present size, just as an empty family keeps its
    // family.
    if (pointSize > 0) font.setPointSize(pointSize);
    widget->setFont(font);
  }
}

// --- showing the page and sending

void DictPage::TS_DictShow() {
  if (!m_state.DictRight) return;
  // "DC_C" reloads the letters and starts the whole walk. Once an entry has been shown the letters
  // are already listed, so the walk resumes at the pairs of the current letter.
  sendDict(m_state.EntryShown ? "DC_CC" : "DC_C");
  if (m_localMode) {
    CB_ConcRef->setEnabled(false);
    CB_ConcRef->setVisible(false);
    CB_ConcRef->setChecked(false);
  }
}

bool DictPage::sendDict(std::string_view code) {
  if (!m_state.DictPos) return false;
  // Dictionary requests carry no concordance record; the builder still wants a position.
  tCConcPos spare;
  // The spare record lives until this method returns, long enough for the argument to be built
  // from it.
  tCConcPos& conc = m_state.ConcPos ? *m_state.ConcPos : spare;
  const auto argument = buildStateArgument(code, *m_state.DictPos, conc, m_state.Params.get());
  // False means that nothing was sent, for want of a position or of an argument; true means that
  // the request was handed to the sender, not that a reply has come.
  if (!argument) return false;
  m_sender.SendToServer(code, *argument);
  return true;
}

// --- the three lists

QString DictPage::displayText(const std::string& element) const {
  // With Volume 12 and Reference 345 an element "АБ" shows as "АБ - 12/345" with both switches on,
  // "АБ - 12" with the first alone and "АБ - " with neither. The switches are read as an item is
  // made, so a change shows when the list is next filled.
  std::string text = elementText(element);
  text += " - ";
  if (const std::unique_ptr<tRefC> ref = parseItemReference(element)) {
    const bool count = m_CB_ShowCnt->isChecked();
    const bool reference = m_CB_ShowRef->isChecked();
    if (count) text += toDecimal(ref->Volume);
    if (count && reference) text += '/';
    if (reference) text += toDecimal(ref->Reference);
  }
  return qText(text);
}

int DictPage::fillList(ListBox* list, const std::vector<std::string>& elements, std::size_t first,
                       bool stopAtMissing) {
  list->setUpdatesEnabled(false);
  list->clearItems();
  for (std::size_t i = first; i < elements.size(); ++i) {
    std::unique_ptr<tRefC> ref = parseItemReference(elements[i]);
    // Without stopAtMissing an element that has no readable reference still becomes an item, with
    // a null reference attached.
    if (!ref && stopAtMissing) break;
    list->addItem(displayText(elements[i]), std::move(ref));
  }
  list->setUpdatesEnabled(true);
  return list->count();
}

void DictPage::DC_C(ReplyContext& reply) {
  LB_C->clearItems();
  for (QLabel* label : {m_L_CN, m_L_CCN, m_L_WN, m_L_SN, m_L_DD}) label->clear();
  const std::vector<std::string> elements = splitListElements(reply.body);
  if (elements.empty()) return;
  // The first element sums up the dictionary; it is no letter.
  const std::unique_ptr<tRefC> summary = parseItemReference(elements.front());
  if (!summary) return;
  // The order here is reference, then volume, the reverse of displayText.
  m_L_DD->setText(qText(elementText(elements.front()) + '/' + toDecimal(summary->Reference) + '/' +
                        toDecimal(summary->Volume)));
  m_L_DD->setToolTip(m_L_DD->text());
  const int count = fillList(LB_C, elements, 1, false);
  m_L_CN->setText(countText(count));
  if (!m_state.DictPos) return;
  tCDictPos& pos = *m_state.DictPos;
  // Letter counts from 1 and 0 means none chosen, so with 30 letters 0 to 30 pass. A value outside
  // falls back to 0 in mode 'R'.
  if (pos.Letter < 0 || pos.Letter > count) {
    pos.Letter = 0;
    pos.Mode = 'R';
    showMessage(QStringLiteral("Не определённый индекс буквы"));
  }
  if (count == 0) {
    showMessage(QStringLiteral("Не получена информация - список букв"));
    return;
  }
  // Letter 3 selects item 2, and LB_CClick turns it back into 3 before it sends "DC_CC". Letter 0
  // asks for index -1, no selection.
  LB_C->setItemIndex(pos.Letter - 1);
  LB_CClick();
  if (!m_state.PendingNote.empty()) reply.reenableWindow = false;
}

void DictPage::DC_CC(ReplyContext& reply) {
  if (!m_state.DictPos) return;
  tCDictPos& pos = *m_state.DictPos;
  // The answer to a jump names the letter of the referred headword.
  if (pos.Mode == 'X') LB_C->setItemIndex(pos.Letter - 1);
  const int count = fillList(LB_CC, splitListElements(reply.body), 0, false);
  m_L_CCN->setText(countText(count));
  // Pair counts from 1 like Letter, with 0 for none, so count itself is a valid value.
  if (pos.Pair < 0 || pos.Pair > count) {
    pos.Pair = 0;
    pos.Mode = 'R';
    showMessage(QStringLiteral("Не определёённый индекс пары букв"));
  }
  if (count == 0) {
    showMessage(QStringLiteral("Не получена информация - список пар букв"));
    return;
  }
  LB_CC->setItemIndex(pos.Pair - 1);
  LB_CCClick();
  if (!m_state.PendingNote.empty()) reply.reenableWindow = false;
}

void DictPage::DC_W(ReplyContext& reply) {
  if (!m_state.DictPos) return;
  tCDictPos& pos = *m_state.DictPos;
  // The headwords end at the first element without a readable reference; letters and pairs are
  // listed to the end.
  const int count = fillList(LB_W, splitListElements(reply.body), 0, true);
  m_L_WN->setText(countText(count));
  // Word counts from 0, unlike Letter and Pair, so the last valid value is count - 1.
  if (pos.Word < 0 || pos.Word >= count) {
    pos.Word = 0;
    pos.Mode = 'R';
    showMessage(QStringLiteral("Не определённая ссылка на заглавное слово"));
  }
  if (count == 0) {
    showMessage(QStringLiteral("Получена пустая словарная статья"));
    return;
  }
  LB_W->setItemIndex(pos.Word);
  // The jump has arrived at its headword.
  if (pos.Mode == 'X') pos.Mode = ' ';
  LB_WClick();
  if (!m_state.PendingNote.empty()) reply.reenableWindow = false;
}

void DictPage::LB_CClick() {
  if (!m_state.DictPos) return;
  // Pair and Word stay as they are: DC_CC and DC_W select by them when the replies come, which
  // lets jumpBack return to an exact headword. Resetting them for a newly chosen letter is the
  // work of eventFilter.
  m_state.DictPos->Letter = LB_C->itemIndex() + 1;
  sendDict("DC_CC");
}

void DictPage::LB_CCClick() {
  if (!m_state.DictPos) return;
  m_state.DictPos->Pair = LB_CC->itemIndex() + 1;
  sendDict("DC_W");
}

void DictPage::LB_WClick() {
  if (!m_state.DictPos) return;
  m_state.DictPos->Word = LB_W->itemIndex();
  sendDict("DC_S");
}

// --- keys and focus

bool DictPage::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
      // A new letter starts at its first pair and headword, a new pair at its first headword.
      if (!userFocusMove(event) || !m_state.DictPos) break;
      // Entering a list changes the position without sending anything; the new values go out with
      // the next request.
      if (watched == LB_C) {
        m_state.DictPos->Pair = 1;
        m_state.DictPos->Word = 0;
        m_state.DictPos->Mode = 'R';
      } else if (watched == LB_CC) {
        m_state.DictPos->Word = 0;
        m_state.DictPos->Mode = 'R';
      }
      break;
    case QEvent::FocusOut:
      // The search text builds up while the headword list keeps the focus. Leaving it starts a new
      // search, but switching to another window and back does not.
      if (watched == LB_W && userFocusMove(event)) m_searchText.clear();
      break;
    case QEvent::KeyPress: {
      const auto& key = *static_cast<QKeyEvent*>(event);
      // Must come before arrowKey, which ignores modifiers and would take Alt+Left for a plain
      // Left.
      if (treeKey(watched, key)) return true;
      if (arrowKey(watched, key.key())) return true;
      break;
    }
    case QEvent::MouseButtonPress:
      if (watched == TreeView1->viewport()) treeMousePress();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

bool DictPage::treeKey(QObject* watched, const QKeyEvent& key) {
  // Back to the entry before the last jump, from any control of the page.
  if (key.key() == Qt::Key_Left && key.modifiers() == Qt::AltModifier) {
    // The key is used up even when there is no jump to go back to.
    jumpBack();
    return true;
  }
  // Enter on a node does what a click does.
  if (watched == TreeView1 && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
    // Enter does not raise itemClicked, so the click is called here; it works on the tree's
    // current node.
    TreeView1Click();
    return true;
  }
  return false;
}

bool DictPage::arrowKey(QObject* watched, int key) {
  QWidget* target = nullptr;
  if (key == Qt::Key_Right) {
    if (watched == LB_C) target = LB_CC;
    if (watched == LB_CC) target = LB_W;
    if (watched == LB_W) target = TreeView1;
  } else if (key == Qt::Key_Left) {
    if (watched == LB_CC) target = LB_C;
    if (watched == LB_W) target = LB_CC;
    if (watched == TreeView1) target = LB_W;
  }
  // Left in the letters and Right in the tree have no neighbour and stay with the control, so
  // Right still opens a tree node, while Left in the tree moves to the headwords.
  if (target == nullptr) return false;
  // This reason counts as a move by the user in userFocusMove, so stepping back to the letters or
  // pairs resets the position below them.
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

bool DictPage::FormKeyPress(char key) {
  // The filter mode of the concordance page takes typing away from the dictionary too.
  if (m_conc != nullptr && !m_conc->valueListEnabled()) return true;
  // Backspace shortens the text and goes on as '?', which no table holds: "АБВ" becomes "АБ",
  // nothing is added, and the search runs again with the shorter text.
  if (key == '\b' && !m_searchText.empty()) {
    m_searchText.pop_back();
    key = '?';
  }
  if (key == '*') {
    m_searchText.clear();
    return true;
  }
  // Enter belongs to the focused control (a node of the entry tree jumps), not to the search.
  if (key == '\r') return false;
  const char letter = translateKey(key);
  const bool used = isSearchCharacter(letter);
  if (used) m_searchText += letter;
  FindInDict(m_searchText);
  // Focus has to rest on the headwords, since leaving that list clears the search text and the
  // next key would start from nothing.
  LB_W->setFocus(Qt::OtherFocusReason);
  return used;
}

void DictPage::FindInDict(const std::string& text) {
  if (text.empty()) return;
  // The lists in view now are searched; a click sends its request at once, and the replies
  // carry the selection further down later.
  for (int i = 0; i < LB_C->count(); ++i) {
    const std::string item = cpText(LB_C->itemText(i));
    if (item.empty() || item[0] != text[0]) continue;
    // An item already selected is not clicked again, which spares a request and the refill of the
    // lists below it.
    if (LB_C->itemIndex() != i) {
      LB_C->setItemIndex(i);
      LB_CClick();
    }
    break;
  }
  for (int i = 0; i < LB_CC->count(); ++i) {
    const std::string item = cpText(LB_CC->itemText(i));
    // Two bytes of the item are compared with the whole text, so a pair is chosen just when the
    // text has exactly two characters.
    if (item.size() < 2 || item.compare(0, 2, text) != 0) continue;
    if (LB_CC->itemIndex() != i) {
      LB_CC->setItemIndex(i);
      LB_CCClick();
    }
    break;
  }
  // The headwords in view may belong to the pair just left; those of the new pair come with its
  // reply, and a third character then searches them.
  if (text.size() == 2) return;
  for (int i = 0; i < LB_W->count(); ++i) {
    // Byte order of the display texts, counts included.
    const std::string item = cpText(LB_W->itemText(i));
    // Takes the first headword not below the text: for "АБЗ" the item "АБАК - 3" is passed over
    // and "АБЗАЦ - 5" is chosen. If every item is lower, the selection stays.
    if (item.size() <= 2 || item < text) continue;
    if (LB_W->itemIndex() != i) {
      LB_W->setItemIndex(i);
      LB_WClick();
    }
    break;
  }
}

// --- the entry tree

bool DictPage::pageActive(const QWidget* page) const {
  return m_pages != nullptr && page != nullptr && m_pages->currentWidget() == page;
}

void DictPage::replyArriving() {
  // registerReplySteps hooks this to every reply; an entry reply for the concordance page sets the
  // flag again in DC_S.
  if (m_conc != nullptr && m_conc->linesSheetCurrent()) m_state.EntryInView = false;
}

std::vector<int> DictPage::nodePath(QTreeWidgetItem* node) {
  std::vector<int> path;
  for (; node != nullptr; node = node->parent()) {
    QTreeWidgetItem* parent = node->parent();
    // Climbing from the node and inserting at the front leaves the top-level index first: the
    // second child of the third top-level node gives {2, 1}. A null node gives an empty path.
    path.insert(path.begin(), parent != nullptr ? parent->indexOfChild(node)
                                                : node->treeWidget()->indexOfTopLevelItem(node));
  }
  return path;
}

QTreeWidgetItem* DictPage::nodeAt(QTreeWidget* tree, const std::vector<int>& path) {
  QTreeWidgetItem* node = nullptr;
  for (const int index : path) {
    // Qt returns null for an index out of range, so a path that no longer fits the tree yields
    // null, as does an empty path.
    node = node == nullptr ? tree->topLevelItem(index) : node->child(index);
    if (node == nullptr) return nullptr;
  }
  return node;
}

void DictPage::fillTree(QTreeWidget* tree, const std::string& body) {
  const std::vector<EntryNode> nodes = buildEntryTree(std::string_view(body));
  tree->setUpdatesEnabled(false);
  // This deletes the old nodes, which is why a Place keeps index paths and not node pointers.
  tree->clear();
  QList<QTreeWidgetItem*> topLevel;
  // The last node of each depth: the parent of the next node one level down.
  std::vector<QTreeWidgetItem*> last;
  for (const EntryNode& node : nodes) {
    const auto depth = static_cast<std::size_t>(node.depth);
    // buildEntryTree fills skipped levels and starts at depth 0, so a node is at most one level
    // below the one before it and last[depth - 1] exists.
    QTreeWidgetItem* parent = depth == 0 ? nullptr : last[depth - 1];
    auto* item = parent == nullptr ? new QTreeWidgetItem : new QTreeWidgetItem(parent);
    item->setText(0, qText(node.text));
    item->setData(0, Qt::UserRole, node.number);
    if (parent == nullptr) topLevel.append(item);
    // Shrinking forgets deeper nodes of the branch just finished: after depths 0, 1, 2, 1 two
    // entries remain, and a following node of depth 2 hangs on the newer parent.
    last.resize(depth + 1);
    last[depth] = item;
  }
  tree->addTopLevelItems(topLevel);
  tree->collapseAll();
  tree->setUpdatesEnabled(true);
}

void DictPage::DC_S(ReplyContext& reply) {
  const bool here = pageActive(this);
  const bool concordance =
      !here && m_conc != nullptr && pageActive(m_conc->concordancePage()) && m_TreeDOx != nullptr;
  // With neither page in front the entry is dropped and no state changes.
  if (!here && !concordance) return;
  if (concordance) m_state.EntryInView = true;
  QTreeWidget* tree = here ? TreeView1 : m_TreeDOx;
  fillTree(tree, reply.body);
  if (concordance) {
    m_TreeDOx->setVisible(true);
    // The concordance page gets the bare tree: the node count, EntryShown, the restored nodes and
    // the link box belong to the dictionary page.
    return;
  }
  if (m_treeToRestore) {
    // Back at an entry left by a jump: its tree opens as it was left.
    for (const std::vector<int>& path : m_treeToRestore->expanded) {
      if (QTreeWidgetItem* node = nodeAt(TreeView1, path)) node->setExpanded(true);
    }
    if (QTreeWidgetItem* node = nodeAt(TreeView1, m_treeToRestore->current))
      TreeView1->setCurrentItem(node);
    // Used once; otherwise the next entry would open with the nodes of this one.
    m_treeToRestore.reset();
  }
  int nodes = 0;
  for (QTreeWidgetItemIterator it(TreeView1); *it != nullptr; ++it) ++nodes;
  m_L_SN->setText(countText(nodes));
  m_state.EntryShown = true;
  resetConcRef();
  const StringList* params = m_state.Params.get();
  // The link is offered when the parameters hold a "DTCR" value, the concordance has values
  // listed, its filter is not set and the window is not in local mode.
  if (params != nullptr && !params->value("DTCR").empty() && m_conc != nullptr &&
      m_conc->valueCount() >= 1 && params->value("SetFilter") != "True" && !m_localMode) {
    CB_ConcRef->setEnabled(true);
    CB_ConcRef->setVisible(true);
  }
}

void DictPage::CB_ConcRefClick() {
  if (CB_ConcRef->isHidden() || !CB_ConcRef->isChecked() || m_conc == nullptr) return;
  m_conc->concordanceLink();
}

void DictPage::treeClick(QTreeWidget* tree) {
  const QTreeWidgetItem* node = tree->currentItem();
  // Filler nodes and nodes without a reference carry 0, so clicking them does nothing, as does
  // having no current node.
  const int number = node == nullptr ? 0 : node->data(0, Qt::UserRole).toInt();
  if (number <= 0 || !m_state.DictPos) return;
  // The server answers a jump with the referred headword's place in the lists (mode 'X').
  tCDictPos& pos = *m_state.DictPos;
  // Dropping the oldest place keeps the list at 32 at most.
  if (m_jumps.size() == kJumpsKept) m_jumps.erase(m_jumps.begin());
  Place place{pos.Letter, pos.Pair, pos.Word, {}, {}};
  // A jump from the concordance page's tree saves the list position alone, so going back opens
  // that entry collapsed.
  if (tree == TreeView1) {
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      if ((*it)->isExpanded()) place.expanded.push_back(nodePath(*it));
    }
    place.current = nodePath(tree->currentItem());
  }
  m_jumps.push_back(std::move(place));
  // A new jump cancels a step back still waiting for its entry, whose saved nodes would otherwise
  // be applied to the wrong tree.
  m_treeToRestore.reset();
  pos.Letter = 0;
  pos.Pair = 0;
  pos.Mode = 'A';
  // Entry numbers count from 1 and Word from 0: a node marked "$$+17" asks for Word 16. Letter and
  // Pair are 0 because the jump does not know them.
  pos.Word = number - 1;
  sendDict("DC_CC");
}

void DictPage::TreeView1Click() { treeClick(TreeView1); }

bool DictPage::jumpBack() {
  if (m_jumps.empty() || !m_state.DictPos) return false;
  Place place = m_jumps.back();
  m_jumps.pop_back();
  // The lists walk down from the letter again, as a click on it would.
  tCDictPos& pos = *m_state.DictPos;
  pos.Letter = place.letter;
  pos.Pair = place.pair;
  pos.Word = place.word;
  pos.Mode = 'R';
  // In mode 'R' DC_CC does not touch the letter list, so the letter has to be selected here.
  LB_C->setItemIndex(place.letter - 1);
  // Moved last, after its fields have been read; DC_S applies the saved tree when the walk reaches
  // the entry.
  m_treeToRestore = std::move(place);
  return sendDict("DC_CC");
}

void DictPage::TreeDOxClick() {
  if (m_TreeDOx != nullptr) treeClick(m_TreeDOx);
}

void DictPage::treeMousePress() {
  // The press arrives before the request for the pop-up menu, so the shared menu is already aimed
  // at this tree when it opens.
  if (m_conc != nullptr) m_conc->aimListMenu(TreeView1);
}

}  // namespace zirna
