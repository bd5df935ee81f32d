// The morphological dictionary: every dictionary reading of a word form with lemma and grammemes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/builder/dawg.h"

namespace zirna::halvik {

// One grammeme of the tag set: its Latin name, the grammeme it belongs under ("" at the top),
// the Russian short name and the Russian description.
struct GrammemeInfo {
  std::string name, parent, alias, description;
};

// One reading of a word form.
struct MorphParse {
  std::string lemma;                   // normal form (form 0 of the paradigm), lower case UTF-8
  std::string pos;                     // part of speech, e.g. "NOUN"; "" when the tag has none
  std::vector<std::string> grammemes;  // the other grammemes of the tag, in tag order
  std::string tag;                     // the whole tag, e.g. "NOUN,anim,masc,Name sing,nomn"
  double score = 0;                    // estimated probability of this reading for the form
  bool counted = false;                // the score comes from the annotated corpus
  bool properName = false;             // a name, surname, patronymic, place or organisation
  std::size_t forms = 1;               // number of forms of the reading's lexeme
};

// A compiled OpenCorpora dictionary (word automaton, paradigms, tag table, tag probabilities),
// loaded whole into memory. Read-only after open(), so one instance may serve many threads.
class Morphology final {
 public:
  // Loads the dictionary folder; nullptr and a one-line Russian message (UTF-8) when a file is
  // missing or malformed.
  static std::unique_ptr<Morphology> open(const std::string& dictDir, std::string& error);

  // All dictionary readings of a word form (UTF-8, any letter case; "е" also finds "ё"), one
  // per lemma and tag. The score is P(tag | form) from the annotated corpus when it counted the
  // form, else an equal share for each reading in dictionary order. Ordered by score, best
  // first, within two groups: readings with a proper-name grammeme come before the others when
  // the word starts with a capital letter and after them otherwise. Empty when the dictionary
  // does not know the form.
  std::vector<MorphParse> parse(std::string_view word) const;

  // The grammeme of that name, or nullptr.
  const GrammemeInfo* grammeme(std::string_view name) const;

  // The furthest ancestor of a grammeme ("nomn" -> "CAse", "NOUN" -> "POST"); the name itself
  // when it has no parent or is unknown.
  std::string category(std::string_view name) const;

  // The word forms the dictionary knows, lower case, Windows-1251, each once, in byte order;
  // at most `maxForms`.
  std::vector<std::string> wordForms(std::size_t maxForms) const;

  // Every lexeme of the dictionary: its distinct forms (lower case, Windows-1251, in paradigm
  // order, so form 0, the lemma, first) and the part of speech of its lemma.
  void forEachLexeme(const std::function<void(std::vector<std::string>&& forms,
                                              const std::string& pos)>& take) const;

  // The forms of the lexeme that has `form` among its forms and `lemma` for its lemma (both
  // lower case, Windows-1251), as forEachLexeme gives them; empty when there is none.
  std::vector<std::string> paradigmOf(std::string_view form, std::string_view lemma) const;

  // Number of lexemes in the dictionary's source.
  std::size_t lexemeCount() const { return m_lexemeCount; }

 private:
  // One entry of the tag table, split once at load.
  struct Tag {
    std::string text;
    std::string key;  // the text in Windows-1251, as the probability table spells it
    std::string pos;
    std::vector<std::string> grammemes;
    bool properName = false;
  };

  // One paradigm: for each form the suffix, the tag and the prefix it takes.
  struct Paradigm {
    std::vector<std::uint16_t> suffixes, tags, prefixes;
  };

  Morphology() = default;
  bool load(const std::string& dictDir, std::string& error);
  bool loadMeta(const std::filesystem::path& dir, std::string& error);
  bool loadGrammemes(const std::filesystem::path& dir, std::string& error);
  bool loadTables(const std::filesystem::path& dir, std::string& error);
  bool loadParadigms(const std::filesystem::path& dir, std::string& error);
  bool loadAutomata(const std::filesystem::path& dir, std::string& error);
  // The distinct forms of the lexeme of paradigm `paradigmId` whose form `form` is `word`;
  // empty when the word does not end and begin as that form does.
  std::vector<std::string> lexemeForms(std::size_t paradigmId, std::size_t form,
                                       std::string_view word) const;
  // True when meta.json gives no length under `key` or gives this one.
  bool lengthMatches(const char* key, std::size_t actual) const;

  Dawg m_words;          // form -> paradigm and form number pairs
  Dawg m_probabilities;  // "form:tag" -> P(tag | form) times a million
  std::vector<Paradigm> m_paradigms;
  std::vector<std::string> m_suffixes;  // Windows-1251, like the keys of both automata
  std::vector<std::string> m_prefixes;  // Windows-1251
  std::vector<Tag> m_tags;
  std::vector<GrammemeInfo> m_grammemes;
  std::map<std::string, std::size_t, std::less<>> m_grammemeIndex;
  std::map<std::string, std::size_t, std::less<>> m_expectedLengths;  // from meta.json
  std::size_t m_lexemeCount = 0;
};

}  // namespace zirna::halvik
