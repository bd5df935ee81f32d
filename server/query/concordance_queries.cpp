// Concordance requests answered from the index: every request carries its whole state, which
// comes back changed with the reply.
#include "server/query/concordance_queries.h"

#include <array>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/query/pattern_matches.h"
#include "server/query/reply_text.h"
#include "state/protocol_codes.h"

namespace zirna::halvik {
namespace {

// The names of the groups.
constexpr std::array<std::string_view, 4> kGroupNames = {"Уровни фильтра"_cp1251, "Основа"_cp1251,
                                                         "Статистика"_cp1251, "Печать"_cp1251};

}  // namespace

ConcordanceQueries::ConcordanceQueries(const CorpusIndex& index, std::size_t cachedFrom,
                                       bool background, std::size_t neighboursFrom)
    : m_tables(index, neighboursFrom)
    , m_orders(m_tables)
    , m_counted(m_tables, m_orders)
    , m_unitSizes(m_tables)
    , m_sorted(m_tables, m_orders, cachedFrom, background) {
  prepare();
}

void ConcordanceQueries::prepare() const {
  m_tables.prepare();
  if (!m_tables.index().fullyChecked()) return;
  m_orders.formCollation();
  m_unitSizes.of(DistUnit::Text);
}

bool ConcordanceQueries::handles(std::string_view code) { return isConcordanceRequest(code); }

std::string ConcordanceQueries::answer(std::string_view code, std::string_view argument) const {
  if (!handles(code)) return zeroReply(kBadState);
  // A request that comes while the index is still being checked (the first seconds of a large
  // one) is answered once the check has passed.
  if (!m_tables.index().waitChecked(m_checkWait)) return zeroReply(kNotChecked);
  ConcRequest r = decodeConcRequest(code, argument);
  if (code == "CN_C") return answerCharacteristics();
  if (code == "CN_Cx") return answerGroups(r);
  // Nothing may have chosen a base yet (the first value list carries 0); the reply, and the
  // lines and texts built on it, take the base group's first instead.
  keepBaseInGroup(r);
  if (r.pos.Level < 1 || r.pos.Level > 5) return zeroReply(kBadState);
  if (code == "CN_W") return answerValues(r);
  if (std::optional<std::string> refused = patternRefusal(r)) return zeroReply(*refused);
  if (code == "CT_N") return answerLines(r);
  if (code == "CT_W") return answerText(r);
  if (code == "CT_D") return answerGrid(r);
  if (code == "CT_K") return answerCollocations(r);
  if (code == "CT_P") return answerDistribution(r);
  if (code == "CT_Y") return answerKeywords(r);
  if (code == "CT_G") return answerClusters(r);
  return answerTree(r);
}

std::optional<std::string> ConcordanceQueries::patternRefusal(const ConcRequest& r) const {
  const std::string query = r.params->value(kPatternParam);
  if (query.empty() || m_tables.patterns().oneValue(query)) return std::nullopt;
  std::string message;
  if (m_tables.patterns().cachedKeys(query, unitFor(r.pos.CharCode[0], quoteCode()), message))
    return std::nullopt;
  return message;
}

std::string ConcordanceQueries::answerCharacteristics() const {
  const CorpusIndex& x = m_tables.index();
  StringList body;
  for (std::int32_t code = 0; code < characteristicCount(); ++code) {
    if (const CharacteristicView* c = m_tables.characteristic(code)) {
      body.add(std::string(c->name));
      body.add(toDecimal(static_cast<std::int64_t>(c->values.size())));
    } else if (code == quoteCode()) {
      body.add(std::string(kQuoteName));
      body.add(toDecimal(static_cast<std::int64_t>(x.quoteText.size())));
    } else {
      body.add(std::string(kLineName));
      body.add(toDecimal(static_cast<std::int64_t>(m_tables.lineCount())));
    }
  }
  return "$CN_C=" + body.commaText();
}

std::array<std::string, 4> ConcordanceQueries::groupDigits() const {
  const auto count = static_cast<std::size_t>(characteristicCount());
  const auto author = static_cast<std::size_t>(quoteCode() - 2);
  const auto text = static_cast<std::size_t>(quoteCode() - 1);
  const auto quote = static_cast<std::size_t>(quoteCode());
  const auto line = quote + 1;
  const std::size_t categories = m_tables.index().categoryCount;
  // One rank digit per characteristic: lower ranks come first, '0' leaves it out.
  std::array<std::string, 4> digits;
  for (std::string& d : digits) d.assign(count, '0');
  digits[0][kCharForm] = '1';
  digits[0][kCharLemma] = '2';
  digits[0][kCharPos] = '3';
  for (std::size_t k = 0; k < categories; ++k) digits[0][kFirstCategory + k] = '4';
  digits[0][author] = '5';
  digits[0][text] = '6';
  digits[1][quote] = '1';
  digits[1][line] = '2';
  digits[1][text] = '3';
  digits[2][kCharForm] = '1';
  digits[2][kCharLemma] = '2';
  digits[2][kCharPos] = '3';
  for (std::size_t k = 0; k < std::min<std::size_t>(categories, 3); ++k)
    digits[2][kFirstCategory + k] = '4';
  digits[2][author] = '5';
  digits[2][text] = '6';
  digits[3][text] = '1';
  digits[3][author] = '2';
  // The word form as written comes last among the filter levels' characteristics.
  if (count > line + 1) digits[0][line + 1] = '7';
  // The genre and year of the texts go with the text in the filter levels, the statistics and
  // the printed concordance.
  // How each usage's reading was chosen goes with the grammemes in the filter levels and the
  // statistics, so that an unsure reading shows beside the analysis.
  if (const std::int32_t certainty = m_tables.certaintyCode(); certainty >= 0) {
    digits[0][static_cast<std::size_t>(certainty)] = '4';
    digits[2][static_cast<std::size_t>(certainty)] = '4';
  }
  for (auto code = static_cast<std::size_t>(m_tables.firstTextCode()); code < count; ++code) {
    digits[0][code] = '6';
    digits[2][code] = '6';
    digits[3][code] = '3';
  }
  // A characteristic without values is offered nowhere: a level on it could show nothing.
  for (std::int32_t code = 0; code < characteristicCount(); ++code) {
    const CharacteristicView* c = m_tables.characteristic(code);
    if (c && c->values.size() == 0) {
      for (std::string& d : digits) d[static_cast<std::size_t>(code)] = '0';
    }
  }
  return digits;
}

void ConcordanceQueries::keepBaseInGroup(ConcRequest& r) const {
  const std::string base = groupDigits()[1];
  const std::int32_t code = r.pos.CharCode[0];
  if (code >= 0 && static_cast<std::size_t>(code) < base.size() &&
      base[static_cast<std::size_t>(code)] != '0')
    return;
  // The group's first is the characteristic of its lowest rank digit.
  std::int32_t first = quoteCode();
  char lowest = '9' + 1;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (base[i] != '0' && base[i] < lowest) {
      lowest = base[i];
      first = static_cast<std::int32_t>(i);
    }
  }
  r.pos.CharCode[0] = first;
}

std::string ConcordanceQueries::answerGroups(ConcRequest& r) const {
  const std::array<std::string, 4> digits = groupDigits();
  StringList body;
  for (std::size_t g = 0; g < digits.size(); ++g)
    body.add(std::string(kGroupNames[g]) + " - " + digits[g]);
  return replyHead("CN_Cx", r) + body.commaText();
}

}  // namespace zirna::halvik
