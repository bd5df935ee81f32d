// The collocations ("CT_K") and the distribution ("CT_P") of the current concordance: the
// concordance as "CT_N" has it (the current level's value under the filters and the
// co-occurrence), counted and answered in the grid's rows and cells.
#include <algorithm>
#include <array>
#include <limits>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/query/concordance_queries.h"
#include "server/query/reply_text.h"
#include "server/query/usage_filters.h"

namespace zirna::halvik {
namespace {

constexpr int kDefaultWindow = 5;
constexpr std::int64_t kDefaultMinimum = 3;
constexpr std::string_view kUsagesHeading = "Употребления"_cp1251;
constexpr std::string_view kWordsHeading = "Слов"_cp1251;
constexpr std::string_view kPerMillionHeading = "На миллион"_cp1251;
constexpr std::string_view kNoAuthor = "(без автора)"_cp1251;

// The headings of the measure columns, in the order of the measures.
constexpr std::array<std::string_view, kCollMeasures> kMeasureHeadings = {"f(xy)", "MI", "MI3",
                                                                          "t",     "G2", "logDice"};
// Indexed like the headings. The first entry goes unused: f(xy) is a count, written as a whole
// number, and the loop over the scores starts at 1.
constexpr std::array<int, kCollMeasures> kMeasureDecimals = {0, 2, 2, 2, 2, 2};

}  // namespace

// Works in two stages: the collocates are counted once for a concordance and window, or found
// among the kept counts, and then ranked and cut to one page. Settings that only touch the second
// stage cost no new count.
std::string ConcordanceQueries::answerCollocations(ConcRequest& r) const {
  StringList& p = *r.params;
  const int left = static_cast<int>(paramNumber(p, "CollL", kDefaultWindow, 0, kMaxCollWindow));
  const int right = static_cast<int>(paramNumber(p, "CollR", kDefaultWindow, 0, kMaxCollWindow));
  // Anything but "FORM", an absent value included, counts by lemma.
  const std::int32_t code =
      static_cast<std::int32_t>(p.value("CollBy") == "FORM" ? kCharForm : kCharLemma);
  // An unknown measure name falls back to logDice, and the name in force is written back below.
  const CollMeasure sort = collMeasureOf(p.value("CollSort")).value_or(CollMeasure::LogDice);
  const auto minimum = static_cast<std::uint64_t>(
      paramNumber(p, "CollMin", kDefaultMinimum, 1, std::numeric_limits<std::int32_t>::max()));
  const std::int64_t rows = paramNumber(p, "LBC_L_Max", kDefaultRows, 1, kMaxRows);
  const CharacteristicView* by = m_tables.characteristic(code);
  if (by == nullptr) return zeroReply(kNoUsages);
  const ContextUnit unit = unitFor(r.pos.CharCode[0], quoteCode());

  // The key must name everything the counts depend on: the concordance, the characteristic, the
  // window and the unit. Sort, minimum and page are left out because they are applied afterwards,
  // so turning a page finds the same counts. The colons keep windows apart: 1 and 12 give "1:12",
  // 11 and 2 give "11:2", which would otherwise both read "112". A new setting that alters
  // countCollocates() has to be added here.
  const std::string signature = concordanceSignature(r) + "|" + toDecimal(code) + ":" +
                                toDecimal(left) + ":" + toDecimal(right) + ":" +
                                toDecimal(static_cast<std::int64_t>(unit));
  std::shared_ptr<const CollocationCounts> counts = m_collocations.find(signature);
  if (counts) {
    // Kept counts spare the call of concordanceUsages(), so the number of occurrences is put back
    // from them for the reply's head.
    r.pos.Occurrences = counts->occurrences;
  } else {
    std::vector<std::uint32_t> keys;
    // An empty concordance returns before anything is kept, so it is looked up afresh each time.
    if (!concordanceUsages(m_tables, r, keys) || keys.empty()) return zeroReply(kNoUsages);
    auto fresh = std::make_shared<CollocationCounts>(
        countCollocates(m_tables, keys, code, left, right, unit));
    // Filled in before the counts are shared, since from then on they are read as const.
    fresh->occurrences = r.pos.Occurrences;
    counts = fresh;
    m_collocations.keep(signature, counts);
  }

  // The page: from "CollFirst", moved by the base slot's paging mark.
  std::size_t total = 0;
  // Counts with the same minimum that is handed to rankCollocates() below. The two tests must
  // agree, because the row loop reads the ranking up to end - 1 without checking its size.
  for (const CollocateCount& k : counts->collocates) total += k.together >= minimum ? 1 : 0;
  const auto n = static_cast<std::int64_t>(total);
  // The last page is kept full: 120 collocates at 50 rows start it at 70, showing rows 71 to 120.
  // With 30 collocates it is 0, the only page.
  const std::int64_t lastStart = std::max<std::int64_t>(0, n - rows);
  std::int64_t first = paramNumber(p, "CollFirst", 0, 0, std::numeric_limits<std::int32_t>::max());
  // Without a paging mark the start asked for in "CollFirst" stands.
  first = pageStartByMark(r.pos.Mark[0], first, rows, lastStart).value_or(first);
  // A start left over from a longer list, after the minimum was raised for instance, is drawn back
  // to the last page: 200 becomes 70 in the case above.
  first = std::clamp<std::int64_t>(first, 0, lastStart);
  const std::int64_t end = std::min(n, first + rows);
  // A new value's mark stays for the lines that follow; a paging mark was this page's.
  if (r.pos.Mark[0] != 'C') r.pos.Mark[0] = ' ';
  // Ranking is asked only as far as the end of this page, not for the whole list.
  const std::vector<CollocationRow> ranked =
      rankCollocates(m_tables, *counts, code, sort, minimum, static_cast<std::size_t>(end));
  // The parameters now hold what was really used, such as the start after clamping, and not what
  // was asked.
  p.setValue("CollFirst", toDecimal(first));
  p.setValue("CollTotal", toDecimal(n));
  p.setValue("CollSort", kCollMeasureNames[static_cast<std::size_t>(sort)]);

  // "№"
  std::string body = "\xB9$$*";
  appendSafe(body, by->name);
  body += "$$*";
  // f(y) is no measure but has a column after f(xy), so it is slipped in after the first. A
  // measure's heading carries its name as a second part after "$$,".
  for (std::size_t m = 0; m < kCollMeasures; ++m) {
    body += std::string(kMeasureHeadings[m]) + "$$," + std::string(kCollMeasureNames[m]) + "$$*";
    if (m == 0) body += "f(y)$$*";
  }
  body += "$$$";
  for (std::int64_t i = first; i < end; ++i) {
    const CollocationRow& row = ranked[static_cast<std::size_t>(i)];
    body += toDecimal(i + 1) + "$$*";
    appendSafe(body, by->values[row.value]);
    body += "$$*" + toDecimal(static_cast<std::int64_t>(row.together)) + "$$*" +
            toDecimal(static_cast<std::int64_t>(row.collocate)) + "$$*";
    // Starts at 1 because f(xy) is already written from row.together. The last cell also carries
    // the value's index after "$$,", so a row has as many cells as the heading.
    for (std::size_t m = 1; m < kCollMeasures; ++m) {
      body += decimalComma(row.scores.values[m], kMeasureDecimals[m]);
      if (m + 1 == kCollMeasures) body += "$$," + toDecimal(row.value);
      body += "$$*";
    }
    body += "$$$";
  }
  return replyHead("CT_K", r) + body;
}

// Nothing is kept between calls here: the usages are collected and distributed anew for each
// reply.
std::string ConcordanceQueries::answerDistribution(ConcRequest& r) const {
  const CorpusIndex& x = m_tables.index();
  StringList& p = *r.params;
  const DistUnit unit = p.value("DistBy") == "AUTHOR" ? DistUnit::Author : DistUnit::Text;
  std::vector<std::uint32_t> usages;
  if (!concordanceUsages(m_tables, r, usages) || usages.empty()) return zeroReply(kNoUsages);
  const Distribution d = distributionOf(m_tables, m_unitSizes, usages, unit);
  // Either measure may be missing from the distribution; a dash then stands in its place.
  p.setValue("DistD", d.juillandD ? decimalComma(*d.juillandD, 3) : "-");
  p.setValue("DistDP", d.griesDP ? decimalComma(*d.griesDP, 3) : "-");
  p.setValue("DistParts", toDecimal(static_cast<std::int64_t>(d.rows.size())));
  // The usages distributed, and those of texts of several authors, which count under each:
  // the usages column then adds up to more than the concordance holds.
  p.setValue("DistUsages", toDecimal(static_cast<std::int64_t>(d.distinct)));
  p.setValue("DistShared", d.shared > 0 ? toDecimal(static_cast<std::int64_t>(d.shared)) : "");
  p.setValue("DistBy", unit == DistUnit::Author ? "AUTHOR" : "TEXT");

  // Relies on the author's and the text's codes lying two and one below the quote's. If the tables
  // lack that characteristic the heading stays empty, but its cell is still closed, so the columns
  // keep their places.
  const std::int32_t column = quoteCode() - (unit == DistUnit::Author ? 2 : 1);
  // "№"
  std::string body = "\xB9$$*";
  if (const CharacteristicView* c = m_tables.characteristic(column)) appendSafe(body, c->name);
  body += "$$*" + std::string(kUsagesHeading) + "$$*" + std::string(kWordsHeading) + "$$*" +
          std::string(kPerMillionHeading) + "$$*$$$";
  std::int64_t shown = 1;
  for (const DistRow& row : d.rows) {
    body += toDecimal(shown++) + "$$*";
    // Tested before the tables are indexed, as kNone is no position in them; the last cell gives
    // such a row the index -1.
    if (row.value == kNone)
      body += kNoAuthor;
    else
      appendSafe(body, unit == DistUnit::Author ? x.authors[row.value] : x.textNames[row.value]);
    // A part with no words gets 0 instead of a division by zero. Otherwise 30 usages in 60000
    // words make 500 per million, multiplied as a double so that large counts cannot overflow.
    const double perMillion =
        row.words == 0 ? 0.0
                       : static_cast<double>(row.usages) * 1e6 / static_cast<double>(row.words);
    body += "$$*" + toDecimal(static_cast<std::int64_t>(row.usages)) + "$$*" +
            toDecimal(static_cast<std::int64_t>(row.words)) + "$$*" + decimalComma(perMillion, 2) +
            "$$," + (row.value == kNone ? std::string("-1") : toDecimal(row.value)) + "$$*$$$";
  }
  return replyHead("CT_P", r) + body;
}

}  // namespace zirna::halvik
