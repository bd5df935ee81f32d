// Who may do what on the server: rights per user name, the notice, the request cap.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// Rights per user name, names compared without regard to letter case (Windows-1251), with a
// default for every name not listed. Until told otherwise every name gets both rights.
class RightsTable final {
 public:
  void setDefault(Rights rights) { m_default = rights; }
  Rights defaultRights() const { return m_default; }

  // Gives a user name its own rights; false, with nothing changed, when the name (in any letter
  // case) has them already.
  bool add(std::string_view user, Rights rights);

  // Whether the name has an entry of its own.
  bool contains(std::string_view user) const;

  // The rights of a name: its own entry, else the default.
  Rights lookup(std::string_view user) const;

  std::size_t size() const { return m_users.size(); }

 private:
  Rights m_default{true, true};
  // Keyed by the upper-case form of the name.
  std::map<std::string, Rights, std::less<>> m_users;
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
};

}  // namespace zirna::halvik
