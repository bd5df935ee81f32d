// The filter levels of a request as constraints on usages, and the usages they admit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/query/concordance_request.h"
#include "server/query/corpus_tables.h"

namespace zirna::halvik {

struct PatternExtents;

// One constraint of a filtering level: the usage has the value, or (co-occurrence) a word
// within |distance| words after (distance > 0) or before it has the value; with a positive
// distance and `before`, also a word within `before` words before it (a window on both sides,
// as a collocate's lines ask for).
struct Constraint {
  int slot = 0;
  std::int32_t code = 0;
  std::uint32_t value = 0;
  std::int32_t distance = 0;
  ContextUnit unit = ContextUnit::Quote;  // the base unit the words near a usage lie in
  std::int32_t before = 0;
};

// The words a co-occurrence window on both sides covers before a usage: the parameter
// "CoocL" (0 to 50) with a positive level-2 distance, else none.
std::int32_t wordsBeforeOf(const ConcRequest& r, std::int32_t distance);

// Calls fn(word) for the words within |distance| words of `token` inside its unit, nearest
// first: after it for a positive distance, before it for a negative one. Stops when fn gives
// true, and gives whether it did.
template <class Fn>
bool anyWordNear(const CorpusTables& tables, std::uint32_t token, std::int32_t distance,
                 ContextUnit unit, const Fn& fn) {
  const auto [b, e] = tables.unitAround(unit, token);
  const int step = distance > 0 ? 1 : -1;
  const int wanted = distance > 0 ? distance : -distance;
  std::int64_t u = token;
  for (int words = 0; words < wanted;) {
    u += step;
    if (u < b || u >= e) return false;
    const auto word = static_cast<std::uint32_t>(u);
    if (!tables.isWord(word)) continue;
    ++words;
    if (fn(word)) return true;
  }
  return false;
}

// anyWordNear over the whole window of a co-occurrence constraint: after (or before) it by
// its distance, then before it by `before`.
template <class Fn>
bool anyWordWithin(const CorpusTables& tables, std::uint32_t token, const Constraint& c,
                   const Fn& fn) {
  if (anyWordNear(tables, token, c.distance, c.unit, fn)) return true;
  return c.before > 0 && anyWordNear(tables, token, -c.before, c.unit, fn);
}

// The co-occurrence of the current level: with level 2 current and a distance on it, the
// lines are the usages the other levels admit that have level 2's value within that distance,
// and level 2's value list offers the values found there. Nothing in any other case; the
// value is the level's, which a value list request may not have yet.
std::optional<Constraint> cooccurrenceOf(const CorpusTables& tables, const ConcRequest& r);

// The restrictions of the filter levels other than `except`.
std::vector<Constraint> constraintsOf(const CorpusTables& tables, const ConcRequest& r, int except);
// The usages that the constraints admit, in token order; `constraints` is not empty.
void admittedUsages(const CorpusTables& tables, const std::vector<Constraint>& constraints,
                    std::vector<std::uint32_t>& out);
// The usages that the filter levels other than `except` admit, in token order; every
// filtering level's Occurrences is set. False when no level restricts (all usages admitted).
bool filteredUsages(const CorpusTables& tables, ConcRequest& r, int except,
                    std::vector<std::uint32_t>& out);
// The parameter that carries a pattern query; with it, the usages of the pattern's level are
// the keys of the pattern's matches instead of its value's usages.
inline constexpr std::string_view kPatternParam = "Pattern";
// The level the pattern stands on, 1 to 5; without it, the current level.
inline constexpr std::string_view kPatternLevelParam = "PatternLevel";

// The level of the request's pattern; 0 without a pattern.
int patternLevelOf(const ConcRequest& r);
// The keys of the pattern's matches that the filter levels other than `except` and the
// pattern's own admit, in token order; the Occurrences of those levels and of the pattern's
// are set to their number. False when the pattern fails.
bool patternUsagesUnder(const CorpusTables& tables, ConcRequest& r, int except,
                        std::vector<std::uint32_t>& out);

// The words the matches of the request's pattern cover, for lines that show whole matches;
// null without a pattern, when it fails, or when every match is its key alone.
std::shared_ptr<const PatternExtents> patternExtentsOf(const CorpusTables& tables,
                                                       const ConcRequest& r);

// The concordance of the current level's value (or of the request's pattern) under the
// filters, in token order; false when the level names no value and the request no pattern
// that could be evaluated.
bool concordanceUsages(const CorpusTables& tables, ConcRequest& r, std::vector<std::uint32_t>& out);
// Everything the concordance depends on, as the sorted concordances tell theirs apart: the
// levels' states, characteristics, values and distances, the current level, the filters'
// switch and the pattern with its level.
std::string concordanceSignature(const ConcRequest& r);

}  // namespace zirna::halvik
