// The characteristic list selection dialog: its controls, the operations of its two lists,
// their keys and double clicks, and the heading of the focused list in red.
#include "concordance/query/DictSelC.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/HelpWindow.h"
#include "platform/Widgets.h"

namespace zirna {

// Lets the user split a set of names between an offered and a chosen list and put the chosen ones
// in order. The caller runs prepare first and then shows the dialog; showing it remembers the
// selection and fills both lists. Buttons, double clicks and keys end in the same B_ methods,
// which change m_selection, rebuild both list widgets from it and place the focus. The widgets are
// only a picture of m_selection, which is what the caller reads after closing; cancelling puts the
// remembered selection back.
TF_ListSel::TF_ListSel(QWidget* parent) : QDialog(parent) {
  setHelpPage(this, QStringLiteral("list-select.html"));
  setObjectName(QStringLiteral("F_ListSel"));
  setWindowTitle(QStringLiteral("Выбор списка характеристик"));
  setModal(true);
  resize(620, 420);

  L_Cap = named<QLabel>("L_Cap", this);
  QFont capFont = L_Cap->font();
  capFont.setBold(true);
  L_Cap->setFont(capFont);

  Label1 = named<QLabel>("Label1", this);
  Label1->setText(QStringLiteral("Список &исключённых характеристик"));
  Label2 = named<QLabel>("Label2", this);
  Label2->setText(QStringLiteral("Список выбранных &характеристик"));
  LBC = named<QListWidget>("LBC", this);
  LBS = named<QListWidget>("LBS", this);
  Label1->setBuddy(LBC);
  Label2->setBuddy(LBS);
  // Keys and focus changes reach the list widget itself, but mouse presses arrive at its viewport,
  // so both objects need the filter.
  for (QListWidget* list : {LBC, LBS}) {
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
  }

  B_Sel = button("B_Sel", QStringLiteral("&Перенести -->"), this);
  B_Del = button("B_Del", QStringLiteral("<-- &удалить"), this);
  B_Up = button("B_Up", QStringLiteral("В&ыше"), this);
  B_Dn = button("B_Dn", QStringLiteral("Ни&же"), this);
  B_All = button("B_All", QStringLiteral("Выбрать &все"), this);
  B_Clr = button("B_Clr", QStringLiteral("О&чистить"), this);
  B_Close = button("B_Close", QStringLiteral("&Завершить"), this);
  B_Cancel = button("B_Cancel", QStringLiteral("&Отменить"), this);
  // Enter belongs to the lists (it moves an item), not to a default button.
  for (QPushButton* b : {B_Sel, B_Del, B_Up, B_Dn, B_All, B_Clr, B_Close, B_Cancel})
    b->setAutoDefault(false);
  connect(B_Sel, &QPushButton::clicked, this, &TF_ListSel::B_SelClick);
  connect(B_Del, &QPushButton::clicked, this, &TF_ListSel::B_DelClick);
  connect(B_Up, &QPushButton::clicked, this, &TF_ListSel::B_UpClick);
  connect(B_Dn, &QPushButton::clicked, this, &TF_ListSel::B_DnClick);
  connect(B_All, &QPushButton::clicked, this, &TF_ListSel::B_AllClick);
  connect(B_Clr, &QPushButton::clicked, this, &TF_ListSel::B_ClrClick);
  // The modal results of the two closing buttons.
  connect(B_Close, &QPushButton::clicked, this, &QDialog::accept);
  // Cancel goes through B_CancelClick rather than straight to the dialog's own ending, because the
  // edits already made in m_selection have to be undone first.
  connect(B_Cancel, &QPushButton::clicked, this, &TF_ListSel::B_CancelClick);
  connect(LBC, &QListWidget::itemDoubleClicked, this, &TF_ListSel::B_SelClick);
  connect(LBS, &QListWidget::itemDoubleClicked, this, &TF_ListSel::B_DelClick);

  // Tab goes as the controls stand: the offered list, the buttons between the lists, the
  // selection, the closing buttons.
  setTabChain({LBC, B_Sel, B_Del, B_Up, B_Dn, B_All, B_Clr, LBS, B_Close, B_Cancel});

  auto* left = new QVBoxLayout;
  left->addWidget(Label1);
  left->addWidget(LBC, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(Label2);
  right->addWidget(LBS, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  for (QPushButton* b : {B_Sel, B_Del, B_Up, B_Dn, B_All, B_Clr}) middle->addWidget(b);
  middle->addStretch(1);

  auto* lists = new QHBoxLayout;
  lists->addLayout(left, 1);
  lists->addLayout(middle);
  lists->addLayout(right, 1);

  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  closing->addWidget(B_Close);
  closing->addWidget(B_Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(L_Cap);
  layout->addLayout(lists, 1);
  layout->addLayout(closing);
}

// Must run before the dialog is shown: it only stores the data, and FormShow fills the lists. The
// order of names matters, because the selection holds indices into it.
void TF_ListSel::prepare(const QString& title, const QStringList& names,
                         const ListSelection& selection) {
  L_Cap->setText(title);
  m_names = names;
  m_selection = selection;
}

void TF_ListSel::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Each showing sets a new point of return, so Cancel goes back to the selection as it stood at
// this showing.
void TF_ListSel::FormShow() {
  m_selection.remember();
  LBC->clear();
  LBS->clear();
  rebuild(0, 0);
  focusList(LBC);
}

int TF_ListSel::rowOf(const QListWidget* list) { return list->currentRow(); }

// Row n of a widget is entry n of its index list, which is why currentRow can be handed straight
// to the operations of m_selection. An index outside m_names still gets an empty row, since
// leaving it out would shift the rows below it.
void TF_ListSel::rebuild(int offeredRow, int selectedRow) {
  const auto fill = [this](QListWidget* list, const std::vector<int>& indices, int row) {
    list->clear();
    for (const int index : indices) {
      list->addItem(index >= 0 && index < m_names.size() ? m_names[index] : QString());
    }
    // An empty list has count 0, so even the usual row 0 is refused and -1 leaves nothing
    // selected.
    list->setCurrentRow(row >= 0 && row < list->count() ? row : -1);
  };
  fill(LBC, m_selection.offered(), offeredRow);
  fill(LBS, m_selection.selection(), selectedRow);
}

// m_focused is set here and not left to the FocusIn event, which may come only once the window is
// active; the headings are then right from the first showing.
void TF_ListSel::focusList(QListWidget* list) {
  m_focused = list;
  list->setFocus();
  colourHeadings();
}

void TF_ListSel::colourHeadings() {
  // The plain colour is read from the dialog, because a label's own palette may still hold the red
  // it was given earlier.
  const QColor text = palette().color(QPalette::WindowText);
  for (QLabel* heading : {Label1, Label2}) {
    const bool focused =
        (heading == Label1 && m_focused == LBC) || (heading == Label2 && m_focused == LBS);
    QPalette p = heading->palette();
    p.setColor(QPalette::WindowText, focused ? QColor(Qt::red) : text);
    heading->setPalette(p);
  }
}

// With nothing selected rowOf gives -1, which is passed on as it is. The row that comes back is
// selected in the left list and the focus stays there, so Enter can be pressed again for the next
// item; the right list returns to its first row.
void TF_ListSel::B_SelClick() {
  const int row = m_selection.moveToSelection(rowOf(LBC));
  rebuild(row, 0);
  focusList(LBC);
}

void TF_ListSel::B_DelClick() {
  const int row = m_selection.removeFromSelection(rowOf(LBS));
  rebuild(0, row);
  focusList(LBS);
}

// The row returned is selected again after the rebuild, so a repeated press carries on from there.
void TF_ListSel::B_UpClick() {
  const int row = m_selection.up(rowOf(LBS));
  rebuild(0, row);
  focusList(LBS);
}

void TF_ListSel::B_DnClick() {
  const int row = m_selection.down(rowOf(LBS));
  rebuild(0, row);
  focusList(LBS);
}

void TF_ListSel::B_AllClick() {
  m_selection.selectAll();
  rebuild(0, 0);
  focusList(LBS);
}

void TF_ListSel::B_ClrClick() {
  m_selection.clear();
  rebuild(0, 0);
  focusList(LBC);
}

// The base class's reject is named explicitly: the override below calls this method, so a plain
// reject() would recurse without end.
void TF_ListSel::B_CancelClick() {
  m_selection.restore();
  LBC->clear();
  LBS->clear();
  QDialog::reject();
}

void TF_ListSel::reject() { B_CancelClick(); }

bool TF_ListSel::eventFilter(QObject* watched, QEvent* event) {
  QListWidget* list = nullptr;
  if (watched == LBC || watched == LBC->viewport()) list = LBC;
  if (watched == LBS || watched == LBS->viewport()) list = LBS;
  if (list == nullptr) return QDialog::eventFilter(watched, event);

  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
      // The list that gets the focus, or is pressed and so takes it, turns its heading red.
      m_focused = list;
      colourHeadings();
      break;
    case QEvent::KeyPress: {
      if (watched != list) break;
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
      switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
          if (list == LBC) {
            B_SelClick();
          } else {
            B_DelClick();
          }
          return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
          focusList(list == LBC ? LBS : LBC);
          return true;
        case Qt::Key_Up:
          // Without Ctrl, or in the left list, the key goes on to the list widget, which moves its
          // current row as usual.
          if (ctrl && list == LBS) {
            B_UpClick();
            return true;
          }
          break;
        case Qt::Key_Down:
          if (ctrl && list == LBS) {
            B_DnClick();
            return true;
          }
          break;
        default:
          break;
      }
      colourHeadings();
      break;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zirna
