// The local front end: the client's local mode talks to the server over a Unix domain socket
// in frames (link/local_frames.h) instead of TCP, with the same request handling and rights.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "server/net/protocol.h"
#include "server/net/server_config.h"
#include "server/net/service.h"

namespace zirna::halvik {

// The server's side of one local client: turns the frames it receives into the frames it
// sends. Pure: no sockets.
class LocalSession final {
 public:
  LocalSession(const Service& service, const ServerPolicy& policy);
  ~LocalSession();
  LocalSession(const LocalSession&) = delete;
  LocalSession& operator=(const LocalSession&) = delete;

  // Takes received bytes and appends the frames to send to output.
  void feed(std::string_view bytes, std::string& output);
  // The client said "CLOSE", or its bytes cannot be read as frames: close after sending.
  bool wantsClose() const { return m_close; }
  // Whether a whole frame has come from the client (a connection that only probes does not
  // count as a client).
  bool spoke() const { return m_spoke; }

  // With deferral on, a heavy request is not answered where it is read: takeDeferred() gives it
  // once, the caller has the service answer it elsewhere and hands the reply to finish(). Until
  // then nothing more is answered; frames that come meanwhile wait.
  void setDeferHeavy(bool on);
  std::optional<DeferredCall> takeDeferred();
  // Whether a deferred request waits for finish().
  bool waiting() const { return m_waiting; }
  // Appends the frames of the deferred request's reply to output, then goes on with the frames
  // that waited. May run on another thread than feed, though never beside it.
  void finish(ServiceReply reply, std::string& output);

 private:
  // Answers the frames received so far, up to a deferred request.
  void answerFrames(std::string& output);
  void onWatch(std::string_view item, std::string& output);
  void onPoke(std::string_view item, std::string_view text, std::string& output);
  // Has the protocol answer what it holds, with the message added, and sends the replies.
  void relay(std::string_view message, std::string& output);
  void setItem(std::string_view text, std::string& output);

  struct State;
  State* m_state;
  bool m_watching = false;
  bool m_close = false;
  bool m_spoke = false;
  bool m_waiting = false;
};

class LocalServer final {
 public:
  LocalServer(const Service& service, ServerConfig config);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Prepares the socket directory and listens on <service>.DDES; false with a message when
  // the directory is unsafe or another server answers there already.
  bool start(std::string& error);
  const std::string& socketPath() const { return m_path; }

  // Serves until stop(), or, with exitWhenIdle, until the last client has gone.
  void run();
  // Safe from any thread and from a signal handler.
  void stop();
  // True when run() ended because the clients had gone.
  bool endedIdle() const { return m_endedIdle.load(); }

 private:
  const Service& m_service;
  ServerConfig m_config;
  std::string m_path;
  int m_listenFd = -1;
  int m_stopFd = -1;
  std::atomic<bool> m_endedIdle{false};
};

}  // namespace zirna::halvik
