// Requests routed to the dictionary and the concordance queries and to the update files.
#include "server/query/halvik_service.h"

#include "platform/numbers.h"

namespace zirna::halvik {
std::string HalvikService::welcomeMessage(std::string_view user) const {
  const CorpusSummary& s = m_index.summary();
  // "Здравствуйте, <user>! В корпусе N текстов, N цитат, N словоупотреблений; в словаре N
  // заглавных слов."
  return "\xC7\xE4\xF0\xE0\xE2\xF1\xF2\xE2\xF3\xE9\xF2\xE5, " + std::string(user) +
         "! \xC2 \xEA\xEE\xF0\xEF\xF3\xF1\xE5 " + groupedDecimal(s.texts) +
         " \xF2\xE5\xEA\xF1\xF2\xEE\xE2, " + groupedDecimal(s.quotes) + " \xF6\xE8\xF2\xE0\xF2, " +
         groupedDecimal(s.words) +
         " \xF1\xEB\xEE\xE2\xEE\xF3\xEF\xEE\xF2\xF0\xE5\xE1\xEB\xE5\xED\xE8\xE9; "
         "\xE2 \xF1\xEB\xEE\xE2\xE0\xF0\xE5 " +
         groupedDecimal(s.headwords) + " \xE7\xE0\xE3\xEB\xE0\xE2\xED\xFB\xF5 \xF1\xEB\xEE\xE2.";
}

bool HalvikService::knows(std::string_view code) const {
  return DictionaryQueries::handles(code) || ConcordanceQueries::handles(code) ||
         UpdateFiles::handles(code);
}

bool HalvikService::heavy(std::string_view code) const {
  // The update files are long: they go out as streams, which the heavy path sends as the
  // connection drains.
  if (UpdateFiles::handles(code)) return true;
  return ConcordanceQueries::handles(code) && code != "CN_C" && code != "CN_Cx";
}

bool HalvikService::quick(std::string_view code) const {
  // A page of a value list; printouts, grids, collocations and the update files are long.
  return code == "CN_W";
}

ServiceReply HalvikService::reply(std::string_view code, std::string_view argument) const {
  if (ConcordanceQueries::handles(code)) return m_concordance.reply(code, argument);
  if (UpdateFiles::handles(code)) return m_updates.reply(code);
  return {handle(code, argument), nullptr};
}

std::string HalvikService::handle(std::string_view code, std::string_view argument) const {
  if (ConcordanceQueries::handles(code)) return m_concordance.answer(code, argument);
  if (UpdateFiles::handles(code)) return m_updates.answer(code);
  return m_dictionary.answer(code, argument);
}

}  // namespace zirna::halvik
