// The local front end: the frames a local client gets for its watch and pokes, and a whole
// conversation over the socket, ending the server that the client started.
#include "server/net/local_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "link/local_codec.h"
#include "link/local_frames.h"
#include "state/CS_Clss.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;

// Echoes "DC_C"; "BIG" answers with 16 MiB, "SLOW" once the test opens its gate. The last two
// are heavy.
class EchoService final : public Service {
 public:
  // The text comes back to a client as the MES part of its $NM reply, so registering as Ann gives
  // "hi Ann".
  std::string welcomeMessage(std::string_view user) const override {
    return "hi " + std::string(user);
  }
  // A code refused here, such as XX, is answered by the session itself with $ZERO=.
  bool knows(std::string_view code) const override {
    return code == "DC_C" || code == "BIG" || code == "SLOW";
  }
  bool heavy(std::string_view code) const override { return code == "BIG" || code == "SLOW"; }
  std::string handle(std::string_view code, std::string_view argument) const override {
    // The reply is "$BIG=" and 16,777,216 bytes, without the closing "|" of the other replies.
    if (code == "BIG") return "$BIG=" + std::string(16u << 20, 'x');
    if (code == "SLOW") {
      std::unique_lock lock(m_mutex);
      // The predicate covers a gate opened before this wait begins, as well as spurious wakeups.
      // The lock is released while waiting, so openGate() can take it.
      m_gateChanged.wait(lock, [this] { return m_open; });
    }
    return "$" + std::string(code) + "=" + std::string(argument) + "|";
  }
  // The gate is never shut again: a later SLOW request on the same service is answered at once.
  void openGate() {
    const std::lock_guard lock(m_mutex);
    m_open = true;
    m_gateChanged.notify_all();
  }

 private:
  // Mutable because handle() is const and still has to lock and wait.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_gateChanged;
  bool m_open = false;
};

// The text goes in as given, so a caller wraps it in EncodeLocal unless it wants a plain poke such
// as "RegisterMe".
std::string poke(std::string_view text) {
  return encodeLocalFrame('P', itemPayload("DDESI", text));
}
// Unlike poke(), this encodes the text itself; expected replies are written in plain form.
std::string value(std::string_view text) {
  return encodeLocalFrame('V', itemPayload("DDESI", EncodeLocal(text)));
}
// The literal is split because "\x011" would be read as one hex escape. The s suffix keeps the
// zero bytes, which would end an ordinary C string. The result is six bytes: A, 0, 0, 0, 1 and the
// digit 1.
const std::string kAccepted =
    "A\x00\x00\x00\x01"
    "1"s;

class LocalSessionTest : public testing::Test {
 protected:
  // Declared in the fixture, so it outlives the session that each test builds on its own stack.
  EchoService m_service;
  ServerPolicy m_policy;
};

TEST_F(LocalSessionTest, AnswersWatchRegistrationAndRequests) {
  LocalSession session(m_service, m_policy);
  std::string out;
  session.feed(encodeLocalFrame('W', "DDESI"), out);
  EXPECT_EQ(out, value("Server is Ready"));

  out.clear();
  session.feed(poke("RegisterMe"), out);  // plain text, accepted, nothing more
  EXPECT_EQ(out, kAccepted);

  out.clear();
  session.feed(poke(EncodeLocal("$NM=" + VersionRecord() + "Ann")), out);
  EXPECT_EQ(out, kAccepted + value("$NM=DICT,CONC,MES=hi Ann"));

  out.clear();
  // Two pokes fed at once must give two complete answers in order, each acceptance directly before
  // its own value.
  session.feed(poke(EncodeLocal("$DC_C=New")) + poke(EncodeLocal("$XX=1")), out);
  // What is left after the first answer belongs to the $XX poke. If the output were shorter than
  // the first answer, substr would throw and fail the test here.
  const std::string second = out.substr(kAccepted.size() + value("$DC_C=New|").size());
  EXPECT_EQ(out.substr(0, kAccepted.size() + value("$DC_C=New|").size()),
            kAccepted + value("$DC_C=New|"));
  EXPECT_EQ(second.substr(0, kAccepted.size()), kAccepted);
  // The search runs on encoded bytes, so it relies on "$ZERO=" encoding alike on its own and at
  // the start of a longer text.
  EXPECT_NE(second.find(EncodeLocal("$ZERO=")), std::string::npos);
  EXPECT_FALSE(session.wantsClose());

  out.clear();
  // A poke to an item other than DDESI gets an acknowledgement ending in 0 instead of 1, and no
  // value.
  session.feed(encodeLocalFrame('P', itemPayload("OTHER", "x")), out);
  EXPECT_EQ(out,
            "A\x00\x00\x00\x01"
            "0"s);

  out.clear();
  session.feed(poke(EncodeLocal("CLOSE")), out);
  EXPECT_EQ(out, kAccepted);
  EXPECT_TRUE(session.wantsClose());
}

