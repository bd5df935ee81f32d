// The scripted local server of the client's tests.
#include "tests/link/local_peer_qhelper.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "link/local_codec.h"
#include "link/request_line.h"
#include "tests/test_dir.h"

namespace zirna::test {

// Plays the server's side of the local conversation. The constructor opens the socket and starts a
// thread in run(), which accepts a client, cuts its bytes into frames, records them and sends what
// respond() returns. The test thread sets the script, sends values and reads the records
// meanwhile, so the script, the records and writes to the client share one mutex. Replies set
// before the client connects are sure to be in force.
std::string useTestRuntimeDir() {
  const std::string runtime = testTempDir() + "runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  return localSocketDirectory();
}

LocalPeer::LocalPeer(const std::string& service) {
  const std::string dir = useTestRuntimeDir();
  std::string error;
  // The constructor reports no error: on a failure no thread starts and listening() stays false,
  // which a test can check.
  if (!prepareLocalSocketDirectory(dir, error)) return;
  // A socket file left at this path would make bind() fail, so it is removed first.
  m_path = localSocketPath(service);
  ::unlink(m_path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  // Set before the thread starts, which lets run() read it without the mutex.
  m_listenFd = fd;
  m_thread = std::thread([this] { run(); });
}

LocalPeer::~LocalPeer() {
  // run() sees the flag after its current round. The descriptors are closed only after the join,
  // when no other thread can use them.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_clientFd >= 0) ::close(m_clientFd);
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
  }
}

void LocalPeer::setGreeting(std::string itemText) {
  const std::lock_guard lock(m_mutex);
  m_greeting = std::move(itemText);
}

void LocalPeer::replyTo(const std::string& code, std::string replyText) {
  const std::lock_guard lock(m_mutex);
  m_replies[code] = std::move(replyText);
}

// The responder runs on the peer's thread with the mutex held, so it must not call this object's
// locking methods, such as sendValue() or pokes(): that would deadlock.
void LocalPeer::setResponder(Responder responder) {
  const std::lock_guard lock(m_mutex);
  m_responder = std::move(responder);
}

void LocalPeer::sendValue(std::string_view itemText) {
  // The text is not encoded here, unlike the replies of the script; a caller that wants the
  // encoded form passes it so.
  sendBytes(encodeLocalFrame(kLocalValue, itemPayload(kLocalItem, itemText)));
}

void LocalPeer::sendBytes(std::string_view bytes) {
  const std::lock_guard lock(m_mutex);
  writeLocked(bytes);
}

void LocalPeer::writeLocked(std::string_view bytes) {
  if (m_clientFd < 0) return;
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed client into an error instead of a signal that ends the test program.
    const ssize_t n = ::send(m_clientFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LocalPeer::dropClient() {
  const std::lock_guard lock(m_mutex);
  // Shut down but not closed, as run() may be polling this descriptor. Its recv() then reports the
  // end, and run() closes it and sets m_clientGone.
  if (m_clientFd >= 0) ::shutdown(m_clientFd, SHUT_RDWR);
}

std::vector<std::string> LocalPeer::watches() const {
  const std::lock_guard lock(m_mutex);
  return m_watches;
}

std::vector<std::string> LocalPeer::pokes() const {
  const std::lock_guard lock(m_mutex);
  return m_pokes;
}

void LocalPeer::clearRecords() {
  const std::lock_guard lock(m_mutex);
  m_watches.clear();
  m_pokes.clear();
}

std::string LocalPeer::respond(const LocalFrame& frame) {
  // Called with the mutex held.
  if (m_responder) return m_responder(frame);
  if (frame.kind == kLocalWatch) {
    if (frame.payload != kLocalItem || m_greeting.empty()) return {};
    return encodeLocalFrame(kLocalValue, itemPayload(kLocalItem, m_greeting));
  }
  if (frame.kind != kLocalPoke) return {};
  // The answer goes ahead of any value, since the client is blocked until it comes.
  std::string out = encodeLocalFrame(kLocalAnswer, "1");
  const std::optional<ParsedRequest> request =
      parseRequestLine(DecodeLocal(splitItemPayload(frame.payload).text));
  if (request) {
    const auto reply = m_replies.find(request->code);
    if (reply != m_replies.end()) {
      // A reply text "ok" travels as "ookk".
      out += encodeLocalFrame(kLocalValue, itemPayload(kLocalItem, EncodeLocal(reply->second)));
    }
  }
  return out;
}

void LocalPeer::run() {
  LocalFrameReader reader;
  while (!m_stop) {
    // poll() skips a negative descriptor, so the second slot is idle while there is no client.
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      const std::lock_guard lock(m_mutex);
      fds[1].fd = m_clientFd;
    }
    // The 20 ms limit bounds how long a stop request or a new client descriptor goes unnoticed.
    if (::poll(fds, 2, 20) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        const std::lock_guard lock(m_mutex);
        if (m_clientFd >= 0) ::close(m_clientFd);
        m_clientFd = fd;
        // A fresh reader, so that half a frame from the former client is not joined to the new
        // one's bytes.
        reader = LocalFrameReader();
        m_clientGone = false;
        ++m_connections;
      }
      continue;
    }
    if (fds[1].fd < 0 || fds[1].revents == 0) continue;
    char buffer[4096];
    // Read without the mutex, so a test can still send meanwhile. The descriptor stays valid
    // because only this thread replaces or closes it while running.
    const ssize_t n = ::recv(fds[1].fd, buffer, sizeof buffer, 0);
    const std::lock_guard lock(m_mutex);
    if (n <= 0) {
      ::close(m_clientFd);
      m_clientFd = -1;
      m_clientGone = true;
      continue;
    }
    reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    // One read may hold several frames or part of one; the part waits in the reader. Each frame is
    // recorded before its answer is sent, so a client that has its answer finds the poke in
    // pokes().
    while (std::optional<LocalFrame> frame = reader.next()) {
      if (frame->kind == kLocalWatch) m_watches.push_back(frame->payload);
      if (frame->kind == kLocalPoke) m_pokes.push_back(splitItemPayload(frame->payload).text);
      writeLocked(respond(*frame));
    }
  }
}

}  // namespace zirna::test
