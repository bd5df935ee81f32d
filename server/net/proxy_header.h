// The PROXY protocol header (version 1, text) that a TCP balancer in front of the server sends
// first on each connection it opens, naming the client it carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "server/net/policy.h"

namespace zirna::halvik {

// Longest version 1 header, "\r\n" included.
inline constexpr std::size_t kMaxProxyHeader = 107;

enum class ProxyStatus {
  NeedMore,  // the start of a header that is not whole yet
  Complete,  // a whole header of `length` bytes
  Bad,       // no header: the peer is not the balancer it claims to be
};

struct ProxyHeader {
  ProxyStatus status = ProxyStatus::NeedMore;
  std::size_t length = 0;
  // The client's address; nothing for "PROXY UNKNOWN" (the balancer's own connection, such as
  // a health check), where the connection's own address stands.
  std::optional<PeerAddress> source;
};

// Reads the header at the start of buffer: "PROXY TCP4 SRC DST SPORT DPORT\r\n" (and TCP6
// likewise), or "PROXY UNKNOWN" and anything up to "\r\n". Addresses must be numeric of the
// family named, ports 0 to 65535 without leading zeros.
ProxyHeader parseProxyHeader(std::string_view buffer);

}  // namespace zirna::halvik
