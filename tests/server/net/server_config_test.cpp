// Server settings: rights texts, the rights table, the INI file, the command-line flags.
#include "server/net/server_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

// Checks how server settings are read and what rights come out of them. Rights texts and address
// ranges are parsed alone first, then put into a table that is asked by user name and peer
// address. The file tests write small INI files to a directory of their own and load them, and the
// flag tests load such files through the command line. Refused input must give a false result, an
// error that names the culprit, and a config left as it was. Most tests walk a table of cases, so
// a new rule usually needs only a new row.
const Rights kNone{};
// The first flag is the DICT right and the second the CONC right. Both are plain bools, so
// swapping them still compiles and shows up only as failing cases.
const Rights kDict{true, false};
const Rights kConc{false, true};
const Rights kBoth{true, true};

TEST(ParseRights, ReadsTheRightNames) {
  const struct {
    std::string text;
    // Nothing here means the text is refused, which is not the same as kNone: "NONE" is a valid
    // text that grants no right, while an empty text is an error. NONE also cannot be joined with
    // a right, so "NONE,DICT" is refused, whereas a repeated right such as "DICT,DICT" is
    // harmless.
    std::optional<Rights> rights;
  } cases[] = {
      {"DICT", kDict},
      {"CONC", kConc},
      {"DICT,CONC", kBoth},
      {"CONC,DICT", kBoth},
      {"dict, conc", kBoth},
      {" Dict\t", kDict},
      {"NONE", kNone},
      {"none", kNone},
      {"DICT,DICT", kDict},
      {"", std::nullopt},
      {"READ", std::nullopt},
      {"DICT,", std::nullopt},
      {",CONC", std::nullopt},
      {"DICT CONC", std::nullopt},
      {"NONE,DICT", std::nullopt},
      {"\"DICT\"", std::nullopt},
  };
  // EXPECT lets the loop go on after a failure, and the text streamed at the end tells which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(parseRights(c.text), c.rights) << c.text;
}

TEST(RightsTable, LooksNamesUpWithoutLetterCase) {
  RightsTable table;
  // This form of lookup takes no peer address, so only the name and the general default can
  // decide.
  EXPECT_EQ(table.lookup("anyone"), kBoth) << "every right by default";
  table.setDefault(kNone);
  EXPECT_TRUE(table.add("Anna", kDict));
  // Names are held as Windows-1251 bytes, so ignoring letter case must cover the Cyrillic letters
  // of that code page too. Folding ASCII letters alone would pass for Anna and miss both lookups
  // of this name below.
  EXPECT_TRUE(table.add("Иван"_cp1251, kConc));
  EXPECT_FALSE(table.add("ANNA", kBoth)) << "the first entry of a name stays";
  EXPECT_EQ(table.lookup("anna"), kDict);
  EXPECT_EQ(table.lookup("aNNA"), kDict);
  EXPECT_EQ(table.lookup("иван"_cp1251), kConc);
  EXPECT_EQ(table.lookup("ИВАН"_cp1251), kConc);
  // A name is compared whole, without trimming: the trailing space makes this another name, which
  // falls to the default.
  EXPECT_EQ(table.lookup("Anna "), kNone);
  EXPECT_EQ(table.lookup(""), kNone);
  EXPECT_TRUE(table.contains("ANNA"));
  EXPECT_FALSE(table.contains("boris"));
  // Two names were taken in; the refused "ANNA" and the default do not count.
  EXPECT_EQ(table.size(), 2u);
}

