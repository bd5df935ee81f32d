// Message boxes over QMessageBox, or over the installed answerer.
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

namespace zirna {
namespace {

// Shows modal notices and questions, or passes them to one process-wide answerer while this
// pointer is set. showMessage and askQuestion read it on each call, so a change made by
// setMessageAnswerer applies from the next box. The pointer does not own its object: whoever
// installs an answerer keeps it alive until another, or null, has taken its place.
MessageAnswerer* g_answerer = nullptr;

QMessageBox::Icon qtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswerer* setMessageAnswerer(MessageAnswerer* answerer) {
  MessageAnswerer* previous = g_answerer;
  g_answerer = answerer;
  return previous;
}

void showMessage(const QString& text, MessageIcon icon, QWidget* parent, const QString& title) {
  const QString caption = title.isEmpty() ? QApplication::applicationName() : title;
  if (g_answerer != nullptr) {
    // The false marks a plain message, so the question kind is only a filler here and the returned
    // answer is dropped.
    g_answerer->answer(caption, text, icon, false, Question::OkCancel);
    return;
  }
  QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Ok, parent);
  box.exec();
}

Answer askQuestion(const QString& text, Question kind, QWidget* parent) {
  const QString caption = QApplication::applicationName();
  if (g_answerer != nullptr)
    return g_answerer->answer(caption, text, MessageIcon::None, true, kind);
  const auto buttons = kind == Question::YesNo ? (QMessageBox::Yes | QMessageBox::No)
                                               : (QMessageBox::Ok | QMessageBox::Cancel);
  QMessageBox box(QMessageBox::NoIcon, caption, text, buttons, parent);
  const int result = box.exec();
  // Any result other than Yes counts as No, and below any other than Ok as Cancel, so the caller
  // gets only answers that fit the kind it asked for.
  if (kind == Question::YesNo) return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
  return result == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

}  // namespace zirna
