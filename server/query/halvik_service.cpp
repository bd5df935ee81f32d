// Requests routed to the dictionary and the concordance queries and to the update files.
#include "server/query/halvik_service.h"

#include "platform/cp1251.h"
#include "platform/numbers.h"

namespace zirna::halvik {
std::string HalvikService::welcomeMessage(std::string_view user) const {
  const CorpusSummary& s = m_index.summary();
  return "Здравствуйте, "_cp1251 + std::string(user) + "! В корпусе "_cp1251 +
         countedPhrase(s.texts, "текст"_cp1251, "текста"_cp1251, "текстов"_cp1251) + ", " +
         countedPhrase(s.quotes, "цитата"_cp1251, "цитаты"_cp1251, "цитат"_cp1251) + ", " +
         countedPhrase(s.words, "словоупотребление"_cp1251, "словоупотребления"_cp1251,
                       "словоупотреблений"_cp1251) +
         "; в словаре "_cp1251 +
         countedPhrase(s.headwords, "заглавное слово"_cp1251, "заглавных слова"_cp1251,
                       "заглавных слов"_cp1251) +
         ".";
}

bool HalvikService::knows(std::string_view code) const {
  return DictionaryQueries::handles(code) || ConcordanceQueries::handles(code) ||
         UpdateFiles::handles(code);
}

bool HalvikService::heavy(std::string_view code) const {
  // The update files are long: they go out as streams, which the heavy path sends as the
  // connection drains.
  if (UpdateFiles::handles(code)) return true;
  // While the index is being checked every concordance request waits for the check, which
  // the network loops must not.
  if (!m_index.fullyChecked()) return ConcordanceQueries::handles(code);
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
