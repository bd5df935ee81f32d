// The order of concordance lines that "SortSeq" asks for, and the selection of a page of
// lines in that order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/query/concordance_request.h"
#include "server/query/corpus_tables.h"

namespace zirna::halvik {

// The order of concordance lines that "SortSeq" asks for: key word, left context read
// outward, right context, each word compared by its form's place in the collation of the
// value list (so ё reads as е and letter case is ignored); lines equal so far go in token
// order.
struct LineOrder {
  const CorpusTables& q;
  std::string seq;
  int width = 0;
  ContextUnit unit = ContextUnit::Quote;
  bool sameKey = false;  // every line has the same word form as key

  const std::uint16_t* codes = nullptr;      // the engine's word codes, when it has them
  const std::uint32_t* collation = nullptr;  // per word form; null: the form codes themselves

  // `collation` gives each word form's place in the collation, equal for forms that collate
  // alike; null compares the form codes.
  LineOrder(const CorpusTables& tables, const std::uint32_t* collation, const ConcRequest& r);
  // The place of a word token's form in the collation.
  std::uint32_t collated(std::uint32_t t) const {
    return collatedForm(codes ? codes[t] - 1u : q.index().surfaceForm[q.index().tokenSurface[t]]);
  }
  std::uint32_t collatedForm(std::uint32_t form) const {
    return collation ? collation[form] : form;
  }
  bool word(std::uint32_t t) const { return codes ? codes[t] != 0 : q.isWord(t); }
  // Compares the words of two contexts read outward from the key within their units [b, e).
  int side(std::uint32_t a, std::uint32_t ab, std::uint32_t ae, std::uint32_t b, std::uint32_t bb,
           std::uint32_t be, int step) const {
    std::int64_t i = a;
    std::int64_t j = b;
    for (int n = 0; n < width; ++n) {
      do i += step;
      while (i >= ab && i < ae && !word(static_cast<std::uint32_t>(i)));
      do j += step;
      while (j >= bb && j < be && !word(static_cast<std::uint32_t>(j)));
      const bool endA = i < ab || i >= ae;
      const bool endB = j < bb || j >= be;
      if (endA || endB) return endA == endB ? 0 : endA ? -1 : 1;
      const std::uint32_t fa = collated(static_cast<std::uint32_t>(i));
      const std::uint32_t fb = collated(static_cast<std::uint32_t>(j));
      if (fa != fb) return fa < fb ? -1 : 1;
    }
    return 0;
  }
  // The k-th word (from 0) read outward from the key: its form + 1, or 0 past the context.
  std::uint32_t word(std::uint32_t t, std::uint32_t b, std::uint32_t e, int step, int k) const {
    std::int64_t i = t;
    for (int n = 0; n <= k; ++n) {
      do i += step;
      while (i >= b && i < e && !word(static_cast<std::uint32_t>(i)));
      if (i < b || i >= e) return 0;
    }
    return collated(static_cast<std::uint32_t>(i)) + 1;
  }
  // The first twelve codes of the comparison, 21 bits each (larger ones clamped, which keeps
  // their order up to ties), packed so that they compare as the full order does. The key word
  // is left out when every line has the same one.
  using Prefix = std::array<std::uint64_t, 4>;
  static constexpr int kPrefixCodes = 12;
  // Whether the prefix holds the whole comparison, so that equal prefixes are equal lines.
  bool exactPrefix(int wanted) const { return (sameKey ? 0 : 1) + 2 * width <= wanted; }
  static constexpr std::uint32_t kMaxCode = (1u << 21) - 1;
  // The first `wanted` codes of the comparison (at most kPrefixCodes) into `codes`.
  void fill(std::uint32_t t, std::uint32_t b, std::uint32_t e, int wanted,
            std::uint32_t* codes) const {
    constexpr std::uint32_t kMax = kMaxCode;
    int filled = 0;
    for (char c : seq) {
      if (c == 'C') {
        if (!sameKey && filled < wanted) codes[filled++] = std::min(collated(t) + 1, kMax);
        continue;
      }
      const int step = c == 'L' ? -1 : 1;
      std::int64_t i = t;
      for (int k = 0; k < width && filled < wanted; ++k) {
        if (i >= b && i < e) {
          do i += step;
          while (i >= b && i < e && !word(static_cast<std::uint32_t>(i)));
        }
        codes[filled++] =
            i < b || i >= e ? 0 : std::min(collated(static_cast<std::uint32_t>(i)) + 1, kMax);
      }
    }
    for (; filled < wanted; ++filled) codes[filled] = 0;
  }
  // Code `depth` of the comparison alone, as fill gives it, read from its part of the order.
  std::uint32_t codeAt(std::uint32_t t, std::uint32_t b, std::uint32_t e, int depth) const {
    for (char c : seq) {
      const int size = c == 'C' ? (sameKey ? 0 : 1) : width;
      if (depth >= size) {
        depth -= size;
        continue;
      }
      if (c == 'C') return std::min(collated(t) + 1, kMaxCode);
      const int step = c == 'L' ? -1 : 1;
      std::int64_t i = t;
      for (int k = 0; k <= depth; ++k) {
        do i += step;
        while (i >= b && i < e && !word(static_cast<std::uint32_t>(i)));
        if (i < b || i >= e) return 0;
      }
      return std::min(collated(static_cast<std::uint32_t>(i)) + 1, kMaxCode);
    }
    return 0;
  }
  Prefix prefix(std::uint32_t t, std::uint32_t b, std::uint32_t e, int wanted) const {
    std::array<std::uint32_t, kPrefixCodes> codes{};
    fill(t, b, e, wanted, codes.data());
    Prefix out{};
    for (int k = 0; k < 4; ++k) {
      out[k] = std::uint64_t{codes[3 * k]} << 42 | std::uint64_t{codes[3 * k + 1]} << 21 |
               codes[3 * k + 2];
    }
    return out;
  }
  int compare(std::uint32_t a, std::uint32_t ab, std::uint32_t ae, std::uint32_t b,
              std::uint32_t bb, std::uint32_t be) const {
    for (char c : seq) {
      int d = 0;
      if (c == 'C') {
        const std::uint32_t fa = collated(a);
        const std::uint32_t fb = collated(b);
        d = fa == fb ? 0 : fa < fb ? -1 : 1;
      } else {
        d = side(a, ab, ae, b, bb, be, c == 'L' ? -1 : 1);
      }
      if (d != 0) return d;
    }
    return a == b ? 0 : a < b ? -1 : 1;
  }
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    const auto [ab, ae] = q.unitAround(unit, a);
    const auto [bb, be] = q.unitAround(unit, b);
    return compare(a, ab, ae, b, bb, be) < 0;
  }
};

