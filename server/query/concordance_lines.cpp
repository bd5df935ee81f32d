// Concordance line records and the lines reply, written a part at a time.
#include "server/query/concordance_lines.h"

#include <utility>

#include "platform/numbers.h"
#include "server/query/pattern_matches.h"
#include "server/query/reply_text.h"
#include "server/query/usage_filters.h"

namespace zirna::halvik {

// The context unit follows from the base characteristic, and the pattern's extents are looked up
// once here, so that append can run for each line without going back to the request.
LineRecords::LineRecords(const CorpusTables& tables, const ConcRequest& r, bool printed)
    : m_tables(tables)
    , m_unit(unitFor(r.pos.CharCode[0], tables.quoteCode()))
    , m_width(contextWidth(*r.params))
    , m_printed(printed)
    , m_printCodes(printed ? r.params->value("Char3") : std::string())
    , m_extents(patternExtentsOf(tables, r)) {}

void LineRecords::append(std::string& out, std::uint32_t token, std::int64_t number) const {
  const CorpusIndex& x = m_tables.index();
  // The match is the half-open range [first, end). Without extents it is the token alone: token 50
  // gives first 50, end 51 and last 50.
  const auto [first, end] = m_extents ? m_extents->of(token) : std::pair{token, token + 1};
  const std::uint32_t last = end - 1;
  // The left context is measured from the first token of the match and the right from its last, so
  // a wide match takes nothing from either width.
  const std::uint32_t ls =
      m_tables.contextAround(first, m_tables.unitAround(m_unit, first), m_width).first;
  const auto unit = m_tables.unitAround(m_unit, last);
  std::uint32_t re = m_tables.contextAround(last, unit, m_width).second;
  // The right context keeps the punctuation that closes its last word.
  while (re < unit.second && !m_tables.isWord(re) && !tokenflags::space(x.tokenFlags[re])) ++re;
  if (m_printed) {
    // The group fields: every author of a text of two, joined.
    for (char ch : m_printCodes) {
      // Each byte carries a code raised by 200, so byte 203 is code 3. Without the unsigned cast,
      // a signed char would make it -253.
      const int code = static_cast<unsigned char>(ch) - 200;
      appendSafe(out, m_tables.valueTextAt(code, token));
      out += " $^$ ";
    }
  }
  for (std::uint32_t t = ls; t < first; ++t) {
    if (t > ls) appendSeparator(out, x.tokenFlags[t]);
    appendSafe(out, x.surfaces[x.tokenSurface[t]]);
  }
  if (ls < first && tokenflags::breaks(x.tokenFlags[first]) > 0)
    appendSeparator(out, x.tokenFlags[first]);
  out += " $@$ ";
  out += toDecimal(number);
  const std::uint32_t lemma = x.tokenLemma[token];
  const std::uint32_t headword = lemma == kNone ? 0 : m_tables.headwordOfLemma(lemma);
  if (headword > 0) out += "$$+" + toDecimal(headword);
  out += ',';
  for (std::uint32_t t = first; t < end; ++t) {
    if (t > first) appendSeparator(out, x.tokenFlags[t]);
    appendSafe(out, x.surfaces[x.tokenSurface[t]]);
  }
  out += " $+$ ";
  appendSafe(out, x.textNames[x.quoteText[m_tables.quoteOf(token)]]);
  out += " $*$ ";
  for (std::uint32_t t = end; t < re; ++t) {
    if (t > end || tokenflags::breaks(x.tokenFlags[t]) > 0) appendSeparator(out, x.tokenFlags[t]);
    appendSafe(out, x.surfaces[x.tokenSurface[t]]);
  }
  out += "$$$";
}

// The range [first, end) must lie within `lines`, since writeNext indexes the vector unchecked.
LinesReply::LinesReply(const CorpusTables& tables, ConcRequest& r,
                       std::shared_ptr<const std::vector<std::uint32_t>> lines, std::int64_t first,
                       std::int64_t end)
    : m_records(tables, r, r.params->value("PrintConc") == "True")
    , m_head(replyHead("CT_N", r))
    , m_lines(std::move(lines))
    , m_next(first)
    , m_end(end) {}

void LinesReply::writeNext(std::string& out, std::size_t budget) {
  const std::size_t start = out.size();
  if (!m_headWritten) {
    out += m_head;
    m_head.clear();
    m_headWritten = true;
  }
  // The budget is tested only between records, so none is split and the last may overshoot. A head
  // that fills the budget leaves the lines to the next call; a budget of 0 never advances them.
  while (m_next < m_end && out.size() - start < budget) {
    m_records.append(out, (*m_lines)[static_cast<std::size_t>(m_next)], m_next);
    ++m_next;
  }
}

std::string LinesReply::whole() {
  std::string out;
  // The cast of -1 gives the largest size_t, a budget that growth cannot reach. After earlier
  // writeNext calls only the remainder is returned.
  writeNext(out, static_cast<std::size_t>(-1));
  return out;
}

}  // namespace zirna::halvik
