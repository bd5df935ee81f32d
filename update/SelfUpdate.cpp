// The self-update on the client's side. Nothing received is executable before both files have
// passed the check: they are written with mode 0600, the check runs on the bytes held in memory,
// and only then are the checked bytes written out again, the installer executable. The
// installer checks the client's file once more itself before it installs it.
#include "update/SelfUpdate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/ServerLink.h"
#include "platform/MessageBox.h"
#include "state/CS_Clss.h"
#include "update/signature_block.h"
#include "update/velmor-install/installer.h"

namespace zirna {
namespace {

using update::Role;
using update::Verdict;

const QString kQuestion = QStringLiteral(
    "Запрошено обновление программы. Это может занять несколько минут. Подтвердите желание "
    "обновить.");

// The error number is a parameter, so a caller can save errno before a later system call
// overwrites it. The text of strerror is in the locale's encoding, hence fromLocal8Bit.
QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString qName(std::string_view name) {
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// lstat looks at the name itself, so a link whose target is gone still counts as existing. Any
// lstat failure counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The key comes through a function that is called at each check, so the text used is the one it
// returns then, not one captured here.
SelfUpdate::SelfUpdate(std::string programDir, std::function<std::string()> updateKey,
                       ServerLink& link, QLabel* L1, QPushButton* B_Upd, QWidget* window,
                       std::function<void()> closeWindow)
    : m_programDir(std::move(programDir))
    , m_updateKey(std::move(updateKey))
    , m_link(link)
    , m_L1(L1)
    , m_B_Upd(B_Upd)
    , m_window(window)
    , m_closeWindow(std::move(closeWindow))
    , m_runningVersion(kClientVersion) {
  // path() only joins strings, so the slash has to be here: "/opt/v" becomes "/opt/v/". An empty
  // folder stays empty, which makes the names relative to the current directory.
  if (!m_programDir.empty() && m_programDir.back() != '/') m_programDir += '/';
  m_cleanupTimer.setSingleShot(true);
  connect(&m_cleanupTimer, &QTimer::timeout, this, &SelfUpdate::cleanupStep);
}

SelfUpdate::~SelfUpdate() { unlockClient(); }

// Both handlers capture this object by pointer, so it must outlive any reply the link may still
// dispatch to them.
void SelfUpdate::registerReplySteps(ServerLink& link) {
  link.setHandler("CL_E", [this](ReplyContext& reply) { CL_EReply(reply); });
  link.setHandler("CL_B", [this](ReplyContext& reply) { CL_BReply(reply); });
}

std::string SelfUpdate::path(std::string_view fileName) const {
  return m_programDir + std::string(fileName);
}

void SelfUpdate::B_UpdClick() {
  // Past the check the installer runs and the client is closing.
  if (m_stage == Stage::Checked) return;
  if (askQuestion(kQuestion, Question::YesNo, m_window) != Answer::Yes) return;
  // A new request starts the update over: what an earlier one received is dropped.
  m_executable.clear();
  // The stage is set before the request goes out, because CL_EReply takes a reply only in this
  // stage.
  m_stage = Stage::AwaitingExecutable;
  m_B_Upd->setEnabled(false);
  m_L1->setText(QStringLiteral("На сервер послан запрос на обновление"));
  m_link.SendToServer("CL_E", "New");
}

void SelfUpdate::ignoreReply(std::string_view code) {
  ++m_ignoredReplies;
  // The code is a string_view without a guaranteed terminating zero, so its length is passed to
  // the format.
  qWarning("Velmor: a \"%.*s\" reply that no update asked for was ignored",
           static_cast<int>(code.size()), code.data());
}

// First half of the exchange: the client's file is saved, its bytes are kept in memory for the
// later check, and the installer is requested. Nothing is verified yet, since the check needs both
// files.
void SelfUpdate::CL_EReply(ReplyContext& reply) {
  if (m_stage != Stage::AwaitingExecutable) {
    ignoreReply(reply.code);
    return;
  }
  m_L1->setText(QStringLiteral("Программа записывается на Ваш компьютер"));
  QString error;
  if (!SaveReplyFile(reply.body, kUpdateFile, error)) {
    m_stage = Stage::Idle;
    removeUpdateFiles();
    m_L1->setText(
        QStringLiteral("Обновление остановлено: файл %1 не записан").arg(qName(kUpdateFile)));
    showMessage(error, MessageIcon::Error, m_window);
    return;
  }
  // The bytes move only after they are saved, as saving reads the same body. From here the check
  // uses this copy, so a change to the file on disk cannot affect its result.
  m_executable = std::move(reply.body);
  reply.body.clear();
  m_stage = Stage::AwaitingInstaller;
  m_link.SendToServer("CL_B", "New");
  // The exchange is only half done, so the window stays disabled until the installer's reply has
  // been handled.
  reply.reenableWindow = false;
}

void SelfUpdate::CL_BReply(ReplyContext& reply) {
  if (m_stage != Stage::AwaitingInstaller) {
    ignoreReply(reply.code);
    return;
  }
  // From here on no reply is taken: the pair is this one.
  m_stage = Stage::Checked;
  QString error;
  if (!SaveReplyFile(reply.body, kInstallerFile, error)) {
    m_stage = Stage::Idle;
    m_executable.clear();
    removeUpdateFiles();
    m_L1->setText(
        QStringLiteral("Обновление остановлено: файл %1 не записан").arg(qName(kInstallerFile)));
    showMessage(error, MessageIcon::Error, m_window);
    return;
  }
  m_L1->setText(QStringLiteral("Производится обновление и перезапуск программы"));
  // On failure refuse() has already reset the stage, removed the files and shown the reason.
  if (!checkAndStore(reply.body)) return;

  const std::string installer = path(kInstallerFile);
  // The lock must be held before the installer starts, because the installer waits for it before
  // replacing the client. Taken later, it could come after the replacement had begun.
  lockClient();
  if (!QProcess::startDetached(QString::fromStdString(installer), {},
                               QString::fromStdString(m_programDir))) {
    // Saved first, since the close inside unlockClient() may change errno.
    const int error = errno;
    unlockClient();
    refuse(QStringLiteral("не удалось запустить установщик %1: %2")
               .arg(qName(kInstallerFile), systemMessage(error)));
    return;
  }
  m_B_Upd->setEnabled(false);
  // The window closes once this reply is through, which ends the client.
  QMetaObject::invokeMethod(
      this, [this] { m_closeWindow(); }, Qt::QueuedConnection);
}

bool SelfUpdate::SaveReplyFile(std::string_view body, std::string_view fileName, QString& error) {
  return writeFile(body, fileName, 0600, error);
}

// Replaces the named file with a new one holding exactly these bytes. On failure the partly
// written file is removed and error holds a message for the user.
bool SelfUpdate::writeFile(std::string_view bytes, std::string_view fileName, unsigned mode,
                           QString& error) {
  const std::string target = path(fileName);
  // A new file, never one reached through a link, and never an old installer still running.
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
    error = QStringLiteral("Не удалось записать файл %1: %2")
                .arg(qName(fileName), systemMessage(errno));
    return false;
  }
  // O_EXCL makes the open fail if something appears under this name after the unlink, instead of
  // writing into it.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = QStringLiteral("Не удалось записать файл %1: %2")
                .arg(qName(fileName), systemMessage(errno));
    return false;
  }
  std::size_t done = 0;
  int failure = 0;
  // write may take only part of the data, so the loop continues from done; an interrupted call is
  // simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 does not set errno, so EIO stands in for it.
      failure = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The wider mode is set only once all bytes are written, so an incomplete file is never
  // executable. Using the descriptor ties the change to the file just created, whatever the name
  // refers to by now.
  if (failure == 0 && mode != 0600 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) failure = errno;
  // close can report a delayed write error, which counts as a failure too; an earlier error is
  // kept as the more telling one.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(target.c_str());
    error = QStringLiteral("Не удалось записать файл %1: %2")
                .arg(qName(fileName), systemMessage(failure));
    return false;
  }
  return true;
}

