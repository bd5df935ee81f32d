// The self-update on the client's side. Nothing received is executable before both files have
// passed the check: they are written with mode 0600, and only the checked installer is made
// executable, just before it starts.
#include "update/SelfUpdate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "link/ServerLink.h"
#include "platform/MessageBox.h"
#include "shell/Config.h"
#include "state/CS_Clss.h"
#include "update/signature_block.h"

namespace zirna {
namespace {

using update::Role;
using update::Verdict;

// Runs the update as a chain of two requests: the click asks for the client file with CL_E, its
// reply stores that file and asks for the installer with CL_B, and the second reply stores the
// installer. Only then are both files read back, checked as a pair and cut to their content. After
// that the client takes a lock on its own executable, starts the installer and queues its own
// closing. A failure on the way removes the files and shows the reason in L1. At a later start
// cleanUp deletes the installer file, retrying on a timer.
const QString kQuestion = QStringLiteral(
    "Запрошено обновление программы. Это может занять несколько минут. Подтвердите желание "
    "обновить.");

QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString qName(std::string_view name) {
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Gives only a fragment, which refuse sets into its own sentence; that is why the texts start in
// lower case and have no full stop.
QString reasonText(Verdict verdict, const std::string& runningVersion) {
  switch (verdict) {
    case Verdict::Ok:
      return {};
    case Verdict::NoBlock:
      return QStringLiteral("файл не подписан");
    case Verdict::BadBlock:
      return QStringLiteral("подпись файла повреждена");
    case Verdict::WrongKey:
      return QStringLiteral("файл подписан неизвестным ключом");
    case Verdict::BadSignature:
      return QStringLiteral("подпись не совпадает с содержимым: файл повреждён или подменён");
    case Verdict::WrongRole:
      return QStringLiteral("файл подписан для другой роли: программа и установщик перепутаны");
    case Verdict::NotNewer:
      return QStringLiteral("версия обновления не новее установленной (%1)")
          .arg(QString::fromLatin1(runningVersion.c_str()));
    case Verdict::VersionMismatch:
      return QStringLiteral("у программы и установщика разные версии");
  }
  return {};
}

// content changes only on success. An empty file counts as read and is turned down later, being
// too short to hold a signature block.
bool readWhole(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  content = std::move(buffer).str();
  return true;
}

// lstat looks at the name itself, so a link whose target is gone still counts as existing, and
// unlink can then remove it.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

SelfUpdate::SelfUpdate(std::string programDir, const Config& config, ServerLink& link, QLabel* L1,
                       QPushButton* B_Upd, QWidget* window, std::function<void()> closeWindow)
    : m_programDir(std::move(programDir))
    , m_config(config)
    , m_link(link)
    , m_L1(L1)
    , m_B_Upd(B_Upd)
    , m_window(window)
    , m_closeWindow(std::move(closeWindow))
    , m_runningVersion(kClientVersion) {
  // path simply joins the folder and the file name, so the slash has to be there.
  if (!m_programDir.empty() && m_programDir.back() != '/') m_programDir += '/';
  // Each firing makes one attempt; cleanupStep starts the timer again if another is needed.
  m_cleanupTimer.setSingleShot(true);
  connect(&m_cleanupTimer, &QTimer::timeout, this, &SelfUpdate::cleanupStep);
}

SelfUpdate::~SelfUpdate() { unlockClient(); }

// The handlers keep a plain this, so neither reply may be dispatched once this object is gone.
void SelfUpdate::registerReplySteps(ServerLink& link) {
  link.setHandler("CL_E", [this](ReplyContext& reply) { CL_EReply(reply); });
  link.setHandler("CL_B", [this](ReplyContext& reply) { CL_BReply(reply); });
}

std::string SelfUpdate::path(std::string_view fileName) const {
  return m_programDir + std::string(fileName);
}

void SelfUpdate::B_UpdClick() {
  if (askQuestion(kQuestion, Question::YesNo, m_window) != Answer::Yes) return;
  // Disabled before the request goes out, so a second click cannot start another update in the
  // middle of this one.
  m_B_Upd->setEnabled(false);
  m_L1->setText(QStringLiteral("На сервер послан запрос на обновление"));
  m_link.SendToServer("CL_E", "New");
}

// First half of the exchange. Nothing is checked yet, because the check needs both files; the
// stored file just waits for the reply to CL_B.
void SelfUpdate::CL_EReply(ReplyContext& reply) {
  m_L1->setText(QStringLiteral("Программа записывается на Ваш компьютер"));
  QString error;
  if (!SaveReplyFile(reply.body, kUpdateFile, error)) {
    removeUpdateFiles();
    m_L1->setText(
        QStringLiteral("Обновление остановлено: файл %1 не записан").arg(qName(kUpdateFile)));
    showMessage(error, MessageIcon::Error, m_window);
    return;
  }
  m_link.SendToServer("CL_B", "New");
  // Cleared only when CL_B has been sent, as the update is then still under way; the failure path
  // leaves the flag as it came.
  reply.reenableWindow = false;
}

// Second half: stores the installer, has the pair checked and hands over to the installer. Until
// the check has passed, neither file is made executable.
void SelfUpdate::CL_BReply(ReplyContext& reply) {
  QString error;
  if (!SaveReplyFile(reply.body, kInstallerFile, error)) {
    removeUpdateFiles();
    m_L1->setText(
        QStringLiteral("Обновление остановлено: файл %1 не записан").arg(qName(kInstallerFile)));
    showMessage(error, MessageIcon::Error, m_window);
    return;
  }
  m_L1->setText(QStringLiteral("Производится обновление и перезапуск программы"));
  // verifyStoredFiles has already removed the files and shown the reason when it returns false.
  if (!verifyStoredFiles()) return;

  const std::string installer = path(kInstallerFile);
  // Taken before the installer starts, so that the installer can find the lock held from its first
  // moment.
  lockClient();
  // The file was created with mode 0600 and cannot run without this change. If chmod fails, the
  // start is not attempted.
  if (::chmod(installer.c_str(), 0700) != 0 ||
      !QProcess::startDetached(QString::fromStdString(installer), {},
                               QString::fromStdString(m_programDir))) {
    const int error = errno;
    unlockClient();
    removeUpdateFiles();
    m_L1->setText(QStringLiteral("Не удалось запустить установщик %1: %2")
                      .arg(qName(kInstallerFile), systemMessage(error)));
    return;
  }
  m_B_Upd->setEnabled(false);
  // The window closes once this reply is through, which ends the client.
  QMetaObject::invokeMethod(
      this, [this] { m_closeWindow(); }, Qt::QueuedConnection);
}

bool SelfUpdate::SaveReplyFile(std::string_view body, std::string_view fileName, QString& error) {
  const std::string target = path(fileName);
  // A new file, never one reached through a link, and never an old installer still running.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
    error = QStringLiteral("Не удалось записать файл %1: %2")
                .arg(qName(fileName), systemMessage(errno));
    return false;
  }
  // O_EXCL makes the call fail if the name has come back since the unlink, so the bytes go only
  // into a file created here.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = QStringLiteral("Не удалось записать файл %1: %2")
                .arg(qName(fileName), systemMessage(errno));
    return false;
  }
  std::size_t done = 0;
  int failure = 0;
  // One write may take only part of the data: if 60 of 100 bytes go out, the next round starts at
  // offset 60 and asks for 40. An interrupted call is repeated. An empty body skips the loop and
  // leaves an empty file.
  while (done < body.size()) {
    const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO stands for it; leaving the loop here also
      // keeps it from spinning.
      failure = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Closing can report a delayed write error. An earlier failure takes precedence, so the message
  // names the first cause.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(target.c_str());
    error = QStringLiteral("Не удалось записать файл %1: %2")
                .arg(qName(fileName), systemMessage(failure));
    return false;
  }
  return true;
}

// Every false return goes through refuse first, so the caller needs no clean-up of its own.
// Without a readable key in the configuration, no update is accepted.
bool SelfUpdate::verifyStoredFiles() {
  const std::string keyText = m_config.value("UpdateKey", "");
  if (keyText.empty()) {
    refuse(QStringLiteral("в Cnfg.ini не задан ключ проверки обновлений UpdateKey"));
    return false;
  }
  const auto key = update::publicKeyFromBase64(keyText);
  if (!key) {
    refuse(QStringLiteral("ключ проверки обновлений UpdateKey в Cnfg.ini не читается"));
    return false;
  }
  const std::string executablePath = path(kUpdateFile);
  const std::string installerPath = path(kInstallerFile);
  std::string executable;
  std::string installer;
  // The check works on the bytes read back from disk, so a fault in storing them shows up too.
  if (!readWhole(executablePath, executable) || !readWhole(installerPath, installer)) {
    refuse(QStringLiteral("записанные файлы не читаются"));
    return false;
  }
  const update::PairChecked checked =
      update::checkUpdatePair(executable, installer, *key, m_runningVersion);
  if (checked.verdict != Verdict::Ok) {
    const std::string_view failed =
        checked.failed == Role::Executable ? kUpdateFile : kInstallerFile;
    refuse(qName(failed) + QStringLiteral(": ") + reasonText(checked.verdict, m_runningVersion));
    return false;
  }
  // The checked files without their signature blocks.
  if (::truncate(executablePath.c_str(), static_cast<off_t>(checked.executableBytes)) != 0 ||
      ::truncate(installerPath.c_str(), static_cast<off_t>(checked.installerBytes)) != 0) {
    refuse(QStringLiteral("файлы не удалось подготовить: ") + systemMessage(errno));
    return false;
  }
  return true;
}

void SelfUpdate::refuse(const QString& reason) {
  removeUpdateFiles();
  m_L1->setText(QStringLiteral("Обновление отклонено: %1. Полученные файлы удалены, программа "
                               "не изменилась.")
                    .arg(reason));
}

// Results are ignored because either file may be missing, for instance when the first reply could
// not be stored. That makes it callable at any stage.
void SelfUpdate::removeUpdateFiles() {
  ::unlink(path(kUpdateFile).c_str());
  ::unlink(path(kInstallerFile).c_str());
}

void SelfUpdate::cleanUp() {
  // On an ordinary start there is no installer file, and L1 is left alone.
  if (!exists(path(kInstallerFile))) return;
  m_cleanupTries = 0;
  cleanupStep();
}

void SelfUpdate::cleanupStep() {
  const std::string installer = path(kInstallerFile);
  // A file that has vanished in the meantime is as good as one removed here.
  if (::unlink(installer.c_str()) == 0 || errno == ENOENT) {
    m_L1->setText(QStringLiteral("Обновление завершено"));
    return;
  }
  const int error = errno;
  // With 20 tries at 500 ms, the first 19 failures each start the timer and the 20th gives up,
  // after about 9.5 seconds.
  if (++m_cleanupTries >= kCleanupTries) {
    m_L1->setText(QStringLiteral("Не удалось удалить файл старого установщика %1: %2")
                      .arg(qName(kInstallerFile), systemMessage(error)));
    return;
  }
  m_cleanupTimer.start(m_cleanupRetryMs);
}

// Calling it again while the lock is held changes nothing. The lock belongs to the open file, so
// O_CLOEXEC matters: an inherited descriptor would keep it alive in the started installer.
bool SelfUpdate::lockClient() {
  if (m_clientLock >= 0) return true;
  const int fd = ::open(path(kClientFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Shared, and without LOCK_NB, so the call waits while another process holds an exclusive lock.
  if (::flock(fd, LOCK_SH) != 0) {
    ::close(fd);
    return false;
  }
  m_clientLock = fd;
  return true;
}

// Closing the descriptor releases the lock. The reset to -1 lets the destructor call this again
// without closing a number that may since belong to another file.
void SelfUpdate::unlockClient() {
  if (m_clientLock < 0) return;
  ::close(m_clientLock);
  m_clientLock = -1;
}

}  // namespace zirna
