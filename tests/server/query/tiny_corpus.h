// A corpus of three quotations built by the real builder over a small fake dictionary, for the
// tests of the server's requests.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/cp1251.h"
#include "server/builder/corpus_builder.h"
#include "server/builder/dictionary_builder.h"
#include "server/index/corpus_index.h"

namespace zirna::halvik {

// A dictionary of a few words, keyed by the lower-case form.
class FakeAnalyzer final : public WordAnalyzer {
 public:
  std::optional<Reading> analyse(std::string_view word) const override {
    const auto found = m_words.find(lowerCase1251(word));
    if (found == m_words.end()) return std::nullopt;
    return found->second;
  }
  std::string category(std::string_view g) const override {
    if (g == "nomn" || g == "gent") return "CAse";
    if (g == "sing" || g == "plur") return "NMbr";
    return std::string(g);
  }
  std::string describe(std::string_view g) const override { return "<" + std::string(g) + ">"; }

  void add(const std::string& utf8Form, const std::string& utf8Lemma, const std::string& pos,
           std::vector<std::string> grammemes) {
    Reading r{utf8ToCp1251(utf8Lemma), pos, pos, std::move(grammemes)};
    for (const auto& g : r.grammemes) r.tag += "," + g;
    m_words[utf8ToCp1251(utf8Form)] = r;
  }

 private:
  std::map<std::string, Reading> m_words;
};

inline std::string w(const char* utf8) { return utf8ToCp1251(utf8); }

// An item reference as list elements carry it.
inline std::string ref(int a, int b, int c) {
  return "\x04$(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) +
         "\x04)$";
}

// Builds the corpus into dir and opens it. Headwords: Е, ЕЛЬ, ЁЖ, ЗЮЗЯ, И, КОТ, КОТЁЛ.
inline std::unique_ptr<CorpusIndex> buildTinyIndex(const std::string& dir, std::string& error) {
  FakeAnalyzer morph;
  morph.add("кот", "кот", "NOUN", {"nomn", "sing"});
  morph.add("кота", "кот", "NOUN", {"gent", "sing"});
  morph.add("коты", "кот", "NOUN", {"nomn", "plur"});
  morph.add("котёл", "котёл", "NOUN", {"nomn", "sing"});
  morph.add("ёж", "ёж", "NOUN", {"nomn", "sing"});
  morph.add("ежи", "ёж", "NOUN", {"nomn", "plur"});
  morph.add("и", "и", "CONJ", {});
  morph.add("е", "е", "INTJ", {});
  morph.add("ель", "ель", "NOUN", {"nomn", "sing"});
  CorpusBuilder builder(morph);
  builder.addText(w("Первый"),
                  {{w("Кот и \"ёж\".\nКоты, ежи!"), w("Автор")}, {w("Ель и котёл"), ""}});
  builder.addText(w("Второй"), {{w("кота е зюзя"), w("Автор")}});
  CorpusData data = builder.finish();
  std::vector<std::string> posNames;
  for (std::uint32_t p : data.tagPos) posNames.push_back(data.characteristics[kCharPos].values[p]);
  buildDictionary(data, posNames, [](std::string_view lemma) {
    std::vector<std::pair<int, std::string>> out;
    if (lemma == w("кот")) out = {{0, w("котёл")}, {2, w("пёс")}};
    return out;
  });
  if (!writeCorpusIndex(dir, data, error)) return nullptr;
  return CorpusIndex::open(dir, error);
}

}  // namespace zirna::halvik
