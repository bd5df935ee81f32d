// The control semantics the client's handlers rely on, as thin helpers on Qt widgets: texts
// between Windows-1251 and widgets, panels with a caption, list boxes whose items own objects
// and whose click handler runs only on the user's moves, and the handler wiring of check boxes
// and combo boxes.
#pragma once

#include <QFrame>
#include <QListWidget>
#include <QScrollBar>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stringlist.h"

class QAbstractButton;
class QComboBox;
class QTabWidget;

namespace zirna {

// Windows-1251 bytes as a widget text.
QString qText(std::string_view cp1251);
// A widget text as Windows-1251 bytes; characters the code page lacks become '?'.
std::string cpText(const QString& text);

// Modal results of dialogs, with the numbers the original gave them.
enum ModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// A check box's or radio button's handler runs whenever its tick changes, by the user or by the
// program; the client mutes its own changes with flags.
template <class Handler>
void onTickChange(QAbstractButton* button, QObject* context, Handler handler);

// A combo box's handler runs only on the user's choice, never when the program selects.
template <class Handler>
void onUserChoice(QComboBox* box, QObject* context, Handler handler);

// Shows or hides the tab of one page of a tab widget; nothing when the page is not in it.
void setPageTabVisible(QTabWidget* tabs, QWidget* page, bool visible);
bool pageTabVisible(const QTabWidget* tabs, const QWidget* page);
// Makes the next shown and enabled tab after the current one current (step 1), or the one
// before it (step -1), round the ends; false when there is no other.
bool stepToShownTab(QTabWidget* tabs, int step);

// A panel: a framed area that draws its caption centred behind its children.
class Panel final : public QFrame {
  Q_OBJECT

 public:
  explicit Panel(const QString& name, QWidget* parent = nullptr);

  QString caption() const { return m_caption; }
  void setCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_caption;
};

// A scroll bar on which a press on an arrow or the track takes one step, however long the
// button is held: each step of the client's bars asks the server for a page.
class ScrollBar final : public QScrollBar {
  Q_OBJECT

 public:
  explicit ScrollBar(QWidget* parent = nullptr);
};

// A list box of one-line rows. Each item may own an object, freed when the item goes
// (clearItems, refills). userClick is emitted on a mouse click on an item and on every
// selection move by keyboard, never when the program sets the selection. Index -1 is no
// selection. Rows take a set height, or the height of the list's font.
class ListBox final : public QListWidget {
  Q_OBJECT

 public:
  explicit ListBox(QWidget* parent = nullptr);
  explicit ListBox(const QString& name, QWidget* parent = nullptr);
  ~ListBox() override;

  int count() const { return QListWidget::count(); }
  // The selected index, or -1.
  int itemIndex() const;
  // Selects an index without running the click handler; an index out of range selects none.
  void setItemIndex(int index);

  void addItem(const QString& text, std::unique_ptr<ListObject> object = {});
  QString itemText(int index) const;
  // The object owned by an item, or null (also for an index out of range).
  ListObject* objectAt(int index) const;
  // The owned object of an item when it is a T, else null.
  template <class T>
  T* objectAs(int index) const {
    return dynamic_cast<T*>(objectAt(index));
  }
  // Removes every item and frees the objects they own.
  void clearItems();

  // A fixed row height in pixels; 0 lets the rows follow the height of the list's font.
  void setItemHeight(int pixels);
  // The row height in use.
  int itemHeight() const;

  // The width the horizontal scroll bar scrolls over, in pixels (0: the items decide).
  void setScrollWidth(int pixels) { m_scrollWidth = pixels; }
  int scrollWidth() const { return m_scrollWidth; }

 Q_SIGNALS:
  void userClick();

 protected:
  // Only the left button selects; another one opens a menu or does nothing.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int m_scrollWidth = 0;
  int m_itemHeight = 0;
};

}  // namespace zirna

#include <QAbstractButton>
#include <QComboBox>

namespace zirna {

template <class Handler>
void onTickChange(QAbstractButton* button, QObject* context, Handler handler) {
  QObject::connect(button, &QAbstractButton::toggled, context, [handler](bool) { handler(); });
}

template <class Handler>
void onUserChoice(QComboBox* box, QObject* context, Handler handler) {
  QObject::connect(box, &QComboBox::activated, context, [handler](int) { handler(); });
}

}  // namespace zirna
