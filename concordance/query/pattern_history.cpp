// The pattern query history and its file.
#include "concordance/query/pattern_history.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/save_file.h"

namespace zirna {
namespace {

// A query as one line: line breaks and tabs become blanks, the ends are trimmed.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Each break or tab is replaced one for one, so "\r\n" leaves two blanks and blanks inside the
    // query are kept. Without this a query of several lines would come back from the file as
    // several entries.
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // A non-blank character is known to exist here, so the search from the end cannot fail.
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string patternHistoryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over and HOME is tried instead.
  if (data != nullptr && data[0] == '/') return std::string(data) + "/zirna/queries.txt";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return std::string(home) + "/.local/share/zirna/queries.txt";
  return {};
}

std::string PatternHistory::load() {
  m_entries.clear();
  // The place of a walk refers to the old entries, so it is dropped together with them.
  m_walking = false;
  if (m_path.empty() || !pathExists(m_path)) return {};
  std::string bytes;
  if (std::string error = readWholeFile(m_path, bytes); !error.empty()) return error;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    // A last line without a line feed is still read as an entry.
    if (end == std::string::npos) end = bytes.size();
    std::string line = oneLine(std::string_view(bytes).substr(at, end - at));
    if (!line.empty()) {
      // A repeated query keeps only its latest place: lines a, b, a load as b, a.
      std::erase(m_entries, line);
      m_entries.push_back(std::move(line));
    }
    at = end + 1;
  }
  // The cut comes after duplicates are gone, so they don't use up places; the oldest entries go
  // first.
  if (m_entries.size() > kMaxEntries)
    m_entries.erase(m_entries.begin(), m_entries.end() - static_cast<std::ptrdiff_t>(kMaxEntries));
  return {};
}

std::string PatternHistory::add(std::string_view query) {
  m_walking = false;
  std::string line = oneLine(query);
  if (line.empty()) return {};
  std::erase(m_entries, line);
  m_entries.push_back(std::move(line));
  // load() and add() both keep the limit, so one new entry can exceed it by one at most.
  if (m_entries.size() > kMaxEntries) m_entries.erase(m_entries.begin());
  if (m_path.empty()) return {};
  std::error_code ec;
  // A failure here is not reported by itself; the message returned is that of the save below.
  std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ec);
  std::string bytes;
  for (const std::string& e : m_entries) bytes += e + "\n";
  return saveFileAtomically(m_path, bytes);
}

std::optional<std::string> PatternHistory::older(std::string_view shown) {
  if (m_entries.empty()) return std::nullopt;
  if (!m_walking) {
    m_walking = true;
    // One past the last entry, so the decrement below lands on the newest.
    m_walk = m_entries.size();
    m_started = std::string(shown);
  }
  // The walk stays open at the oldest entry, so newer() can still go forward from it.
  if (m_walk == 0) return std::nullopt;
  --m_walk;
  return m_entries[m_walk];
}

std::optional<std::string> PatternHistory::newer() {
  if (!m_walking) return std::nullopt;
  // With three entries and the newest shown, m_walk is 2 and 2 + 1 reaches the size: the walk ends
  // and the starting text comes back.
  if (m_walk + 1 >= m_entries.size()) {
    m_walking = false;
    return m_started;
  }
  ++m_walk;
  return m_entries[m_walk];
}

}  // namespace zirna
