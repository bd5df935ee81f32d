// What the link needs of the window it serves: locking and release while a request is out, the
// request-in-progress window with its progress, the connection state, and the mode.
#pragma once

#include <QString>

namespace zirna {

class LinkWindow {
 public:
  virtual ~LinkWindow() = default;

  // Whether the link runs as the local conversation (no TCP connection and no connect button).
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

  // The request-in-progress window.
  virtual bool requestWindowShowing() const = 0;
  virtual int requestWindowResult() const = 0;
  virtual void closeRequestWindow() = 0;
  virtual void showProgress(int percent) = 0;

  // The connect button, the menu item, the status text and the user-name edit for a state.
  virtual void showConnectState(int state, const QString& status) = 0;
  // The status text alone, the connection left as it is.
  virtual void showStatus(const QString& status) = 0;
  // The conversation failed or ended without the user's asking: rights, pages and positions go
  // as after a disconnect, and the window readies the next connection.
  virtual void connectionClosed() = 0;
};

}  // namespace zirna
