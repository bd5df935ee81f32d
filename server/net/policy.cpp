// Rights texts and the per-user rights table.
#include "server/net/policy.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

// The result is a view into the caller's text, so it is valid only as long as that text is. Only
// spaces and tabs go; text made of nothing else comes back empty.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Cuts the text at each comma and sets one flag per name. For "dict, CONC" the comma is at 4,
// "dict" sets the dictionary right, five characters are dropped, and " CONC" is trimmed and
// matched as the last name. An empty name matches neither word, so "DICT," and an empty text are
// refused. Repeating a name is harmless.
std::optional<Rights> parseRights(std::string_view text) {
  text = trimBlanks(text);
  // Tested on the whole text before the loop, so "NONE" counts only when it stands alone;
  // "NONE,DICT" fails on its first name.
  if (equalsIgnoreCase1251(text, "NONE")) return Rights{};
  Rights rights;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view name = trimBlanks(text.substr(0, comma));
    if (equalsIgnoreCase1251(name, "DICT")) {
      rights.dictionary = true;
    } else if (equalsIgnoreCase1251(name, "CONC")) {
      rights.concordance = true;
    } else {
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return rights;
}

std::optional<PeerAddress> parsePeerAddress(std::string_view text) {
  // inet_pton stops at a zero byte: "127.0.0.1\0junk" must not pass for 127.0.0.1.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string zeroEnded(text);
  PeerAddress out{};
  in_addr v4{};
  if (inet_pton(AF_INET, zeroEnded.c_str(), &v4) == 1) {
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, zeroEnded.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

PeerAddress loopbackPeer() { return *parsePeerAddress("127.0.0.1"); }

// Compares the whole bytes first, then the leading bits of the next one. With 12 bits, one byte is
// compared by memcmp and the second under the mask 0xF0.
bool AddressRange::contains(const PeerAddress& peer) const {
  const int whole = bits / 8;
  if (std::memcmp(base.data(), peer.data(), static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = bits % 8;
  // Also keeps a 128-bit range from reading a seventeenth byte below.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (base[static_cast<std::size_t>(whole)] & mask) ==
         (peer[static_cast<std::size_t>(whole)] & mask);
}

std::optional<AddressRange> parseAddressRange(std::string_view text) {
  text = trimBlanks(text);
  const std::size_t slash = text.find('/');
  const auto address = parsePeerAddress(trimBlanks(text.substr(0, slash)));
  if (!address) return std::nullopt;
  const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  AddressRange range{*address, 128};
  if (slash != std::string_view::npos) {
    const std::string_view digits = trimBlanks(text.substr(slash + 1));
    int bits = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    // from_chars stops at the first character that is no digit, so the end is checked to refuse
    // "8x". It does accept a minus sign, hence the test for negative values.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || bits < 0 ||
        bits > (v4 ? 32 : 128)) {
      return std::nullopt;
    }
    // An IPv4 prefix starts after the 96 bits of the mapped form, so /8 is stored as 104.
    range.bits = v4 ? 96 + bits : bits;
  }
  // "10.1.0.0/8" is more likely a mistake than a way of writing 10.0.0.0/8.
  PeerAddress masked = range.base;
  for (int bit = range.bits; bit < 128; ++bit)
    masked[static_cast<std::size_t>(bit / 8)] &= static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
  if (masked != range.base) return std::nullopt;
  return range;
}

// The result points into rules and is valid until that vector changes. Ranges holding the same
// peer with equal bits would be the same range, which the add functions refuse, so the order of
// the rules does not matter.
const RightsTable::RangeRights* RightsTable::longestMatch(const std::vector<RangeRights>& rules,
                                                          const PeerAddress& peer) {
  const RangeRights* best = nullptr;
  for (const RangeRights& rule : rules) {
    if (rule.range.contains(peer) && (!best || rule.range.bits > best->range.bits)) best = &rule;
  }
  return best;
}

bool RightsTable::addRangeDefault(const AddressRange& range, Rights rights) {
  for (const RangeRights& rule : m_rangeDefaults) {
    if (rule.range == range) return false;
  }
  m_rangeDefaults.push_back({range, rights});
  return true;
}

// The entry may exist already because of range rules alone; only a filled anywhere counts as a
// duplicate.
bool RightsTable::add(std::string_view user, Rights rights) {
  Entry& entry = m_users[upperCase1251(user)];
  if (entry.anywhere) return false;
  entry.anywhere = rights;
  return true;
}

bool RightsTable::add(std::string_view user, const AddressRange& range, Rights rights) {
  Entry& entry = m_users[upperCase1251(user)];
  for (const RangeRights& rule : entry.ranges) {
    if (rule.range == range) return false;
  }
  entry.ranges.push_back({range, rights});
  return true;
}

bool RightsTable::contains(std::string_view user) const {
  return m_users.find(upperCase1251(user)) != m_users.end();
}

Rights RightsTable::lookup(std::string_view user) const {
  const auto it = m_users.find(upperCase1251(user));
  if (it == m_users.end()) return m_default;
  // Rules for ranges only do not admit a peer whose address is unknown.
  return it->second.anywhere.value_or(it->second.ranges.empty() ? m_default : Rights{});
}

std::optional<Rights> RightsTable::lookup(std::string_view user, const PeerAddress& peer) const {
  const auto it = m_users.find(upperCase1251(user));
  if (it != m_users.end()) {
    if (const RangeRights* rule = longestMatch(it->second.ranges, peer)) return rule->rights;
    if (it->second.anywhere) return it->second.anywhere;
    if (!it->second.ranges.empty()) return std::nullopt;
  }
  if (const RangeRights* rule = longestMatch(m_rangeDefaults, peer)) return rule->rights;
  return m_default;
}

}  // namespace zirna::halvik