TEST(AddressRange, ReadsAddressesAndPrefixes) {
  const struct {
    std::string text;
    bool valid;
    std::vector<std::string> inside;
    std::vector<std::string> outside;
  } cases[] = {
      {"127.0.0.0/8", true, {"127.0.0.1", "127.255.0.9", "::ffff:127.0.0.1"}, {"128.0.0.1", "::1"}},
      {"192.168.1.7", true, {"192.168.1.7"}, {"192.168.1.8"}},
      {" 10.0.0.0/8 ", true, {"10.200.3.4"}, {"11.0.0.0"}},
      {"0.0.0.0/0", true, {"8.8.8.8", "127.0.0.1"}, {"::1", "2001:db8::1"}},
      {"::1", true, {"::1"}, {"::2", "127.0.0.1"}},
      {"fd00::/8", true, {"fd12:3456::1"}, {"fe80::1"}},
      {"192.168.0.0/17", true, {"192.168.127.1"}, {"192.168.128.1"}},
      {"::/0", true, {"::1", "127.0.0.1", "2001:db8::1"}, {}},
      {"10.1.0.0/8", false, {}, {}},
      {"10.0.0.0/33", false, {}, {}},
      {"::1/129", false, {}, {}},
      {"10.0.0.0/", false, {}, {}},
      {"10.0.0/8", false, {}, {}},
      {"localhost", false, {}, {}},
      {"", false, {}, {}},
  };
  for (const auto& c : cases) {
    const auto range = parseAddressRange(c.text);
    // A fatal check, because the lines below rely on range being present exactly when the case is
    // valid.
    ASSERT_EQ(range.has_value(), c.valid) << c.text;
    if (!range) continue;
    // The parsed peer is dereferenced unchecked, so addresses put in the cases must themselves be
    // readable; the same goes for the outside list.
    for (const std::string& a : c.inside)
      EXPECT_TRUE(range->contains(*parsePeerAddress(a))) << c.text << " holds " << a;
    for (const std::string& a : c.outside)
      EXPECT_FALSE(range->contains(*parsePeerAddress(a))) << c.text << " does not hold " << a;
  }
}

// Shows the order in which a lookup with a peer decides: an entry of the name whose range holds
// the peer, then the entry of the name without a range, and the defaults only for names that have
// no entry.
TEST(RightsTable, RangesBoundNamesAndDefaults) {
  RightsTable table;
  table.setDefault(kNone);
  ASSERT_TRUE(table.addRangeDefault(*parseAddressRange("127.0.0.0/8"), kBoth));
  ASSERT_TRUE(table.addRangeDefault(*parseAddressRange("10.0.0.0/8"), kDict));
  ASSERT_TRUE(table.addRangeDefault(*parseAddressRange("10.1.0.0/16"), kConc));
  EXPECT_FALSE(table.addRangeDefault(*parseAddressRange("10.0.0.0/8"), kBoth));
  // Anna may come only from the office; Boris from anywhere, with more from the lab.
  ASSERT_TRUE(table.add("Anna", *parseAddressRange("192.168.5.0/24"), kBoth));
  ASSERT_TRUE(table.add("Boris", kDict));
  ASSERT_TRUE(table.add("BORIS", *parseAddressRange("10.9.0.0/16"), kBoth));
  const struct {
    std::string user;
    std::string peer;
    std::optional<Rights> rights;
  } cases[] = {
      {"someone", "127.0.0.1", kBoth},       {"someone", "203.0.113.5", kNone},
      {"someone", "10.2.3.4", kDict},        {"someone", "10.1.3.4", kConc},
      {"anna", "192.168.5.20", kBoth},       {"anna", "127.0.0.1", std::nullopt},
      {"anna", "203.0.113.5", std::nullopt}, {"boris", "203.0.113.5", kDict},
      {"boris", "10.9.1.1", kBoth},          {"boris", "10.1.3.4", kDict},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.lookup(c.user, *parsePeerAddress(c.peer)), c.rights)
        << c.user << " from " << c.peer;
  }
  EXPECT_EQ(table.lookup("anna"), kNone) << "a bound name from an unknown address gets nothing";
}

