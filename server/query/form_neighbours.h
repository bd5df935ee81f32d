// The nearest word on each side of every usage of the most frequent word forms, kept in the
// order of the form's postings. A page of such a form's concordance is selected by the first
// word left or right of each of its millions of usages; read from here they come in order,
// where the token stream would give each at a random place far from the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/index/corpus_index.h"

namespace zirna::halvik {

class FormNeighbours final {
 public:
  // The nearest word on one side of each usage: its word code (form + 1, 0 for none), and
  // the units of the usage it lies in (kIn...), or kFar: no word within kReach tokens, read
  // the stream. A side is read alone, so each is kept in arrays of its own.
  struct Side {
    const std::uint16_t* word = nullptr;
    const std::uint8_t* in = nullptr;
  };
  static constexpr std::uint8_t kInQuote = 1;
  static constexpr std::uint8_t kInLine = 2;
  static constexpr std::uint8_t kInText = 4;
  static constexpr std::uint8_t kFar = 8;
  static constexpr std::size_t kReach = 254;
  // Forms with at least this many usages get their sides kept: below it a page's selection
  // reads the token stream within a few milliseconds.
  static constexpr std::size_t kDefaultFrom = std::size_t{1} << 18;

  // Fills the sides of the forms with at least `from` usages; `codes` gives every token's word
  // code (form + 1, 0 for no word). A form whose postings do not match the codes gets none.
  void build(const CorpusIndex& index, const std::uint16_t* codes, std::size_t from);
  // One side of every usage of a form, in the order of its postings; null arrays when the
  // form has none.
  Side of(std::uint32_t form, bool left) const {
    if (form >= m_slot.size() || m_slot[form] < 0) return {};
    const Table& t = m_tables[static_cast<std::size_t>(m_slot[form])];
    return left ? Side{t.leftWord.data(), t.leftIn.data()}
                : Side{t.rightWord.data(), t.rightIn.data()};
  }
  // Usages whose sides are kept, over all forms.
  std::size_t usagesKept() const;

 private:
  struct Table {
    std::vector<std::uint16_t> leftWord, rightWord;
    std::vector<std::uint8_t> leftIn, rightIn;
  };
  std::vector<std::int32_t> m_slot;  // per form: its place in m_tables, or -1
  std::vector<Table> m_tables;
};

}  // namespace zirna::halvik
