// Who may do what on the server: rights per user name, the notice, the request cap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik {

// The two rights a session can hold.
struct Rights {
  bool dictionary = false;
  bool concordance = false;

  friend bool operator==(const Rights&, const Rights&) = default;
};

// Reads a rights text: "DICT", "CONC", "DICT,CONC" (in any order and letter case, blanks
// allowed around the names) or "NONE". Nothing for any other text.
std::optional<Rights> parseRights(std::string_view text);

// A peer's address as 16 bytes: IPv6 as it is, IPv4 in its IPv4-mapped form (::ffff:a.b.c.d), so
// that one range matches a peer whichever way it reached the socket.
using PeerAddress = std::array<std::uint8_t, 16>;

// Reads a numeric IPv4 or IPv6 address; nothing for any other text.
std::optional<PeerAddress> parsePeerAddress(std::string_view text);

// The address of a local-link client: the loopback address, since it runs on this machine.
PeerAddress loopbackPeer();

// Addresses that share their first `bits` bits with `base`.
struct AddressRange {
  PeerAddress base{};
  int bits = 128;

  bool contains(const PeerAddress& peer) const;
  friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

// Reads "ADDRESS" (that address alone) or "ADDRESS/BITS" (an IPv4 prefix of 0 to 32 bits, an
// IPv6 one of 0 to 128); nothing for any other text, or when bits are set past the prefix.
std::optional<AddressRange> parseAddressRange(std::string_view text);

// Rights per user name, names compared without regard to letter case (Windows-1251), with a
// default for every name not listed. Until told otherwise every name gets both rights.
//
// Rules may also name the peer's address range: a default for the peers of a range (the
// longest matching range wins over the plain default), and rights of a name from a range.
// A name that has rules for ranges only may register from those ranges and from nowhere else.
class RightsTable final {
 public:
  void setDefault(Rights rights) { m_default = rights; }
  Rights defaultRights() const { return m_default; }

  // The default of every peer within range; false, with nothing changed, when the range has
  // one already.
  bool addRangeDefault(const AddressRange& range, Rights rights);

  // Gives a user name its own rights; false, with nothing changed, when the name (in any letter
  // case) has them already.
  bool add(std::string_view user, Rights rights);

  // Gives a user name its rights when it registers from within range; false, with nothing
  // changed, when the name has rights for that range already.
  bool add(std::string_view user, const AddressRange& range, Rights rights);

  // Whether the name has an entry of its own.
  bool contains(std::string_view user) const;

  // The rights of a name when the peer's address is not known: its own entry, else the default.
  Rights lookup(std::string_view user) const;

  // The rights of a name registering from peer: its rules for the longest range holding the
  // peer, else its own entry, else the default of the longest range holding the peer, else the
  // default. Nothing when the name may register only from ranges that do not hold the peer.
  std::optional<Rights> lookup(std::string_view user, const PeerAddress& peer) const;

  std::size_t size() const { return m_users.size(); }

 private:
  struct RangeRights {
    AddressRange range;
    Rights rights;
  };
  struct Entry {
    std::optional<Rights> anywhere;
    std::vector<RangeRights> ranges;
  };
  // The rules of the longest range holding peer, if any.
  static const RangeRights* longestMatch(const std::vector<RangeRights>& rules,
                                         const PeerAddress& peer);

  Rights m_default{true, true};
  std::vector<RangeRights> m_rangeDefaults;
  // Keyed by the upper-case form of the name.
  std::map<std::string, Entry, std::less<>> m_users;
};

// How the server treats every connection.
struct ServerPolicy {
  RightsTable rights;
  // Sent as an "INFO" reply after each successful registration when not empty (Windows-1251).
  std::string notice;
  // Longest request accepted; a longer one ends the connection.
  std::size_t maxRequestBytes = 1 << 20;
  // The client version offered as an update: every reply to a connection registered with an
  // older version carries the flag "U". Empty: nothing is offered.
  std::string offeredVersion;
  // Longest reply held whole for a connection; a longer one (unless it is streamed) is
  // answered with "ZERO" and ends the connection.
  std::size_t maxReplyBytes = std::size_t{64} << 20;
};

}  // namespace zirna::halvik
