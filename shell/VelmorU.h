// TForm1, the main window: the four pages, the window-wide handlers, the start of the
// conversation with the server, and the main window's face towards the link.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "link/LinkCarrier.h"
#include "link/LinkWindow.h"
#include "platform/TickTimer.h"
#include "platform/stringlist.h"
#include "shell/Config.h"
#include "state/QueryState.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace zirna {

class ConcPage;
class DictPage;
class HelpWindow;
class LocalLinkCarrier;
class Panel;
class SelfUpdate;
class ServerLink;
struct ReplyContext;
class TF_ListSel;
class TF_SortSeq;
class TForm2;
class TT_F2;

class TForm1 final : public QMainWindow, public LinkWindow {
  Q_OBJECT

 public:
  // The design-time caption.
  static const QString kDesignCaption;

  // Without a carrier the window talks over a TCP socket in remote mode and over the local
  // conversation in local mode.
  TForm1(const StartupValues& startup, Config config,
         std::unique_ptr<LinkCarrier> carrier = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  // The request-in-progress window, created after this one.
  void setRequestWindow(TForm2* window) { m_requestWindow = window; }
  TForm2* requestWindow() const { return m_requestWindow; }
  // The list selection and sort-order dialogs and the buffer window, created after this one.
  void setListDialog(TF_ListSel* dialog);
  void setSortDialog(TF_SortSeq* dialog);
  void setBufferWindow(TT_F2* window);

  // Timers that never run by themselves; tests call their tick handlers.
  void setManualTimers(bool manual);

  // Handlers and routines of the window.
  void FormShow();
  // The post-show step, run by the first tick of the wait timer in remote mode.
  void FormShowX();
  void SetFirstPage();
  void SetZero();
  void SetDict();
  void SetConc();
  void SetTab();
  void SetRightsTabs();
  void FormResize();
  // Returns true when the key was taken.
  bool FormKeyDown(int key);
  void FormMouseDown();
  void M_HelpClick();
  void B_CloseClick();
  void B_ConnectClick();
  void M_ConnectClick() { B_ConnectClick(); }
  // «Сервер…»: the server's address and port into the user's settings.
  void M_ServerClick();
  // The server chooser: the default runs the dialog «Сервер»; tests answer in its place. False
  // means cancelled; host and port come in as they are and go out as chosen.
  std::function<bool(QWidget* parent, QString& host, QString& port)> chooseServer;
  void TS_ServLogShow();
  void B_SaveTestClick();
  void ServerTimerTimer();

  ServerLink& link() { return *m_link; }
  QueryState& state() { return m_state; }
  const StartupValues& startup() const { return m_startup; }
  const Config& config() const { return m_config; }
  ConcPage& concPage() { return *m_conc; }
  SelfUpdate& selfUpdate() { return *m_update; }
  DictPage& dictPage() { return *m_dict; }
  StringList& testTrace() { return m_testTrace; }
  TickTimer& serverTimer() { return m_serverTimer; }
  int helpContext() const { return m_helpContext; }
  void setHelpContext(int context) { m_helpContext = context; }
  HelpWindow* helpWindow() const { return m_help; }
  const QString& baseCaption() const { return m_baseCaption; }
  bool windowEnabled() const override { return !m_locked; }

  // The local-mode carrier; null in remote mode or with a carrier given from outside.
  LocalLinkCarrier* localLink() const { return m_localLink; }

  // Registration: the handlers of "RG", "NM" and "INFO".
  void RGReply(ReplyContext& reply);
  void NMReply(ReplyContext& reply);
  void INFOReply(ReplyContext& reply);
  std::string userName() const;
  void resetStatusColour();

  // LinkWindow.
  bool localMode() const override { return m_startup.localMode(); }
  void lockWindow() override;
  void enableWindow() override;
  void releaseWindow() override;
  void finishReply() override;
  bool requestWindowShowing() const override;
  int requestWindowResult() const override;
  void closeRequestWindow() override;
  void showProgress(int percent) override;
  void showConnectState(int state, const QString& status) override;
  void showStatus(const QString& status) override;
  void connectionClosed() override;

 Q_SIGNALS:
  // The window has closed; the program ends with it.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createMenu();
  QWidget* createTopPanel();
  QWidget* createFrontPage();
  Panel* createFrontPanel();
  void createPages();
  void registerReplySteps();
  // The rights, pages and positions of a connection that has ended.
  void dropSession();
  void onPageChanged(int index);
  void showRequestWindowModal();
  // The front-page animation of local mode (Panel2, player MP).
  void startAnimation();
  void stopAnimation();
  void setBusyCursors(bool busy);
  bool belongsHere(QObject* object) const;
  // The window's size and place, kept in the user's settings from one run to the next.
  bool restoreWindowPlace();
  void showHelpPage(const QString& page);
  void saveWindowPlace();

  StartupValues m_startup;
  Config m_config;
  QueryState m_state;
  LocalLinkCarrier* m_localLink = nullptr;
  std::unique_ptr<ServerLink> m_link;
  std::unique_ptr<SelfUpdate> m_update;
  TickTimer m_serverTimer;
  StringList m_testTrace;
  TForm2* m_requestWindow = nullptr;
  TF_SortSeq* m_sortDialog = nullptr;
  TT_F2* m_bufferWindow = nullptr;
  HelpWindow* m_help = nullptr;
  QString m_baseCaption;
  int m_helpContext = 0;
  bool m_locked = false;
  // Buttons pressed on the window while it was not locked and not yet let go.
  Qt::MouseButtons m_heldButtons;
  bool m_shownOnce = false;
  bool m_closing = false;

  // Controls.
  QTabWidget* m_PageC = nullptr;
  QWidget* m_TS_ServLog = nullptr;
  DictPage* m_dict = nullptr;
  ConcPage* m_conc = nullptr;
  QWidget* m_TS_Chat = nullptr;
  Panel* m_Panel1 = nullptr;
  QPushButton* m_B_Close = nullptr;
  QPushButton* m_B_Connect = nullptr;
  QStatusBar* m_SB_Info = nullptr;
  QMenu* m_fileMenu = nullptr;
  QAction* m_N2 = nullptr;
  QMenu* m_M_Link = nullptr;
  QAction* m_M_Connect = nullptr;
  QAction* m_M_Server = nullptr;
  QAction* m_M_Help = nullptr;
  QLabel* m_L1 = nullptr;
  QLineEdit* m_E_User = nullptr;
  QPushButton* m_B_Upd = nullptr;
  QGroupBox* m_serverGroup = nullptr;
  QPushButton* m_B_UpdServer = nullptr;
  QPushButton* m_B_SaveTest = nullptr;
  Panel* m_P_Front = nullptr;
  QLabel* m_Label13 = nullptr;
  QWidget* m_MP = nullptr;
  Panel* m_Panel2 = nullptr;
};

}  // namespace zirna
