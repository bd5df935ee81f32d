// The scripted server of the client's tests.
#include "tests/link/peer_qhelper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <array>

namespace zirna::test {
namespace {

// Request codes the client sends; longer ones first where one begins another.
constexpr std::array<std::string_view, 16> kRequestCodes = {
    "NM",   "DC_CC", "DC_C", "DC_W", "DC_S", "CN_Cx", "CN_C", "CN_W",
    "CT_N", "CT_W",  "CT_D", "CT_R", "CT_K", "CT_P",  "CL_E", "CL_B"};

// The code of a request line starting at pos, or empty.
std::string_view codeAt(std::string_view text, std::size_t pos) {
  if (text[pos] != '$') return {};
  for (std::string_view code : kRequestCodes) {
    // The "=" test is what separates codes where one begins another: "$CN_Cx=" fails for CN_C
    // because an "x" follows it. A "$" inside an argument starts a request only when a listed code
    // and "=" come after it.
    if (text.substr(pos + 1, code.size()) == code && text.substr(pos + 1 + code.size(), 1) == "=") {
      return code;
    }
  }
  return {};
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, int deadlineMs) {
  QDeadlineTimer deadline(deadlineMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // The peer and its sockets get their signals from this thread's event loop, so nothing arrives
    // unless events are processed here.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::usleep(200);
  }
  return true;
}

ScriptedPeer::ScriptedPeer() {
  connect(&m_server, &QTcpServer::newConnection, this, &ScriptedPeer::onConnection);
  // Port 0 lets the system choose a free port, which port() then reports.
  m_server.listen(QHostAddress::LocalHost, 0);
}

ScriptedPeer::~ScriptedPeer() {
  if (m_client) m_client->abort();
}

void ScriptedPeer::onConnection() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    if (m_client) m_client->abort();
    m_client = socket;
    socket->setParent(this);
    ++m_connections;
    // m_answered counts into the list requests() parses from m_received, so both must be reset
    // together.
    m_received.clear();
    m_answered = 0;
    connect(socket, &QTcpSocket::readyRead, this, &ScriptedPeer::onBytes);
    if (!m_greeting.empty()) send(m_greeting);
  }
}

void ScriptedPeer::onBytes() {
  if (!m_client) return;
  const QByteArray bytes = m_client->readAll();
  m_received.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // The whole buffer is parsed again on each read, and m_answered keeps earlier requests from
  // being answered twice. A request counts once its "=" is in, so its argument may still be
  // incomplete here.
  const std::vector<SeenRequest> seen = requests();
  for (; m_answered < seen.size(); ++m_answered) {
    if (m_answerer) {
      std::string bytes = m_answerer(seen[m_answered]);
      if (bytes.empty()) continue;
      // An empty answer takes no delay from the list. The timers run independently: with delays
      // {50, 0} the second reply leaves before the first.
      const int delay = m_delays.empty() ? 0 : m_delays[m_nextDelay++ % m_delays.size()];
      QTimer::singleShot(delay, this, [this, bytes = std::move(bytes)] { send(bytes); });
      continue;
    }
    const auto reply = m_replies.find(seen[m_answered].code);
    if (reply != m_replies.end()) send(reply->second);
  }
}

void ScriptedPeer::answerEach(Answerer answerer, std::vector<int> delaysMs) {
  m_answerer = std::move(answerer);
  m_delays = std::move(delaysMs);
  m_nextDelay = 0;
}

void ScriptedPeer::send(std::string_view bytes) {
  if (!m_client) return;
  m_client->write(bytes.data(), static_cast<qint64>(bytes.size()));
  m_client->flush();
}

void ScriptedPeer::dropClient() {
  if (m_client) m_client->disconnectFromHost();
}

bool ScriptedPeer::clientConnected() const {
  return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

std::vector<SeenRequest> ScriptedPeer::requests() const {
  std::vector<SeenRequest> result;
  const std::string_view text = m_received;
  std::size_t start = std::string_view::npos;
  std::string_view code;
  // The pass at pos == text.size() closes the last request. In "$NM=ab$DC_C=New" the "$" at 6 ends
  // NM with the argument "ab" (4 to 5), and the end at 15 closes DC_C with "New".
  for (std::size_t pos = 0; pos <= text.size(); ++pos) {
    const std::string_view next = pos < text.size() ? codeAt(text, pos) : std::string_view{};
    if (pos < text.size() && next.empty()) continue;
    if (start != std::string_view::npos) {
      const std::size_t argument = start + 1 + code.size() + 1;
      result.push_back({std::string(code), std::string(text.substr(argument, pos - argument))});
    }
    start = pos;
    code = next;
  }
  return result;
}

bool ScriptedPeer::waitForRequests(std::size_t count, int deadlineMs) const {
  // A new connection clears the received bytes, so the count covers the current connection only.
  return waitUntil([&] { return requests().size() >= count; }, deadlineMs);
}

quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  // The port must be read before close(), after which serverPort() returns 0.
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace zirna::test
