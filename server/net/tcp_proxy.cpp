// The PROXY header a balancer sends before a client's requests: the client it names becomes the
// connection's peer and is counted under its own address.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "server/net/protocol.h"
#include "server/net/proxy_header.h"
#include "server/net/tcp_loop.h"

namespace zirna::halvik {
namespace {

// The text of an address as 16 bytes, for the log.
std::string addressText(const PeerAddress& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(address.data(), kMapped, sizeof kMapped) == 0) {
    inet_ntop(AF_INET, address.data() + 12, host, sizeof host);
  } else {
    inet_ntop(AF_INET6, address.data(), host, sizeof host);
  }
  return host;
}

}  // namespace

bool TcpServer::Loop::takeProxyHeader(Connection& c) {
  const ProxyHeader header = parseProxyHeader(c.proxyInput);
  if (header.status == ProxyStatus::NeedMore) return true;
  if (header.status == ProxyStatus::Bad) {
    close(c, "no valid PROXY header from the balancer");
    return false;
  }
  c.awaitingProxy = false;
  c.proxyInput.erase(0, header.length);
  if (!header.source) return true;
  std::string key(reinterpret_cast<const char*>(header.source->data()), header.source->size());
  if (!m_server.readmit(c.addressKey, key)) {
    std::string refusal;
    appendReply(refusal, "ZERO", kTooManyConnectionsText);
    [[maybe_unused]] const ssize_t n = send(c.fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    close(c, "too many connections from " + addressText(*header.source));
    return false;
  }
  c.addressKey = std::move(key);
  c.protocol.setPeer(*header.source);
  c.peer = addressText(*header.source) + " via " + c.peer;
  if (m_server.m_config.verbose) {
    std::fprintf(stderr, "halvik: connection %llu carries %s\n",
                 static_cast<unsigned long long>(c.id), c.peer.c_str());
  }
  return true;
}

}  // namespace zirna::halvik