// Puts lines [from, to) of the order that "SortSeq" asks for in place. Unless the whole
// range is asked for, the rest of `lines` is left in no order and may repeat tokens.
void orderRange(const CorpusTables& tables, const std::uint32_t* collation, const ConcRequest& r,
                std::vector<std::uint32_t>& lines, std::size_t from, std::size_t to);

// Sorts `lines` whole in the order that "SortSeq" asks for, as orderRange over all of them
// does. With `mirrored`, when every line has the same key word and the order compares the two
// sides alone, it also gives the same lines in the order that reads the sides the other way
// round (right context first for left context first), from the same reading of the lines;
// true when it did.
bool orderWhole(const CorpusTables& tables, const std::uint32_t* collation, const ConcRequest& r,
                std::vector<std::uint32_t>& lines, std::vector<std::uint32_t>* mirrored);

// The parts of "SortSeq" that can tell two lines apart, in their order ("CLR", "LR", ...):
// without the key word when every line has the level's word form as key, so that the orders
// that differ only in its place give one order of the lines.
std::string distinctSeq(const CorpusTables& tables, const ConcRequest& r);

// The line number a usage of the concordance gets in the order "SortSeq" asks for; `sorted`
// when `lines` already stand in that order.
std::int64_t rankOf(const CorpusTables& tables, const std::uint32_t* collation,
                    const ConcRequest& r, const std::vector<std::uint32_t>& lines, bool sorted,
                    std::uint32_t token);

}  // namespace zirna::halvik
