// A scripted server for the client's tests: listens on a loopback port, plays reply bytes when
// a client connects or a request arrives, and records the request lines it receives.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::test {

// Processes events until done() holds or the deadline passes; the result is done().
bool waitUntil(const std::function<bool()>& done, int deadlineMs = 5000);

// One request line as the peer saw it.
struct SeenRequest {
  std::string code;
  std::string argument;
};

class ScriptedPeer final : public QObject {
  Q_OBJECT

 public:
  ScriptedPeer();
  ~ScriptedPeer() override;

  quint16 port() const { return m_server.serverPort(); }

  // Bytes written to a client as soon as it connects.
  void setGreeting(std::string bytes) { m_greeting = std::move(bytes); }
  // Bytes written back whenever a request with this code arrives.
  void replyTo(const std::string& code, std::string bytes) { m_replies[code] = std::move(bytes); }
  // From now on every request is answered by the answerer's bytes (none when it gives an empty
  // text), each after the next delay of the list in turn, as a loaded server answers; an
  // empty answerer ends that.
  using Answerer = std::function<std::string(const SeenRequest&)>;
  void answerEach(Answerer answerer, std::vector<int> delaysMs);
  // Writes bytes to the connected client now.
  void send(std::string_view bytes);
  // Closes the connection from the server's side.
  void dropClient();

  int connections() const { return m_connections; }
  bool clientConnected() const;
  // Every request received on the current connection, split at the request codes.
  std::vector<SeenRequest> requests() const;
  const std::string& received() const { return m_received; }
  bool waitForRequests(std::size_t count, int deadlineMs = 5000) const;

 private:
  void onConnection();
  void onBytes();

  QTcpServer m_server;
  QPointer<QTcpSocket> m_client;
  std::string m_greeting;
  std::map<std::string, std::string> m_replies;
  Answerer m_answerer;
  std::vector<int> m_delays;
  std::size_t m_nextDelay = 0;
  std::string m_received;
  std::size_t m_answered = 0;
  int m_connections = 0;
};

// A port on which nothing listens.
quint16 closedPort();

}  // namespace zirna::test