// Gives each test a directory of its own for the INI files it writes, made before the test body
// and removed after it.
class ConfigFileTest : public ::testing::Test {
 protected:
  // The process id and the test name together keep tests apart when several test processes run at
  // the same time.
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("zirna_config_test_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  // Runs after a fatal assertion in the test body too, so a failing test does not leave its files
  // behind.
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Writes the text byte for byte, as binary mode keeps line ends and a byte order mark unchanged,
  // and returns the full path. The stream is a temporary that closes at the end of its statement,
  // so the file is complete before anyone loads it. A second call with the same name replaces the
  // file, which the loop over bad lines relies on.
  std::string write(const std::string& name, const std::string& text) {
    const auto path = m_dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::filesystem::path m_dir;
};

TEST_F(ConfigFileTest, DefaultsAndTheExampleFileAgree) {
  const ServerConfig defaults;
  EXPECT_EQ(defaults.address, "127.0.0.1");
  EXPECT_EQ(defaults.port, 1024);
  EXPECT_EQ(defaults.threads, 0);
  EXPECT_EQ(defaults.indexDir, "");
  // 1u << 20 is 1,048,576 bytes, or 1 MiB; the output cap below is 64 times that, 67,108,864
  // bytes.
  EXPECT_EQ(defaults.policy.maxRequestBytes, 1u << 20);
  EXPECT_EQ(defaults.maxOutputBytes, 64u << 20);
  EXPECT_EQ(defaults.idleTimeoutSeconds, 600);
  EXPECT_EQ(defaults.partialTimeoutSeconds, 30);
  EXPECT_FALSE(defaults.verbose);
  EXPECT_EQ(defaults.policy.rights.lookup("anyone"), kBoth);
  EXPECT_EQ(defaults.policy.notice, "");
  EXPECT_EQ(defaults.policy.offeredVersion, "");
  EXPECT_EQ(defaults.updateDir, "");

  // Loaded over other values, the example file gives the defaults back.
  ServerConfig config;
  // These values differ from the defaults on purpose. If the example file lost its port line, port
  // would stay 1 instead of going back to 1024, and the comparison below would fail.
  config.address = "0.0.0.0";
  config.port = 1;
  config.threads = 3;
  config.policy.maxRequestBytes = 99;
  config.maxOutputBytes = 99;
  config.idleTimeoutSeconds = 9;
  config.partialTimeoutSeconds = 9;
  config.verbose = true;
  config.policy.rights.setDefault(kNone);
  config.policy.notice = "x";
  config.policy.offeredVersion = "9";
  std::string error;
  // ZIRNA_TEST_DATA must be a string literal, since it is joined to the rest of the path at
  // compile time. The file read is the server's own example, not a copy, so changing a built-in
  // default means changing that file too.
  ASSERT_TRUE(loadServerConfig(ZIRNA_TEST_DATA "/../server/config/halvik.ini", config, error))
      << error;
  EXPECT_EQ(config.address, defaults.address);
  EXPECT_EQ(config.port, defaults.port);
  EXPECT_EQ(config.threads, defaults.threads);
  EXPECT_EQ(config.policy.maxRequestBytes, defaults.policy.maxRequestBytes);
  EXPECT_EQ(config.maxOutputBytes, defaults.maxOutputBytes);
  EXPECT_EQ(config.idleTimeoutSeconds, defaults.idleTimeoutSeconds);
  EXPECT_EQ(config.partialTimeoutSeconds, defaults.partialTimeoutSeconds);
  EXPECT_FALSE(config.verbose);
  // This field and the next four were not changed before loading, so these checks fail when the
  // example file sets a value other than the built-in one.
  EXPECT_EQ(config.maxTotalOutputBytes, defaults.maxTotalOutputBytes);
  EXPECT_EQ(config.maxConnections, defaults.maxConnections);
  EXPECT_EQ(config.maxConnectionsPerAddress, defaults.maxConnectionsPerAddress);
  EXPECT_EQ(config.workers, defaults.workers);
  EXPECT_EQ(config.registerTimeoutSeconds, defaults.registerTimeoutSeconds);
  EXPECT_TRUE(config.proxyFrom.empty()) << "no balancer is trusted unless named";
  // Unlike the built-in default, the example grants nothing beyond this machine.
  for (const char* peer : {"127.0.0.1", "::1"})
    EXPECT_EQ(config.policy.rights.lookup("anyone", *parsePeerAddress(peer)), kBoth) << peer;
  for (const char* peer : {"192.168.1.10", "203.0.113.5", "2001:db8::1"})
    EXPECT_EQ(config.policy.rights.lookup("anyone", *parsePeerAddress(peer)), kNone) << peer;
  // Only named users count towards the size; the rights given to this machine by address do not.
  EXPECT_EQ(config.policy.rights.size(), 0u);
  EXPECT_EQ(config.policy.notice, "");
  EXPECT_EQ(config.policy.offeredVersion, "");
}

TEST_F(ConfigFileTest, ReadsEveryKey) {
  // Besides the values, the text mixes in what real files bring: a UTF-8 byte order mark, CRLF
  // line ends, a comment, section and key names in other letter case, and spaces around the @ of a
  // range.
  const std::string path =
      write("all.ini",
            "\xEF\xBB\xBF; every key\r\n"
            "[Server]\r\n"
            "address = 0.0.0.0\r\n"
            "PORT = 4321\r\n"
            "threads = 2\r\n"
            "index = /data/\xD0\xBA\xD0\xBE\xD1\x80\xD0\xBF\xD1\x83\xD1\x81\r\n"
            "max_request_bytes = 4096\r\n"
            "max_output_bytes = 1048576\r\n"
            "idle_timeout = 60\r\n"
            "partial_timeout = 5\r\n"
            "verbose = yes\r\n"
            "max_total_output_bytes = 2097152\r\n"
            "max_connections = 500\r\n"
            "max_connections_per_address = 7\r\n"
            "workers = 3\r\n"
            "register_timeout = 12\r\n"
            "proxy_from = 127.0.0.1, 10.0.0.0/8\r\n"
            "[rights]\r\n"
            "default = NONE\r\n"
            "default@10.0.0.0/8 = DICT\r\n"
            "default @ fd00::/8 = CONC\r\n"
            "anna@192.168.0.0/16 = DICT,CONC\r\n"
            "guest = DICT\r\n"
            "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD = DICT,CONC\r\n"  // "Иван"
            "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD = NONE\r\n"       // "иван"
            "[notice]\r\n"
            "info = \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82!\r\n"
            "[Update]\r\n"
            "FOLDER = /srv/update\r\n"
            "version = 1.2.020.\r\n");
  ServerConfig config;
  std::string error;
  ASSERT_TRUE(loadServerConfig(path, config, error)) << error;
  EXPECT_EQ(config.address, "0.0.0.0");
  EXPECT_EQ(config.port, 4321);
  EXPECT_EQ(config.threads, 2);
  EXPECT_EQ(config.indexDir, "/data/\xD0\xBA\xD0\xBE\xD1\x80\xD0\xBF\xD1\x83\xD1\x81")
      << "paths stay UTF-8";
  EXPECT_EQ(config.policy.maxRequestBytes, 4096u);
  EXPECT_EQ(config.maxOutputBytes, 1048576u);
  EXPECT_EQ(config.idleTimeoutSeconds, 60);
  EXPECT_EQ(config.partialTimeoutSeconds, 5);
  EXPECT_TRUE(config.verbose);
  EXPECT_EQ(config.policy.rights.lookup("someone"), kNone);
  EXPECT_EQ(config.policy.rights.lookup("GUEST"), kDict);
  // User names become Windows-1251; the first of two spellings of one name counts.
  EXPECT_EQ(config.policy.rights.lookup("иван"_cp1251), kBoth);
  // Anna, guest and the one Cyrillic name. Its second spelling, set to NONE, is passed over
  // without an error, and the defaults by range are not counted.
  EXPECT_EQ(config.policy.rights.size(), 3u);
  EXPECT_EQ(config.maxTotalOutputBytes, 2097152u);
  EXPECT_EQ(config.maxConnections, 500u);
  EXPECT_EQ(config.maxConnectionsPerAddress, 7u);
  EXPECT_EQ(config.workers, 3);
  EXPECT_EQ(config.registerTimeoutSeconds, 12);
  // A bare address in the list becomes a range of one, and the ranges keep the order of the file.
  EXPECT_EQ(config.proxyFrom, (std::vector<AddressRange>{*parseAddressRange("127.0.0.1"),
                                                         *parseAddressRange("10.0.0.0/8")}));
  const auto from = [&](const char* user, const char* peer) {
    return config.policy.rights.lookup(user, *parsePeerAddress(peer));
  };
  EXPECT_EQ(from("someone", "10.1.2.3"), kDict);
  EXPECT_EQ(from("someone", "fd00::5"), kConc);
  EXPECT_EQ(from("someone", "127.0.0.1"), kNone);
  EXPECT_EQ(from("ANNA", "192.168.3.4"), kBoth);
  EXPECT_EQ(from("anna", "10.1.2.3"), std::nullopt);
  // The file is UTF-8 and the notice is kept in Windows-1251, unlike the index path, which keeps
  // its bytes.
  EXPECT_EQ(config.policy.notice, "Привет!"_cp1251);
  EXPECT_EQ(config.updateDir, "/srv/update");
  // The version is kept as text, with its zero and its final dot, not turned into numbers.
  EXPECT_EQ(config.policy.offeredVersion, "1.2.020.");
}

TEST_F(ConfigFileTest, RefusesBadValuesAndLeavesTheConfigAlone) {
  // Each bad line comes after a good index line, which must not be applied either.
  const struct {
    const char* what;
    std::string section;
    // Limits are tried just past the edge where it is known: 65536 is one above the largest 16-bit
    // port and would wrap to 0 if narrowed unchecked. "update.folder" under [server] makes sure a
    // key of one section cannot be reached from another by a joined name.
    std::string line;
    // A part of the text the error must contain, normally the key, so that the operator can find
    // the line.
    std::string inError;
  } cases[] = {
      {"port too large", "server", "port = 65536", "port"},
      {"port not a number", "server", "port = http", "port"},
      {"negative threads", "server", "threads = -1", "threads"},
      {"too many threads", "server", "threads = 1000", "threads"},
      {"tiny request cap", "server", "max_request_bytes = 8", "max_request_bytes"},
      {"number with a unit", "server", "max_output_bytes = 64M", "max_output_bytes"},
      {"zero time-out", "server", "idle_timeout = 0", "idle_timeout"},
      {"bad partial time-out", "server", "partial_timeout = 1.5", "partial_timeout"},
      {"bad flag value", "server", "verbose = maybe", "verbose"},
      {"empty address", "server", "address =", "address"},
      {"unknown key", "server", "prot = 1", "prot"},
      {"unknown right", "rights", "guest = READ", "guest"},
      {"empty right", "rights", "default =", "default"},
      {"version with a letter", "update", "version = 1.2b", "version"},
      {"version too long", "update", "version = 1.2.3.4.5.6.7.8.9", "version"},
      {"unknown update key", "update", "dir = /u", "dir"},
      {"update key under [server]", "server", "update.folder = /u", "update.folder"},
      {"range that is no address", "rights", "default@intranet = DICT", "default@intranet"},
      {"range without a name", "rights", "@10.0.0.0/8 = DICT", "@10.0.0.0/8"},
      {"prefix past the range", "rights", "anna@10.0.0.0/40 = DICT", "anna@10.0.0.0/40"},
      {"zero connections", "server", "max_connections_per_address = 0", "max_connections_per"},
      {"tiny total", "server", "max_total_output_bytes = 1000", "max_total_output_bytes"},
      {"zero registration time", "server", "register_timeout = 0", "register_timeout"},
      {"balancer that is no range", "server", "proxy_from = 127.0.0.1, haproxy", "proxy_from"},
      {"balancer list with a gap", "server", "proxy_from = 127.0.0.1,,10.0.0.1", "proxy_from"},
  };
  for (const auto& c : cases) {
    ServerConfig config;
    // Neither the default, which is empty, nor the "/good" of the file, so the check below notices
    // both a partly applied file and a config that was reset.
    config.indexDir = "/kept";
    std::string text = "[server]\nindex = /good\n";
    // The text already begins inside [server], so only other sections need a header. The unknown
    // right, for example, gives "[server]", "index = /good", "[rights]", "guest = READ".
    if (c.section != "server") text += "[" + c.section + "]\n";
    text += c.line + "\n";
    std::string error;
    EXPECT_FALSE(loadServerConfig(write("bad.ini", text), config, error)) << c.what;
    EXPECT_NE(error.find(c.inError), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(config.indexDir, "/kept") << c.what;
  }
  ServerConfig config;
  std::string error;
  // A file that cannot be opened is a failure too, not an empty set of settings, and the error
  // names it.
  EXPECT_FALSE(loadServerConfig((m_dir / "missing.ini").string(), config, error));
  EXPECT_NE(error.find("missing.ini"), std::string::npos);
}

// A section the server does not know is skipped whole, and an unknown key in [notice] is passed
// over. In [server] and [update] an unknown key is an error, as the test above shows.
TEST_F(ConfigFileTest, OtherSectionsAndUnknownKeysElsewhereAreIgnored) {
  ServerConfig config;
  std::string error;
  ASSERT_TRUE(loadServerConfig(write("other.ini", "[builder]\nanything = 1\n[notice]\nx = 1\n"),
                               config, error))
      << error;
  EXPECT_EQ(config.port, 1024);
}

TEST_F(ConfigFileTest, FlagsOverrideTheFileWhereverTheyStand) {
  // The numbers, address and index all differ from the defaults, so each expected value shows
  // whether it came from the file, a flag or the default.
  const std::string path =
      write("base.ini", "[server]\nport = 2000\naddress = 0.0.0.0\nthreads = 4\nindex = /a\n");
  const struct {
    const char* what;
    // The file counts as the base wherever --config stands: with "--port 3000" before it, the
    // file's 2000 must not win. A value may follow its flag or be joined with "=". In the row with
    // every flag, port 0 must replace 2000, so zero is a real value and not a sign that the flag
    // is absent.
    std::vector<std::string> args;
    std::uint16_t port;
    std::string address;
    int threads;
    std::string index;
    bool verbose;
  } cases[] = {
      {"file only", {"--config", path}, 2000, "0.0.0.0", 4, "/a", false},
      {"flag after the file",
       {"--config", path, "--port", "3000"},
       3000,
       "0.0.0.0",
       4,
       "/a",
       false},
      {"flag before the file",
       {"--port", "3000", "--config", path},
       3000,
       "0.0.0.0",
       4,
       "/a",
       false},
      {"every flag",
       {"--address", "::1", "--port=0", "--index", "/b", "--threads=1", "--verbose",
        "--config=" + path},
       0,
       "::1",
       1,
       "/b",
       true},
      {"no file", {"--index", "/c"}, 1024, "127.0.0.1", 0, "/c", false},
      {"nothing", {}, 1024, "127.0.0.1", 0, "", false},
  };
  {
    // The update flags get a config of their own, as the cases below have no columns for the
    // fields they set.
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(applyServerFlags({"--update-dir", "/u", "--update-version=1.3"}, config, error))
        << error;
    EXPECT_EQ(config.updateDir, "/u");
    EXPECT_EQ(config.policy.offeredVersion, "1.3");
  }
  for (const auto& c : cases) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(applyServerFlags(c.args, config, error)) << c.what << ": " << error;
    EXPECT_EQ(config.port, c.port) << c.what;
    EXPECT_EQ(config.address, c.address) << c.what;
    EXPECT_EQ(config.threads, c.threads) << c.what;
    EXPECT_EQ(config.indexDir, c.index) << c.what;
    EXPECT_EQ(config.verbose, c.verbose) << c.what;
  }
}

TEST_F(ConfigFileTest, RefusesBadFlags) {
  // The two files differ only in the port value: the first must be refused when loaded through
  // --config, while the second is valid and fails only by being given twice.
  const std::string bad = write("bad.ini", "[server]\nport = x\n");
  const std::string good = write("good.ini", "[server]\nport = 5\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string inError;
  } cases[] = {
      {"unknown flag", {"--prot", "1"}, "--prot"},
      {"positional argument", {"index"}, "index"},
      {"missing value", {"--port"}, "--port"},
      {"bad port", {"--port", "65536"}, "--port"},
      {"bad threads", {"--threads", "many"}, "--threads"},
      {"value for --verbose", {"--verbose=no"}, "--verbose"},
      {"missing file", {"--config", (m_dir / "none.ini").string()}, "none.ini"},
      {"bad file", {"--config", bad}, "port"},
      {"two files", {"--config", good, "--config", good}, "--config"},
      {"single dash", {"-p", "1"}, "-p"},
      {"bad update version", {"--update-version", "new"}, "--update-version"},
  };
  for (const auto& c : cases) {
    ServerConfig config;
    // Differs from the default 1024 and from the 5 in good.ini. With two files given, the first
    // one is valid, yet its port must not reach the config once the flags as a whole are refused.
    config.port = 7;
    std::string error;
    EXPECT_FALSE(applyServerFlags(c.args, config, error)) << c.what;
    EXPECT_NE(error.find(c.inError), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(config.port, 7) << c.what;
  }
}

TEST(ServerHelp, NamesEveryFlagAndKey) {
  const std::string help = serverHelpText();
  // The list is kept by hand, so a new flag or key is checked only after its word is added here.
  for (const char* word :
       {"--config",         "--address",    "--port",          "--index",
        "--threads",        "--verbose",    "[server]",        "max_request_bytes",
        "max_output_bytes", "idle_timeout", "partial_timeout", "[rights]",
        "default",          "NONE",         "[notice]",        "info",
        "[update]",         "folder",       "version",         "--update-dir",
        "--update-version", "--proxy-from", "proxy_from"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace zirna::halvik
