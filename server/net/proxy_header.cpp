#include "server/net/proxy_header.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace zirna::halvik {
namespace {

constexpr std::string_view kSignature = "PROXY ";

bool isPort(std::string_view text) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value <= 65535;
}

// The address of the family named: IPv4 in dotted form, IPv6 with at least one ':'.
std::optional<PeerAddress> addressOf(std::string_view text, bool v6) {
  if (text.empty() || (text.find(':') != std::string_view::npos) != v6) return std::nullopt;
  return parsePeerAddress(text);
}

}  // namespace

ProxyHeader parseProxyHeader(std::string_view buffer) {
  ProxyHeader out;
  const std::size_t known = std::min(buffer.size(), kSignature.size());
  if (buffer.substr(0, known) != kSignature.substr(0, known)) {
    out.status = ProxyStatus::Bad;
    return out;
  }
  // The line ends at its first '\r', which must be followed by '\n'; a '\n' alone is no end.
  const std::size_t end = buffer.find_first_of("\r\n");
  if (end == std::string_view::npos || (end + 1 == buffer.size() && buffer[end] == '\r')) {
    out.status = buffer.size() >= kMaxProxyHeader ? ProxyStatus::Bad : ProxyStatus::NeedMore;
    return out;
  }
  if (buffer[end] != '\r' || buffer[end + 1] != '\n' || end + 2 > kMaxProxyHeader) {
    out.status = ProxyStatus::Bad;
    return out;
  }
  std::string_view line = buffer.substr(kSignature.size(), end - kSignature.size());
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    fields.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
    // Fields are separated by exactly one blank, and the line does not end in one.
    if (line.empty()) fields.emplace_back();
  }
  out.length = end + 2;
  if (!fields.empty() && fields[0] == "UNKNOWN") {
    out.status = ProxyStatus::Complete;
    return out;
  }
  out.status = ProxyStatus::Bad;
  if (fields.size() != 5 || (fields[0] != "TCP4" && fields[0] != "TCP6")) return out;
  const bool v6 = fields[0] == "TCP6";
  const auto source = addressOf(fields[1], v6);
  if (!source || !addressOf(fields[2], v6) || !isPort(fields[3]) || !isPort(fields[4])) return out;
  out.status = ProxyStatus::Complete;
  out.source = source;
  return out;
}

}  // namespace zirna::halvik
