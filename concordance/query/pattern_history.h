// The history of pattern queries, without Qt: kept per user between sessions as a UTF-8 text
// file of one query a line, walked from the newest with Up and back with Down.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// The history file: $XDG_DATA_HOME/zirna/queries.txt, else ~/.local/share/zirna/queries.txt;
// empty when neither variable is set.
std::string patternHistoryPath();

class PatternHistory final {
 public:
  static constexpr std::size_t kMaxEntries = 200;

  // An empty path keeps the history for the session only.
  explicit PatternHistory(std::string path) : m_path(std::move(path)) {}

  // Reads the file; a missing file is an empty history. A Russian message (UTF-8) when it
  // cannot be read; the history is then empty.
  std::string load();
  // A query run (UTF-8) becomes the newest entry, once; the file is rewritten whole. The walk
  // starts again from the newest. A Russian message (UTF-8) when the file cannot be written;
  // the entry is kept for the session.
  std::string add(std::string_view query);

  // One entry older than the one shown (Up): the newest first; `shown` is what the line holds
  // when the walk starts, given back by newer() past the newest. Nothing at the oldest.
  std::optional<std::string> older(std::string_view shown);
  // One entry newer (Down); past the newest, the text the walk started from. Nothing when the
  // walk has not started.
  std::optional<std::string> newer();

  const std::vector<std::string>& entries() const { return m_entries; }  // oldest first

 private:
  std::string m_path;
  std::vector<std::string> m_entries;
  // Place of the walk: entries().size() while not walking.
  std::size_t m_walk = 0;
  bool m_walking = false;
  std::string m_started;
};

}  // namespace zirna
