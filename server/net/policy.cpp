// Rights texts and the per-user rights table.
#include "server/net/policy.h"

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<Rights> parseRights(std::string_view text) {
  text = trimBlanks(text);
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

bool RightsTable::add(std::string_view user, Rights rights) {
  return m_users.emplace(upperCase1251(user), rights).second;
}

bool RightsTable::contains(std::string_view user) const {
  return m_users.find(upperCase1251(user)) != m_users.end();
}

Rights RightsTable::lookup(std::string_view user) const {
  const auto it = m_users.find(upperCase1251(user));
  return it == m_users.end() ? m_default : it->second;
}

}  // namespace zirna::halvik
