// Filter levels as constraints on usages, and the usages they admit.
#include "server/query/usage_filters.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "platform/numbers.h"
#include "server/query/parallel_chunks.h"
#include "server/query/pattern_matches.h"

namespace zirna::halvik {
namespace {

// Moves `at` to the first place of `list` not below `t`, galloping from where it stands, and
// tells whether `t` is there.
bool reaches(std::span<const std::uint32_t> list, std::size_t& at, std::uint32_t t) {
  if (at < list.size() && list[at] < t) at = gallop(list, at, t);
  return at < list.size() && list[at] == t;
}

// The tokens in every one of the sorted lists, in token order, into `out` when it is given;
// gives their number. The shortest list is walked in chunks at once, the others gallop.
std::size_t intersection(std::vector<std::span<const std::uint32_t>> lists,
                         std::vector<std::uint32_t>* out) {
  // Needs at least one list. Walking the shortest bounds the number of lookups by its length.
  std::sort(lists.begin(), lists.end(),
            [](const auto& a, const auto& b) { return a.size() < b.size(); });
  const std::span<const std::uint32_t> walked = lists.front();
  const std::size_t n = walked.size();
  if (out != nullptr) out->clear();
  // Each chunk reads its first token before its loop, so an empty list must leave here.
  if (n == 0) return 0;
  const std::size_t chunks = chunksFor(n);
  // The same rounding as in inChunks, so `b / per` is the chunk's number: 40000 tokens in 2 chunks
  // give 20000 each, and the starts 0 and 20000 give slots 0 and 1.
  const std::size_t per = (n + chunks - 1) / chunks;
  std::vector<std::vector<std::uint32_t>> found(chunks);
  std::vector<std::size_t> counted(chunks, 0);
  inChunks(n, chunks, [&](std::size_t b, std::size_t e) {
    // Each chunk has places of its own, set by binary search at its first token, and writes only
    // its own slots of `found` and `counted`, so no lock is needed.
    std::vector<std::size_t> at(lists.size(), 0);
    for (std::size_t j = 1; j < lists.size(); ++j) {
      at[j] = static_cast<std::size_t>(
          std::lower_bound(lists[j].begin(), lists[j].end(), walked[b]) - lists[j].begin());
    }
    std::vector<std::uint32_t>& mine = found[b / per];
    std::size_t count = 0;
    for (std::size_t i = b; i < e; ++i) {
      const std::uint32_t t = walked[i];
      bool all = true;
      for (std::size_t j = 1; j < lists.size() && all; ++j) all = reaches(lists[j], at[j], t);
      if (!all) continue;
      ++count;
      if (out != nullptr) mine.push_back(t);
    }
    counted[b / per] = count;
  });
  // inChunks has joined its threads by now, so the slots are complete.
  std::size_t total = 0;
  for (std::size_t c : counted) total += c;
  if (out != nullptr) {
    out->reserve(total);
    // Chunks are joined in the order of the walked list, which keeps the result in token order.
    for (const auto& mine : found) out->insert(out->end(), mine.begin(), mine.end());
  }
  return total;
}

}  // namespace

std::vector<Constraint> constraintsOf(const CorpusTables& tables, const ConcRequest& r,
                                      int except) {
  const bool setFilter = r.params->value("SetFilter") == "True";
  const ContextUnit unit = unitFor(r.pos.CharCode[0], tables.quoteCode());
  // A level that holds the pattern restricts as the pattern, not by a value.
  const int pattern = patternLevelOf(r);
  std::vector<Constraint> constraints;
  for (int s = 1; s <= 5; ++s) {
    if (s == except || s == pattern) continue;
    const char state = r.pos.State[s];
    if (state != 'Y' && !(state == 'F' && setFilter)) continue;
    const std::int32_t code = r.pos.CharCode[s];
    const CharacteristicView* c = tables.characteristic(code);
    if (c == nullptr) continue;
    const std::int32_t value = r.pos.ValueCode[s];
    if (value < 0 || static_cast<std::size_t>(value) >= c->values.size()) continue;
    const std::int32_t distance = s == 2 ? std::clamp(r.pos.Distance[s], -50, 50) : 0;
    constraints.push_back(
        {s, code, static_cast<std::uint32_t>(value), distance, unit, wordsBeforeOf(r, distance)});
  }
  return constraints;
}

std::optional<Constraint> cooccurrenceOf(const CorpusTables& tables, const ConcRequest& r) {
  if (r.pos.Level != 2) return std::nullopt;
  const std::int32_t distance = std::clamp(r.pos.Distance[2], -50, 50);
  const std::int32_t code = r.pos.CharCode[2];
  if (distance == 0 || tables.characteristic(code) == nullptr) return std::nullopt;
  // Cast unchecked below: the level is 2 here, and concordanceUsages has already tested that
  // level's value.
  const std::int32_t value = r.pos.ValueCode[2];
  return Constraint{2,
                    code,
                    static_cast<std::uint32_t>(value),
                    distance,
                    unitFor(r.pos.CharCode[0], tables.quoteCode()),
                    wordsBeforeOf(r, distance)};
}

std::int32_t wordsBeforeOf(const ConcRequest& r, std::int32_t distance) {
  if (distance <= 0) return 0;
  return static_cast<std::int32_t>(paramNumber(*r.params, "CoocL", 0, 0, 50));
}

void admittedUsages(const CorpusTables& tables, const std::vector<Constraint>& constraints,
                    std::vector<std::uint32_t>& out) {
  // A usage of a text of two authors is admitted by either, as the postings of each hold it.
  auto admits = [&](const Constraint& c, std::uint32_t t) {
    if (c.distance == 0) return tables.hasValueAt(c.code, t, c.value);
    return anyWordWithin(
        tables, t, c, [&](std::uint32_t word) { return tables.hasValueAt(c.code, word, c.value); });
  };

  // Seed with the smallest plain constraint; with co-occurrence alone, with the words near
  // the partner value's usages.
  int seed = -1;
  std::size_t seedSize = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].distance != 0) continue;
    const auto size =
        tables.characteristic(constraints[i].code)->postingsOf(constraints[i].value).size();
    if (seed < 0 || size < seedSize) {
      seed = static_cast<int>(i);
      seedSize = size;
    }
  }
  out.clear();
  if (seed >= 0) {
    const Constraint& c = constraints[static_cast<std::size_t>(seed)];
    const auto p = tables.characteristic(c.code)->postingsOf(c.value);
    out.assign(p.begin(), p.end());
  } else {
    const Constraint& c = constraints.front();
    // The usage lies on the other side of its partner.
    const auto collect = [&](std::uint32_t word) {
      out.push_back(word);
      return false;
    };
    for (std::uint32_t p : tables.characteristic(c.code)->postingsOf(c.value)) {
      anyWordNear(tables, p, -c.distance, c.unit, collect);
      if (c.before > 0) anyWordNear(tables, p, c.before, c.unit, collect);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (static_cast<int>(i) == seed) continue;
    const Constraint& c = constraints[i];
    std::erase_if(out, [&](std::uint32_t t) { return !admits(c, t); });
  }
}

