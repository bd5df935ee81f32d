// The keywords ("CT_Y") and the clusters and n-grams ("CT_G") of the current concordance: the
// concordance as "CT_N" has it (the current level's value under the filters and the
// co-occurrence), its quotations or texts against the rest of the corpus, or the word
// sequences around its keys, answered in the grid's rows and cells.
#include <algorithm>
#include <limits>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/query/concordance_queries.h"
#include "server/query/reply_text.h"
#include "server/query/usage_filters.h"

namespace zirna::halvik {
namespace {

// Both answers follow one path: read the parameters, form a signature from what the counting
// depends on, take the counts from a cache or make and keep them, then filter, rank and cut out
// one page. Thresholds, sort order and page stay out of the signature, so changing them only ranks
// the kept counts again. Along the way the request itself is updated with the occurrence count,
// the paging mark and the values settled on, and the reply head is made from it last.
constexpr std::int64_t kDefaultKwMinimum = 3;
constexpr std::int64_t kDefaultGramMinimum = 2;
constexpr int kDefaultGram = 3;

// The page of `total` rows that "…First" and the base slot's paging mark ask for.
std::pair<std::int64_t, std::int64_t> pageOf(ConcRequest& r, std::string_view firstName,
                                             std::int64_t total, std::int64_t rows) {
  // The last page is a full one where the rows allow: with 45 rows in pages of 20 it starts at 25,
  // not 40. Fewer rows than a page give 0.
  const std::int64_t lastStart = std::max<std::int64_t>(0, total - rows);
  std::int64_t first =
      paramNumber(*r.params, firstName, 0, 0, std::numeric_limits<std::int32_t>::max());
  // A paging mark wins over the "…First" parameter, which stands when the mark yields no start.
  // The clamp then pulls a start of 40 back to 25 in the example above, so the page is {25, 45};
  // an empty list gives {0, 0}.
  first = pageStartByMark(r.pos.Mark[0], first, rows, lastStart).value_or(first);
  first = std::clamp<std::int64_t>(first, 0, lastStart);
  // A new value's mark stays for the lines that follow; a paging mark was this page's.
  if (r.pos.Mark[0] != 'C') r.pos.Mark[0] = ' ';
  return {first, std::min(total, first + rows)};
}

std::int64_t count(std::uint64_t n) { return static_cast<std::int64_t>(n); }

}  // namespace

// Ranks the values of one characteristic by how their frequency in the target differs from the
// reference: the rest of the corpus, the whole corpus ("ALL") or another index ("INDEX"). Answers
// with a zero reply when the reference index, the characteristic or the usages are lacking.
std::string ConcordanceQueries::answerKeywords(ConcRequest& r) const {
  StringList& p = *r.params;
  const std::int32_t code =
      static_cast<std::int32_t>(p.value("KwBy") == "FORM" ? kCharForm : kCharLemma);
  const ContextUnit unit = p.value("KwUnit") == "TEXT" ? ContextUnit::Text : ContextUnit::Quote;
  const bool wholeCorpus = p.value("KwUnit") == "ALL";
  const bool againstIndex = p.value("KwRef") == "INDEX";
  // Must come before m_reference is dereferenced below.
  if (againstIndex && m_reference == nullptr) return zeroReply(kNoReferenceIndex);
  KwSelection s;
  s.sort = kwMeasureOf(p.value("KwSort")).value_or(KwMeasure::LogLikelihood);
  s.negative = p.value("KwNeg") == "True";
  // Also true for "INDEX", where it has no effect: rankKeywords looks at referenceCounts first.
  s.restOnly = p.value("KwRef") != "ALL";
  // An empty level means "0.01", a critical G2 of 6.63. A level kwCritical does not list gives 0,
  // and then only words with a G2 of exactly 0 fail the test.
  const std::string level = p.value("KwP").empty() ? std::string("0.01") : p.value("KwP");
  s.critical = kwCritical(level);
  // Negative keywords are rare or absent in the target, so their default minimum is 0; a minimum
  // of 3 would drop a word used 0 times here and often in the reference.
  s.minTarget = static_cast<std::uint64_t>(paramNumber(
      p, "KwMin", s.negative ? 0 : kDefaultKwMinimum, 0, std::numeric_limits<std::int32_t>::max()));
  s.minReference = static_cast<std::uint64_t>(
      paramNumber(p, "KwMinR", 0, 0, std::numeric_limits<std::int32_t>::max()));
  // At least 1, which keeps the divisor of the simple measure above zero for a word the reference
  // lacks.
  s.smoothing = static_cast<double>(paramNumber(p, "KwN", 1, 1, 1000000));
  const std::int64_t rows = paramNumber(p, "LBC_L_Max", kDefaultRows, 1, kMaxRows);
  const CharacteristicView* by = m_tables.characteristic(code);
  if (by == nullptr) return zeroReply(kNoUsages);
  if (againstIndex) {
    // These counts are indexed by this corpus's value numbers, matched by the values' text; a
    // value the reference lacks counts 0.
    s.referenceCounts = &m_referenceCounts.of(m_tables, *m_reference, code);
    s.referenceWords = m_reference->summary().words;
  }

  // For the whole corpus the unit is always Quote, so each characteristic has a single "ALL" key.
  const std::string signature = (wholeCorpus ? std::string("ALL") : concordanceSignature(r)) +
                                "|Y" + toDecimal(code) + ":" +
                                (unit == ContextUnit::Text ? "T" : "Q");
  std::shared_ptr<const KeywordPart> part = m_keywords.find(signature);
  if (part) {
    // A hit skips concordanceUsages, so the occurrence count kept with the part is put back into
    // the request.
    if (!wholeCorpus) r.pos.Occurrences = part->occurrences;
  } else if (wholeCorpus) {
    auto fresh = std::make_shared<KeywordPart>();
    fresh->counts = countWhole(m_tables, code);
    part = fresh;
    m_keywords.keep(signature, part);
  } else {
    std::vector<std::uint32_t> usages;
    if (!concordanceUsages(m_tables, r, usages) || usages.empty()) return zeroReply(kNoUsages);
    auto fresh = std::make_shared<KeywordPart>();
    // unitsOf merges usages that share a unit: a quotation with three hits is counted once.
    fresh->counts = countPart(m_tables, unitsOf(m_tables, std::move(usages), unit), code);
    fresh->occurrences = r.pos.Occurrences;
    part = fresh;
    m_keywords.keep(signature, part);
  }
  // Every row is sorted, because a paging mark can be resolved only once the total is known.
  // rankKeywords lowers the huge limit to the number of rows.
  const std::vector<KeywordRow> all =
      rankKeywords(m_tables, part->counts, code, s, std::numeric_limits<std::size_t>::max() / 2);
  const auto [first, end] = pageOf(r, "KwFirst", count(all.size()), rows);
  const std::uint64_t corpus = m_tables.index().summary().words;
  p.setValue("KwFirst", toDecimal(first));
  p.setValue("KwTotal", toDecimal(count(all.size())));
  p.setValue("KwSort", kKwMeasureNames[static_cast<std::size_t>(s.sort)]);
  p.setValue("KwP", level);
  p.setValue("KwWords", toDecimal(count(part->counts.words)));
  p.setValue("KwUnits", toDecimal(count(part->counts.units)));
  // A keyword's lines in the target: on the same usages when the level's characteristic is one of
  // whole quotations or texts (an author, a text, a genre), else near the key.
  const std::int32_t base = r.pos.CharCode[static_cast<std::size_t>(r.pos.Level)];
  const bool ofUnits =
      (base >= quoteCode() - 2 && base <= lineCode()) || m_tables.isTextCharacteristic(base);
  p.setValue("KwNear", ofUnits ? "0" : toDecimal(kMaxCollWindow));
  // Must agree with the reference size in rankKeywords. With 1000000 words in the corpus and 40000
  // in the target, the rest is 960000; the min keeps the unsigned subtraction from wrapping.
  p.setValue("KwRefWords",
             toDecimal(count(againstIndex ? s.referenceWords
                             : s.restOnly ? corpus - std::min(corpus, part->counts.words)
                                          : corpus)));

  std::string body = "\xB9";
  // "$$*" ends a cell and "$$$" a row; "$$," sets a code behind the cell's shown text.
  body += "$$*";
  appendSafe(body, by->name);
  body += "$$*";
  body += "f(цель)$$,FT$$*f(эталон)$$,FR$$*На млн: цель$$*На млн: эталон$$*"_cp1251;
  body += "G2$$,G2$$*Log Ratio$$,LR$$*%DIFF$$,DIFF$$*SM$$,SM$$*$$$";
  for (std::int64_t i = first; i < end; ++i) {
    const KeywordRow& row = all[static_cast<std::size_t>(i)];
    body += toDecimal(i + 1) + "$$*";
    appendSafe(body, by->values[row.value]);
    body += "$$*" + toDecimal(count(row.figures.target)) + "$$*" +
            toDecimal(count(row.figures.reference)) + "$$*" +
            decimalComma(row.scores.perMillionTarget, 2) + "$$*" +
            decimalComma(row.scores.perMillionReference, 2) + "$$*" +
            decimalComma(row.scores.g2, 2) + "$$*" + decimalComma(row.scores.logRatio, 2) + "$$*" +
            decimalComma(row.scores.percentDiff, 1) + "$$*" +
            decimalComma(row.scores.simpleMaths, 3) + "$$," + toDecimal(row.value) + "$$*$$$";
  }
  return replyHead("CT_Y", r) + body;
}

std::string ConcordanceQueries::answerClusters(ConcRequest& r) const {
  StringList& p = *r.params;
  const std::string& byName = p.value("ClBy");
  const std::int32_t code = static_cast<std::int32_t>(byName == "FORM"  ? kCharForm
                                                      : byName == "POS" ? kCharPos
                                                                        : kCharLemma);
  // The same bounds as the clamp in the counting functions, so the length in the signature and in
  // the printing loop is the length counted.
  const int length = static_cast<int>(paramNumber(p, "ClN", kDefaultGram, 2, kMaxGram));
  const std::string& placeName = p.value("ClPos");
  // For length 3 and a key at token 10, Start takes tokens 10 to 12, End 8 to 10, and Anywhere
  // these two and 9 to 11.
  const KeyPlace place = placeName == "START" ? KeyPlace::Start
                         : placeName == "END" ? KeyPlace::End
                                              : KeyPlace::Anywhere;
  const std::string& scope = p.value("ClScope");
  const bool byRange = p.value("ClSort") == "RANGE";
  const auto minimum = static_cast<std::uint64_t>(
      paramNumber(p, "ClMin", kDefaultGramMinimum, 1, std::numeric_limits<std::int32_t>::max()));
  const auto minRange = static_cast<std::uint64_t>(
      paramNumber(p, "ClRange", 1, 1, std::numeric_limits<std::int32_t>::max()));
  const std::int64_t rows = paramNumber(p, "LBC_L_Max", kDefaultRows, 1, kMaxRows);
  const CharacteristicView* by = m_tables.characteristic(code);
  if (by == nullptr) return zeroReply(kNoUsages);

  // The key's place enters only the "K" signatures, since the other two scopes do not depend on
  // it.
  const std::string what = "|G" + toDecimal(code) + ":" + toDecimal(length) + ":";
  std::string signature;
  if (scope == "ALL")
    signature = "ALL" + what;
  else if (scope == "TEXTS")
    signature = concordanceSignature(r) + what + "T";
  else
    signature = concordanceSignature(r) + what + "K" + toDecimal(static_cast<int>(place));
  std::shared_ptr<const KeptGrams> grams = m_grams.find(signature);
  if (grams) {
    if (scope != "ALL") r.pos.Occurrences = grams->occurrences;
  } else {
    auto fresh = std::make_shared<KeptGrams>();
    if (scope == "ALL") {
      fresh->counts = countGrams(m_tables, nullptr, code, length);
    } else {
      std::vector<std::uint32_t> usages;
      if (!concordanceUsages(m_tables, r, usages) || usages.empty()) return zeroReply(kNoUsages);
      if (scope == "TEXTS") {
        // "TEXTS" reads the whole quotations that hold a usage, so sequences without the key count
        // too; countClusters takes only those containing it.
        const TokenRanges units = unitsOf(m_tables, std::move(usages), ContextUnit::Quote);
        fresh->counts = countGrams(m_tables, &units, code, length);
      } else {
        fresh->counts = countClusters(m_tables, usages, code, length, place);
      }
      fresh->occurrences = r.pos.Occurrences;
    }
    grams = fresh;
    m_grams.keep(signature, grams);
  }
  std::size_t total = 0;
  // This test must match the one in rankGrams: `end` comes from this total, and the loop below
  // indexes the ranked rows up to it.
  for (const GramCount& g : grams->counts.grams)
    total += g.frequency >= minimum && g.range >= minRange ? 1 : 0;
  const auto [first, end] = pageOf(r, "ClFirst", count(total), rows);
  const std::vector<GramCount> ranked =
      rankGrams(grams->counts, byRange, minimum, minRange, static_cast<std::size_t>(end));
  p.setValue("ClFirst", toDecimal(first));
  p.setValue("ClTotal", toDecimal(count(total)));
  p.setValue("ClSort", byRange ? "RANGE" : "FREQ");
  p.setValue("ClN", toDecimal(length));

  std::string body = "№$$*Сочетание$$*Частота$$,FREQ$$*Текстов$$,RANGE$$*$$$"_cp1251;
  for (std::int64_t i = first; i < end; ++i) {
    const GramCount& g = ranked[static_cast<std::size_t>(i)];
    body += toDecimal(i + 1) + "$$*";
    // Places past `length` hold kNone, which is no index into the values.
    for (int k = 0; k < length; ++k) {
      if (k > 0) body += ' ';
      appendSafe(body, by->values[g.values[static_cast<std::size_t>(k)]]);
    }
    // The code behind the range is the row's number in this ranking, as a sequence has no value
    // number of its own.
    body += "$$*" + toDecimal(g.frequency) + "$$*" + toDecimal(g.range) + "$$," + toDecimal(i + 1) +
            "$$*$$$";
  }
  return replyHead("CT_G", r) + body;
}

}  // namespace zirna::halvik
