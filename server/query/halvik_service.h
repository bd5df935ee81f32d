// The corpus service behind Halvik's front ends: answers the requests it knows from the index.
#pragma once

#include "server/index/corpus_index.h"
#include "server/net/service.h"
#include "server/query/concordance_queries.h"
#include "server/query/dictionary_queries.h"
#include "server/update/update_files.h"

namespace zirna::halvik {

class HalvikService final : public Service {
 public:
  // The update files come from updateDir ("CL_E", "CL_B"); none when it is empty. The keywords
  // may compare the index with `reference`, another corpus's index that outlives the service.
  explicit HalvikService(const CorpusIndex& index, std::string updateDir = {},
                         const CorpusIndex* reference = nullptr)
      : m_index(index), m_dictionary(index), m_concordance(index), m_updates(std::move(updateDir)) {
    m_concordance.setReference(reference);
  }

  std::string welcomeMessage(std::string_view user) const override;
  bool knows(std::string_view code) const override;
  std::string handle(std::string_view code, std::string_view argument) const override;
  // Concordance requests may sort, count or print a whole concordance; the list of
  // characteristics and the dictionary's ready bodies are light.
  bool heavy(std::string_view code) const override;
  bool quick(std::string_view code) const override;
  // The printed concordance is made a part at a time as it is sent.
  ServiceReply reply(std::string_view code, std::string_view argument) const override;
  // Builds what the requests read besides the index, once the index is fully checked.
  void prepare() const { m_concordance.prepare(); }

 private:
  const CorpusIndex& m_index;
  DictionaryQueries m_dictionary;
  ConcordanceQueries m_concordance;
  UpdateFiles m_updates;
};

}  // namespace zirna::halvik
