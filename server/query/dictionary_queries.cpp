// Dictionary requests answered from the index.
#include "server/query/dictionary_queries.h"

#include <algorithm>

#include "link/reply_frame.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/protocol_codes.h"

namespace zirna::halvik {
namespace {

// Turns one request argument into one reply: the argument is decoded into a dictionary position
// and a parameter list, the position is resolved to an index into ready bodies, and the reply is
// the key, then any state records, then the body. Positions resolve through two offset tables,
// letter to first pair and pair to first headword, each closed by an end entry. Letter and Pair
// count from 1, Word from 0. An entry request returns early with a parameter record, while list
// requests may carry a position record instead.
constexpr std::string_view kNoEntry = "Словарная статья не найдена"_cp1251;

struct Decoded {
  tCDictPos dict;
  tCConcPos conc;
  std::unique_ptr<StringList> params;
};

Decoded decodeArgument(std::string_view argument) {
  Decoded d;
  std::string rest(argument);
  decodeReplayState(rest, d.conc, d.dict, d.params);
  return d;
}

}  // namespace

bool DictionaryQueries::handles(std::string_view code) { return isDictionaryRequest(code); }

bool DictionaryQueries::locate(std::int32_t absolute, tCDictPos& pos) const {
  const CorpusIndex& x = m_index;
  if (absolute < 0 || static_cast<std::size_t>(absolute) >= x.headwords.size()) return false;
  const auto w = static_cast<std::uint32_t>(absolute);
  // The last start not above w owns it, so empty pairs sharing that start are passed over. With
  // starts 0, 3, 5, headword 3 gives pair 1 and Word 0; with letter starts 0, 2, that pair becomes
  // Letter 1, Pair 2.
  const auto pairIt = std::upper_bound(x.pairFirstHeadword.begin(), x.pairFirstHeadword.end(), w);
  const auto pair = static_cast<std::uint32_t>(pairIt - x.pairFirstHeadword.begin() - 1);
  const auto letterIt = std::upper_bound(x.letterFirstPair.begin(), x.letterFirstPair.end(), pair);
  const auto letter = static_cast<std::uint32_t>(letterIt - x.letterFirstPair.begin() - 1);
  pos.Letter = static_cast<std::int32_t>(letter + 1);
  pos.Pair = static_cast<std::int32_t>(pair - x.letterFirstPair[letter] + 1);
  pos.Word = static_cast<std::int32_t>(w - x.pairFirstHeadword[pair]);
  pos.Mode = 'X';
  return true;
}

std::int64_t DictionaryQueries::pairAt(const tCDictPos& pos) const {
  const CorpusIndex& x = m_index;
  if (pos.Letter < 1 || static_cast<std::size_t>(pos.Letter) > x.letters.size()) return -1;
  const std::uint32_t first = x.letterFirstPair[pos.Letter - 1];
  // A letter without pairs has count 0, so even Pair 1 is refused below.
  const std::uint32_t count = x.letterFirstPair[pos.Letter] - first;
  if (pos.Pair < 1 || static_cast<std::uint32_t>(pos.Pair) > count) return -1;
  return first + pos.Pair - 1;
}

std::int64_t DictionaryQueries::headwordAt(const tCDictPos& pos) const {
  const CorpusIndex& x = m_index;
  // In mode 'A' Word is the absolute number and Letter and Pair are ignored; in every other mode
  // it counts within the pair.
  if (pos.Mode == 'A') {
    if (pos.Word < 0 || static_cast<std::size_t>(pos.Word) >= x.headwords.size()) return -1;
    return pos.Word;
  }
  const std::int64_t pair = pairAt(pos);
  if (pair < 0) return -1;
  const std::uint32_t first = x.pairFirstHeadword[pair];
  const std::uint32_t count = x.pairFirstHeadword[pair + 1] - first;
  if (pos.Word < 0 || static_cast<std::uint32_t>(pos.Word) >= count) return -1;
  return first + pos.Word;
}

std::string DictionaryQueries::answer(std::string_view code, std::string_view argument) const {
  const CorpusIndex& x = m_index;
  Decoded d = decodeArgument(argument);
  std::string reply = replyKey(code);

  if (code == "DC_S") {
    const std::int64_t w = headwordAt(d.dict);
    // Decoding can leave the list null, and both branches below write to it.
    if (!d.params) d.params = std::make_unique<StringList>();
    if (w < 0) {
      // A miss still sends both parameters, empty, so the record keeps the same keys as a hit.
      d.params->setValue("DTCR", "");
      d.params->setValue("DTCC", "");
      reply += writeParamRecord(d.params.get()).value_or(std::string());
      StringList entry{"0", kNoEntry};
      return reply + entry.commaText();
    }
    // Both values must be set before the list is written out, since the record precedes the entry
    // body.
    d.params->setValue("DTCR", toDecimal(x.headwordLemma[static_cast<std::size_t>(w)]));
    d.params->setValue("DTCC", toDecimal(kCharLemma));
    reply += writeParamRecord(d.params.get()).value_or(std::string());
    reply += x.entryBodies[static_cast<std::size_t>(w)];
    return reply;
  }

  // A jump names a headword absolutely: answer with its list positions in mode 'X'.
  if (d.dict.Mode == 'A' && code != "DC_C") {
    tCDictPos located;
    if (locate(d.dict.Word, located)) {
      d.dict = located;
      reply += writeDictRecord(d.dict).value_or(std::string());
    }
  }
  if (code == "DC_C") return reply + std::string(x.lettersBody);
  if (code == "DC_CC") {
    // A letter out of range gets a reply without a body.
    if (d.dict.Letter >= 1 && static_cast<std::size_t>(d.dict.Letter) <= x.letters.size())
      reply += x.pairBodies[static_cast<std::size_t>(d.dict.Letter - 1)];
    return reply;
  }
  const std::int64_t pair = pairAt(d.dict);
  if (pair >= 0) reply += x.headwordBodies[static_cast<std::size_t>(pair)];
  return reply;
}

}  // namespace zirna::halvik
