// The client's self-update: the button B_Upd, the handlers of "CL_E" and "CL_B" that store the
// received client and installer, their check against the trusted key of Cnfg.ini, the start of
// the installer, and the clean-up of the installer file after the next start. One update takes
// exactly one "CL_E" and then one "CL_B"; any other is ignored, and once the pair is checked
// nothing received touches the files.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace zirna {

class ServerLink;
struct ReplyContext;

class SelfUpdate final : public QObject {
  Q_OBJECT

 public:
  // File names in the client's program folder.
  static constexpr std::string_view kUpdateFile = "Velmor.ex";
  static constexpr std::string_view kInstallerFile = "VelmorE.exe";
  // The client's own executable, which the installer replaces.
  static constexpr std::string_view kClientFile = "Velmor";
  // The clean-up tries this often, this many milliseconds apart, to remove the installer.
  static constexpr int kCleanupTries = 20;
  static constexpr int kCleanupRetryMs = 500;

  // programDir ends in '/'; updateKey gives the trusted key's text (base64, empty when none is
  // set), asked each time an update is checked; L1 shows the progress and every refusal;
  // closeWindow ends the client once the installer runs. The controls and the link outlive
  // this object.
  SelfUpdate(std::string programDir, std::function<std::string()> updateKey, ServerLink& link,
             QLabel* L1, QPushButton* B_Upd, QWidget* window, std::function<void()> closeWindow);
  ~SelfUpdate() override;

  // Installs the handlers of "CL_E" and "CL_B".
  void registerReplySteps(ServerLink& link);

  void B_UpdClick();
  void CL_EReply(ReplyContext& reply);
  void CL_BReply(ReplyContext& reply);
  // Writes the body into the named file of the program folder exactly as received, readable
  // and writable by the user only; false, with the system's message, when that fails (no
  // partial file is left).
  bool SaveReplyFile(std::string_view body, std::string_view fileName, QString& error);
  // The clean-up of FormShowX: removes a left-over installer, retrying while that fails. When
  // the installer started this client again because the update failed, L1 says why.
  void cleanUp();
  // The link is gone: an update under way stops, and its files go.
  void abandon();

  // Milliseconds between two tries of the clean-up.
  void setCleanupRetryMs(int ms) { m_cleanupRetryMs = ms; }
  // The version the running client reports; an update must be newer.
  void setRunningVersion(std::string version) { m_runningVersion = std::move(version); }
  const std::string& programDir() const { return m_programDir; }
  // Replies of "CL_E" and "CL_B" ignored because no update asked for them (at that point).
  int ignoredReplies() const { return m_ignoredReplies; }
  // Whether the client holds the lock that tells the installer it is still running.
  bool holdsClientLock() const { return m_clientLock >= 0; }

 private:
  // Where the update stands: which reply it waits for, or past the check, when nothing
  // received is taken any more.
  enum class Stage { Idle, AwaitingExecutable, AwaitingInstaller, Checked };

  std::string path(std::string_view fileName) const;
  void removeUpdateFiles();
  void ignoreReply(std::string_view code);
  // Checks the received pair as it is held in memory; false with the reason shown in L1. On
  // success the program folder holds exactly the checked bytes: the client with its signature
  // block, for the installer's own check, and the installer without it, executable.
  bool checkAndStore(const std::string& installer);
  bool writeFile(std::string_view bytes, std::string_view fileName, unsigned mode, QString& error);
  void refuse(const QString& reason);
  void cleanupStep();
  bool lockClient();
  void unlockClient();

  std::string m_programDir;
  std::function<std::string()> m_updateKey;
  ServerLink& m_link;
  QLabel* m_L1;
  QPushButton* m_B_Upd;
  QWidget* m_window;
  std::function<void()> m_closeWindow;
  std::string m_runningVersion;
  Stage m_stage = Stage::Idle;
  // The body of the "CL_E" reply of the update under way.
  std::string m_executable;
  int m_ignoredReplies = 0;
  // Why the installer that started this client did not install the update; empty otherwise.
  QString m_installFailure;
  QTimer m_cleanupTimer;
  int m_cleanupTries = 0;
  int m_cleanupRetryMs = kCleanupRetryMs;
  int m_clientLock = -1;
};

}  // namespace zirna