TEST_F(LocalSessionTest, AHeavyRequestIsAnsweredElsewhereAndWhatFollowsWaitsForIt) {
  LocalSession session(m_service, m_policy);
  // From here a heavy request is handed out through takeDeferred() instead of being answered
  // inside feed(). This test never opens the gate, so a direct call of handle() for SLOW would
  // block it for good.
  session.setDeferHeavy(true);
  std::string out;
  // One poke can carry several requests, each starting at its "$". Both of these are light, so
  // nothing is deferred.
  session.feed(encodeLocalFrame('W', "DDESI") +
                   poke(EncodeLocal("$NM=" + VersionRecord() + "Ann$DC_C=before")),
               out);
  ASSERT_FALSE(session.takeDeferred());
  out.clear();
  // The heavy request, then a light one in the same poke and another in a poke of its own.
  session.feed(poke(EncodeLocal("$SLOW=1$DC_C=same")) + poke(EncodeLocal("$DC_C=next")), out);
  // Two pokes went in but only one acceptance came out: the second poke is not even acknowledged
  // until the heavy request is finished.
  EXPECT_EQ(out, kAccepted) << "the light requests wait for the heavy one";
  EXPECT_TRUE(session.waiting());
  const auto call = session.takeDeferred();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->code, "SLOW");
  EXPECT_EQ(call->argument, "1");
  EXPECT_FALSE(session.takeDeferred()) << "given once";
  out.clear();
  // Finishing writes the heavy reply first and then works through the backlog: the rest of the
  // same poke, then the acceptance and value of the next one.
  session.finish(ServiceReply{"$SLOW=1|", nullptr}, out);
  EXPECT_FALSE(session.waiting());
  EXPECT_EQ(out, value("$SLOW=1|") + value("$DC_C=same|") + kAccepted + value("$DC_C=next|"));
}

TEST_F(LocalSessionTest, SendsNoValueBeforeAWatchAndClosesOnGarbage) {
  LocalSession session(m_service, m_policy);
  std::string out;
  session.feed(poke(EncodeLocal("$NM=" + VersionRecord() + "Ann")), out);
  EXPECT_EQ(out, kAccepted);  // not watching: the reply has nowhere to go
  out.clear();
  session.feed("Zgarbage", out);
  EXPECT_TRUE(session.wantsClose());
}

TEST(LocalServerTest, ServesAClientAndEndsWhenItHasSaidClose) {
  const std::string runtime = testTempDir() + "runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  // Set before start(), since the socket path checked below lies under this directory.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EchoService service;
  ServerConfig config;
  config.localService = "TestLocal";
  // Lets run() return once the last client has gone; the join at the end depends on it, as this
  // test never calls stop().
  config.exitWhenIdle = true;
  LocalServer server(service, config);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  EXPECT_EQ(server.socketPath(), runtime + "/zirna/TestLocal.DDES");
  LocalServer second(service, config);
  EXPECT_FALSE(second.start(error));  // the first one answers there
  // The server loop gets its own thread because the client below blocks in recv on this one.
  std::thread thread([&] { server.run(); });

  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", server.socketPath().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A server that fails to close the connection then ends the recv loop after five seconds instead
  // of hanging the test.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const std::string request = encodeLocalFrame('W', "DDESI") + poke(EncodeLocal("CLOSE"));
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string received;
  char buffer[4096];
  // Reads until the server closes its end, so the comparison also shows that nothing follows the
  // acceptance of CLOSE.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(received, value("Server is Ready") + kAccepted);
  ::close(fd);
  thread.join();  // the last client has gone: run() returns by itself
  EXPECT_TRUE(server.endedIdle());
  unsetenv("XDG_RUNTIME_DIR");
}

// Connects to a local server's socket, with receives that give up after `seconds`.
int connectLocal(const std::string& path, int seconds) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // The descriptor is already closed here; on success the caller owns it and must close it.
    return -1;
  }
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

