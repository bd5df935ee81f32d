// Turns source texts into the corpus tables: tokens with their analyses, quotation and text
// boundaries, and the characteristics with an inverted list per value.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/builder/dictionary_builder.h"
#include "server/builder/tagger.h"
#include "server/builder/tokenizer.h"
#include "server/builder/work_files.h"
#include "server/index/corpus_index.h"

namespace zirna::halvik {

// One reading of a word form. Texts are Windows-1251; grammeme names are OpenCorpora's.
struct Reading {
  std::string lemma;  // lower case
  std::string tag;
  std::string pos;
  std::vector<std::string> grammemes;
  double probability = 0;   // of this reading for the form; 0 when the dictionary has none
  std::uint32_t forms = 1;  // number of forms of the reading's lexeme
  bool properName = false;  // a name, surname, patronymic, place or organisation
};

// What the builder asks of a morphological dictionary.
class WordAnalyzer {
 public:
  virtual ~WordAnalyzer() = default;
  // The best reading of a word as it stands in the text (letter case kept); nothing if unknown.
  virtual std::optional<Reading> analyse(std::string_view word) const = 0;
  // Every reading the word may stand for, whatever its letter case, the one analyse() gives
  // first; empty if unknown. By default that one alone.
  virtual std::vector<Reading> readings(std::string_view word) const;
  // The top-level category of a grammeme, e.g. "CAse" for "nomn".
  virtual std::string category(std::string_view grammeme) const = 0;
  // A readable Russian name of a grammeme (Windows-1251), e.g. "именительный падеж".
  virtual std::string describe(std::string_view grammeme) const = 0;
};

// The part of speech of a tag's whole lexeme: infinitives, participles and gerunds belong to
// the verb, short and comparative forms to the adjective (OpenCorpora's names).
std::string_view lexemePos(std::string_view pos);

// What the builder mended and chose, for the build report.
struct BuildFigures {
  std::uint64_t repairedUsages = 0;        // words whose look-alike letters were mended
  std::uint64_t mixedUsages = 0;           // words that still mix scripts, kept as written
  std::uint64_t mixedForms = 0;            // distinct such words
  std::vector<std::string> mixedExamples;  // a few of them
  // Usages whose lemma, or part of speech, differs from that of the single most probable
  // reading of their form.
  std::uint64_t lemmaChanged = 0;
  std::uint64_t posChanged = 0;
  std::uint64_t ambiguousUsages = 0;  // usages whose form has readings of several lexemes
  // Usages of words written in Cyrillic letters, and those of them the dictionary knows: the
  // coverage of a corpus that also quotes Latin names, commands and code.
  std::uint64_t cyrillicUsages = 0;
  std::uint64_t knownCyrillicUsages = 0;
  // Hyphenated spellings unknown to the dictionary whose parts it knows: a dash typed as a
  // hyphen, split into the words and the dash.
  std::uint64_t dashUsages = 0;
  std::uint64_t dashForms = 0;
  std::vector<std::string> dashExamples;
  // Long unknown spellings that split into exactly one pair of frequent known words, a space
  // left out; listed, not changed.
  std::uint64_t gluedUsages = 0;
  std::uint64_t gluedForms = 0;
  std::vector<std::string> gluedExamples;
  // Usages by how their reading was chosen: the only one, by context, unsure.
  std::uint64_t singleReading = 0;
  std::uint64_t byContext = 0;
  std::uint64_t unsure = 0;
};

// One quotation of a source text, Windows-1251, line breaks as '\n'.
struct QuoteInput {
  std::string body;
  std::string author;
};

// What a source says of a whole text besides its name, Windows-1251; "" when it says nothing.
struct TextFields {
  std::string genre;
  std::string year;
  // Translator, illustrator and editor, in the order of CorpusBuilder::personFields().
  std::array<std::string, 3> persons;
  // The text's authors one by one, for a text whose quotations name them joined: the text is
  // found under each. Empty: the quotations' authors stand.
  std::vector<std::string> authors;
  // Every genre of the text, the text found under each; empty: the genre above.
  std::vector<std::string> genres;
};

// Where a corpus built by parts keeps what grows with its tokens: a work folder, and how
// many tokens one part (a sorted run of postings, a piece read back) holds.
struct BuildParts {
  std::string workDir;  // "": everything in memory
  std::size_t runTokens = std::size_t{16} << 20;
};

// Progress of the long steps of CorpusBuilder::finish(): the step's Russian name (UTF-8), the
// tokens done and all of them.
using FinishProgress =
    std::function<void(std::string_view step, std::size_t done, std::size_t total)>;

class CorpusBuilder final {
 public:
  explicit CorpusBuilder(const WordAnalyzer& analyzer, BuildParts parts = {});
  ~CorpusBuilder();
  CorpusBuilder(const CorpusBuilder&) = delete;
  CorpusBuilder& operator=(const CorpusBuilder&) = delete;

