// What the link needs of the main window: its shared state, its locking and release, the
// request-in-progress window, the connect button, and the controls the reply steps touch.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace zirna {

struct QueryState;

class LinkWindow {
 public:
  virtual ~LinkWindow() = default;

  virtual QueryState& queryState() = 0;
  virtual bool localMode() const = 0;

  // Disables the window and gives it and the busy controls the hourglass.
  virtual void lockWindow() = 0;
  // Enables the window; the cursors keep the hourglass.
  virtual void enableWindow() = 0;
  // Enables the window and gives it and the busy controls the default cursor.
  virtual void releaseWindow() = 0;
  virtual bool windowEnabled() const = 0;
  // The last step of every reply: focus and row counts when the window is visible and enabled.
  virtual void finishReply() = 0;
  // The post-show step run by the first tick of the wait timer in remote mode.
  virtual void FormShowX() = 0;

  // The request-in-progress window.
  virtual bool requestWindowShowing() const = 0;
  virtual int requestWindowResult() const = 0;
  virtual void closeRequestWindow() = 0;
  virtual void showProgress(int percent) = 0;

  // One line of the request-history combo box, with its number attached.
  virtual void addHistoryLine(const std::string& line, int number) = 0;

  // The connect button, the menu item, the status text and the user-name edit for a state.
  virtual void showConnectState(int state, const QString& status) = 0;

  // Steps of the reply dispatch that concern the pages.
  virtual bool applyConcState(std::string_view replyCode) = 0;
  virtual bool showCurrentFilter(int level) = 0;
  virtual void selectValueIndex(int index) = 0;
  virtual void setUpdateEnabled(bool enabled) = 0;
  virtual void resetStatusColour() = 0;

  // Registration and notices.
  virtual std::string userName() const = 0;
  virtual void showServerMessage(std::string_view text) = 0;
  virtual void SetRightsTabs() = 0;
  virtual void openConcPage() = 0;
  virtual void showNotice(std::string_view notice) = 0;

  // The step back of the filter sets (run by RollBack).
  virtual void stepBack() = 0;
};

}  // namespace zirna
