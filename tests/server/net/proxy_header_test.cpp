// The PROXY header of a balancer: the client it names, what waits for more bytes, what is no
// header at all.
#include "server/net/proxy_header.h"

#include <gtest/gtest.h>

#include <string>

namespace zirna::halvik {
namespace {

// Runs the parser over whole, partial and malformed header lines and compares the status, the
// header's length and the client address. NeedMore means the buffer may still grow into a header,
// Complete gives the number of bytes that belong to it, and Bad means it can't become one. The
// cases are tables, and the status goes through this function so that a failed comparison prints a
// name.
const char* statusName(ProxyStatus s) {
  switch (s) {
    case ProxyStatus::NeedMore:
      return "NeedMore";
    case ProxyStatus::Complete:
      return "Complete";
    case ProxyStatus::Bad:
      return "Bad";
  }
  return "?";
}

TEST(ProxyHeader, ReadsTheClientOfWholeHeaders) {
  const struct {
    const char* what;
    std::string buffer;
    std::size_t length;
    const char* source;  // nothing for UNKNOWN
  } cases[] = {
      {"IPv4", "PROXY TCP4 192.168.1.10 127.0.0.1 51234 1024\r\n", 46, "192.168.1.10"},
      {"IPv4, a request after it", "PROXY TCP4 10.0.0.7 10.0.0.1 1 65535\r\n$NM=x", 38, "10.0.0.7"},
      {"IPv6", "PROXY TCP6 2001:db8::5 ::1 40000 1024\r\n", 39, "2001:db8::5"},
      {"IPv4-mapped IPv6", "PROXY TCP6 ::ffff:10.1.2.3 ::1 0 0\r\n", 36, "10.1.2.3"},
      {"a health check", "PROXY UNKNOWN\r\n", 15, nullptr},
      {"unknown with addresses", "PROXY UNKNOWN ffff:f...f ffff:f...f 65535 65535\r\n", 49,
       nullptr},
  };
  for (const auto& c : cases) {
    const ProxyHeader h = parseProxyHeader(c.buffer);
    EXPECT_STREQ(statusName(h.status), "Complete") << c.what;
    EXPECT_EQ(h.length, c.length) << c.what;
    if (c.source == nullptr) {
      EXPECT_FALSE(h.source) << c.what;
    } else {
      EXPECT_EQ(h.source, parsePeerAddress(c.source)) << c.what;
    }
  }
}

// Two cases mark the size bound: 6 + 101 = 107 bytes without a line end are refused, and so is a
// finished line of 14 + 92 + 2 = 108. Strings holding zero bytes are built with an explicit
// length, since the constructor would otherwise stop at the first one.
TEST(ProxyHeader, WaitsForTheRestAndRefusesWhatIsNoHeader) {
  const struct {
    const char* what;
    std::string buffer;
    ProxyStatus status;
  } cases[] = {
      {"nothing yet", "", ProxyStatus::NeedMore},
      {"part of the signature", "PRO", ProxyStatus::NeedMore},
      {"up to the carriage return", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\r", ProxyStatus::NeedMore},
      {"a client's request instead",
       "$NM=\x01\x08"
       "1.2.019.Ivan",
       ProxyStatus::Bad},
      {"lower case", "proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n", ProxyStatus::Bad},
      {"version 2 signature", std::string("\r\n\r\n\0\r\nQUIT\n", 12), ProxyStatus::Bad},
      {"no line end within the longest header", "PROXY " + std::string(101, 'x'), ProxyStatus::Bad},
      {"line longer than the longest header", "PROXY UNKNOWN " + std::string(92, 'x') + "\r\n",
       ProxyStatus::Bad},
      {"bare line feed", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n", ProxyStatus::Bad},
      {"carriage return inside", "PROXY TCP4 1.2.3.4\r5.6.7.8 1 2\r\n", ProxyStatus::Bad},
      {"unknown family", "PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n", ProxyStatus::Bad},
      {"IPv6 under TCP4", "PROXY TCP4 ::1 ::1 1 2\r\n", ProxyStatus::Bad},
      {"IPv4 under TCP6", "PROXY TCP6 1.2.3.4 5.6.7.8 1 2\r\n", ProxyStatus::Bad},
      {"host name", "PROXY TCP4 client 5.6.7.8 1 2\r\n", ProxyStatus::Bad},
      {"port too large", "PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n", ProxyStatus::Bad},
      {"port with a leading zero", "PROXY TCP4 1.2.3.4 5.6.7.8 01 2\r\n", ProxyStatus::Bad},
      {"signed port", "PROXY TCP4 1.2.3.4 5.6.7.8 +1 2\r\n", ProxyStatus::Bad},
      {"field missing", "PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n", ProxyStatus::Bad},
      {"field too many", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 3\r\n", ProxyStatus::Bad},
      {"two blanks", "PROXY TCP4  1.2.3.4 5.6.7.8 1 2\r\n", ProxyStatus::Bad},
      {"trailing blank", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 \r\n", ProxyStatus::Bad},
      // The system's address reader would stop at a zero byte and take what stands before it.
      {"zero byte in the source", std::string("PROXY TCP4 127.0.0.1\0junk 5.6.7.8 1 2\r\n", 39),
       ProxyStatus::Bad},
      {"zero byte in the destination", std::string("PROXY TCP4 1.2.3.4 5.6.7.8\0 1 2\r\n", 33),
       ProxyStatus::Bad},
      {"zero byte in an IPv6 source", std::string("PROXY TCP6 ::1\0:1 ::1 1 2\r\n", 27),
       ProxyStatus::Bad},
  };
  for (const auto& c : cases) {
    const ProxyHeader h = parseProxyHeader(c.buffer);
    EXPECT_STREQ(statusName(h.status), statusName(c.status)) << c.what;
    // Neither a partial nor a refused header may yield an address, even when its source field is
    // well formed.
    EXPECT_FALSE(h.source) << c.what;
  }
}

}  // namespace
}  // namespace zirna::halvik
