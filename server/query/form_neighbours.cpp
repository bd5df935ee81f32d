// The sides of the frequent forms' usages, filled in one pass over the token stream.
#include "server/query/form_neighbours.h"

#include <algorithm>

#include "server/query/parallel_chunks.h"

namespace zirna::halvik {

void FormNeighbours::build(const CorpusIndex& index, const std::uint16_t* codes, std::size_t from) {
  m_slot.clear();
  m_tables.clear();
  if (codes == nullptr || index.characteristics.empty()) return;
  const CharacteristicView& forms = index.characteristics[kCharForm];
  const std::size_t formCount = forms.values.size();
  const std::size_t tokens = index.tokenFlags.size();
  m_slot.assign(formCount, -1);
  std::vector<std::uint32_t> formOf;
  for (std::uint32_t f = 0; f < formCount; ++f) {
    const std::size_t n = forms.postingsOf(f).size();
    if (n == 0 || n < from) continue;
    m_slot[f] = static_cast<std::int32_t>(m_tables.size());
    m_tables.push_back({std::vector<std::uint16_t>(n), std::vector<std::uint16_t>(n),
                        std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n)});
    formOf.push_back(f);
  }
  const auto& qb = index.quoteBegin;
  if (m_tables.empty() || qb.size() < 2 || qb.front() != 0 || qb.back() != tokens) {
    m_slot.assign(formCount, -1);
    m_tables.clear();
    return;
  }
  // The stream is read in token ranges at once; each range starts every form's postings at
  // its first usage in the range, so that the usages fill their places in posting order.
  const std::size_t chunks = std::max<std::size_t>(1, std::min<std::size_t>(8, tokens / 65536));
  const std::size_t per = (tokens + chunks - 1) / chunks;
  std::vector<std::vector<char>> mismatched(chunks, std::vector<char>(m_tables.size(), 0));
  inChunks(tokens, chunks, [&](std::size_t b, std::size_t e) {
    std::vector<char>& bad = mismatched[b / per];
    std::vector<std::size_t> next(m_tables.size());
    for (std::size_t s = 0; s < m_tables.size(); ++s) {
      const auto p = forms.postingsOf(formOf[s]);
      next[s] = static_cast<std::size_t>(std::lower_bound(p.begin(), p.end(), b) - p.begin());
    }
    std::size_t quote =
        static_cast<std::size_t>(std::upper_bound(qb.begin(), qb.end(), b) - qb.begin()) - 1;
    for (std::size_t t = b; t < e; ++t) {
      const std::uint16_t code = codes[t];
      if (code == 0) continue;
      const std::int32_t slot = m_slot[code - 1u];
      if (slot < 0) continue;
      const auto s = static_cast<std::size_t>(slot);
      const auto p = forms.postingsOf(formOf[s]);
      if (next[s] >= p.size() || p[next[s]] != t) {
        bad[s] = 1;
        continue;
      }
      Table& out = m_tables[s];
      const std::size_t at = next[s]++;
      while (qb[quote + 1] <= t) ++quote;
      const std::uint32_t text = index.quoteText[quote];
      const std::uint32_t textBegin = qb[index.textFirstQuote[text]];
      const std::uint32_t textEnd = qb[index.textFirstQuote[text + 1]];
      // The units a word at token j lies in with the usage: its quotation, its verse line
      // (no line break from the later of the two up to the other) and its text.
      auto within = [&](std::size_t j) {
        const std::size_t lo = std::min<std::size_t>(j, t);
        const std::size_t hi = std::max<std::size_t>(j, t);
        std::uint8_t in = j >= textBegin && j < textEnd ? kInText : 0;
        if (j < qb[quote] || j >= qb[quote + 1]) return in;
        in |= kInQuote;
        for (std::size_t i = lo + 1; i <= hi; ++i) {
          if (tokenflags::breaks(index.tokenFlags[i]) != 0) return in;
        }
        return static_cast<std::uint8_t>(in | kInLine);
      };
      out.leftIn[at] = kFar;
      for (std::size_t gap = 1; gap <= kReach; ++gap) {
        if (gap > t) {
          out.leftIn[at] = 0;
          break;
        }
        if (const std::uint16_t c = codes[t - gap]) {
          out.leftWord[at] = c;
          out.leftIn[at] = within(t - gap);
          break;
        }
      }
      out.rightIn[at] = kFar;
      for (std::size_t gap = 1; gap <= kReach; ++gap) {
        if (t + gap >= tokens) {
          out.rightIn[at] = 0;
          break;
        }
        if (const std::uint16_t c = codes[t + gap]) {
          out.rightWord[at] = c;
          out.rightIn[at] = within(t + gap);
          break;
        }
      }
    }
    // Usages of the range left unseen: the postings name tokens of another code.
    for (std::size_t s = 0; s < m_tables.size(); ++s) {
      const auto p = forms.postingsOf(formOf[s]);
      if (next[s] < p.size() && p[next[s]] < e) bad[s] = 1;
    }
  });
  for (std::size_t s = 0; s < m_tables.size(); ++s) {
    const bool bad = std::any_of(mismatched.begin(), mismatched.end(),
                                 [&](const std::vector<char>& c) { return c[s] != 0; });
    if (bad) {
      m_slot[formOf[s]] = -1;
      m_tables[s] = Table{};
    }
  }
}

std::size_t FormNeighbours::usagesKept() const {
  std::size_t n = 0;
  for (const Table& t : m_tables) n += t.leftWord.size();
  return n;
}

}  // namespace zirna::halvik