bool sendAll(int fd, const std::string& bytes) {
  // With MSG_NOSIGNAL a connection closed by the server makes send fail instead of killing the
  // test with SIGPIPE. A partial send counts as failure too.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

TEST(LocalServerTest, AClientThatStopsReadingHoldsUpNoOtherClient) {
  const std::string runtime = testTempDir() + "stuck-runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EchoService service;
  ServerConfig config;
  config.localService = "TestStuck";
  LocalServer server(service, config);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  std::thread thread([&] { server.run(); });
  const std::string hello =
      encodeLocalFrame('W', "DDESI") + poke(EncodeLocal("$NM=" + VersionRecord() + "Ann"));

  // The first client asks for far more than a socket holds and reads none of it.
  const int stuck = connectLocal(server.socketPath(), 5);
  ASSERT_GE(stuck, 0);
  ASSERT_TRUE(sendAll(stuck, hello + poke(EncodeLocal("$BIG=New"))));
  // Gives the server time to fill the first client's socket, so that the second one arrives while
  // that reply is stuck.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // The second is answered while the first still holds its reply, not after the server has
  // given up on the first (10 seconds, before).
  const int reader = connectLocal(server.socketPath(), 5);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(sendAll(reader, hello + poke(EncodeLocal("$DC_C=New"))));
  const std::string expected = value("Server is Ready") + kAccepted +
                               value("$NM=DICT,CONC,MES=hi Ann") + kAccepted + value("$DC_C=New|");
  std::string received;
  char buffer[4096];
  // Stops by size, since the connection stays open after the reply and waiting for its end would
  // only run into the timeout.
  while (received.size() < expected.size()) {
    const ssize_t n = ::recv(reader, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(received, expected);

  // The first still gets the whole of its reply once it reads.
  std::size_t got = 0;
  // Only the byte count is checked. The greeting, the framing and "$BIG=" come on top of the 16
  // MiB, so the total passes the limit and the loop ends without waiting for a close.
  for (ssize_t n; got <= (16u << 20) && (n = ::recv(stuck, buffer, sizeof buffer, 0)) > 0;)
    got += static_cast<std::size_t>(n);
  EXPECT_GT(got, 16u << 20);
  ::close(stuck);
  ::close(reader);
  // exitWhenIdle is not set here, so closing the clients is not relied on to end run(); stop() has
  // to come before the join.
  server.stop();
  thread.join();
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(LocalServerTest, OneClientsHeavyRequestHoldsUpNoOtherClient) {
  const std::string runtime = testTempDir() + "heavy-runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EchoService service;
  ServerConfig config;
  config.localService = "TestHeavy";
  LocalServer server(service, config);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  std::thread thread([&] { server.run(); });
  const std::string hello =
      encodeLocalFrame('W', "DDESI") + poke(EncodeLocal("$NM=" + VersionRecord() + "Ann"));
  const std::string greeting =
      value("Server is Ready") + kAccepted + value("$NM=DICT,CONC,MES=hi Ann");
  // Returns less than size on a timeout or a close. It may also return more, since each recv takes
  // whatever has arrived, so an equal result shows that no extra bytes came with it.
  const auto receive = [](int fd, std::size_t size) {
    std::string received;
    char buffer[4096];
    while (received.size() < size) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  };

  // The first client's request is being answered, and takes as long as the test wants.
  const int busy = connectLocal(server.socketPath(), 5);
  ASSERT_GE(busy, 0);
  ASSERT_TRUE(sendAll(busy, hello + poke(EncodeLocal("$SLOW=New"))));
  // The acceptance arrives while the request is still held at the gate; only its value is
  // outstanding.
  EXPECT_EQ(receive(busy, greeting.size() + kAccepted.size()), greeting + kAccepted);

  // Meanwhile a second client registers and is answered.
  const int other = connectLocal(server.socketPath(), 5);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(sendAll(other, hello + poke(EncodeLocal("$DC_C=New"))));
  const std::string expected = greeting + kAccepted + value("$DC_C=New|");
  EXPECT_EQ(receive(other, expected.size()), expected);

  // Has to come before stop() and join(): until the gate opens, the call to handle() for SLOW
  // cannot return.
  service.openGate();
  EXPECT_EQ(receive(busy, value("$SLOW=New|").size()), value("$SLOW=New|"));
  ::close(busy);
  ::close(other);
  server.stop();
  thread.join();
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace zirna::halvik
