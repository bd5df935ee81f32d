// A corpus generated to the measure of real ones, for building and serving at sizes no real
// corpus at hand reaches: the vocabulary grows with the corpus as in the real corpora (Heaps'
// law), lemma frequencies follow their rank as there (Zipf–Mandelbrot) and a lemma's usages
// spread over its forms as there, the forms are the morphological dictionary's with the share of
// unknown words (names, compounds, Latin words, misspellings) the real corpora have, and texts,
// authors, genres and years have sizes of their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "server/builder/sources.h"

namespace zirna::halvik {

// The kinds of word forms the dictionary does not know, as a real corpus has them.
enum class UnknownKind : std::uint8_t {
  Name,      // spelt with a capital letter wherever it stands: names of people and places
  Compound,  // two words joined by a hyphen
  Latin,     // in Latin letters: names of programs, commands, foreign words
  Other,     // misspellings, rare and new words
};
inline constexpr std::size_t kUnknownKinds = 4;

// The laws fitted on a real corpus.
struct VocabularyFit {
  // Heaps: distinct forms V(N) = K N^beta after N word usages.
  double heapsK = 0, heapsBeta = 0;
  // Zipf–Mandelbrot: the usages of the form of rank r (from 1) f(r) = C / (r + b)^a.
  double zipfC = 0, zipfA = 0, zipfB = 0;
  // Text sizes in words: the mean and deviation of their natural logarithm.
  double textLogMean = 0, textLogDeviation = 0;
  // Zipf–Mandelbrot over lemmas (a form the dictionary does not know is its own lemma).
  double lemmaC = 0, lemmaA = 0, lemmaB = 0;
  // Within a lemma the usages of its k-th most frequent form go as k^-paradigmGamma.
  double paradigmGamma = 0;
  // The share of the usages whose form the dictionary does not know, Heaps' law of those forms
  // over those usages, and the shares of their kinds among those forms.
  double unknownShare = 0;
  double unknownHeapsK = 0, unknownHeapsBeta = 0;
  // Zipf–Mandelbrot over the unknown forms (0 when too few are met twice to fit it).
  double unknownZipfC = 0, unknownZipfA = 0, unknownZipfB = 0;
  std::array<double, kUnknownKinds> unknownKinds{};
};

// What a corpus looks like, to compare the generated one with the real ones.
struct VocabularyFigures {
  std::uint64_t usages = 0;
  std::uint64_t forms = 0;
  double formsPerMillion = 0;  // distinct forms per million usages
  double hapaxShare = 0;       // share of the forms met once
  double topHundredShare = 0;  // share of the usages of the hundred most frequent forms
  // Lemmas of at least 10 forms met and at least 100 usages (a lemma of many forms to page
  // through); left 0 by figuresOf.
  std::uint64_t richLemmas = 0;
};

// The word usages of a corpus in order, lower case, Windows-1251.
using UsageStream = std::vector<std::string>;

// The word usages of the texts in that order, and each text's size in words; `capitalised`,
// when given, receives the forms never met in lower case.
UsageStream usagesOf(const std::vector<const SourceText*>& texts, std::vector<std::uint64_t>& sizes,
                     std::unordered_set<std::string>* capitalised = nullptr);

// Fits Heaps' and Zipf–Mandelbrot's laws of the forms and the text sizes on the usages.
VocabularyFit fitVocabulary(const UsageStream& usages, const std::vector<std::uint64_t>& sizes);

// What the dictionary says of a form (lower case, Windows-1251): whether it knows it, and the
// lemma of its best reading.
struct FormFacts {
  bool known = false;
  std::string lemma;
  std::string pos;  // of the best reading
};
using FormLookup = std::function<FormFacts(const std::string& form)>;

// The usages of a real corpus grouped by lemma, most frequent lemma first: the lemma, its forms
// met (most frequent first) with their usages.
struct RealLemma {
  std::string lemma;
  std::string pos;  // of its most frequent form's best reading
  std::uint64_t usages = 0;
  std::vector<std::pair<std::string, std::uint64_t>> forms;
};
struct RealLexicon {
  std::vector<RealLemma> known;  // lemmas the dictionary knows
  // The forms it does not know, most frequent first, and whether each is a name (never met in
  // lower case).
  std::vector<std::pair<std::string, std::uint64_t>> unknown;
  std::vector<bool> unknownIsName;
};
RealLexicon lexiconOf(const UsageStream& usages, const std::unordered_set<std::string>& capitalised,
                      const FormLookup& lookup);

// Fits the laws of lemmas, of forms within a lemma and of unknown forms into `fit`, and gives
// the richLemmas figure of the corpus.
std::uint64_t fitParadigms(const UsageStream& usages, const RealLexicon& lexicon,
                           VocabularyFit& fit);

// The kind of an unknown form (lower case, Windows-1251).
UnknownKind unknownKindOf(std::string_view form, bool name);

// The figures of a frequency list (any order).
VocabularyFigures figuresOf(const std::vector<std::uint64_t>& counts);
VocabularyFigures figuresOf(const std::vector<std::uint32_t>& counts);

// Least squares for y = p + q x over the points; {p, q}.
std::pair<double, double> lineThrough(const std::vector<std::pair<double, double>>& points);

// Word forms grouped by lexeme, held flat: the generator's lemmas.
class ParadigmList final {
 public:
  // Adds a lexeme of these forms (lower case, Windows-1251, distinct, most frequent first where
  // that is known); `compoundable` when it may stand in a hyphenated compound (a noun or an
  // adjective).
  void add(const std::vector<std::string>& forms, bool compoundable);
  std::size_t size() const { return m_lexemeEnds.size(); }
  std::size_t formCount() const { return m_formEnds.size(); }
  std::size_t formsOf(std::size_t lexeme) const {
    return m_lexemeEnds[lexeme] - (lexeme == 0 ? 0 : m_lexemeEnds[lexeme - 1]);
  }
  std::size_t firstSlot(std::size_t lexeme) const {
    return lexeme == 0 ? 0 : m_lexemeEnds[lexeme - 1];
  }
  std::string_view slot(std::size_t s) const {
    const std::size_t from = s == 0 ? 0 : m_formEnds[s - 1];
    return std::string_view(m_text).substr(from, m_formEnds[s] - from);
  }
  std::string_view form(std::size_t lexeme, std::size_t k) const {
    return slot(firstSlot(lexeme) + k);
  }
  const std::vector<std::uint32_t>& compoundable() const { return m_compoundable; }

