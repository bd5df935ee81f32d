// A scripted local server for the client's tests: listens on the local conversation's socket
// in a private runtime folder of the test process, on a thread of its own (a poke blocks the
// client until its answer), answers pokes and records what the client sends.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/local_frames.h"

namespace zirna::test {

// Points XDG_RUNTIME_DIR at a folder of this test process (mode 0700), so that sockets of
// parallel test programs never meet; returns the socket directory inside it.
std::string useTestRuntimeDir();

class LocalPeer final {
 public:
  // What the peer sends for one frame of the client; by default the script below.
  using Responder = std::function<std::string(const LocalFrame& frame)>;

  explicit LocalPeer(const std::string& service = "HALVik");
  ~LocalPeer();
  LocalPeer(const LocalPeer&) = delete;
  LocalPeer& operator=(const LocalPeer&) = delete;

  bool listening() const { return m_listenFd >= 0; }
  const std::string& socketPath() const { return m_path; }

  // The default script: on a watch of "DDESI" the item takes the greeting (as it is; empty
  // sends nothing); every poke is accepted; a poked request line (decoded) whose code has a
  // reply sets the item to that reply text (encoded).
  void setGreeting(std::string itemText);
  void replyTo(const std::string& code, std::string replyText);
  // Replaces the script.
  void setResponder(Responder responder);

  // Sets the item to this text, as it is, on the current connection.
  void sendValue(std::string_view itemText);
  // Writes raw bytes to the current connection.
  void sendBytes(std::string_view bytes);
  // Closes the current connection from the server's side.
  void dropClient();

  int connections() const { return m_connections.load(); }
  // Item names the client asked to watch, in order.
  std::vector<std::string> watches() const;
  // Texts the client poked, as they came.
  std::vector<std::string> pokes() const;
  // Forgets the watches and pokes seen so far.
  void clearRecords();
  // Whether the client has closed its end of the current connection.
  bool clientGone() const { return m_clientGone.load(); }

 private:
  void run();
  std::string respond(const LocalFrame& frame);
  void writeLocked(std::string_view bytes);

  std::string m_path;
  int m_listenFd = -1;
  int m_clientFd = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::atomic<bool> m_clientGone{false};
  mutable std::mutex m_mutex;
  std::string m_greeting;
  std::map<std::string, std::string> m_replies;
  Responder m_responder;
  std::vector<std::string> m_watches;
  std::vector<std::string> m_pokes;
  std::thread m_thread;
};

}  // namespace zirna::test
