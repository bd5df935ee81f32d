// The control-creating helpers.
#include "platform/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace zirna {

// Creates named controls and adjusts their look and order. The creating functions go through
// named, which sets the parent and object name, and then add only what their kind needs.
QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
  auto* b = named<QPushButton>(name, parent);
  b->setText(caption);
  b->setAutoDefault(false);
  return b;
}

QPushButton* smallButton(const char* name, const QString& caption, QWidget* parent) {
  auto* b = button(name, caption, parent);
  // Two wide letters in the button's own font plus 8 pixels: an advance of 24 gives a width of 32.
  b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 8);
  return b;
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent) {
  auto* box = named<QCheckBox>(name, parent);
  box->setText(caption);
  return box;
}

QLabel* label(const char* name, const QString& caption, QWidget* parent) {
  auto* l = named<QLabel>(name, parent);
  l->setText(caption);
  return l;
}

QComboBox* chooser(const char* name, QWidget* parent) {
  auto* box = named<QComboBox>(name, parent);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(12);
  return box;
}

void allowClipping(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  // With Ignored the layout no longer takes the text's width into account; the vertical policy is
  // kept.
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  widget->setSizePolicy(policy);
}

void setBackground(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(role, colour);
  widget->setPalette(palette);
}

QString withoutMnemonic(const QString& caption) {
  QString out;
  out.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // Skips the mark and takes the next character as it is: "&File" gives "File", "A&&B" gives
    // "A&B". A '&' at the very end stays.
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

void setTabChain(const QList<QWidget*>& controls) {
  // Links neighbours pair by pair, so an empty or one-item list changes nothing.
  for (qsizetype i = 1; i < controls.size(); ++i)
    QWidget::setTabOrder(controls[i - 1], controls[i]);
}

}  // namespace zirna