  void addText(std::string_view name, const std::vector<QuoteInput>& quotes,
               const TextFields& fields = {});
  // Distinct word forms analysed so far, for progress lines.
  std::size_t distinctForms() const { return m_analysed; }
  std::size_t tokenCount() const { return m_tokens; }
  // False once a work file could not be written or read; error() says why, in Russian.
  bool ok() const;
  std::string error() const;
  void setProgress(FinishProgress progress) { m_progress = std::move(progress); }

  // The finished tables, characteristics included; the dictionary is not built here. Each
  // usage takes the reading that a hidden Markov model over word classes (part of speech and
  // case) finds most probable in its context, the model trained on the corpus itself by EM.
  // What the model starts from for a word is the dictionary's annotated counts of its
  // readings; where the dictionary counted none, a lexeme's usages among the forms that only
  // it can stand for, plus one, spread over its forms. A capitalised word takes the readings
  // of its lower-case form unless the corpus writes it capitalised in mid-sentence too; a
  // single capital before a full stop is an initial.
  // Built by parts, the token arrays and the postings stay in the work folder: the result's
  // `large` writes them, and the dictionary's counts come from takeDictionaryCounts().
  CorpusData finish();
  // The dictionary's counts gathered by finish() of a corpus built by parts; null otherwise.
  std::unique_ptr<DictionaryCounts> takeDictionaryCounts() { return std::move(m_dictionaryCounts); }

  const BuildFigures& figures() const { return m_figures; }
  // The part of speech of each tag's lexeme, readable, without a form's detail («глагол»
  // for an infinitive); filled by finish().
  const std::vector<std::string>& tagLexemeNames() const { return m_tagLexemeNames; }

  // The grammeme categories that become characteristics, with their Russian names.
  static const std::vector<std::pair<std::string, std::string>>& categories();
  // The names of the characteristics of TextFields::persons.
  static const std::array<std::string, 3>& personFields();
  // The values of «Разбор», the characteristic that says how a usage's reading was chosen.
  static const std::vector<std::string>& certaintyNames();