bool SelfUpdate::checkAndStore(const std::string& installer) {
  const std::string keyText = m_updateKey();
  if (keyText.empty()) {
    refuse(QStringLiteral("в Cnfg.ini не задан ключ проверки обновлений UpdateKey"));
    return false;
  }
  const auto key = update::publicKeyFromBase64(keyText);
  if (!key) {
    refuse(QStringLiteral("ключ проверки обновлений UpdateKey в Cnfg.ini не читается"));
    return false;
  }
  const update::PairChecked checked =
      update::checkUpdatePair(m_executable, installer, *key, m_runningVersion);
  if (checked.verdict != Verdict::Ok) {
    const std::string_view failed =
        checked.failed == Role::Executable ? kUpdateFile : kInstallerFile;
    refuse(qName(failed) + QStringLiteral(": ") +
           QString::fromStdString(update::verdictText(checked.verdict, m_runningVersion)));
    return false;
  }
  QString error;
  // The client's file is stored whole, signature included, because the installer checks it again.
  // The installer is cut to the length the check reported, so 1000 received bytes with
  // installerBytes at 900 store the first 900.
  if (!writeFile(m_executable, kUpdateFile, 0600, error) ||
      !writeFile(std::string_view(installer).substr(0, checked.installerBytes), kInstallerFile,
                 0700, error)) {
    refuse(QStringLiteral("файлы не удалось подготовить: ") + error);
    return false;
  }
  return true;
}

