// The TCP front end over real loopback sockets: prompt, registration, split and joined
// requests, bad input, caps, time-outs, vanishing peers and many clients at once.
#include "server/net/tcp_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cp1251.h"
#include "server/net/protocol.h"
#include "server/net/service_switch.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Bound on each single wait. It is well above the one-second time-outs the tests set, so a server
// that closes late fails a test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(10);
// The byte 8 is the length of "1.2.019.". The literal is cut before that text because its leading
// 1 would otherwise be read as part of the hex escape. A user name is appended to make a whole
// registration.
const std::string kRegister =
    "$NM=\x01\x08"
    "1.2.019.";
// 50 * 1048576 = 52428800 bytes, an eight-digit number. Size checks below therefore add 2 + 8 + 3
// for the "##", the digits and the "###" of the header.
const std::size_t kBigReply = 50u << 20;

const std::string kNoDollar = "Неверный запрос: он должен начинаться со знака $"_cp1251;
const std::string kTooLong = "Запрос слишком велик"_cp1251;
const std::string kTimedOut = "Время ожидания запроса истекло"_cp1251;

// A reply of `size` bytes made in pieces: "$STREAM=" and then the letters a to z over again;
// it says it keeps `keeps` bytes until its last piece.
class LetterStream final : public ReplyStream {
 public:
  explicit LetterStream(std::size_t size, std::size_t keeps = 0) : m_size(size), m_keeps(keeps) {}
  std::size_t size() const override { return m_size; }
  // Drops to zero as soon as the last byte is made, not when it is sent.
  std::size_t heldBytes() const override { return m_at < m_size ? m_keeps : 0; }
  // Appends at most budget bytes and keeps its place in m_at, so the joined text is the same
  // however the calls are cut. With a size of 12 the whole is "$STREAM=abcd": eight bytes of head,
  // then four letters.
  void next(std::string& out, std::size_t budget) override {
    static const std::string kHead = "$STREAM=";
    for (std::size_t n = 0; n < budget && m_at < m_size; ++n, ++m_at)
      out +=
          m_at < kHead.size() ? kHead[m_at] : static_cast<char>('a' + (m_at - kHead.size()) % 26);
  }

 private:
  std::size_t m_size;
  std::size_t m_keeps;
  std::size_t m_at = 0;
};

// The reply text LetterStream makes.
std::string letters(std::size_t size) {
  std::string out;
  // One call with the whole size as budget gives the text that a server making it in pieces has to
  // match.
  LetterStream(size).next(out, size);
  return out;
}

// Echoes its requests; "BIG" answers with a reply of kBigReply bytes, "STREAM" with one of
// kBigReply bytes made in pieces (whose stream keeps as many bytes meanwhile when asked with
// "keeps"), "SLOW" once the test opens its gate. These three are heavy, and so is "PAGE", a
// quick one.
class EchoService final : public Service {
 public:
  std::string welcomeMessage(std::string_view user) const override {
    return "Hello, " + std::string(user);
  }
  bool knows(std::string_view code) const override {
    return code == "DC_W" || code == "CL_E" || code == "BIG" || code == "STREAM" ||
           code == "SLOW" || code == "PAGE";
  }
  std::string handle(std::string_view code, std::string_view argument) const override {
    if (code == "BIG") return "$BIG=" + std::string(kBigReply - 5, 'x');
    if (code == "SLOW") {
      std::unique_lock lock(m_mutex);
      ++m_slowBegun;
      m_gateChanged.notify_all();
      m_gateChanged.wait(lock, [this] { return m_open; });
      ++m_slowAnswered;
      m_gateChanged.notify_all();
    }
    return "$" + std::string(code) + "=" + std::string(argument);
  }
  bool heavy(std::string_view code) const override {
    return code == "BIG" || code == "STREAM" || code == "SLOW" || code == "PAGE";
  }
  bool quick(std::string_view code) const override { return code == "PAGE"; }
  ServiceReply reply(std::string_view code, std::string_view argument) const override {
    if (code == "STREAM") {
      return ServiceReply{
          {}, std::make_unique<LetterStream>(kBigReply, argument == "keeps" ? kBigReply : 0)};
    }
    return ServiceReply{handle(code, argument), nullptr};
  }
  void openGate() {
    const std::lock_guard lock(m_mutex);
    m_open = true;
    m_gateChanged.notify_all();
  }
  void closeGate() {
    const std::lock_guard lock(m_mutex);
    m_open = false;
  }
  // "SLOW" requests that have reached the gate, and that have passed it, so far.
  std::size_t slowBegun() const {
    const std::lock_guard lock(m_mutex);
    return m_slowBegun;
  }
  std::size_t slowAnswered() const {
    const std::lock_guard lock(m_mutex);
    return m_slowAnswered;
  }
  // Waits until n "SLOW" requests in all have reached the gate, or have been answered.
  bool slowBegun(std::size_t n) const {
    std::unique_lock lock(m_mutex);
    return m_gateChanged.wait_for(lock, kPatience, [&] { return m_slowBegun >= n; });
  }
  bool slowAnswered(std::size_t n) const {
    std::unique_lock lock(m_mutex);
    return m_gateChanged.wait_for(lock, kPatience, [&] { return m_slowAnswered >= n; });
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_gateChanged;
  bool m_open = false;
  mutable std::size_t m_slowBegun = 0;
  mutable std::size_t m_slowAnswered = 0;
};

// A blocking loopback client that reads framed replies against a deadline.
class Client final {
 public:
  explicit Client(std::uint16_t port) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Without this option the kernel may hold back small writes and join them, which would defeat
    // the tests that send a request byte by byte.
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return m_connected; }

