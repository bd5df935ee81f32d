// Concordance line order: whole sorts, and pages selected code by code.
#include "server/query/line_order.h"

#include <algorithm>
#include <optional>
#include <span>

#include "server/query/parallel_chunks.h"
#include "server/query/pattern_matches.h"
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

namespace {

// Whether every line has the level's word form as its key: the lines of a form level, not of
// a pattern nor of a co-occurrence.
bool keyIsTheLevelForm(const CorpusTables& tables, const ConcRequest& r) {
  return r.params->value(kPatternParam).empty() && !cooccurrenceOf(tables, r) &&
         r.pos.CharCode[r.pos.Level] == static_cast<std::int32_t>(kCharForm);
}

// orderRange, and with `mirrored` the mirrored whole sort of orderWhole.
bool orderLines(const CorpusTables& tables, const std::uint32_t* collation, const ConcRequest& r,
                std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to,
                std::vector<std::uint32_t>* mirrored) {
  to = std::min(to, lines.size());
  if (from >= to) return false;
  LineOrder order(tables, collation, r);
  const CorpusIndex& x = tables.index();
  // The word form every line has as key, when there is one: the level's word form, or the
  // one form of a lemma whose usages all have it (as the commonest function words do). Under
  // co-occurrence the keys are the other levels' usages, not the level's own value.
  std::optional<std::uint32_t> keyForm;
  std::int32_t levelCode = r.pos.CharCode[r.pos.Level];
  std::int32_t value = r.pos.ValueCode[r.pos.Level];
  // The current level's own pattern; a pattern of another level filters its value's usages.
  const std::string pattern =
      patternLevelOf(r) == r.pos.Level ? r.params->value(kPatternParam) : std::string();
  // A pattern of one value orders as that value's concordance.
  const auto one = pattern.empty() ? std::nullopt : tables.patterns().oneValue(pattern);
  if (one) {
    levelCode = one->first;
    value = static_cast<std::int32_t>(one->second);
  }
  if (!pattern.empty() && !one) {
    // A pattern's keys are words of any form; they share one when they are exactly the usages
    // of the form of the first (a pattern of one word form, or of a lemma of one form).
    const std::uint32_t form = tables.valueAt(static_cast<std::int32_t>(kCharForm), lines[0]);
    if (lines.size() >= kSelectFrom && form < x.characteristics[kCharForm].values.size()) {
      const auto ofForm = x.characteristics[kCharForm].postingsOf(form);
      if (std::equal(lines.begin(), lines.end(), ofForm.begin(), ofForm.end())) {
        order.sameKey = true;
        keyForm = form;
      }
    }
  } else if (keyIsTheLevelForm(tables, r)) {
    order.sameKey = true;
    if (value >= 0) keyForm = static_cast<std::uint32_t>(value);
  } else if (!cooccurrenceOf(tables, r)) {
    if (levelCode == static_cast<std::int32_t>(kCharLemma) && value >= 0 &&
        lines.size() >= kSelectFrom && !x.characteristics.empty() &&
        static_cast<std::size_t>(value) < x.characteristics[kCharLemma].values.size()) {
      const auto usages =
          x.characteristics[kCharLemma].postingsOf(static_cast<std::uint32_t>(value));
      const std::uint32_t form =
          usages.empty() ? kNone : tables.valueAt(static_cast<std::int32_t>(kCharForm), usages[0]);
      if (form < x.characteristics[kCharForm].values.size()) {
        const auto ofForm = x.characteristics[kCharForm].postingsOf(form);
        if (std::equal(usages.begin(), usages.end(), ofForm.begin(), ofForm.end())) {
          order.sameKey = true;
          keyForm = form;
        }
      }
    }
  }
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
  auto keyAll = [&](const std::vector<std::uint32_t>& tokens, ScratchArray<Line>& out) {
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
  ScratchArray<Line> keyed;
  ScratchArray<Line> spare;  // room for the buckets of a whole sort
  // The code of the largest word form, and so the number of first codes a whole sort puts
  // its lines in buckets by.
  const std::uint32_t largest = std::min<std::uint32_t>(
      LineOrder::kMaxCode,
      static_cast<std::uint32_t>(x.characteristics.empty()
                                     ? x.surfaces.size()
                                     : x.characteristics[kCharForm].values.size()) +
          1);
  auto sortWhole = [&] {
    sortInBuckets(
        keyed, spare, std::size_t{largest} + 1,
        [](const Line& l) { return static_cast<std::size_t>(l.prefix[0] >> 42); }, less);
    inChunks(n, chunksFor(n), [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) lines[i] = keyed[i].token;
    });
  };
  if ((from == 0 && to == n) || n < kSelectFrom) {
    keyAll(lines, keyed);
    if (from == 0 && to == n) {
      // The codes are the first side's, then the second's: the mirrored order reads the same
      // codes with the sides swapped.
      const bool mirror = mirrored != nullptr && order.sameKey && exact &&
                          2 * order.width <= LineOrder::kPrefixCodes;
      sortWhole();
      if (!mirror) return false;
      const auto width = static_cast<std::size_t>(order.width);
      inChunks(n, chunksFor(n), [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
          LineOrder::Prefix& p = keyed[i].prefix;
          std::array<std::uint32_t, LineOrder::kPrefixCodes> codes{};
          for (std::size_t k = 0; k < codes.size(); ++k)
            codes[k] =
                static_cast<std::uint32_t>(p[k / 3] >> (42 - 21 * (k % 3))) & LineOrder::kMaxCode;
          std::rotate(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(width),
                      codes.begin() + static_cast<std::ptrdiff_t>(2 * width));
          for (std::size_t k = 0; k < 4; ++k) {
            p[k] = std::uint64_t{codes[3 * k]} << 42 | std::uint64_t{codes[3 * k + 1]} << 21 |
                   codes[3 * k + 2];
          }
        }
      });
      std::swap(lines, *mirrored);
      lines.resize(n);
      sortWhole();
      std::swap(lines, *mirrored);
      return true;
    }
    const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(from);
    if (from > 0) std::nth_element(keyed.begin(), first, keyed.end(), less);
    std::partial_sort(first, keyed.begin() + static_cast<std::ptrdiff_t>(to), keyed.end(), less);
    for (std::size_t i = 0; i < n; ++i) lines[i] = keyed[i].token;
    return false;
  }
  // A page of a long concordance, selected code by code: the lines whose first code is below
  // that of the page's first line come before the page, those above that of its last line
  // after it; when the page's lines all share the code, the next code splits them again. Only
  // the lines left are keyed in full and ordered.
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
  // The lines before the page, each bucket of a code the lines below `low` and above `high`.
  struct Buckets {
    std::uint32_t low = 0, high = 0;
    std::size_t lowSeen = 0;
  };
  auto choose = [&](const std::vector<std::vector<std::uint32_t>>& counts, std::size_t below) {
    std::vector<std::uint32_t> count(largest + 1, 0);
    for (const auto& mine : counts) {
      for (std::size_t k = 0; k < mine.size(); ++k) count[k] += mine[k];
    }
    Buckets out{largest + 1, largest, below};
    std::size_t seen = below;
    for (std::uint32_t k = 0; k <= largest; ++k) {
      const std::size_t next = seen + count[k];
      if (out.low > largest && next > from) {
        out.low = k;
        out.lowSeen = seen;
      }
      if (next >= to) {
        out.high = k;
        break;
      }
      seen = next;
    }
    return out;
  };
  // The code after `depth` once a context is found ended at it: its part's remaining codes
  // are 0 as well.
  auto nextDepth = [&](int depth, std::uint32_t low) {
    ++depth;
    if (low == 0) {
      for (int end : partEnd) {
        if (end >= depth) return end;
      }
    }
    return depth;
  };
  // The codes that are the first word of a context side ('L' or 'R'); for a form whose
  // usages keep their sides those come from its table, read in order, instead of from the
  // token stream around each line.
  std::vector<char> sideAt(static_cast<std::size_t>(codesInOrder), 0);
  for (std::size_t part = 0; part < order.seq.size(); ++part) {
    const int start = part == 0 ? 0 : partEnd[part - 1];
    if (order.seq[part] != 'C' && partEnd[part] > start && start < codesInOrder)
      sideAt[static_cast<std::size_t>(start)] = order.seq[part];
  }
  // A frequent form's concordance: its lines are some of the form's usages, whose sides are
  // kept.
  const FormNeighbours* near = nullptr;
  std::uint32_t form = 0;
  std::span<const std::uint32_t> postings;
  if (keyForm && order.codes != nullptr && tables.neighbours() != nullptr) {
    form = *keyForm;
    if (tables.neighbours()->of(form, true).word != nullptr) {
      near = tables.neighbours();
      postings = x.characteristics[kCharForm].postingsOf(form);
    }
  }
  const std::uint8_t inUnit = order.unit == ContextUnit::Quote  ? FormNeighbours::kInQuote
                              : order.unit == ContextUnit::Line ? FormNeighbours::kInLine
                                                                : FormNeighbours::kInText;
  constexpr auto kNoSlot = static_cast<std::uint32_t>(-1);
  // The word code (form + 1; 0 for an ended context) of a line's first word on a side, from
  // its sides; kUntold when they do not tell, and the stream around the line gives its code.
  constexpr auto kUntold = static_cast<std::uint32_t>(-1);
  auto sideWord = [inUnit](const FormNeighbours::Side& side, std::uint32_t slot) {
    if (slot == kNoSlot) return kUntold;
    const std::uint8_t in = side.in[slot];
    if ((in & FormNeighbours::kFar) != 0) return kUntold;
    return (in & inUnit) == 0 ? 0u : std::uint32_t{side.word[slot]};
  };
  auto wordCode = [&](std::uint32_t word) {
    return word == 0 ? 0u
                     : std::min({order.collatedForm(word - 1u) + 1, LineOrder::kMaxCode, largest});
  };
  auto streamCode = [&](std::uint32_t t, int depth) {
    const auto [ub, ue] = tables.unitAround(order.unit, t);
    return std::min(order.codeAt(t, ub, ue, depth), largest);
  };
  // Each line's place in the form's postings, the lines being some of its usages in token
  // order; kNoSlot for a line that is none.
  struct Slots {
    std::span<const std::uint32_t> p;
    bool all;  // as many lines as usages: the same, in the same order
    std::size_t k = 0;
    Slots(std::span<const std::uint32_t> postings, std::size_t lineCount, std::uint32_t first)
        : p(postings), all(lineCount == postings.size()) {
      if (!all)
        k = static_cast<std::size_t>(std::lower_bound(p.begin(), p.end(), first) - p.begin());
    }
    std::uint32_t of(std::size_t i, const std::vector<std::uint32_t>& lines) {
      const std::uint32_t t = lines[i];
      if (all) return p[i] == t ? static_cast<std::uint32_t>(i) : kNoSlot;
      while (k < p.size() && p[k] < t) ++k;
      return k < p.size() && p[k] == t ? static_cast<std::uint32_t>(k) : kNoSlot;
    }
  };
  std::vector<std::uint32_t> chosen;
  std::vector<std::uint32_t> chosenSlots;  // each chosen line's place in the form's postings
  std::size_t below = 0;
  int depth = 0;
  bool fromLines = true;  // the lines chosen are still all of `lines`
  bool narrowed = false;  // few enough lines are left to key them in full
  while (near != nullptr && depth < codesInOrder && sideAt[static_cast<std::size_t>(depth)] != 0) {
    const std::vector<std::uint32_t>& in = fromLines ? lines : chosen;
    const std::size_t m = in.size();
    const std::size_t chunks = chunksFor(m);
    const std::size_t per = (m + chunks - 1) / chunks;
    const FormNeighbours::Side side =
        near->of(form, sideAt[static_cast<std::size_t>(depth)] == 'L');
    const std::size_t words = x.characteristics[kCharForm].values.size() + 1;
    // Per chunk: its lines by first word, the codes of those whose sides do not tell, and
    // where its kept lines go.
    struct alignas(64) Chunk {
      std::vector<std::uint32_t> byWord;
      std::vector<std::uint32_t> untold;
      std::size_t at = 0;
      std::size_t untoldSeen = 0;
    };
    std::vector<Chunk> parts(chunks);
    // One pass counts the lines of each first word, a second keeps those of the page's codes:
    // reading the sides twice costs less than storing a code for each of millions of lines.
    auto pass = [&](const auto& use) {
      inChunks(m, chunks, [&](std::size_t b, std::size_t e) {
        Slots slots(postings, m, in[b]);
        Chunk& part = parts[b / per];
        for (std::size_t i = b; i < e; ++i) {
          const std::uint32_t slot = fromLines ? slots.of(i, in) : chosenSlots[i];
          use(part, i, slot, sideWord(side, slot));
        }
      });
    };
    pass([&](Chunk& part, std::size_t i, std::uint32_t, std::uint32_t word) {
      if (part.byWord.empty()) part.byWord.assign(words, 0);
      if (word != kUntold)
        ++part.byWord[word];
      else
        part.untold.push_back(streamCode(in[i], depth));
    });
    std::vector<std::vector<std::uint32_t>> count(1, std::vector<std::uint32_t>(largest + 1, 0));
    {
      std::vector<std::uint32_t> total(words, 0);
      for (const Chunk& part : parts) {
        for (std::size_t w = 0; w < part.byWord.size(); ++w) total[w] += part.byWord[w];
      }
      for (std::uint32_t w = 0; w < words; ++w) count[0][wordCode(w)] += total[w];
      for (const Chunk& part : parts) {
        for (std::uint32_t code : part.untold) ++count[0][code];
      }
    }
    const Buckets k = choose(count, below);
    std::vector<char> keepWord(words);
    for (std::uint32_t w = 0; w < words; ++w) {
      const std::uint32_t code = wordCode(w);
      keepWord[w] = code >= k.low && code <= k.high ? 1 : 0;
    }
    // The counts tell how many lines each chunk keeps, and so where they go.
    std::size_t keptCount = 0;
    for (Chunk& part : parts) {
      part.at = keptCount;
      for (std::size_t w = 0; w < part.byWord.size(); ++w)
        keptCount += keepWord[w] ? part.byWord[w] : 0;
      for (std::uint32_t code : part.untold) keptCount += code >= k.low && code <= k.high ? 1 : 0;
    }
    std::vector<std::uint32_t> kept(keptCount);
    std::vector<std::uint32_t> keptSlot(keptCount);
    pass([&](Chunk& part, std::size_t i, std::uint32_t slot, std::uint32_t word) {
      if (word != kUntold) {
        if (keepWord[word] == 0) return;
      } else {
        const std::uint32_t code = part.untold[part.untoldSeen++];
        if (code < k.low || code > k.high) return;
      }
      kept[part.at] = in[i];
      keptSlot[part.at++] = slot;
    });
    chosen.swap(kept);
    chosenSlots.swap(keptSlot);
    fromLines = false;
    below = k.lowSeen;
    if (k.low != k.high || chosen.size() <= kRefineTo) {
      narrowed = true;
      break;
    }
    depth = nextDepth(depth, k.low);
  }
  if (fromLines) chosen = lines;
  std::vector<std::uint32_t> code;
  std::vector<std::uint32_t> second;  // code secondPart of each chosen line, from the first pass
  while (!narrowed && depth < codesInOrder) {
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
    const Buckets k = choose(counts, below);
    const std::uint32_t low = k.low;
    const std::uint32_t high = k.high;
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> keptSecond;
    for (std::size_t i = 0; i < m; ++i) {
      if (code[i] < low || code[i] > high) continue;
      kept.push_back(chosen[i]);
      if (!second.empty()) keptSecond.push_back(second[i]);
    }
    below = k.lowSeen;
    chosen.swap(kept);
    second.swap(keptSecond);
    if (low != high || chosen.size() <= kRefineTo) break;
    depth = nextDepth(depth, low);
  }
  keyAll(chosen, keyed);
  const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(from - below);
  const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(to - below);
  if (first != keyed.begin()) std::nth_element(keyed.begin(), first, keyed.end(), less);
  std::partial_sort(first, last, keyed.end(), less);
  for (auto it = first; it != last; ++it)
    lines[below + static_cast<std::size_t>(it - keyed.begin())] = it->token;
  return false;
}

}  // namespace

void orderRange(const CorpusTables& tables, const std::uint32_t* collation, const ConcRequest& r,
                std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to) {
  orderLines(tables, collation, r, lines, from, to, nullptr);
}

bool orderWhole(const CorpusTables& tables, const std::uint32_t* collation, const ConcRequest& r,
                std::vector<std::uint32_t>& lines, std::vector<std::uint32_t>* mirrored) {
  return orderLines(tables, collation, r, lines, 0, lines.size(), mirrored);
}

std::string distinctSeq(const CorpusTables& tables, const ConcRequest& r) {
  std::string seq = LineOrder(tables, nullptr, r).seq;
  if (keyIsTheLevelForm(tables, r)) std::erase(seq, 'C');
  return seq;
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