// Common end of a rejected update, returning to Idle so that a new request can start. The reason
// is given without a final full stop, as the message adds one.
void SelfUpdate::refuse(const QString& reason) {
  m_stage = Stage::Idle;
  m_executable.clear();
  removeUpdateFiles();
  m_L1->setText(QStringLiteral("Обновление отклонено: %1. Полученные файлы удалены, программа "
                               "не изменилась.")
                    .arg(reason));
}

void SelfUpdate::removeUpdateFiles() {
  ::unlink(path(kUpdateFile).c_str());
  ::unlink(path(kInstallerFile).c_str());
}

void SelfUpdate::abandon() {
  // In the Checked stage the files must stay, since the installer may already be running and needs
  // them; in Idle there is nothing to drop.
  if (m_stage != Stage::AwaitingExecutable && m_stage != Stage::AwaitingInstaller) return;
  m_stage = Stage::Idle;
  m_executable.clear();
  removeUpdateFiles();
}

void SelfUpdate::cleanUp() {
  // Set only by the installer that started this client again after a failed update; the
  // programs this client starts do not inherit it.
  const char* failure = std::getenv(update::kUpdateFailureVariable);
  // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
  m_installFailure = failure != nullptr ? QString::fromUtf8(failure) : QString();
  ::unsetenv(update::kUpdateFailureVariable);
  // A leftover installer file or a reported failure is the sign that an update has run; an
  // ordinary start ends here without a message.
  if (!exists(path(kInstallerFile)) && m_installFailure.isEmpty()) return;
  m_cleanupTries = 0;
  cleanupStep();
}

void SelfUpdate::cleanupStep() {
  const std::string installer = path(kInstallerFile);
  // A file that is already gone counts as removed, so a failure passed on by the installer is
  // still shown.
  if (::unlink(installer.c_str()) == 0 || errno == ENOENT) {
    m_L1->setText(m_installFailure.isEmpty()
                      ? QStringLiteral("Обновление завершено")
                      : QStringLiteral("Обновление не установлено: %1").arg(m_installFailure));
    return;
  }
  const int error = errno;
  // Counted before comparing: with a limit of 3, the first two failures arm the timer and the
  // third shows the error.
  if (++m_cleanupTries >= kCleanupTries) {
    m_L1->setText(QStringLiteral("Не удалось удалить файл старого установщика %1: %2")
                      .arg(qName(kInstallerFile), systemMessage(error)));
    return;
  }
  m_cleanupTimer.start(m_cleanupRetryMs);
}

// Holds a shared lock on the client's own file while the update is handed over. Several clients
// can hold it together, while an exclusive lock has to wait for them all. A second call keeps the
// lock already held.
bool SelfUpdate::lockClient() {
  if (m_clientLock >= 0) return true;
  // O_CLOEXEC keeps the started installer from inheriting the descriptor; an inherited copy would
  // keep the lock alive after this client had ended.
  const int fd = ::open(path(kClientFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_SH) != 0) {
    ::close(fd);
    return false;
  }
  m_clientLock = fd;
  return true;
}

// Closing the only descriptor releases the lock. The reset to -1 makes a repeated call harmless,
// as when the destructor runs after a failed start.
void SelfUpdate::unlockClient() {
  if (m_clientLock < 0) return;
  ::close(m_clientLock);
  m_clientLock = -1;
}

}  // namespace zirna
