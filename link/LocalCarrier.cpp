// The local-mode carrier over QLocalSocket, with the start of the server program.
#include "link/LocalCarrier.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <fstream>
#include <sstream>

namespace zirna {
namespace {

// Pause between two connection attempts while the server program starts.
constexpr int kRetryPauseMs = 50;
// How long one attempt waits for the socket to connect.
constexpr int kConnectWaitMs = 1000;

// Whether a started process has ended: it is gone from /proc or left only as a zombie (a
// detached program's parent may be slow to reap it).
bool processGone(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::stringstream text;
  text << stat.rdbuf();
  const std::string line = text.str();
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

LocalCarrier::LocalCarrier(QObject* parent) : QObject(parent) {
  connect(&m_socket, &QLocalSocket::readyRead, this, &LocalCarrier::readFrames);
  connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
    if (m_closing) return;
    // Reported from the event loop, so that a poke or a read that noticed it returns first;
    // a conversation opened meanwhile is not the one that ended.
    const std::uint64_t generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (generation == m_generation) Q_EMIT ended();
        },
        Qt::QueuedConnection);
  });
}

LocalCarrier::~LocalCarrier() {
  m_socket.disconnect(this);
  m_socket.abort();
}

bool LocalCarrier::setServiceTopic(const std::string& service, std::string_view topic) {
  const auto unsafe = [](std::string_view name) {
    return name.empty() || name == "." || name == ".." ||
           name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos;
  };
  if (unsafe(service) || unsafe(topic)) return false;
  m_path = localSocketPath(service, topic);
  return true;
}

void LocalCarrier::setServiceApplication(const std::string& file) {
  QString name = QString::fromStdString(file);
  if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name.chop(4);
  m_application = name;
}

QString LocalCarrier::serverProgram() const {
  if (m_application.isEmpty()) return QString();
  const QString dir =
      m_programDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_programDir;
  return QDir(dir).absoluteFilePath(m_application);
}

bool LocalCarrier::open() {
  close();
  m_startedServer = false;
  m_serverPid = 0;
  if (m_path.empty()) return false;
  // A socket directory that others could write to may hold a stranger's server.
  std::string error;
  const std::string dir = m_path.substr(0, m_path.rfind('/'));
  if (!prepareLocalSocketDirectory(dir, error)) {
    qWarning("%s", error.c_str());
    return false;
  }
  if (tryConnect()) return true;

  qint64 pid = 0;
  if (!startServer(pid)) return false;
  m_startedServer = true;
  m_serverPid = pid;
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < kOpenRetryMs) {
    QThread::msleep(kRetryPauseMs);
    if (tryConnect()) return true;
    // A program that has ended will not answer; one last try covers a server that handed
    // the socket to another one started at the same time.
    if (pid > 0 && processGone(pid)) return tryConnect();
  }
  return false;
}

bool LocalCarrier::tryConnect() {
  m_closing = true;
  m_socket.abort();
  m_closing = false;
  ++m_generation;
  m_reader = LocalFrameReader();
  m_socket.connectToServer(QFile::decodeName(m_path.c_str()));
  return m_socket.waitForConnected(kConnectWaitMs);
}

bool LocalCarrier::startServer(qint64& pid) {
  const QString program = serverProgram();
  if (program.isEmpty()) return false;
  const QFileInfo info(program);
  if (!info.isFile() || !info.isExecutable()) return false;
  // The server program ends by itself when its last client has gone.
  return QProcess::startDetached(
      program,
      {QStringLiteral("serve"), QStringLiteral("--no-tcp"), QStringLiteral("--exit-when-idle")},
      info.absolutePath(), &pid);
}

bool LocalCarrier::isOpen() const { return m_socket.state() == QLocalSocket::ConnectedState; }

void LocalCarrier::close() {
  m_closing = true;
  m_socket.abort();
  m_closing = false;
  ++m_generation;
  m_reader = LocalFrameReader();
  m_watched.clear();
  m_pending.clear();
  m_answersSeen = m_pokesSent;
}

bool LocalCarrier::watch(std::string_view item) {
  if (!isOpen()) return false;
  m_watched = std::string(item);
  const std::string frame = encodeLocalFrame(kLocalWatch, item);
  m_socket.write(frame.data(), static_cast<qint64>(frame.size()));
  m_socket.flush();
  return true;
}

bool LocalCarrier::poke(std::string_view item, std::string_view text) {
  if (!isOpen()) return false;
  const std::string frame = encodeLocalFrame(kLocalPoke, itemPayload(item, text));
  m_socket.write(frame.data(), static_cast<qint64>(frame.size()));
  m_socket.flush();
  const std::uint64_t mine = ++m_pokesSent;
  QElapsedTimer elapsed;
  elapsed.start();
  // The answers come in the order of the pokes; a late one of an earlier poke is counted too.
  readFrames();
  while (m_answersSeen < mine && isOpen()) {
    const qint64 left = kPokeAnswerMs - elapsed.elapsed();
    if (left <= 0 || !m_socket.waitForReadyRead(static_cast<int>(left))) break;
    readFrames();
  }
  return m_answersSeen >= mine && m_lastAnswer;
}

void LocalCarrier::readFrames() {
  const QByteArray bytes = m_socket.readAll();
  if (!bytes.isEmpty()) {
    m_reader.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }
  while (std::optional<LocalFrame> frame = m_reader.next()) {
    if (frame->kind == kLocalAnswer) {
      if (m_answersSeen < m_pokesSent) {
        ++m_answersSeen;
        m_lastAnswer = frame->payload == "1";
      }
    } else if (frame->kind == kLocalValue) {
      ItemText value = splitItemPayload(frame->payload);
      if (!m_watched.empty() && value.item == m_watched) {
        m_pending.push_back(std::move(value.text));
        scheduleDelivery();
      }
    }
  }
  // A stream that cannot be read as frames cannot go on; what came before it still counts.
  if (m_reader.failed()) dropConnection();
}

void LocalCarrier::dropConnection() {
  m_socket.abort();
  m_reader = LocalFrameReader();
  m_answersSeen = m_pokesSent;
}

void LocalCarrier::scheduleDelivery() {
  if (m_deliveryScheduled) return;
  m_deliveryScheduled = true;
  QMetaObject::invokeMethod(this, &LocalCarrier::deliver, Qt::QueuedConnection);
}

void LocalCarrier::deliver() {
  m_deliveryScheduled = false;
  // A handler that runs an event loop leaves later changes to the loop below.
  if (m_delivering) return;
  m_delivering = true;
  while (!m_pending.empty()) {
    m_itemText = std::move(m_pending.front());
    m_pending.pop_front();
    Q_EMIT itemChanged();
  }
  m_delivering = false;
}

}  // namespace zirna
