// Small helpers that create controls under their names, shared by every window and page.
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace zirna {

// A control of type T with this object name.
template <class T>
T* named(const char* name, QWidget* parent) {
  auto* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A push button that never becomes a dialog's default button by taking the focus.
QPushButton* button(const char* name, const QString& caption, QWidget* parent);
// A button with a one-letter caption, sized to it.
QPushButton* smallButton(const char* name, const QString& caption, QWidget* parent);
QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent);
QLabel* label(const char* name, const QString& caption, QWidget* parent);
// A combo box as wide as twelve characters, whatever its items.
QComboBox* chooser(const char* name, QWidget* parent);

// A text that may be long (a characteristic name, a text name) is cut by the control's width
// instead of widening the page.
void allowClipping(QWidget* widget);
void setBackground(QWidget* widget, QPalette::ColorRole role, const QColor& colour);
// A caption as it reads, without the mark of its Alt letter ("&&" stands for a '&').
QString withoutMnemonic(const QString& caption);
// Tab visits the controls in this order (Shift+Tab the other way); the hidden and disabled ones
// are passed over as they come.
void setTabChain(const QList<QWidget*>& controls);

}  // namespace zirna