bool filteredUsages(const CorpusTables& tables, ConcRequest& r, int except,
                    std::vector<std::uint32_t>& out) {
  const std::vector<Constraint> constraints = constraintsOf(tables, r, except);
  // False means that nothing filters, with `out` and the counts untouched; true with an empty
  // `out` means that the filters admit nothing.
  if (constraints.empty()) return false;
  admittedUsages(tables, constraints, out);
  // Each filter slot gets the joint count, not its own: values with 900 and 40 usages that share
  // 12 both show 12.
  for (const Constraint& c : constraints)
    r.pos.Occurrences[c.slot] = static_cast<std::int32_t>(out.size());
  return true;
}

int patternLevelOf(const ConcRequest& r) {
  if (r.params->value(kPatternParam).empty()) return 0;
  const auto level = parseInt32(r.params->value(kPatternLevelParam));
  return level && *level >= 1 && *level <= 5 ? *level : r.pos.Level;
}

bool patternUsagesUnder(const CorpusTables& tables, ConcRequest& r, int except,
                        std::vector<std::uint32_t>& out) {
  out.clear();
  const std::string query = r.params->value(kPatternParam);
  const PatternEngine& engine = tables.patterns();
  // The keys of a pattern of one value are its usages, read in place as a value's are.
  std::shared_ptr<const std::vector<std::uint32_t>> kept;
  std::span<const std::uint32_t> keys;
  if (const auto one = engine.oneValue(query)) {
    keys = tables.characteristic(one->first)->postingsOf(one->second);
  } else {
    std::string message;
    kept = engine.cachedKeys(query, unitFor(r.pos.CharCode[0], tables.quoteCode()), message);
    if (!kept) return false;
    keys = *kept;
  }
  const int level = patternLevelOf(r);
  const std::vector<Constraint> constraints = constraintsOf(tables, r, except);
  const bool plain = std::all_of(constraints.begin(), constraints.end(),
                                 [](const Constraint& k) { return k.distance == 0; });
  // When the pattern is the current level's, the filter levels count the usages they admit
  // themselves, as they do for a value; else the pattern is one of them.
  const bool current = level == r.pos.Level;
  if (constraints.empty()) {
    out.assign(keys.begin(), keys.end());
  } else if (plain) {
    std::vector<std::span<const std::uint32_t>> lists;
    lists.reserve(constraints.size() + 1);
    for (const Constraint& k : constraints)
      lists.push_back(tables.characteristic(k.code)->postingsOf(k.value));
    if (current) {
      const std::size_t admitted =
          lists.size() == 1 ? lists[0].size() : intersection(lists, nullptr);
      for (const Constraint& k : constraints)
        r.pos.Occurrences[k.slot] = static_cast<std::int32_t>(admitted);
    }
    lists.emplace_back(keys);
    intersection(std::move(lists), &out);
  } else {
    std::vector<std::uint32_t> filter;
    filteredUsages(tables, r, except, filter);
    std::set_intersection(keys.begin(), keys.end(), filter.begin(), filter.end(),
                          std::back_inserter(out));
  }
  const auto admitted = static_cast<std::int32_t>(out.size());
  if (!current) {
    for (const Constraint& k : constraints) r.pos.Occurrences[k.slot] = admitted;
  }
  r.pos.Occurrences[level] = admitted;
  return true;
}

