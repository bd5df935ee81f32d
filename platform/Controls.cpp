// Texts between Windows-1251 and widgets, panels, list boxes with owned objects.
#include "platform/Controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include "platform/cp1251.h"

namespace zirna {
namespace {

// An item that owns the object attached to it.
class OwningItem final : public QListWidgetItem {
 public:
  // The UserType tag marks the item as an OwningItem; ListBox::objectAt tests it before casting.
  OwningItem(const QString& text, std::unique_ptr<ListObject> object)
      : QListWidgetItem(text, nullptr, QListWidgetItem::UserType), m_object(std::move(object)) {}
  ListObject* object() const { return m_object.get(); }

 private:
  std::unique_ptr<ListObject> m_object;
};

// Gives every row the list's row height.
class RowDelegate final : public QStyledItemDelegate {
 public:
  explicit RowDelegate(ListBox* list) : QStyledItemDelegate(list), m_list(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is replaced; the width still comes from the text as the base delegate
    // measures it.
    size.setHeight(m_list->itemHeight());
    return size;
  }

 private:
  ListBox* m_list;
};

}  // namespace

QString qText(std::string_view cp1251) { return QString::fromStdU16String(cp1251ToUtf16(cp1251)); }

std::string cpText(const QString& text) { return utf16ToCp1251(text.toStdU16String()); }

void setPageTabVisible(QTabWidget* tabs, QWidget* page, bool visible) {
  if (tabs == nullptr || page == nullptr) return;
  const int index = tabs->indexOf(page);
  // indexOf gives -1 for a page that is not in the tab widget, and the call then changes nothing.
  if (index >= 0) tabs->setTabVisible(index, visible);
}

bool pageTabVisible(const QTabWidget* tabs, const QWidget* page) {
  if (tabs == nullptr || page == nullptr) return false;
  const int index = tabs->indexOf(const_cast<QWidget*>(page));
  return index >= 0 && tabs->isTabVisible(index);
}

bool stepToShownTab(QTabWidget* tabs, int step) {
  const int count = tabs->count();
  const int from = tabs->currentIndex();
  // k stops short of count, so the current tab is never its own successor; with one tab or none
  // the loop does not run and the result is false.
  for (int k = 1; k < count; ++k) {
    // The second modulo is needed because % keeps the sign in C++: from tab 0 with step -1 and 4
    // tabs, -1 % 4 is -1, plus 4 is 3, the last tab.
    const int index = ((from + step * k) % count + count) % count;
    if (tabs->isTabVisible(index) && tabs->isTabEnabled(index)) {
      tabs->setCurrentIndex(index);
      return true;
    }
  }
  return false;
}

Panel::Panel(const QString& name, QWidget* parent) : QFrame(parent) {
  setObjectName(name);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Raised);
}

void Panel::setCaption(const QString& caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  update();
}

void Panel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (m_caption.isEmpty()) return;
  QPainter painter(this);
  painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextWordWrap, m_caption);
}

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  // The view does not take ownership of a delegate; the list is passed as its parent so that it is
  // freed with the list.
  setItemDelegate(new RowDelegate(this));
}

ListBox::ListBox(const QString& name, QWidget* parent) : ListBox(parent) { setObjectName(name); }

ListBox::~ListBox() = default;

int ListBox::itemIndex() const {
  const int row = currentRow();
  if (row < 0 || row >= count()) return -1;
  // A row can be current without being selected, which counts as no selection here.
  return currentItem() != nullptr && currentItem()->isSelected() ? row : -1;
}

void ListBox::setItemIndex(int index) {
  // Keeps the list's own signals, such as currentRowChanged, from reaching listeners until the
  // function returns.
  const QSignalBlocker blocker(this);
  if (index < 0 || index >= count()) {
    clearSelection();
    setCurrentRow(-1);
    return;
  }
  setCurrentRow(index);
  scrollToItem(item(index));
}

void ListBox::addItem(const QString& text, std::unique_ptr<ListObject> object) {
  QListWidget::addItem(new OwningItem(text, std::move(object)));
}

QString ListBox::itemText(int index) const {
  const QListWidgetItem* it = item(index);
  return it == nullptr ? QString() : it->text();
}

ListObject* ListBox::objectAt(int index) const {
  const QListWidgetItem* it = item(index);
  // An item added through the plain QListWidget calls has another type and owns no object, so the
  // cast below would be invalid for it.
  if (it == nullptr || it->type() != QListWidgetItem::UserType) return nullptr;
  return static_cast<const OwningItem*>(it)->object();
}

void ListBox::clearItems() {
  const QSignalBlocker blocker(this);
  // Deleting the items frees their objects, so pointers obtained from objectAt or objectAs dangle
  // after this.
  clear();
}

void ListBox::setItemHeight(int pixels) {
  // A negative height becomes 0, the value that makes itemHeight follow the font.
  m_itemHeight = pixels < 0 ? 0 : pixels;
  doItemsLayout();
}

int ListBox::itemHeight() const {
  if (m_itemHeight > 0) return m_itemHeight;
  return QFontMetrics(font()).height();
}

void ListBox::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  // A fixed row height does not depend on the font, so a new layout is needed only when none is
  // set.
  if (event->type() == QEvent::FontChange && m_itemHeight == 0) doItemsLayout();
}

void ListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QListWidgetItem* hit = itemAt(event->position().toPoint());
  // A release on empty space or on a row other than the current one is no click; a click on the
  // row already selected still counts.
  if (hit != nullptr && hit == currentItem()) Q_EMIT userClick();
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  const int before = itemIndex();
  QListWidget::keyPressEvent(event);
  // Comparing with the index from before the key filters out keys that move nothing, such as Down
  // on the last row.
  if (itemIndex() != before && itemIndex() >= 0) Q_EMIT userClick();
}

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(parent) {
  connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
    switch (action) {
      case SliderSingleStepAdd:
      case SliderSingleStepSub:
      case SliderPageStepAdd:
      case SliderPageStepSub:
        // Stops the auto-repeat of a held button while the step that raised this signal still
        // takes effect; dragging the slider falls to the default case.
        setRepeatAction(SliderNoAction);
        break;
      default:
        break;
    }
  });
}

}  // namespace zirna
