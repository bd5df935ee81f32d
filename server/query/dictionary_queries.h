// The dictionary requests: letters, letter pairs, headwords and entries, answered from the
// ready bodies of the index in every mode of the dictionary position.
#pragma once

#include <string>
#include <string_view>

#include "server/index/corpus_index.h"
#include "state/CS_Clss.h"

namespace zirna::halvik {

class DictionaryQueries final {
 public:
  explicit DictionaryQueries(const CorpusIndex& index) : m_index(index) {}

  // True for "DC_C", "DC_CC", "DC_W" and "DC_S".
  static bool handles(std::string_view code);

  // The reply text ("$" + code + "=" + state records + body) for one request argument.
  std::string answer(std::string_view code, std::string_view argument) const;

  // Where an absolute headword number (0-based) stands in the lists, as a position in mode
  // 'X'; false when there is no such headword.
  bool locate(std::int32_t absolute, tCDictPos& pos) const;

  // The 0-based absolute number of the headword a position names; -1 when it names none.
  std::int64_t headwordAt(const tCDictPos& pos) const;

 private:
  // The pair index (into all pairs) a position names; -1 when it names none.
  std::int64_t pairAt(const tCDictPos& pos) const;

  const CorpusIndex& m_index;
};

}  // namespace zirna::halvik
