// Row list box: fixed or font-based row height, and the user's choices as one signal.
#include "concordance/query/RowListBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace zirna {
namespace {

// Gives every row the list's row height.
class RowDelegate final : public QStyledItemDelegate {
 public:
  explicit RowDelegate(RowListBox* list) : QStyledItemDelegate(list), m_list(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(m_list->itemHeight());
    return size;
  }

 private:
  RowListBox* m_list;
};

}  // namespace

RowListBox::RowListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  // setItemDelegate takes no ownership; the delegate is freed as a child of the list. Its equal
  // heights keep the uniform-size setting above true.
  setItemDelegate(new RowDelegate(this));
  // A click on the row already current is reported too, while setCurrentRow from code emits
  // nothing.
  connect(this, &QListWidget::clicked, this,
          [this](const QModelIndex& index) { Q_EMIT rowChosen(index.row()); });
}

void RowListBox::setItemHeight(int pixels) {
  // 0 stands for the font's height, so -5 gives font-based rows and 20 gives 20 pixels.
  m_itemHeight = pixels < 0 ? 0 : pixels;
  doItemsLayout();
}

int RowListBox::itemHeight() const {
  if (m_itemHeight > 0) return m_itemHeight;
  return QFontMetrics(font()).height();
}

void RowListBox::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  // Keys that leave the current row where it was, such as Up on the first row, emit nothing.
  if (currentRow() != before && currentRow() >= 0) Q_EMIT rowChosen(currentRow());
}

void RowListBox::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  // A fixed height doesn't depend on the font, so only font-based rows are laid out anew.
  if (event->type() == QEvent::FontChange && m_itemHeight == 0) doItemsLayout();
}

}  // namespace zirna