bool concordanceUsages(const CorpusTables& tables, ConcRequest& r,
                       std::vector<std::uint32_t>& out) {
  const int level = r.pos.Level;
  const int patternLevel = patternLevelOf(r);
  if (patternLevel == level) return patternUsagesUnder(tables, r, level, out);
  const std::int32_t code = r.pos.CharCode[level];
  const std::int32_t value = r.pos.ValueCode[level];
  out.clear();
  const CharacteristicView* c = tables.characteristic(code);
  if (c == nullptr || value < 0 || static_cast<std::size_t>(value) >= c->values.size())
    return false;
  if (patternLevel != 0) {
    // The pattern of another level filters as a level does: the usages of this level's value
    // among the matches' keys the other levels admit.
    std::vector<std::uint32_t> filter;
    if (!patternUsagesUnder(tables, r, level, filter)) return false;
    const auto own = c->postingsOf(static_cast<std::uint32_t>(value));
    if (const std::optional<Constraint> near = cooccurrenceOf(tables, r)) {
      out = std::move(filter);
      std::erase_if(out, [&](std::uint32_t t) {
        return !anyWordWithin(tables, t, *near, [&](std::uint32_t word) {
          return tables.hasValueAt(near->code, word, near->value);
        });
      });
    } else {
      std::set_intersection(own.begin(), own.end(), filter.begin(), filter.end(),
                            std::back_inserter(out));
    }
    r.pos.Occurrences[level] = static_cast<std::int32_t>(out.size());
    return true;
  }
  if (const std::optional<Constraint> near = cooccurrenceOf(tables, r)) {
    // The keys are the other levels' usages; level 2's value lies near them.
    std::vector<Constraint> constraints = constraintsOf(tables, r, level);
    constraints.push_back(*near);
    admittedUsages(tables, constraints, out);
    for (const Constraint& k : constraints)
      r.pos.Occurrences[k.slot] = static_cast<std::int32_t>(out.size());
    return true;
  }
  const auto own = c->postingsOf(static_cast<std::uint32_t>(value));
  const std::vector<Constraint> constraints = constraintsOf(tables, r, level);
  const bool plain =
      !constraints.empty() && std::all_of(constraints.begin(), constraints.end(),
                                          [](const Constraint& k) { return k.distance == 0; });
  if (plain) {
    // Each filter level admits its value's usages: the levels count the usages in all their
    // postings, and the concordance is the level's own usages among them, without the filters'
    // usages written out.
    std::vector<std::span<const std::uint32_t>> lists;
    lists.reserve(constraints.size() + 1);
    for (const Constraint& k : constraints)
      lists.push_back(tables.characteristic(k.code)->postingsOf(k.value));
    const std::size_t admitted = lists.size() == 1 ? lists[0].size() : intersection(lists, nullptr);
    for (const Constraint& k : constraints)
      r.pos.Occurrences[k.slot] = static_cast<std::int32_t>(admitted);
    lists.push_back(own);
    intersection(std::move(lists), &out);
    r.pos.Occurrences[level] = static_cast<std::int32_t>(out.size());
    return true;
  }
  std::vector<std::uint32_t> filter;
  if (filteredUsages(tables, r, level, filter)) {
    std::set_intersection(own.begin(), own.end(), filter.begin(), filter.end(),
                          std::back_inserter(out));
  } else {
    out.assign(own.begin(), own.end());
  }
  r.pos.Occurrences[level] = static_cast<std::int32_t>(out.size());
  return true;
}

std::shared_ptr<const PatternExtents> patternExtentsOf(const CorpusTables& tables,
                                                       const ConcRequest& r) {
  const std::string query = r.params->value(kPatternParam);
  if (query.empty() || tables.patterns().oneValue(query)) return nullptr;
  std::string message;
  auto extents = tables.patterns().cachedExtents(
      query, unitFor(r.pos.CharCode[0], tables.quoteCode()), message);
  if (!extents || extents->keys.empty()) return nullptr;
  return extents;
}

std::string concordanceSignature(const ConcRequest& r) {
  std::string s;
  for (int i = 0; i < 6; ++i) {
    s += r.pos.State[i];
    s += toDecimal(r.pos.CharCode[i]) + ":" + toDecimal(r.pos.ValueCode[i]) + ":" +
         toDecimal(r.pos.Distance[i]) + ";";
  }
  s += toDecimal(r.pos.Level) + (r.params->value("SetFilter") == "True" ? "T" : "F") + "<" +
       toDecimal(wordsBeforeOf(r, r.pos.Distance[2]));
  // A pattern stands in its level's place: its text and level name the concordance too.
  if (const int level = patternLevelOf(r); level != 0)
    s += "|" + toDecimal(level) + r.params->value(kPatternParam);
  return s;
}

}  // namespace zirna::halvik