 private:
  // One reading a form may stand for.
  struct Candidate {
    std::uint32_t lemma = 0;        // into m_candidateLemmas
    std::uint32_t reading = kNone;  // into m_readings; kNone for a word the dictionary lacks
    std::uint32_t lexeme = 0;       // lemma and lexeme part of speech, into m_lexemes
    std::uint32_t cls = 0;          // word class (part of speech and case), into m_classIds
    double probability = 0;         // of this reading for the form
    double count = 0;               // usages in the dictionary's annotated corpus
    std::uint32_t forms = 1;        // of the lexeme
    bool properName = false;
    bool abbreviation = false;
  };
  // The analysis of one word surface.
  struct Analysis {
    std::vector<Candidate> candidates;  // in the dictionary's order, most probable first
    std::uint32_t firstLemma = 0;       // of the single most probable reading
    std::uint32_t firstReading = kNone;
    bool counted = false;  // the dictionary gave probabilities
    bool known = false;
    bool analysed = false;
  };
  // The readings a usage may take, by its place and letter case, grouped by class for the
  // tagger.
  struct ChoiceList {
    std::uint32_t surface = kNone;
    std::vector<std::uint32_t> candidates;  // into the surface's candidates
    std::vector<std::uint32_t> choice;      // of each candidate, into the classes below
    std::vector<double> weight;             // of each candidate
    std::vector<ContextTagger::Choice> classes;
    bool initial = false;  // a single capital read as an initial
  };
  std::uint32_t classId(const std::string& key);
  // A choice list's surface and mode, and the candidates its context allows.
  using ListKey = std::pair<std::uint64_t, std::uint64_t>;
  struct ListKeyHash {
    std::size_t operator()(const ListKey& k) const {
      return std::hash<std::uint64_t>()(k.first * 0x9E3779B97F4A7C15ULL ^ k.second);
    }
  };
  std::uint32_t choiceList(std::uint32_t surface, unsigned mode, std::uint64_t allowed,
                           std::unordered_map<ListKey, std::uint32_t, ListKeyHash>& ids,
                           std::vector<ChoiceList>& lists,
                           const std::vector<std::uint64_t>& evidence);
  std::uint32_t certaintyTag(const Reading* reading, std::uint32_t certainty);
  std::uint32_t intern(std::unordered_map<std::string, std::uint32_t>& map,
                       std::vector<std::string>& table, std::string_view text);
  void analyse(std::uint32_t surface);
  std::uint32_t readingId(const Reading& reading);
  std::uint32_t tagId(const Reading* reading, std::uint32_t certainty);
  // Whether a word is a dash typed as a hyphen between known words.
  bool isDashJoined(const std::string& word);
  std::vector<Token> splitDashes(std::vector<Token> tokens);
  void findGluedWords();

  // Tokens of quotations [from, to) read back in pieces of about a run each; in memory one
  // piece of all of them.
  template <class Visit>
  void forEachPiece(std::string_view step, Visit visit);
  void report(std::string_view step, std::size_t done);

  const WordAnalyzer& m_analyzer;
  BuildParts m_parts;
  FinishProgress m_progress;
  CorpusData m_data;
  // The tokens' surfaces and flags as added; their lemmas and tags once finish() has read them.
  TokenColumn<std::uint32_t> m_tokenSurface, m_tokenLemma, m_tokenTag;
  TokenColumn<std::uint8_t> m_tokenFlags;
  std::size_t m_tokens = 0;
  std::unique_ptr<DictionaryCounts> m_dictionaryCounts;
  std::string m_error;  // of a run file
  std::unordered_map<std::string, std::uint32_t> m_surfaces, m_lemmas, m_tags, m_authors, m_forms;
  std::vector<std::string> m_formValues;
  std::vector<std::string> m_posValues;
  std::unordered_map<std::string, std::uint32_t> m_posIds;
  std::vector<std::vector<std::string>> m_categoryValues;
  std::vector<std::unordered_map<std::string, std::uint32_t>> m_categoryIds;
  // Per surface: its analysis (words only) and its number of word usages.
  std::vector<Analysis> m_analyses;
  std::vector<std::uint64_t> m_surfaceUsages;
  std::size_t m_analysed = 0;
  // What the candidates refer to: lemma texts, readings without their lemma (one per tag),
  // lexeme keys.
  std::unordered_map<std::string, std::uint32_t> m_candidateLemmaIds, m_readingIds, m_lexemeIds;
  std::vector<std::string> m_candidateLemmas, m_lexemes;
  std::vector<Reading> m_readings;
  std::unordered_map<std::string, std::uint32_t> m_classIds;
  std::unordered_map<std::string, bool> m_dashJoined;
  BuildFigures m_figures;
  std::vector<std::string> m_tagLexemeNames;
  // Per text: its genre and year, into m_genres and m_years; kNone when not given.
  std::vector<std::uint32_t> m_textGenre, m_textYear;
  std::vector<std::string> m_genres, m_years;
  std::unordered_map<std::string, std::uint32_t> m_genreIds, m_yearIds;
  // Further authors of quotations and genres of texts, beyond the first: (quotation or text,
  // value), in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_moreAuthors, m_moreGenres;
  // Per text and field of TextFields::persons: the value, into m_personValues; kNone if none.
  std::array<std::vector<std::uint32_t>, 3> m_textPerson;
  std::array<std::vector<std::string>, 3> m_personValues;
  std::array<std::unordered_map<std::string, std::uint32_t>, 3> m_personIds;
};

}  // namespace zirna::halvik
