// Pattern queries evaluated on the index: the values each test admits are found in the
// lexicon (regular expressions with RE2), the starts from the postings of the most selective
// token, and each start is matched word by word inside its unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "concordance/query/pattern.h"
#include "server/query/corpus_tables.h"

namespace zirna::halvik {

// One match: its first word, one past its last word, and the word that keys its line.
struct PatternMatch {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t key = 0;
  bool operator==(const PatternMatch&) const = default;
};

// The words each key's match covers, for the keys of matches wider than their key: the
// line of a key shows its whole match, and its context is counted from the match's edges.
struct PatternExtents {
  std::vector<std::uint32_t> keys;  // in token order, each once
  std::vector<std::uint32_t> starts, ends;
  // The first word and one past the last of the match keyed by `key`; the key alone when its
  // match is the key alone.
  std::pair<std::uint32_t, std::uint32_t> of(std::uint32_t key) const;
};

// What an evaluation may cost before it is refused with a message.
struct PatternLimits {
  std::size_t maxSteps = 600'000'000;   // token tests over all starts
  std::size_t maxMatches = 20'000'000;  // matches kept
  std::size_t maxStates = 4096;         // states of the compiled pattern
};

// The values of one characteristic that a test admits, by value code.
struct AdmittedValues {
  std::int32_t code = 0;
  std::vector<std::uint8_t> admitted;
  std::size_t count = 0;  // values admitted
};

class PatternEngine final {
 public:
  explicit PatternEngine(const CorpusTables& tables);

  // The matches of a query (Windows-1251), one per start word, the shortest there, in token
  // order; matches lie in the query's `within` unit, else in `unit`. Words only: numbers and
  // punctuation between words are passed over. False and a Russian message (Windows-1251)
  // when the query cannot be read or its evaluation would exceed the limits.
  bool matches(std::string_view query, ContextUnit unit, std::vector<PatternMatch>& out,
               std::string& message, const PatternLimits& limits = {}) const;

  // The keys of the matches, in token order, each once; false and a message as matches()
  // gives them. A pattern of one word whose test admits one value takes that value's postings
  // as they stand.
  // With `extents`, the matches wider than their key go there (the widest a key has).
  bool keys(std::string_view query, ContextUnit unit, std::vector<std::uint32_t>& out,
            std::string& message, PatternExtents* extents = nullptr) const;
  // The same, kept: the last few evaluations are shared by the requests that repeat them.
  std::shared_ptr<const std::vector<std::uint32_t>> cachedKeys(std::string_view query,
                                                               ContextUnit unit,
                                                               std::string& message) const;
  // The extents of the kept evaluation's matches; null when the query fails.
  std::shared_ptr<const PatternExtents> cachedExtents(std::string_view query, ContextUnit unit,
                                                      std::string& message) const;

  // A pattern of one word whose test admits exactly one value: that characteristic and value,
  // whose usages are the pattern's keys as they stand.
  std::optional<std::pair<std::int32_t, std::uint32_t>> oneValue(std::string_view query) const;

  // The values a test admits; false and a message when its attribute is missing from the
  // index or its regular expression is not valid.
  bool admittedValues(const pattern::Test& test, AdmittedValues& out, std::string& message) const;

  // The names a value of the part of speech (category < 0) or of a grammeme category goes by:
  // its text in the index, its OpenCorpora name and its Russian short name.
  const std::vector<std::string>& namesOf(int category, std::uint32_t value) const;

 private:
  void buildNames() const;

  const CorpusTables& m_tables;
  mutable std::once_flag m_namesOnce;
  // [0]: parts of speech; [1 + k]: category k; per value its names.
  mutable std::vector<std::vector<std::vector<std::string>>> m_names;

  struct Kept {
    std::string query;
    ContextUnit unit;
    std::shared_ptr<const std::vector<std::uint32_t>> keys;
    std::shared_ptr<const PatternExtents> extents;
  };
  // The kept evaluation of a query, made when there is none; keys null when it fails.
  Kept cached(std::string_view query, ContextUnit unit, std::string& message) const;
  mutable std::mutex m_mutex;
  mutable std::vector<Kept> m_kept;  // most recent first
  // oneValue's last answers, most recent first.
  mutable std::vector<std::pair<std::string, std::optional<std::pair<std::int32_t, std::uint32_t>>>>
      m_oneValues;
};

}  // namespace zirna::halvik
