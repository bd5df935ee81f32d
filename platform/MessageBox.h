// Message boxes and questions with fixed texts, and a hook through which tests answer them
// without a person.
#pragma once

#include <QString>

class QWidget;

namespace zirna {

enum class MessageIcon { None, Information, Warning, Error };
enum class Answer { Ok, Cancel, Yes, No };
enum class Question { OkCancel, YesNo };

// Answers message boxes in place of the user; a test installs one.
class MessageAnswerer {
 public:
  virtual ~MessageAnswerer() = default;
  // Called for every box; for a plain message the answer is ignored.
  virtual Answer answer(const QString& title, const QString& text, MessageIcon icon,
                        bool isQuestion, Question kind) = 0;
};

// Installs an answerer (null restores the real boxes); returns the previous one.
MessageAnswerer* setMessageAnswerer(MessageAnswerer* answerer);

// A modal box with the text alone (title: the application title).
void showMessage(const QString& text, MessageIcon icon = MessageIcon::None,
                 QWidget* parent = nullptr, const QString& title = QString());

// A question without icon.
Answer askQuestion(const QString& text, Question kind, QWidget* parent = nullptr);

}  // namespace zirna
