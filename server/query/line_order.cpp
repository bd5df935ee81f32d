// Concordance line order: whole sorts, and pages selected code by code.
#include "server/query/line_order.h"

#include <algorithm>

#include "server/query/parallel_chunks.h"
#include "server/query/usage_filters.h"

namespace zirna::halvik {
namespace {

// Concordances from this many lines have a page selected through buckets of their first codes.
constexpr std::size_t kSelectFrom = 4096;
// A page's selection keys its lines in full once this few are left.
constexpr std::size_t kRefineTo = 2048;

}  // namespace

LineOrder::LineOrder(const CorpusTables& tables, const std::uint32_t* formCollation,
                     const ConcRequest& r)
    : q(tables), codes(tables.wordCodes()), collation(formCollation) {
  seq = r.params->value("SortSeq");
  std::string sorted = seq;
  std::sort(sorted.begin(), sorted.end());
  if (sorted != "CLR") seq = "CLR";
  width = contextWidth(*r.params);
  unit = unitFor(r.pos.CharCode[0], q.quoteCode());
}

void orderRange(const CorpusTables& tables, const std::uint32_t* collation, const ConcRequest& r,
                std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to) {
  to = std::min(to, lines.size());
  if (from >= to) return;
  LineOrder order(tables, collation, r);
  // Under co-occurrence the keys are the other levels' usages, not the level's own value.
  order.sameKey = r.pos.CharCode[r.pos.Level] == static_cast<std::int32_t>(kCharForm) &&
                  !cooccurrenceOf(tables, r);
  const CorpusIndex& x = tables.index();
  // Each line with its unit and the packed first codes of the order, so that most comparisons
  // are one integer comparison.
  struct Line {
    LineOrder::Prefix prefix;
    std::uint32_t token, begin, end;
  };
  const bool exact = order.exactPrefix(LineOrder::kPrefixCodes);
  auto less = [&](const Line& a, const Line& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (exact) return a.token < b.token;
    return order.compare(a.token, a.begin, a.end, b.token, b.begin, b.end) < 0;
  };
  // The units of lines in token order, as the postings give them, come from a merge over the
  // quotations that gallops on from the last line's quotation.
  struct Units {
    const CorpusTables& q;
    ContextUnit unit;
    bool merge;
    std::uint32_t quote = 0;
    Units(const CorpusTables& queries, ContextUnit u, bool m, std::uint32_t first)
        : q(queries), unit(u), merge(m), quote(m ? queries.quoteOf(first) : 0) {}
    std::pair<std::uint32_t, std::uint32_t> of(std::uint32_t t) {
      if (!merge) return q.unitAround(unit, t);
      const auto& qb = q.index().quoteBegin;
      if (qb[quote + 1] <= t) {
        std::size_t lo = quote + 1;
        std::size_t step = 1;
        std::size_t hi = lo + 1;
        while (hi < qb.size() && qb[hi] <= t) {
          lo = hi;
          step *= 2;
          hi = lo + step;
        }
        hi = std::min(hi, qb.size());
        const auto next = std::upper_bound(qb.begin() + static_cast<std::ptrdiff_t>(lo),
                                           qb.begin() + static_cast<std::ptrdiff_t>(hi), t);
        quote = static_cast<std::uint32_t>(next - qb.begin() - 1);
      }
      return {qb[quote], qb[quote + 1]};
    }
  };
  // Brings the tokens around a line into the cache ahead of their reading: the lines lie far
  // apart in the token stream, and waiting for each in turn costs more than reading them.
  auto prefetch = [&](std::uint32_t t, bool wide) {
    const std::size_t reach = wide ? 16 : 1;
    const std::size_t lo = t >= reach ? t - reach : 0;
    const std::size_t hi = std::min<std::size_t>(x.tokenSurface.size() - 1, t + reach);
    if (order.codes) {
      __builtin_prefetch(order.codes + lo);
      __builtin_prefetch(order.codes + hi);
      return;
    }
    __builtin_prefetch(x.tokenSurface.data() + lo);
    __builtin_prefetch(x.tokenFlags.data() + lo);
    __builtin_prefetch(x.tokenSurface.data() + hi);
    __builtin_prefetch(x.tokenFlags.data() + hi);
    if (wide) __builtin_prefetch(x.tokenSurface.data() + t);
  };
  constexpr std::size_t kAhead = 16;
  // Keys tokens[i] into out[i] for every i, the long lists in chunks at once.
  auto keyAll = [&](const std::vector<std::uint32_t>& tokens, std::vector<Line>& out) {
    const bool merge =
        order.unit == ContextUnit::Quote && std::is_sorted(tokens.begin(), tokens.end());
    out.resize(tokens.size());
    inChunks(tokens.size(), chunksFor(tokens.size()), [&](std::size_t b, std::size_t e) {
      Units units(tables, order.unit, merge, tokens[b]);
      for (std::size_t i = b; i < e; ++i) {
        if (i + kAhead < e) prefetch(tokens[i + kAhead], true);
        const std::uint32_t t = tokens[i];
        const auto [ub, ue] = units.of(t);
        out[i] = Line{order.prefix(t, ub, ue, LineOrder::kPrefixCodes), t, ub, ue};
      }
    });
  };
  const std::size_t n = lines.size();
  std::vector<Line> keyed;
  if ((from == 0 && to == n) || n < kSelectFrom) {
    keyAll(lines, keyed);
    if (from == 0 && to == n) {
      std::sort(keyed.begin(), keyed.end(), less);
    } else {
      const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(from);
      if (from > 0) std::nth_element(keyed.begin(), first, keyed.end(), less);
      std::partial_sort(first, keyed.begin() + static_cast<std::ptrdiff_t>(to), keyed.end(), less);
    }
    for (std::size_t i = 0; i < n; ++i) lines[i] = keyed[i].token;
    return;
  }
  // A page of a long concordance, selected code by code: the lines whose first code is below
  // that of the page's first line come before the page, those above that of its last line
  // after it; when the page's lines all share the code, the next code splits them again. Only
  // the lines left are keyed in full and ordered.
  const std::uint32_t largest = std::min<std::uint32_t>(
      LineOrder::kMaxCode,
      static_cast<std::uint32_t>(x.characteristics[kCharForm].values.size()) + 1);
  // Where each part of the order starts among the codes, so that a context found ended skips
  // the rest of its part, whose codes are all 0.
  std::vector<int> partEnd;
  int codesInOrder = 0;
  for (char c : order.seq) {
    codesInOrder += c == 'C' ? (order.sameKey ? 0 : 1) : order.width;
    partEnd.push_back(codesInOrder);
  }
  codesInOrder = std::min(codesInOrder, LineOrder::kPrefixCodes);
  // The first code of the part after the first: a line whose first part is an ended
  // context goes on with it, and the first pass reads it from the same place in the stream.
  int secondPart = codesInOrder;
  for (int end : partEnd) {
    if (end > 0 && end < codesInOrder) {
      secondPart = end;
      break;
    }
  }
  std::vector<std::uint32_t> chosen = lines;
  std::vector<std::uint32_t> code;
  std::vector<std::uint32_t> second;  // code secondPart of each chosen line, from the first pass
  std::vector<std::uint32_t> count;
  std::size_t below = 0;
  for (int depth = 0; depth < codesInOrder;) {
    const std::size_t m = chosen.size();
    const bool merge =
        order.unit == ContextUnit::Quote && std::is_sorted(chosen.begin(), chosen.end());
    const std::size_t chunks = chunksFor(m);
    const std::size_t per = (m + chunks - 1) / chunks;
    std::vector<std::vector<std::uint32_t>> counts(chunks);
    const bool stored = depth == secondPart && second.size() == m;
    const bool keepSecond = depth == 0 && secondPart < codesInOrder;
    code.resize(m);
    if (keepSecond) second.resize(m);
    inChunks(m, chunks, [&](std::size_t b, std::size_t e) {
      std::vector<std::uint32_t>& mine = counts[b / per];
      mine.assign(largest + 1, 0);
      Units units(tables, order.unit, merge, chosen[b]);
      for (std::size_t i = b; i < e; ++i) {
        if (stored) {
          code[i] = second[i];
        } else {
          if (i + kAhead < e) prefetch(chosen[i + kAhead], false);
          const auto [ub, ue] = units.of(chosen[i]);
          code[i] = std::min(order.codeAt(chosen[i], ub, ue, depth), largest);
          if (keepSecond)
            second[i] = std::min(order.codeAt(chosen[i], ub, ue, secondPart), largest);
        }
        ++mine[code[i]];
      }
    });
    count.assign(largest + 1, 0);
    for (const auto& mine : counts) {
      for (std::size_t k = 0; k < mine.size(); ++k) count[k] += mine[k];
    }
    std::size_t seen = below;
    std::uint32_t low = largest + 1;
    std::uint32_t high = largest;
    std::size_t lowSeen = below;
    for (std::uint32_t k = 0; k <= largest; ++k) {
      const std::size_t next = seen + count[k];
      if (low > largest && next > from) {
        low = k;
        lowSeen = seen;
      }
      if (next >= to) {
        high = k;
        break;
      }
      seen = next;
    }
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> keptSecond;
    for (std::size_t i = 0; i < m; ++i) {
      if (code[i] < low || code[i] > high) continue;
      kept.push_back(chosen[i]);
      if (!second.empty()) keptSecond.push_back(second[i]);
    }
    below = lowSeen;
    chosen.swap(kept);
    second.swap(keptSecond);
    if (low != high || chosen.size() <= kRefineTo) break;
    ++depth;
    if (low == 0) {
      // An ended context: its part's remaining codes are 0 as well.
      for (int end : partEnd) {
        if (end >= depth) {
          depth = end;
          break;
        }
      }
    }
  }
  keyAll(chosen, keyed);
  const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(from - below);
  const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(to - below);
  if (first != keyed.begin()) std::nth_element(keyed.begin(), first, keyed.end(), less);
  std::partial_sort(first, last, keyed.end(), less);
  for (auto it = first; it != last; ++it)
    lines[below + static_cast<std::size_t>(it - keyed.begin())] = it->token;
}

std::int64_t rankOf(const CorpusTables& tables, const std::uint32_t* collation,
                    const ConcRequest& r, const std::vector<std::uint32_t>& lines, bool sorted,
                    std::uint32_t token) {
  if (sorted) {
    const auto at = std::find(lines.begin(), lines.end(), token);
    return at - lines.begin();
  }
  const LineOrder less(tables, collation, r);
  std::int64_t rank = 0;
  for (std::uint32_t t : lines) rank += less(t, token) ? 1 : 0;
  return rank;
}

}  // namespace zirna::halvik