 private:
  std::string m_text;
  std::vector<std::uint64_t> m_formEnds;    // where each form ends in m_text
  std::vector<std::uint32_t> m_lexemeEnds;  // where each lexeme's forms end among the forms
  std::vector<std::uint32_t> m_compoundable;
};

struct SyntheticPlan {
  std::uint64_t usages = 0;  // word usages to generate
  std::uint64_t seed = 1;
};

// The real corpus the laws were fitted on, as the generator's first ranks: the usages of each
// of its lemmas' forms met (the first lexemes of the generator's list in that order, their
// forms met first in that order), and its unknown forms, most frequent first, with whether each
// is a name.
struct RealHead {
  struct Unknown {
    std::string form;
    bool name = false;
    std::uint64_t usages = 0;
  };
  std::vector<std::vector<std::uint64_t>> lemmaForms;
  std::vector<Unknown> unknown;
};

// What the generator made, beside its texts.
struct SyntheticOutcome {
  VocabularyFigures figures;       // of the generated forms
  std::uint64_t lexemesUsed = 0;   // lexemes drawn from
  std::uint64_t unknownRanks = 0;  // unknown forms drawn from (the real ones, then new ones)
  std::uint64_t unknownForms = 0;  // distinct unknown forms generated
  double expectedForms = 0;        // K N^beta
};

// Generates texts with `plan.usages` word usages in all and hands each to `take` as it is made,
// so that no more than one text is held at once. A usage is a form the dictionary does not
// know with the probability the real corpora give, else a form of a lexeme: the lexeme drawn by
// rank (`lexemes` in rank order: the real lemmas first, most frequent first, with their real
// shares, the lemma law beyond), its form by the law within a lemma. The unknown forms are the
// real ones with their real shares for the first ranks, new names, compounds, Latin words and
// misspellings under the unknown forms' law beyond. As many lexemes and unknown forms are
// drawn from as give the distinct forms Heaps' law predicts. The generator's memory is that of
// its lexemes and of a count for each of their forms and of the unknown ranks drawn from,
// whatever the number of usages.
SyntheticOutcome generateCorpus(const SyntheticPlan& plan, const VocabularyFit& fit,
                                const ParadigmList& lexemes, const RealHead& real,
                                const std::function<void(SourceText&&)>& take);

}  // namespace zirna::halvik