  // Closes the sending half only: the server sees the end of input while replies can still be
  // read.
  void shutdownSending() { shutdown(m_fd, SHUT_WR); }

  // Resetting the descriptor makes a second call harmless. The destructor also calls this, and
  // closing the old number twice could close a descriptor opened since.
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  // Closes with a reset (RST) instead of an orderly end, as a peer that crashes or aborts.
  void reset() {
    const linger abort{1, 0};
    if (m_fd >= 0) setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close();
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The flag makes a write to a closed connection return an error instead of raising SIGPIPE,
      // which would end the test process. A short write is carried on by the loop.
      const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // The next whole frame, header included; nothing when the peer closes or time runs out.
  std::optional<std::string> frame() {
    // Set once for the whole frame, so bytes trickling in do not extend the wait.
    const auto deadline = Clock::now() + kPatience;
    while (true) {
      // The buffer is looked at before the socket because one read may bring several frames. What
      // follows the first stays buffered for the next call.
      if (const auto length = frameLength()) {
        if (m_buffer.size() >= *length) {
          std::string out = m_buffer.substr(0, *length);
          m_buffer.erase(0, *length);
          return out;
        }
      }
      if (!receive(deadline)) return std::nullopt;
    }
  }

  // Registers and returns the reply frame.
  std::optional<std::string> registerAs(const std::string& user) {
    if (!send(kRegister + user)) return std::nullopt;
    return frame();
  }

  // Reads and drops bytes until the peer closes; false when it stays open past the deadline.
  // The bytes dropped, those already read included, are counted in dropped.
  bool waitClosed(std::size_t* dropped = nullptr) {
    const auto deadline = Clock::now() + kPatience;
    std::size_t count = m_buffer.size();
    m_buffer.clear();
    while (receive(deadline)) {
      count += m_buffer.size();
      m_buffer.clear();
    }
    if (dropped) *dropped = count;
    // The loop also ends on a time-out, so the flag tells a closed connection from a silent one.
    return m_closed;
  }

  // Reads up to n bytes of whatever arrives.
  std::size_t readSome(std::size_t n) {
    const auto deadline = Clock::now() + kPatience;
    while (m_buffer.size() < n && receive(deadline)) {
    }
    // Can exceed n, since a read takes up to 65536 bytes at once. The bytes stay in the buffer and
    // a later frame() still sees them.
    return m_buffer.size();
  }

 private:
  // Total size of the frame at the start of the buffer, once its header is there.
  std::optional<std::size_t> frameLength() const {
    if (m_buffer.size() < 2 || m_buffer.compare(0, 2, "##") != 0) return std::nullopt;
    const std::size_t end = m_buffer.find("###", 2);
    if (end == std::string::npos) return std::nullopt;
    // The number in the header counts the body alone. For "##4###$RG=" the second mark is found at
    // 3, so the total is 3 + 3 + 4 = 10. The search starts at 2 to skip the opening "##".
    return end + 3 + std::stoul(m_buffer.substr(2, end - 2));
  }

  // Adds one chunk to the buffer. False means closed, failed or out of time; only the first two
  // set m_closed, and after that the socket is not read again.
  bool receive(Clock::time_point deadline) {
    if (m_fd < 0 || m_closed) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      m_closed = true;
      return false;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int m_fd = -1;
  bool m_connected = false;
  bool m_closed = false;
  std::string m_buffer;
};

class TcpServerTest : public ::testing::Test {
 protected:
  // The gate is opened first so that a "SLOW" request still waiting in the service can finish
  // before the server is stopped and its thread joined. A test may call this itself if it then
  // resets m_server, which makes the fixture's own call skip the join.
  void TearDown() override {
    m_service.openGate();
    if (m_server) {
      m_server->stop();
      m_thread.join();
    }
  }

  // Starts a server on a free loopback port with the given settings (and the echo service
  // unless another is given).
  void startServer(ServerConfig config = {}, const Service* service = nullptr) {
    config.address = "127.0.0.1";
    config.port = 0;
    if (config.threads == 0) config.threads = 2;
    m_server = std::make_unique<TcpServer>(service ? *service : m_service, std::move(config));
    std::string error;
    ASSERT_TRUE(m_server->start(error)) << error;
    ASSERT_NE(m_server->port(), 0);
    m_thread = std::thread([this] { m_server->run(); });
  }

  // A client that has read the prompt and registered.
  std::unique_ptr<Client> registeredClient(const std::string& user = "Ivan") {
    auto client = std::make_unique<Client>(m_server->port());
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(client->frame(), "##4###$RG=");
    // The reply for "Ivan" has 29 bytes, four of them the name, so any other name changes the
    // length by its own size: "Steady" gives 31. It expects both rights, so it suits only servers
    // whose policy grants them. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_EQ(client->registerAs(user),
              "##" + std::to_string(29 - 4 + user.size()) + "###$NM=DICT,CONC,MES=Hello, " + user);
    return client;
  }

  // Waits until the server counts n open connections.
  bool connectionsReach(std::size_t n) {
    // Polls, because the server's own threads update the count some time after a client connects
    // or closes.
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (m_server->connectionCount() == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Waits until the server holds exactly n reply bytes in all.
  bool heldReaches(std::size_t n) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (m_server->heldBytes() == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Waits until the server holds at least n reply bytes in all.
  bool heldAtLeast(std::size_t n) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (m_server->heldBytes() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  EchoService m_service;
  // A service that stands in for the echo service, as a reloaded index does.
  std::unique_ptr<ServiceSwitch> m_switch;
  std::unique_ptr<TcpServer> m_server;
  std::thread m_thread;
};

// The operator reads why the server cannot listen, in Russian, with the address and the port.
TEST_F(TcpServerTest, AnAddressInUseIsToldInRussian) {
  startServer();
  ServerConfig second;
  second.address = "127.0.0.1";
  second.port = m_server->port();
  second.threads = 1;
  TcpServer other(m_service, second);
  std::string error;
  EXPECT_FALSE(other.start(error));
  EXPECT_EQ(error, "не удаётся слушать адрес 127.0.0.1, порт " + std::to_string(m_server->port()) +
                       ": адрес уже занят (этот порт слушает другая программа, может быть "
                       "другой Halvik)");
}

// A server whose configuration names no address listens on this machine only.
TEST(ServerConfigDefaults, ListenOnLoopbackOnly) { EXPECT_EQ(ServerConfig{}.address, "127.0.0.1"); }

TEST_F(TcpServerTest, SendsThePromptAndRegistersWithRights) {
  ServerConfig config;
  config.policy.rights.setDefault(Rights{});
  // The right is filed under "anna" and the client registers as "Anna", so the match must ignore
  // case. The first flag yields DICT and the second CONC; a user with neither gets a reply naming
  // only MES.
  config.policy.rights.add("anna", Rights{true, false});
  config.policy.notice = "Note";
  startServer(std::move(config));

  Client anna(m_server->port());
  ASSERT_TRUE(anna.connected());
  EXPECT_EQ(anna.frame(), "##4###$RG=");
  EXPECT_EQ(anna.registerAs("Anna"), "##24###$NM=DICT,MES=Hello, Anna");
  EXPECT_EQ(anna.frame(), "##10###$INFO=Note");
  // A failed send turns into an empty optional and fails the comparison at once instead of waiting
  // for a frame.
  EXPECT_EQ(anna.send("$DC_W=New\x02\x01x") ? anna.frame() : std::nullopt,
            "##12###$DC_W=New\x02\x01x");

  Client vera(m_server->port());
  EXPECT_EQ(vera.frame(), "##4###$RG=");
  EXPECT_EQ(vera.registerAs("Vera"), "##19###$NM=MES=Hello, Vera");
  EXPECT_EQ(vera.frame(), "##10###$INFO=Note");
}

TEST_F(TcpServerTest, JoinsARequestSentInSingleBytes) {
  startServer();
  auto client = registeredClient();
  // Single bytes, except where a cut would end the request early (after "New", after a record).
  const std::vector<std::string> pieces = {"$",     "D",    "C", "_", "W",     "=",    "N", "e",
                                           "w\x02", "\x03", "a", "b", "c\x05", "\x02", "x", "y"};
  for (const std::string& piece : pieces) {
    ASSERT_TRUE(client->send(piece));
    // The pause makes it likely that each piece reaches the server in a read of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // The 18 bytes are 9 for "$DC_W=New", 5 for the record of three letters and 4 for the record of
  // two. The literal is cut before "abc" because those letters are hex digits and would join the
  // escape.
  EXPECT_EQ(client->frame(),
            "##18###$DC_W=New\x02\x03"
            "abc\x05\x02xy");
  // A std::string is walked rather than the bare literal, whose closing zero byte would be sent as
  // well.
  for (const char c : "$CL_E=New"s) {
    ASSERT_TRUE(client->send(std::string(1, c)));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_EQ(client->frame(), "##9###$CL_E=New");
}

TEST_F(TcpServerTest, AnswersTwoRequestsOfOneWriteInOrder) {
  startServer();
  auto client = registeredClient();
  // The length byte 1 ends the first request's record after "x", so the "$" that follows starts
  // the second request.
  ASSERT_TRUE(client->send("$DC_W=New\x02\x01x$CL_E=New"));
  EXPECT_EQ(client->frame(), "##12###$DC_W=New\x02\x01x");
  EXPECT_EQ(client->frame(), "##9###$CL_E=New");
}

TEST_F(TcpServerTest, APeerThatStopsSendingStillGetsItsReplies) {
  startServer();
  Client client(m_server->port());
  EXPECT_EQ(client.frame(), "##4###$RG=");
  // Registration and request share one write, followed at once by the end of input. The server
  // must therefore work through what it has already received before it acts on the end, and close
  // only after the large reply is out.
  ASSERT_TRUE(client.send(kRegister + "Ivan$BIG=New"));
  client.shutdownSending();
  EXPECT_EQ(client.frame(), "##29###$NM=DICT,CONC,MES=Hello, Ivan");
  const auto big = client.frame();
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->size(), 2 + 8 + 3 + kBigReply);
  EXPECT_TRUE(client.waitClosed());
}

TEST_F(TcpServerTest, GarbageClosesOnlyItsOwnConnection) {
  startServer();
  auto steady = registeredClient("Steady");
  Client noisy(m_server->port());
  EXPECT_EQ(noisy.frame(), "##4###$RG=");
  ASSERT_TRUE(noisy.send("\x16\x03\x01 hello, this is no request\r\n"));
  // The message has 48 characters in a one-byte encoding and "$ZERO=" has 6, hence 54.
  EXPECT_EQ(noisy.frame(), "##54###$ZERO=" + kNoDollar);
  EXPECT_TRUE(noisy.waitClosed());

  ASSERT_TRUE(steady->send("$CL_E=New"));
  EXPECT_EQ(steady->frame(), "##9###$CL_E=New");
}

TEST_F(TcpServerTest, ARequestAboveTheCapIsRefused) {
  ServerConfig config;
  config.policy.maxRequestBytes = 1024;
  startServer(std::move(config));
  // The first case announces 0x0800 = 2048 bytes after the 0xFF marker and is refused with only
  // 100 of them sent. In the third, the first record of 0x03E0 = 992 bytes (500 + 492) fits, and
  // the next one, announcing 100, takes the sum past 1024. The s suffix keeps the zero byte inside
  // the string.
  const struct {
    const char* what;
    std::vector<std::string> writes;
  } cases[] = {
      {"record announcing too much", {"$DC_W=New\x05\xFF\x08\x00"s + std::string(100, 'p')}},
      {"free text over the cap", {"$DC_W=" + std::string(2000, 'q')}},
      {"records adding up past the cap over several writes",
       {"$DC_W=New\x05\xFF\x03\xE0" + std::string(500, 'r'),
        std::string(492, 'r') + "\x05\x64" + std::string(50, 't')}},
  };
  for (const auto& c : cases) {
    auto client = registeredClient();
    // The result is ignored on purpose: the server may refuse and close before the last write.
    for (const std::string& w : c.writes) client->send(w);
    EXPECT_EQ(client->frame(), "##26###$ZERO=" + kTooLong) << c.what;
    EXPECT_TRUE(client->waitClosed()) << c.what;
  }
  // Within the cap, the same kind of request is served.
  auto client = registeredClient();
  // 0x0300 = 768 bytes of data. With 9 bytes of "$DC_W=New" and 4 of record header the request is
  // 781 bytes, below the cap of 1024.
  const std::string request = "$DC_W=New\x05\xFF\x03\x00"s + std::string(768, 's');
  ASSERT_TRUE(client->send(request));
  EXPECT_EQ(client->frame(), "##" + std::to_string(request.size()) + "###" + request);
}

TEST_F(TcpServerTest, IdleConnectionsAreClosed) {
  ServerConfig config;
  config.idleTimeoutSeconds = 1;
  startServer(std::move(config));
  Client silent(m_server->port());
  EXPECT_EQ(silent.frame(), "##4###$RG=");
  EXPECT_TRUE(silent.waitClosed());

  // A peer that asks for a large reply and never reads it is idle too.
  auto stuck = registeredClient();
  ASSERT_TRUE(stuck->send("$BIG=New"));
  // Seeing the connection counted first gives the following wait for zero its meaning: the server
  // dropped a connection it really had. The client stays open throughout, so the close is the
  // server's doing.
  EXPECT_TRUE(connectionsReach(1));
  EXPECT_TRUE(connectionsReach(0));
}

TEST_F(TcpServerTest, AStalledPartialRequestIsAnsweredAndClosed) {
  ServerConfig config;
  config.partialTimeoutSeconds = 1;
  startServer(std::move(config));
  auto client = registeredClient();
  // The record announces five bytes and two arrive, so the request stays incomplete until the
  // one-second limit for partial requests ends it.
  ASSERT_TRUE(
      client->send("$DC_W=New\x02\x05"
                   "ab"));
  EXPECT_EQ(client->frame(), "##36###$ZERO=" + kTimedOut);
  EXPECT_TRUE(client->waitClosed());
}

TEST_F(TcpServerTest, APeerVanishingMidReplyDisturbsNoOne) {
  startServer();
  auto steady = registeredClient("Steady");
  {
    auto leaving = registeredClient("Leaving");
    ASSERT_TRUE(leaving->send("$BIG=New"));
    // Reading some of the reply first makes sure that sending has begun. The rest of the 50 MiB is
    // still to come when the client closes.
    EXPECT_GE(leaving->readSome(100000), 100000u);
    leaving->close();
  }
  // Waits until the server has noticed the loss, so that the steady client is tried after the
  // cleanup and not before it.
  EXPECT_TRUE(connectionsReach(1));
  ASSERT_TRUE(steady->send("$CL_E=New"));
  EXPECT_EQ(steady->frame(), "##9###$CL_E=New");
}

TEST_F(TcpServerTest, AReplyAboveTheOutputCapIsRefusedWithAMessage) {
  ServerConfig config;
  // 1 MiB against a reply of 50 MiB. The refusal comes in place of the reply's own header, so the
  // client is not left waiting for bytes that were announced and not sent.
  config.maxOutputBytes = 1 << 20;
  startServer(std::move(config));
  auto client = registeredClient();
  ASSERT_TRUE(client->send("$BIG=New"));
  EXPECT_EQ(client->frame(), "##" + std::to_string(6 + kReplyTooLargeText.size()) +
                                 "###$ZERO=" + std::string(kReplyTooLargeText))
      << "nothing of the reply is sent, and the client is told why";
  EXPECT_TRUE(client->waitClosed());
  auto other = registeredClient();
  ASSERT_TRUE(other->send("$CL_E=New"));
  EXPECT_EQ(other->frame(), "##9###$CL_E=New");
}

TEST_F(TcpServerTest, AWholeLargeReplyArrives) {
  startServer();
  auto client = registeredClient();
  ASSERT_TRUE(client->send("$BIG=New"));
  const auto reply = client->frame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->size(), 2 + 8 + 3 + kBigReply);
  EXPECT_EQ(reply->substr(0, 18), "##52428800###$BIG=");
  // A further request on the same connection shows that the large frame ended exactly where its
  // header said; a surplus byte would spoil the next header.
  ASSERT_TRUE(client->send("$CL_E=New"));
  EXPECT_EQ(client->frame(), "##9###$CL_E=New");
}

TEST_F(TcpServerTest, AHundredConnectionsAtOnceAreAllAnswered) {
  ServerConfig config;
  config.threads = 4;
  startServer(std::move(config));
  std::vector<std::unique_ptr<Client>> clients;
  clients.reserve(100);
  for (int i = 0; i < 100; ++i) clients.push_back(std::make_unique<Client>(m_server->port()));
  for (auto& c : clients) ASSERT_TRUE(c->connected());
  // All hundred are open before the first request is sent, so the server really carries them
  // together.
  EXPECT_TRUE(connectionsReach(100));
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // The prompts are left unread here and replies are collected in a second loop, so requests
    // from many clients are outstanding at once. The remainder keeps each name at two characters
    // and the reply at 25 + 2 = 27 bytes.
    ASSERT_TRUE(clients[i]->send(kRegister + "u" + std::to_string(i % 10) + "$CL_E=New"));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    EXPECT_EQ(clients[i]->frame(), "##4###$RG=") << i;
    EXPECT_EQ(clients[i]->frame(), "##27###$NM=DICT,CONC,MES=Hello, u" + std::to_string(i % 10))
        << i;
    EXPECT_EQ(clients[i]->frame(), "##9###$CL_E=New") << i;
  }
}

TEST_F(TcpServerTest, AHeavyRequestHoldsUpNoOtherConnectionOfItsLoop) {
  ServerConfig config;
  // With one thread both clients share a loop, so a heavy request run on that loop would block the
  // quick client until the gate opened.
  config.threads = 1;
  startServer(std::move(config));
  auto slow = registeredClient("Slow");
  // The light request behind the slow one could be answered at once, but its reply has to wait its
  // turn.
  ASSERT_TRUE(slow->send("$SLOW=New$CL_E=after"));
  auto quick = registeredClient("Quick");
  ASSERT_TRUE(quick->send("$CL_E=New"));
  EXPECT_EQ(quick->frame(), "##9###$CL_E=New") << "answered while the heavy request runs";
  m_service.openGate();
  EXPECT_EQ(slow->frame(), "##9###$SLOW=New");
  EXPECT_EQ(slow->frame(), "##11###$CL_E=after") << "the requests behind it keep their order";
}

TEST_F(TcpServerTest, APageIsAnsweredBesideLongWorkThatTakesTheWorkersAndTheTotal) {
  ServerConfig config;
  config.workers = 1;
  config.maxTotalOutputBytes = 16u << 20;
  startServer(std::move(config));
  const std::string overloaded = "##" + std::to_string(6 + kOverloadedText.size()) +
                                 "###$ZERO=" + std::string(kOverloadedText);
  // Long requests, each with its reserve of 1 MiB, take the one worker, queue behind it and
  // fill the total but for the part kept for pages, until one is refused.
  std::vector<std::unique_ptr<Client>> busy;
  for (std::size_t i = 1; i <= 15; ++i) {
    busy.push_back(registeredClient("Busy"));
    ASSERT_TRUE(busy.back()->send("$SLOW=x"));
    ASSERT_TRUE(heldReaches(i << 20)) << i;
  }
  auto refused = registeredClient("Refused");
  ASSERT_TRUE(refused->send("$SLOW=x"));
  EXPECT_EQ(refused->frame(), overloaded);
  // A page of a list is answered at once, beside all of it.
  auto reader = registeredClient("Reader");
  for (const std::string page : {"$PAGE=1", "$PAGE=2"}) {
    ASSERT_TRUE(reader->send(page));
    EXPECT_EQ(reader->frame(), "##7###" + page);
  }
  m_service.openGate();
  for (auto& c : busy) EXPECT_EQ(c->frame(), "##7###$SLOW=x");
}

TEST_F(TcpServerTest, ALongReplyIsMadeAsItIsSentAndHoldsLittle) {
  startServer();
  // Clients that ask for long replies and read nothing hold a few pieces each, not the replies.
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(registeredClient("Idle" + std::to_string(i)));
    ASSERT_TRUE(idle.back()->send("$STREAM=New"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The bound is 8 MiB in all, an average of 1 MiB for each client, where the full replies would
  // take 400 MiB. The pause before it gives the server time to fill whatever it is going to fill.
  EXPECT_LT(m_server->heldBytes(), 8u * (1u << 20)) << "of 8 replies of " << kBigReply;

  auto reader = registeredClient();
  ASSERT_TRUE(reader->send("$STREAM=New$CL_E=New"));
  const auto reply = reader->frame();
  ASSERT_TRUE(reply.has_value());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 50 MiB.
  EXPECT_TRUE(*reply == "##" + std::to_string(kBigReply) + "###" + letters(kBigReply))
      << "the pieces make the whole reply, in order";
  EXPECT_EQ(reader->frame(), "##9###$CL_E=New");
}

TEST_F(TcpServerTest, APeerThatReadsNothingDoesNotHoldALongReplyForever) {
  ServerConfig config;
  config.idleTimeoutSeconds = 1;
  startServer(std::move(config));
  // Covers a peer that keeps its sending side open and one that has shut it. In both the client
  // object lives to the end of the round, so the count can fall to zero only because the server
  // gave up.
  for (const bool stopsSending : {false, true}) {
    auto gone = registeredClient();
    ASSERT_TRUE(gone->send("$STREAM=New"));
    if (stopsSending) gone->shutdownSending();
    EXPECT_TRUE(connectionsReach(1)) << stopsSending;
    EXPECT_TRUE(connectionsReach(0)) << stopsSending << ": not kept for its stream";
  }
}

TEST_F(TcpServerTest, AboveTheTotalHeavyRequestsAreToldTheServerIsOverloaded) {
  ServerConfig config;
  // The first long reply is admitted below the total and takes the server above it.
  config.maxTotalOutputBytes = kBigReply / 2;
  startServer(std::move(config));
  auto hoarder = registeredClient("Hoarder");
  ASSERT_TRUE(hoarder->send("$BIG=New"));
  const auto deadline = Clock::now() + kPatience;
  // The late client must not ask before the large reply is counted, or its own heavy request would
  // be let in too.
  while (m_server->heldBytes() < kBigReply && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto late = registeredClient("Late");
  ASSERT_TRUE(late->send("$BIG=New$CL_E=New"));
  EXPECT_TRUE(late->frame() == "##" + std::to_string(6 + kOverloadedText.size()) +
                                   "###$ZERO=" + std::string(kOverloadedText));
  // The overload message does not close the connection, so the request sent behind it in the same
  // write is served.
  EXPECT_EQ(late->frame(), "##9###$CL_E=New") << "light requests are still answered";
  // Once the hoarder has its reply, heavy requests are served again.
  EXPECT_EQ(hoarder->frame().value_or("").size(), 2 + 8 + 3 + kBigReply);
  // Shows that the refusal was not lasting: the same connection has a heavy request accepted once
  // the held bytes are gone. The gate may open before or after the request gets there.
  ASSERT_TRUE(late->send("$SLOW=x"));
  m_service.openGate();
  EXPECT_EQ(late->frame(), "##7###$SLOW=x");
}

TEST_F(TcpServerTest, WhatALongReplysStreamKeepsCountsInTheTotal) {
  ServerConfig config;
  config.maxTotalOutputBytes = kBigReply / 2;
  startServer(std::move(config));
  // A printout asked for and not read holds a piece of output and the lines still to print.
  auto hoarder = registeredClient("Hoarder");
  // The output made so far is small, so the count can reach kBigReply only if the server adds what
  // the stream itself says it keeps.
  ASSERT_TRUE(hoarder->send("$STREAM=keeps"));
  const auto deadline = Clock::now() + kPatience;
  while (m_server->heldBytes() < kBigReply && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(m_server->heldBytes(), kBigReply);
  auto late = registeredClient("Late");
  ASSERT_TRUE(late->send("$STREAM=New$CL_E=New"));
  EXPECT_TRUE(late->frame() == "##" + std::to_string(6 + kOverloadedText.size()) +
                                   "###$ZERO=" + std::string(kOverloadedText));
  EXPECT_EQ(late->frame(), "##9###$CL_E=New");
  // Read to its end, the stream keeps nothing, and heavy requests are served again.
  EXPECT_TRUE(hoarder->frame() == "##" + std::to_string(kBigReply) + "###" + letters(kBigReply));
  // The client can have the last byte before the server has updated its count, so the fall to zero
  // is waited for. The deadline is the one set for the first wait.
  while (m_server->heldBytes() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(m_server->heldBytes(), 0u);
  ASSERT_TRUE(late->send("$SLOW=x"));
  m_service.openGate();
  EXPECT_EQ(late->frame(), "##7###$SLOW=x");
}

TEST_F(TcpServerTest, EveryWayAHeavyRequestEndsGivesItsReserveBack) {
  enum class End { Answered, ResetWhileRunning, ResetWhileQueued, ServiceReplaced };
  const struct {
    const char* what;
    End end;
  } cases[] = {
      {"answered", End::Answered},
      {"connection reset while its request runs", End::ResetWhileRunning},
      {"connection reset while its request waits for a worker", End::ResetWhileQueued},
      {"a new index taken into service while the request runs", End::ServiceReplaced},
  };
  auto next = std::make_shared<EchoService>();
  next->openGate();
  for (const auto& c : cases) {
    m_service.closeGate();
    const std::size_t begun = m_service.slowBegun();
    const std::size_t answered = m_service.slowAnswered();
    m_switch = std::make_unique<ServiceSwitch>(
        std::shared_ptr<const Service>(&m_service, [](const Service*) {}));
    ServerConfig config;
    config.workers = 1;
    startServer(std::move(config), m_switch.get());
    auto first = registeredClient("First");
    ASSERT_TRUE(first->send("$SLOW=first"));
    ASSERT_TRUE(m_service.slowBegun(begun + 1)) << c.what;
    EXPECT_EQ(m_server->heldBytes(), 1u << 20) << c.what << ": its reserve, while it runs";
    auto second = registeredClient("Second");
    if (c.end == End::ResetWhileQueued) {
      // The one worker is taken by the first request; the second waits behind it.
      ASSERT_TRUE(second->send("$SLOW=second"));
      ASSERT_TRUE(heldReaches(2u << 20)) << c.what;
      second->reset();
    }
    if (c.end == End::ResetWhileRunning || c.end == End::ResetWhileQueued) {
      first->reset();
      EXPECT_TRUE(connectionsReach(c.end == End::ResetWhileRunning ? 1 : 0)) << c.what;
    }
    if (c.end == End::ServiceReplaced) m_switch->replace(next);
    m_service.openGate();
    if (c.end == End::Answered || c.end == End::ServiceReplaced) {
      EXPECT_EQ(first->frame(), "##11###$SLOW=first") << c.what;
    }
    const std::size_t passed = c.end == End::ResetWhileQueued ? 2 : 1;
    EXPECT_TRUE(m_service.slowAnswered(answered + passed)) << c.what;
    EXPECT_TRUE(heldReaches(0)) << c.what << ": " << m_server->heldBytes() << " bytes still held";
    TearDown();
    m_server.reset();
  }
}

TEST_F(TcpServerTest, ThousandsOfResetPeersLeaveHeavyRequestsServed) {
  // Peers that reset while their heavy requests run, more of them in all than the total has
  // room for reserves (1 GiB at 1 MiB each), in batches that stay within the cap per address.
  startServer();
  constexpr std::size_t kBatch = 200;
  constexpr std::size_t kBatches = 6;
  for (std::size_t batch = 1; batch <= kBatches; ++batch) {
    m_service.closeGate();
    std::vector<std::unique_ptr<Client>> peers;
    peers.reserve(kBatch);
    for (std::size_t i = 0; i < kBatch; ++i) {
      peers.push_back(registeredClient("Reset" + std::to_string(i % 10)));
      ASSERT_TRUE(peers.back()->send("$SLOW=x"));
    }
    ASSERT_TRUE(heldAtLeast(kBatch << 20)) << "batch " << batch;
    for (auto& peer : peers) peer->reset();
    ASSERT_TRUE(connectionsReach(0)) << "batch " << batch;
    m_service.openGate();
    ASSERT_TRUE(m_service.slowAnswered(batch * kBatch)) << "batch " << batch;
    EXPECT_TRUE(heldReaches(0)) << "batch " << batch << ": " << m_server->heldBytes()
                                << " bytes still held";
  }
  auto user = registeredClient("User");
  ASSERT_TRUE(user->send("$SLOW=New"));
  EXPECT_EQ(user->frame(), "##9###$SLOW=New") << "after " << kBatch * kBatches << " resets";
}

TEST_F(TcpServerTest, ConnectionsAreCappedInAllAndPerAddress) {
  // The constant's text is turned into a string because a string_view cannot be joined to one with
  // plus here.
  const std::string refusal = "##" + std::to_string(6 + kTooManyConnectionsText.size()) +
                              "###$ZERO=" + std::string(kTooManyConnectionsText);
  const struct {
    const char* what;
    std::size_t total;
    std::size_t perAddress;
  } cases[] = {{"per address", 100, 3}, {"in all", 3, 100}};
  for (const auto& c : cases) {
    ServerConfig config;
    config.maxConnections = c.total;
    config.maxConnectionsPerAddress = c.perAddress;
    startServer(std::move(config));
    std::vector<std::unique_ptr<Client>> held;
    held.reserve(3);
    for (int i = 0; i < 3; ++i) held.push_back(registeredClient());
    Client extra(m_server->port());
    // The refusal is the first frame: a connection over the limit does not get the prompt.
    EXPECT_EQ(extra.frame(), refusal) << c.what;
    EXPECT_TRUE(extra.waitClosed()) << c.what;
    // A place that comes free is taken again.
    held.pop_back();
    // The server has to notice the departure before the next client comes, or that client would be
    // refused as the fourth.
    EXPECT_TRUE(connectionsReach(2)) << c.what;
    held.push_back(registeredClient());
    // The server's thread must be joined before the next case assigns a new one, as assigning over
    // a running thread ends the program. Resetting the server afterwards lets the fixture's final
    // call find nothing to do.
    TearDown();
    m_server.reset();
  }
}

TEST_F(TcpServerTest, AtTheCapANewConnectionPushesOutTheOldestUnregisteredOne) {
  const std::string refusal = "##" + std::to_string(6 + kTooManyConnectionsText.size()) +
                              "###$ZERO=" + std::string(kTooManyConnectionsText);
  ServerConfig config;
  config.maxConnections = 6;
  startServer(std::move(config));
  // The oldest connection of all has registered: it keeps its place.
  auto early = registeredClient("Early");
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 5; ++i) {
    idle.push_back(std::make_unique<Client>(m_server->port()));
    EXPECT_EQ(idle.back()->frame(), "##4###$RG=") << i;
  }
  ASSERT_TRUE(connectionsReach(6));
  // A user who comes at the cap gets in and registers; the oldest idle socket makes room.
  auto user = registeredClient("User");
  EXPECT_EQ(idle[0]->frame(), refusal);
  EXPECT_TRUE(idle[0]->waitClosed());
  // Idle sockets that keep coming push out older idle ones, never a registered connection.
  std::vector<std::unique_ptr<Client>> later;
  for (std::size_t i = 1; i < idle.size(); ++i) {
    later.push_back(std::make_unique<Client>(m_server->port()));
    EXPECT_EQ(later.back()->frame(), "##4###$RG=") << i;
    EXPECT_EQ(idle[i]->frame(), refusal) << i;
    EXPECT_TRUE(idle[i]->waitClosed()) << i;
  }
  EXPECT_TRUE(connectionsReach(6));
  for (Client* registered : {early.get(), user.get()}) {
    ASSERT_TRUE(registered->send("$CL_E=New"));
    EXPECT_EQ(registered->frame(), "##9###$CL_E=New");
  }
}

TEST_F(TcpServerTest, AConnectionThatDoesNotRegisterInTimeIsClosed) {
  ServerConfig config;
  config.registerTimeoutSeconds = 1;
  startServer(std::move(config));
  // Connected before the silent client, so it is at least as old when the limit strikes and shows
  // that registering is what lifts it.
  auto registered = registeredClient();
  Client silent(m_server->port());
  EXPECT_EQ(silent.frame(), "##4###$RG=");
  EXPECT_EQ(silent.frame(), "##" + std::to_string(6 + kRegistrationTimeoutText.size()) +
                                "###$ZERO=" + std::string(kRegistrationTimeoutText));
  EXPECT_TRUE(silent.waitClosed());
  ASSERT_TRUE(registered->send("$CL_E=New"));
  EXPECT_EQ(registered->frame(), "##9###$CL_E=New") << "a registered connection stays";
}

TEST_F(TcpServerTest, ABalancersHeaderNamesTheClientForRightsAndCaps) {
  ServerConfig config;
  config.proxyFrom = {*parseAddressRange("127.0.0.1")};
  // With one place per address, the clients below could not be open together if they were counted
  // under the address they all really connect from.
  config.maxConnectionsPerAddress = 1;
  config.policy.rights.setDefault(Rights{});
  ASSERT_TRUE(
      config.policy.rights.addRangeDefault(*parseAddressRange("10.0.0.0/8"), Rights{true, true}));
  startServer(std::move(config));
  const auto viaBalancer = [&](const std::string& header) {
    auto client = std::make_unique<Client>(m_server->port());
    // The prompt goes out before the header is read, so the client's address is settled only after
    // this frame.
    EXPECT_EQ(client->frame(), "##4###$RG=");
    EXPECT_TRUE(client->send(header));
    return client;
  };
  // The header and the registration may come in one write or apart.
  auto inside = viaBalancer("PROXY TCP4 10.1.2.3 127.0.0.1 40000 1024\r\n" + kRegister + "Ivan");
  EXPECT_EQ(inside->frame(), "##29###$NM=DICT,CONC,MES=Hello, Ivan");
  auto outside = viaBalancer("PROXY TCP4 192.0.2.7 127.0.0.1 40001 1024\r\n");
  EXPECT_EQ(outside->registerAs("Ivan"), "##19###$NM=MES=Hello, Ivan")
      << "a client outside the range gets its own rights, not the balancer's";
  // The balancer's own connection, such as a health check, keeps the balancer's address.
  auto check = viaBalancer("PROXY UNKNOWN\r\n");
  EXPECT_EQ(check->registerAs("Ivan"), "##19###$NM=MES=Hello, Ivan");
  // The cap per address counts the clients named, not the balancer carrying them all.
  const std::string refusal = "##" + std::to_string(6 + kTooManyConnectionsText.size()) +
                              "###$ZERO=" + std::string(kTooManyConnectionsText);
  auto again = viaBalancer("PROXY TCP4 10.1.2.3 127.0.0.1 40002 1024\r\n");
  // The address is the one "inside" still holds. The refusal follows the prompt here because the
  // address is known only from the header.
  EXPECT_EQ(again->frame(), refusal);
  EXPECT_TRUE(again->waitClosed());
  auto other = viaBalancer("PROXY TCP4 10.1.2.4 127.0.0.1 40003 1024\r\n");
  EXPECT_EQ(other->registerAs("Anna"), "##29###$NM=DICT,CONC,MES=Hello, Anna");
  // A connection from the balancer's address without a header is no client of it.
  auto bare = std::make_unique<Client>(m_server->port());
  EXPECT_EQ(bare->frame(), "##4###$RG=");
  EXPECT_TRUE(bare->send(kRegister + "Ivan"));
  EXPECT_TRUE(bare->waitClosed());
  // After the refusal and the drop of the bare connection, the first client is still served.
  EXPECT_EQ(inside->send("$DC_W=New") ? inside->frame() : std::nullopt, "##9###$DC_W=New");
}

TEST(TcpServerStart, ReportsAnAddressItCannotUse) {
  EchoService service;
  const struct {
    const char* what;
    // The first text is no numeric address. The second is a well-formed one from a block reserved
    // for documentation, so this machine is not expected to own it and cannot listen on it.
    std::string address;
  } cases[] = {{"not an address", "no such host.invalid"}, {"foreign address", "192.0.2.1"}};
  for (const auto& c : cases) {
    ServerConfig config;
    config.address = c.address;
    config.port = 0;
    TcpServer server(service, config);
    std::string error;
    EXPECT_FALSE(server.start(error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(TcpServerStart, StopBeforeRunMakesRunReturn) {
  EchoService service;
  ServerConfig config;
  config.port = 0;
  config.threads = 3;
  TcpServer server(service, config);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  server.stop();
  // Called on the test's own thread: the stop must be remembered from before the loops begin, or
  // this call would not return.
  server.run();
  EXPECT_EQ(server.connectionCount(), 0u);
}

}  // namespace
}  // namespace zirna::halvik
