// Three Halvik processes on one index behind HAProxy, as scripts/cluster starts them: clients
// register through the balancer, which spreads them by least connections; dictionary and
// concordance requests are answered; a replica killed in the middle loses only its own
// connections, whose clients connect, register and ask again, and new connections go to the
// replicas left. Every reply is checked as the client checks it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "concordance/results/records.h"
#include "tests/server/query/concordance_fixture.h"
#include "tests/server/query/flow_client.h"

namespace zirna::halvik {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReplicas = 3;

std::string haproxyPath() {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin"}) {
    std::string path = std::string(dir) + "/haproxy";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

bool portIsFree(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

// A run of `count` free loopback ports: the balancer's and then the replicas'.
std::uint16_t freePorts(int count) {
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto first = static_cast<std::uint16_t>(20000 + random() % 12000);
    bool free = true;
    for (int i = 0; i < count && free; ++i)
      free = portIsFree(static_cast<std::uint16_t>(first + i));
    if (free) return first;
  }
  return 0;
}

// One server line of HAProxy's statistics.
struct ServerStat {
  long current = 0;  // sessions open now
  long total = 0;    // sessions ever
  std::string status;
};

// scripts/cluster with its replicas and HAProxy, stopped with it.
class Cluster final {
 public:
  ~Cluster() {
    stop();
    // What the balancer saw of each connection, for a failed run.
    if (testing::Test::HasFailure()) {
      std::ifstream log(m_dir + "/haproxy.log");
      std::cerr << "HAProxy's log:\n" << log.rdbuf();
    }
  }

  // Starts the script and waits until it says everything listens.
  bool start(const std::string& index, std::string& error) {
    m_dir = testTempDir() + "cluster";
    m_port = freePorts(kReplicas + 1);
    if (m_port == 0) {
      error = "no free ports";
      return false;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string script = ZIRNA_TEST_DATA "/../scripts/cluster";
    const std::vector<std::string> args = {"bash",         script,
                                           "--replicas",   std::to_string(kReplicas),
                                           "--port",       std::to_string(m_port),
                                           "--first-port", std::to_string(m_port + 1),
                                           "--halvik",     ZIRNA_HALVIK,
                                           "--index",      index,
                                           "--threads",    "1",
                                           "--dir",        m_dir};
    m_pid = ::fork();
    if (m_pid == 0) {
      // The cluster ends with the test, even one that dies.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp("bash", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (said.find("cluster: ready") == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{out[0], POLLIN, 0};
      char chunk[4096];
      const ssize_t n = left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0
                            ? ::read(out[0], chunk, sizeof chunk)
                            : -1;
      if (n <= 0) {
        ::close(out[0]);
        error = "scripts/cluster did not get ready:\n" + said;
        return false;
      }
      said.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    return true;
  }

  void stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

  std::uint16_t port() const { return m_port; }

  // Kills replica i (from 1) as a crash would.
  void killReplica(int i) {
    std::ifstream in(m_dir + "/halvik" + std::to_string(i) + ".pid");
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
  }

  // The replicas as HAProxy's statistics socket shows them, by name ("halvik1" ...).
  std::map<std::string, ServerStat> stats() const {
    std::map<std::string, ServerStat> out;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = m_dir + "/haproxy.sock";
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    std::string text;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string ask = "show stat\n";
      if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
          text.append(chunk, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    std::istringstream lines(text);
    std::string line;
    std::map<std::string, std::size_t> column;
    const auto fields = [](const std::string& l) {
      std::vector<std::string> f;
      std::istringstream in(l);
      for (std::string x; std::getline(in, x, ',');) f.push_back(x);
      return f;
    };
    while (std::getline(lines, line)) {
      if (line.rfind("# ", 0) == 0) {
        const auto names = fields(line.substr(2));
        for (std::size_t i = 0; i < names.size(); ++i) column[names[i]] = i;
        continue;
      }
      const auto f = fields(line);
      if (column.empty() || f.size() <= column["status"] || f[column["pxname"]] != "halvik" ||
          f[column["svname"]].rfind("halvik", 0) != 0)
        continue;
      out[f[column["svname"]]] = {std::stol(f[column["scur"]]), std::stol(f[column["stot"]]),
                                  f[column["status"]]};
    }
    return out;
  }

  // Waits until HAProxy shows replica `name` in `status`.
  bool reaches(const std::string& name, const std::string& status) const {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      const auto all = stats();
      const auto found = all.find(name);
      if (found != all.end() && found->second.status == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string m_dir;
  std::uint16_t m_port = 0;
  pid_t m_pid = -1;
};

// A user of the client behind the balancer. A request whose connection died goes again, as
// the client sends it again: on a new connection, registered anew, with the same state.
class BalancedUser final {
 public:
  BalancedUser(std::uint16_t port, std::string name) : m_port(port), m_name(std::move(name)) {
    connect();
  }

  std::string ask(const std::string& code) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (const auto got = m_client->tryAsk(code)) return *got;
      reconnect();
    }
    ADD_FAILURE() << m_name << ": " << code << " unanswered on three connections";
    return {};
  }

  FlowClient& client() { return *m_client; }
  int reconnects() const { return m_reconnects; }

 private:
  // Connects and registers; a connection lost before the registration's reply counts as a
  // reconnection, and so does the next one.
  void connect() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (attempt > 0) ++m_reconnects;
      m_client = std::make_unique<FlowClient>(m_port);
      if (tryRegister()) return;
    }
    ADD_FAILURE() << m_name << ": could not register on three connections";
  }
  bool tryRegister() {
    FlowClient& c = *m_client;
    if (!c.connected()) return false;
    const auto next = [&](const char* code) {
      const std::string text = c.reply();
      if (c.malformed()) ADD_FAILURE() << code << ": the reply is no reply frame";
      if (text.empty()) return false;
      EXPECT_EQ(SplitReply(text, kReplyCodeList).code, code);
      return true;
    };
    return next("RG") && c.trySend("NM", VersionRecord() + m_name) && next("NM");
  }
  void reconnect() {
    std::unique_ptr<FlowClient> old = std::move(m_client);
    connect();
    m_client->dict = old->dict;
    m_client->pos = old->pos;
    m_client->params = std::move(old->params);
    ++m_reconnects;
  }

  std::uint16_t m_port;
  std::string m_name;
  std::unique_ptr<FlowClient> m_client;
  int m_reconnects = 0;
};

// One working session over the poem corpus: the concordance opened from its characteristics to
// the lines of the first value, the first line's dictionary entry, and a dictionary letter.
void workSession(BalancedUser& user) {
  FlowClient& c = user.client();
  c.params = std::make_unique<StringList>(StringList{"1=2"});
  c.pos = tCConcPos();
  c.dict = tCDictPos();
  c.params->setValue("SortSeq", "CLR");
  c.params->setValue("SortD", "A");
  c.params->setValue("LBC_W_Max", "3");
  c.params->setValue("LBC_L_Max", "3");
  ASSERT_EQ(user.ask("CN_C"), "CN_C");
  ASSERT_EQ(StringList::fromCommaText(user.client().body).size(), 40u);
  ASSERT_EQ(user.ask("CN_Cx"), "CN_Cx");
  ASSERT_NO_FATAL_FAILURE(user.client().takeGroups());
  ASSERT_EQ(user.ask("CN_W"), "CN_W");
  const std::vector<std::string> values = splitListElements(user.client().body);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(elementText(values[0]), w("видит"));
  FlowClient& d = user.client();
  d.pos.ValueCode[d.pos.Level] = parseItemReference(values[0])->Reference;
  d.params->setValue("TabType", "CONC2");
  ASSERT_EQ(user.ask("CT_N"), "CT_N");
  const std::vector<ConcordanceRecord> lines =
      decodeRecords(user.client().body, RecordVariant::LinesView);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(user.client().params->value("ConcCount"), "(1-3)");
  const std::int32_t h = lines[0].headwordRef + 1;
  ASSERT_GE(h, 2);
  user.client().dict = {0, 0, h - 2, 'A'};
  ASSERT_EQ(user.ask("DC_S"), "DC_S");
  EXPECT_NE(user.client().body.find(w("ВИДЕТЬ")), std::string::npos);
  user.client().dict = {1, 1, 0, 'R'};
  ASSERT_EQ(user.ask("DC_C"), "DC_C");
  EXPECT_FALSE(user.client().body.empty());
}

TEST(Cluster, ReplicasBehindHaproxyOutliveOneOfThem) {
  if (haproxyPath().empty())
    GTEST_SKIP() << "haproxy is not installed (bash scripts/setup installs it)";
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  const std::string index = testTempDir() + "cluster_index";
  ASSERT_NE(buildPoemIndex(index, error), nullptr) << error;
  Cluster cluster;
  ASSERT_TRUE(cluster.start(index, error)) << error;
  for (int i = 1; i <= kReplicas; ++i)
    ASSERT_TRUE(cluster.reaches("halvik" + std::to_string(i), "UP"));

  // Six users spread two to a replica.
  std::vector<std::unique_ptr<BalancedUser>> users;
  for (int i = 0; i < 6; ++i) {
    users.push_back(std::make_unique<BalancedUser>(cluster.port(), "user" + std::to_string(i)));
    ASSERT_FALSE(testing::Test::HasFatalFailure());
  }
  for (const auto& [name, stat] : cluster.stats()) EXPECT_EQ(stat.current, 2) << name;
  for (auto& user : users) ASSERT_NO_FATAL_FAILURE(workSession(*user));
  for (auto& user : users) EXPECT_EQ(user->reconnects(), 0);

  // A replica dies in the middle of the work: each of its two users finds its connection
  // gone once, connects again through the balancer and carries on where it was.
  cluster.killReplica(2);
  int reconnects = 0;
  for (int session = 0; session < 2; ++session) {
    for (auto& user : users) ASSERT_NO_FATAL_FAILURE(workSession(*user));
  }
  for (auto& user : users) reconnects += user->reconnects() > 0 ? 1 : 0;
  EXPECT_EQ(reconnects, 2) << "users that connected again";

  // Once the health check has marked the replica down, new connections go to the others.
  ASSERT_TRUE(cluster.reaches("halvik2", "DOWN"));
  const long downTotal = cluster.stats()["halvik2"].total;
  for (int i = 6; i < 9; ++i) {
    users.push_back(std::make_unique<BalancedUser>(cluster.port(), "user" + std::to_string(i)));
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(workSession(*users.back()));
    EXPECT_EQ(users.back()->reconnects(), 0);
  }
  auto stats = cluster.stats();
  EXPECT_EQ(stats["halvik2"].total, downTotal);
  EXPECT_EQ(stats["halvik2"].current, 0);
  EXPECT_EQ(stats["halvik1"].current + stats["halvik3"].current, 9);
  EXPECT_EQ(stats["halvik1"].status, "UP");
  EXPECT_EQ(stats["halvik3"].status, "UP");
}

}  // namespace
}  // namespace zirna::halvik
