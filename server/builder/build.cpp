// The build command: sources, morphology and thesaurus into the index directory.
#include "server/builder/build.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <numeric>
#include <random>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/builder/corpus_builder.h"
#include "server/builder/dictionary_builder.h"
#include "server/builder/gold_standard.h"
#include "server/builder/morph.h"
#include "server/builder/sources.h"
#include "server/builder/synthetic.h"
#include "server/builder/thesaurus.h"
#include "server/builder/tokenizer.h"
#include "server/sources/book.h"

#ifndef ZIRNA_DEFAULT_MORPH_DIR
// Turns command-line flags into options and options into an index directory. runBuild opens the
// dictionary and thesaurus, reads the sources, and feeds a CorpusBuilder either their texts or a
// corpus generated to their vocabulary laws; it then finishes the builder, adds the dictionary,
// writes the index and prints a report. Texts stay in the source list while the law fitting holds
// pointers to them, and words pass in Windows-1251, turned into UTF-8 for the morphology and the
// report. Failures before the write return early, leaving the index as it was.
#define ZIRNA_DEFAULT_MORPH_DIR ""
#endif
#ifndef ZIRNA_DEFAULT_GOLD
#define ZIRNA_DEFAULT_GOLD ""
#endif
#ifndef ZIRNA_DEFAULT_DOCS_RU_DIR
#define ZIRNA_DEFAULT_DOCS_RU_DIR ""
#endif

namespace zirna::halvik {
namespace {

using Clock = std::chrono::steady_clock;

// The OpenCorpora dictionary behind the builder's questions, in Windows-1251.
class MorphAnalyzer final : public WordAnalyzer {
 public:
  explicit MorphAnalyzer(const Morphology& morph) : m_morph(morph) {}

  // Takes the first reading in the order the dictionary parse gave; the probabilities worked out
  // in readings do not reorder them.
  std::optional<Reading> analyse(std::string_view word) const override {
    std::vector<Reading> all = readings(word);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
  }
  // Every reading, proper names marked. A form spelt with ё that the annotated corpus did not
  // count takes the probabilities of its spelling with е, which the corpus mostly uses.
  std::vector<Reading> readings(std::string_view word) const override {
    const std::vector<MorphParse> parses = m_morph.parse(cp1251ToUtf8(word));
    // Stays empty unless no parse of the word was counted and folding ё changes its spelling, so
    // the second dictionary lookup is made just for those words.
    std::vector<MorphParse> plain;
    const bool counted =
        std::any_of(parses.begin(), parses.end(), [](const MorphParse& p) { return p.counted; });
    if (!counted && foldYo(word) != word) plain = m_morph.parse(cp1251ToUtf8(foldYo(word)));
    // A counted parse keeps its own score. Otherwise the score comes from a counted parse of the е
    // spelling with the same lemma and tag, and failing that it is 0, so an uncounted parse's own
    // score is not used.
    const auto probability = [&](const MorphParse& p) {
      if (p.counted) return p.score;
      for (const MorphParse& q : plain) {
        if (q.counted && q.lemma == p.lemma && q.tag == p.tag) return q.score;
      }
      return 0.0;
    };
    std::vector<Reading> out;
    out.reserve(parses.size());
    for (const MorphParse& p : parses) {
      out.push_back(Reading{utf8ToCp1251(p.lemma), p.tag, p.pos, p.grammemes, probability(p),
                            static_cast<std::uint32_t>(p.forms), p.properName});
    }
    return out;
  }
  std::string category(std::string_view grammeme) const override {
    return m_morph.category(grammeme);
  }
  // A grammeme the dictionary does not know comes back as it was given; one without a description
  // is shown by its alias.
  std::string describe(std::string_view grammeme) const override {
    const GrammemeInfo* info = m_morph.grammeme(grammeme);
    if (info == nullptr) return std::string(grammeme);
    return utf8ToCp1251(!info->description.empty() ? info->description : info->alias);
  }

 private:
  // Held by reference: the Morphology must outlive the analyzer, which runBuild ensures by
  // creating it first.
  const Morphology& m_morph;
};

// Adds up the files directly in dir, without going into subfolders. A directory that cannot be
// opened gives an iterator already at its end, hence 0.
std::uint64_t directorySize(const std::string& dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  }
  return total;
}

void progressLine(std::ostream& out, bool tty, std::size_t done, std::size_t total,
                  const CorpusBuilder& builder) {
  std::ostringstream line;
  line << "тексты " << done << "/" << total << ", токенов " << groupedDecimal(builder.tokenCount())
       << ", словоформ " << groupedDecimal(builder.distinctForms());
  // On a terminal the carriage return rewrites one line, and the trailing blanks cover what a
  // longer text left behind. Elsewhere a full line is printed for each tenth text and for the
  // last.
  if (tty) {
    out << "\r" << line.str() << "   " << std::flush;
  } else if (done == total || done % 10 == 0) {
    out << line.str() << "\n";
  }
}

// ": a, b, c" for the first few words still mixing scripts, in UTF-8 for the report.
std::string mixedExamples(const BuildFigures& f) {
  std::string out;
  for (std::size_t i = 0; i < f.mixedExamples.size() && i < 5; ++i)
    out += (i == 0 ? ": " : ", ") + cp1251ToUtf8(f.mixedExamples[i]);
  // The dots hang on the number of forms counted, not on the length of the example list, which may
  // hold fewer than were met.
  if (f.mixedForms > 5 && !out.empty()) out += ", ...";
  return out;
}

// ": a, b, c" for the first few of a list of words, in UTF-8 for the report.
std::string examples(const std::vector<std::string>& words, std::uint64_t all) {
  std::string out;
  for (std::size_t i = 0; i < words.size() && i < 5; ++i)
    out += (i == 0 ? ": " : ", ") + cp1251ToUtf8(words[i]);
  if (all > 5 && !out.empty()) out += ", ...";
  return out;
}

// The documentation of the docs-ru corpus inside the unpacked packages, and the files left out
// because they repeat other files of the same folder (a whole-book page beside its chapters,
// the same book as EPUB) or hold no text of their own (search pages).
struct DocsFolder {
  // Relative to the folder the packages were unpacked into; readDocsRu joins the two.
  std::string_view path;
  std::vector<std::string> skip;
};
// Built on the first call and kept to the end of the program, so the returned reference stays
// valid. readDocsRu adds the corpora in this order.
const std::vector<DocsFolder>& docsRuFolders() {
  static const std::vector<DocsFolder> folders = {
      {"usr/share/doc/debian/FAQ", {}},
      {"usr/share/doc/maint-guide-ru/html", {}},
      {"usr/share/developers-reference/ru",
       {"developers-reference.html", "developers-reference.epub", "search.html"}},
      {"usr/share/doc/aptitude/html/ru", {}},
      {"usr/share/doublecmd/doc/ru", {}},
      {"usr/share/libreoffice/help/ru", {"search.html"}},
      {"usr/share/gimp/2.0/help/ru", {}},
      {"usr/share/doc/ubuntu-packaging-guide-epub-ru", {}},
  };
  return folders;
}

// "FB2 3, EPUB 1, текст 2" for the tallies that are not zero.
std::string tallies(const std::array<std::size_t, 5>& counts) {
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    // Slot i counts files of kBookFormats[i], so whoever fills the array must keep that order, as
    // runBuild does with the formats of each source.
    out += (out.empty() ? "" : ", ") + std::string(bookFormatName(kBookFormats[i])) + " " +
           groupedDecimal(counts[i]);
  }
  return out.empty() ? "нет" : out;
}

// A usage count: digits, or digits with M (millions) or G (thousand millions).
std::optional<std::uint64_t> syntheticSize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t scale = 1;
  std::string digits = text;
  if (digits.back() == 'M' || digits.back() == 'G') {
    scale = digits.back() == 'M' ? 1000000 : 1000000000;
    digits.pop_back();
  }
  // Ten digits at most keep both stoull and the product within 64 bits: 9999999999 times
  // 1000000000 is just under 10^19, while the type reaches about 1.8 * 10^19.
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::uint64_t n = std::stoull(digits) * scale;
  // The range is tested after scaling: "1M" gives 1000000 and "4G" is the largest value in G
  // taken, while "5G", "999" and "0M" are refused.
  if (n < 1000 || n > 4000000000ull) return std::nullopt;
  return n;
}

// A figure with a decimal comma.
std::string comma(double value, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << value;
  std::string text = s.str();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string fitLines(const VocabularyFit& fit) {
  // The names stand in the order of fit.unknownKinds and there must be one for each of the
  // kUnknownKinds kinds, since the loop indexes both alike.
  static const char* const kKinds[] = {"имена", "составные через дефис", "латиница", "прочие"};
  std::string kinds;
  for (std::size_t k = 0; k < kUnknownKinds; ++k)
    kinds += std::string(k == 0 ? "" : ", ") + kKinds[k] + " " +
             comma(100 * fit.unknownKinds[k], 0) + "%";
  return "      Хипс: V = K·N^β, K = " + comma(fit.heapsK, 2) + ", β = " + comma(fit.heapsBeta, 3) +
         "; Ципф — Мандельброт f(r) = C/(r + b)^a словоформ: C = " + comma(fit.zipfC, 1) +
         ", a = " + comma(fit.zipfA, 3) + ", b = " + comma(fit.zipfB, 1) +
         "; лемм: C = " + comma(fit.lemmaC, 1) + ", a = " + comma(fit.lemmaA, 3) +
         ", b = " + comma(fit.lemmaB, 1) +
         "\n      внутри леммы k-я по частоте словоформа ~ k^-γ, γ = " +
         comma(fit.paradigmGamma, 2) + "; размер текста: ln = " + comma(fit.textLogMean, 2) +
         " ± " + comma(fit.textLogDeviation, 2) + "\n      неизвестно словарю " +
         comma(100 * fit.unknownShare, 1) +
         "% словоупотр., их словоформ K = " + comma(fit.unknownHeapsK, 2) +
         ", β = " + comma(fit.unknownHeapsBeta, 3) +
         ", Ципф — Мандельброт a = " + comma(fit.unknownZipfA, 3) +
         ", b = " + comma(fit.unknownZipfB, 1) + " (" + kinds + ")\n";
}

// The two shares are fractions of one and are turned into percents here; the other figures are
// printed as they are.
std::string figuresLine(const VocabularyFigures& f) {
  return groupedDecimal(f.usages) + " словоупотр., " + groupedDecimal(f.forms) +
         " словоформ, на миллион " + comma(f.formsPerMillion, 0) + ", единичных " +
         comma(100 * f.hapaxShare, 1) + "%, у сотни частых " + comma(100 * f.topHundredShare, 1) +
         "% словоупотр., лемм с 10 словоформами и 100 словоупотр. " + groupedDecimal(f.richLemmas);
}

struct SyntheticReport {
  std::string text;  // the report's lines, UTF-8
};

// A real corpus the laws are fitted on: its name in the report and its texts.
struct RealCorpus {
  std::string name;
  // Not owned: these point into the source list of runBuild, which must not grow, shrink or move
  // while they are in use.
  std::vector<const SourceText*> texts;
};

// The laws of one real corpus and its figures, and its usages grouped by lemma.
struct CorpusLaws {
  // Filled in two steps, first from the usages alone by fitVocabulary, then by fitParadigms, which
  // works with the lexicon.
  VocabularyFit fit;
  VocabularyFigures figures;
  RealLexicon lexicon;
  std::size_t texts = 0;
};

// Reduces the texts to a stream of usages and derives the rest from it: the growth and frequency
// laws, the lexicon split into known lemmas and unknown forms, and the summary figures. Both the
// separate corpora and their mix go through here, so their report lines can be compared.
CorpusLaws lawsOf(const std::vector<const SourceText*>& texts, const FormLookup& lookup) {
  CorpusLaws laws;
  std::vector<std::uint64_t> sizes;
  std::unordered_set<std::string> capitalised;
  const UsageStream usages = usagesOf(texts, sizes, &capitalised);
  laws.texts = sizes.size();
  // With no word to fit on, the laws stay as constructed apart from the number of texts;
  // buildSynthetic then stops at its minimum.
  if (usages.empty()) return laws;
  laws.fit = fitVocabulary(usages, sizes);
  laws.lexicon = lexiconOf(usages, capitalised, lookup);
  const std::uint64_t rich = fitParadigms(usages, laws.lexicon, laws.fit);
  // One count for each form listed under a lemma and one for each unknown form, so the figures
  // cover both halves of the lexicon.
  std::vector<std::uint64_t> counts;
  for (const RealLemma& l : laws.lexicon.known) {
    for (const auto& f : l.forms) counts.push_back(f.second);
  }
  for (const auto& f : laws.lexicon.unknown) counts.push_back(f.second);
  laws.figures = figuresOf(counts);
  // Set after figuresOf, whose result replaces the whole struct and would wipe the number out.
  laws.figures.richLemmas = rich;
  return laws;
}

// Compares the dictionary's part-of-speech tags exactly. The answer goes into the lexeme list with
// each paradigm, for real and dictionary lexemes alike.
bool compoundable(const std::string& pos) { return pos == "NOUN" || pos == "ADJF"; }

// Fits the laws on each real corpus and on all of them together, generates the corpus to the
// laws of all together into the builder text by text, and says how the generated corpus
// compares with the real ones.
std::optional<SyntheticReport> buildSynthetic(const BuildOptions& o,
                                              const std::vector<RealCorpus>& corpora,
                                              const Morphology& morph, CorpusBuilder& builder,
                                              std::ostream& out, std::ostream& err) {
  // The first parse decides the lemma and part of speech of a form, the same choice analyse makes.
  // A form without parses yields empty facts and so counts as unknown to the dictionary.
  const FormLookup lookup = [&](const std::string& form) {
    const std::vector<MorphParse> parses = morph.parse(cp1251ToUtf8(form));
    if (parses.empty()) return FormFacts{};
    return FormFacts{true, utf8ToCp1251(parses.front().lemma), parses.front().pos};
  };
  SyntheticReport r;
  r.text = "  синтетический корпус по законам источников:\n";
  // Each corpus's texts in random order; the laws used are those of a mix in which every
  // corpus has as many usages as the smallest, its texts taken in that order, so that neither
  // kind of text outweighs the other, and mixed, so that the vocabulary grows as that of a
  // corpus of all kinds of text rather than of one after the other.
  std::mt19937_64 random(1);
  std::vector<std::vector<const SourceText*>> shuffled;
  // Left empty when there is a single corpus; the code below takes that as the sign to use every
  // text without balancing.
  std::vector<std::uint64_t> usagesIn;
  for (const RealCorpus& c : corpora) {
    shuffled.push_back(c.texts);
    // The generator starts from a fixed seed, so the same sources with the same standard library
    // are shuffled alike on each run. The later shuffles draw from the same generator, so adding
    // or moving one changes the generated corpus.
    std::shuffle(shuffled.back().begin(), shuffled.back().end(), random);
    // A lone corpus needs no balancing, and its laws are worked out once below, so its separate
    // report line is skipped as well.
    if (corpora.size() == 1) break;
    const CorpusLaws laws = lawsOf(c.texts, lookup);
    usagesIn.push_back(laws.figures.usages);
    r.text += "    " + c.name + " (" + groupedDecimal(laws.texts) +
              " текстов): " + figuresLine(laws.figures) + "\n" + fitLines(laws.fit);
  }
  std::vector<const SourceText*> all;
  // The size of the smallest corpus in usages is the share each corpus gives to the mix.
  const std::uint64_t each =
      usagesIn.empty() ? 0 : *std::min_element(usagesIn.begin(), usagesIn.end());
  for (const std::vector<const SourceText*>& texts : shuffled) {
    std::uint64_t taken = 0;
    for (const SourceText* t : texts) {
      // Tested before a text is added, and texts go in whole, so a corpus may exceed its share by
      // part of its last text: with a share of 1000 and texts of 600, 700 and 500 usages, the
      // first two are taken, 1300 in all.
      if (!usagesIn.empty() && taken >= each) break;
      all.push_back(t);
      if (!usagesIn.empty()) {
        for (const SourceQuote& q : t->quotes) {
          // Adds one for a word token and nothing for punctuation or other kinds. The count is
          // skipped for a lone corpus, which has no share to reach.
          for (const Token& token : tokenize(q.body)) taken += token.kind == TokenKind::Word;
        }
      }
    }
  }
  std::shuffle(all.begin(), all.end(), random);
  const CorpusLaws laws = lawsOf(all, lookup);
  // Too few usages would give laws without a basis. This is reported here, before any text has
  // been generated into the builder.
  if (laws.figures.usages < 1000) {
    err << "Halvik build: для --synthetic в источниках нужно хотя бы 1000 словоупотреблений\n";
    return std::nullopt;
  }
  std::string names;
  for (const RealCorpus& c : corpora) names += (names.empty() ? "" : " и ") + c.name;
  r.text += "    " + std::string(corpora.size() > 1 ? "поровну: " : "") + names + " (" +
            groupedDecimal(laws.texts) +
            " текстов), по ним порождён корпус: " + figuresLine(laws.figures) + "\n" +
            fitLines(laws.fit);

  // The lexemes in rank order: the real lemmas with their whole paradigms (the forms met first,
  // most frequent first), then the dictionary's others in random order, each with its forms in
  // random order.
  ParadigmList lexemes;
  // Remembers the lemmas already placed, so that the pass over the dictionary does not add their
  // lexemes a second time.
  std::unordered_set<std::string> realLemmas;
  for (const RealLemma& l : laws.lexicon.known) {
    std::vector<std::string> forms;
    for (const auto& f : l.forms) forms.push_back(f.first);
    // The dictionary is asked for the paradigm through a form that was met together with its
    // lemma. The forms met stay in front and the missing ones follow, so position k still matches
    // the k-th usage count kept for that lemma below.
    std::vector<std::string> paradigm = morph.paradigmOf(forms.front(), l.lemma);
    for (std::string& f : paradigm) {
      // Drops the forms already listed. A linear search will do, as it runs over the forms of a
      // single lemma.
      if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(std::move(f));
    }
    lexemes.add(forms, compoundable(l.pos));
    realLemmas.insert(l.lemma);
  }
  {
    // A temporary list in its own block, because the order can be drawn only once all lexemes are
    // known; its memory is freed before generation starts.
    ParadigmList dictionary;
    morph.forEachLexeme([&](std::vector<std::string>&& forms, const std::string& pos) {
      // Must come before the shuffle, which moves the first form away. The test looks at the
      // spelling alone, so a lexeme of another part of speech with the same first form is left out
      // too.
      if (realLemmas.count(forms.front()) > 0) return;
      std::shuffle(forms.begin(), forms.end(), random);
      dictionary.add(forms, compoundable(pos));
    });
    // Indexes are shuffled instead of paradigms, and the lexemes are then copied over in that
    // order.
    std::vector<std::uint32_t> order(dictionary.size());
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), random);
    // Turns the list of marked indexes into a flag for each lexeme, so the loop over the shuffled
    // order can look the mark up directly.
    std::vector<bool> isCompoundable(dictionary.size(), false);
    for (const std::uint32_t l : dictionary.compoundable()) isCompoundable[l] = true;
    std::vector<std::string> forms;
    for (const std::uint32_t l : order) {
      // The vector is reused from one lexeme to the next, so it has to be emptied first.
      forms.clear();
      for (std::size_t k = 0; k < dictionary.formsOf(l); ++k)
        forms.emplace_back(dictionary.form(l, k));
      lexemes.add(forms, isCompoundable[l]);
    }
  }
  // The usage counts of the real words. They are gathered in the order in which the lexemes were
  // added above, so entry i belongs to lexeme i and its counts to the first forms of that lexeme;
  // changing one loop means changing the other.
  RealHead real;
  for (const RealLemma& l : laws.lexicon.known) {
    real.lemmaForms.emplace_back();
    for (const auto& f : l.forms) real.lemmaForms.back().push_back(f.second);
  }
  // The unknown forms and their name marks are two parallel lists, joined here by index.
  for (std::size_t i = 0; i < laws.lexicon.unknown.size(); ++i) {
    real.unknown.push_back(RealHead::Unknown{laws.lexicon.unknown[i].first,
                                             laws.lexicon.unknownIsName[i],
                                             laws.lexicon.unknown[i].second});
  }

  const bool tty = o.progress && ::isatty(STDERR_FILENO) != 0;
  std::size_t texts = 0;
  // The generator hands over one finished text at a time and the callback passes it straight to
  // the builder, so the generated corpus is not gathered here in memory. The real laws, the
  // lexemes and the counts stay in use until it returns.
  const SyntheticOutcome made =
      generateCorpus({o.synthetic, 1}, laws.fit, lexemes, real, [&](SourceText&& text) {
        std::vector<QuoteInput> quotes;
        quotes.reserve(text.quotes.size());
        for (SourceQuote& q : text.quotes)
          quotes.push_back(QuoteInput{std::move(q.body), std::move(q.author)});
        // A work file that would not be written ends the build once the generator is done.
        if (!builder.ok()) return;
        // Generated texts carry a genre and a year; people, authors and the genre list are left
        // empty.
        builder.addText(text.name, quotes, TextFields{text.genre, text.year, {}, {}, {}});
        // With progress on, the counter rises for each text. A terminal shows each one by
        // rewriting its line, while other output gets a line per hundred texts.
        if (o.progress && (++texts % 100 == 0 || tty)) {
          const std::string line = "порождено текстов " + groupedDecimal(texts) + ", токенов " +
                                   groupedDecimal(builder.tokenCount());
          if (tty)
            err << "\r" << line << "   " << std::flush;
          else
            out << line << "\n";
        }
      });
  if (tty) err << "\n";
  // Puts the figures reached beside those of the real corpora above, and the number of forms
  // beside what the growth law predicts, so a reader can judge how close the generated corpus
  // came.
  r.text += "    порождено: " + figuresLine(made.figures) + "; по закону Хипса ожидалось " +
            groupedDecimal(static_cast<std::uint64_t>(made.expectedForms)) +
            " словоформ\n      лексем словаря в запасе " + groupedDecimal(lexemes.size()) +
            " (словоформ " + groupedDecimal(lexemes.formCount()) + "), из них взято " +
            groupedDecimal(made.lexemesUsed) + "; неизвестных словарю словоформ " +
            groupedDecimal(made.unknownForms) + " из " + groupedDecimal(made.unknownRanks) +
            " рангов (сначала " + groupedDecimal(real.unknown.size()) +
            " из источников, дальше новые)\n";
  return r;
}

// Reads the docs-ru corpus into `sources`; false (and a message) when none of it is there.
bool readDocsRu(const BuildOptions& o, std::vector<SourceCorpus>& sources, std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::is_directory(o.docsRuDir, ec)) {
    err << "Halvik build: нет документации корпуса docs-ru в " << o.docsRuDir
        << "; её скачивает и распаковывает команда bash scripts/setup --docs-ru\n";
    return false;
  }
  // The list may already hold other sources, so success is judged by growth, not by whether it is
  // empty.
  const std::size_t before = sources.size();
  std::string error;
  for (const DocsFolder& folder : docsRuFolders()) {
    const std::string dir = (std::filesystem::path(o.docsRuDir) / folder.path).string();
    // One absent package is a warning and the rest are still read; the function fails only when
    // none of the folders exists.
    if (!std::filesystem::is_directory(dir, ec)) {
      err << "предупреждение: нет каталога " << dir << "\n";
      continue;
    }
    // The corpus is kept even when the reader reports an error, which becomes a warning here. For
    // folders given by --texts the same kind of error ends the build.
    sources.push_back(readTextFolder(dir, error, FolderFilter{true, folder.skip}));
    if (!error.empty()) {
      err << "предупреждение: " << error << "\n";
      // Cleared so that the message is not printed again for the next folder or mistaken for a
      // failure by the caller's later tests.
      error.clear();
    }
  }
  if (sources.size() == before) {
    err << "Halvik build: в " << o.docsRuDir << " нет ни одного каталога документации; "
        << "выполните bash scripts/setup --docs-ru\n";
    return false;
  }
  return true;
}

}  // namespace

// Paths are joined to the program's folder. Where a configured path is absolute, the join yields
// that path alone, so both kinds of setting work.
BuildOptions defaultBuildOptions(const std::string& exeDir) {
  const std::filesystem::path base(exeDir);
  BuildOptions o;
  o.fortunesDir = "/usr/share/games/fortunes/ru";
  o.fortunesConfig = (base / "config" / "fortunes-ru.ini").string();
  o.morphDir = (base / ZIRNA_DEFAULT_MORPH_DIR).lexically_normal().string();
  o.thesaurusPath = "/usr/share/mythes/th_ru_RU_v2.dat";
  o.outDir = (base / "index").string();
  // With no folder configured docsRuDir is left untouched rather than set to the program's own
  // folder, which joining an empty path would give.
  constexpr std::string_view kDocsRu = ZIRNA_DEFAULT_DOCS_RU_DIR;
  if (!kDocsRu.empty()) o.docsRuDir = (base / kDocsRu).lexically_normal().string();
  // Used as configured, without joining it to the program's folder; an empty path turns the
  // comparison off.
  o.goldPath = ZIRNA_DEFAULT_GOLD;
  return o;
}

// Writes each flag into o as it is met, so a later flag overrides an earlier one and a false
// return leaves the flags before it applied. Callers are expected to fill in the defaults first.
bool applyBuildFlags(const std::vector<std::string>& args, BuildOptions& o, std::string& error) {
  bool fortunesNamed = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    bool hasValue = false;
    // Splits "--flag=value" at the first '=', so "--out=a=b" sets the value "a=b". An empty value,
    // as in "--thesaurus=", still counts as given and does not take the next argument.
    if (const std::size_t eq = flag.find('=');
        flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
      hasValue = true;
    }
    // Fetches the value of the current flag, from after the '=' or else from the next argument. In
    // the second case i moves on, so the value is not read as a flag; whatever follows is taken,
    // even if it starts with dashes.
    auto take = [&](std::string& target) {
      if (!hasValue) {
        if (i + 1 >= args.size()) {
          error = "после " + flag + " нужно значение";
          return false;
        }
        value = args[++i];
      }
      target = value;
      return true;
    };
    std::string number;
    if (flag == "--fortunes") {
      if (!take(o.fortunesDir)) return false;
      // Remembered because own texts drop the fortunes at the end, and by then a folder that was
      // asked for looks the same as the default one.
      fortunesNamed = true;
    } else if (flag == "--no-fortunes") {
      // Acts at once, so order matters: a later --fortunes brings them back, and an earlier one is
      // undone.
      o.fortunesDir.clear();
    } else if (flag == "--fortunes-config") {
      if (!take(o.fortunesConfig)) return false;
    } else if (flag == "--texts") {
      std::string dir;
      if (!take(dir)) return false;
      // Appended, not replaced, so the flag may be repeated and the folders are read in the order
      // given.
      o.textDirs.push_back(dir);
    } else if (flag == "--corpus") {
      if (!take(o.corpus)) return false;
      if (o.corpus != "docs-ru") {
        error = "--corpus: известен только корпус docs-ru, а не " + o.corpus;
        return false;
      }
    } else if (flag == "--docs-ru") {
      if (!take(o.docsRuDir)) return false;
    } else if (flag == "--morph") {
      if (!take(o.morphDir)) return false;
    } else if (flag == "--thesaurus") {
      if (!take(o.thesaurusPath)) return false;
    } else if (flag == "--out" || flag == "--index") {
      if (!take(o.outDir)) return false;
    } else if (flag == "--replicate") {
      if (!take(number)) return false;
      const auto n = parseInt32(number);
      if (!n || *n < 1 || *n > 10000) {
        error = "--replicate: нужно число от 1 до 10000";
        return false;
      }
      o.replicate = *n;
    } else if (flag == "--synthetic") {
      if (!take(number)) return false;
      const std::optional<std::uint64_t> n = syntheticSize(number);
      if (!n) {
        error =
            "--synthetic: нужно число словоупотреблений от 1000 до 4000000000 (можно с "
            "суффиксом M или G: 100M, 1G)";
        return false;
      }
      o.synthetic = *n;
    } else if (flag == "--part-tokens") {
      if (!take(number)) return false;
      const std::optional<std::uint64_t> n = syntheticSize(number);
      // "0" lies below the range of syntheticSize, which returns nothing for it, so it is let
      // through by its text here and handled separately below, where n must not be read.
      if (number != "0" && (!n || *n > 1000000000ull)) {
        error =
            "--part-tokens: нужно 0 (всё в памяти) или число токенов от 1000 до 1000000000 "
            "(можно с суффиксом M)";
        return false;
      }
      o.partTokens = number == "0" ? 0 : static_cast<std::size_t>(*n);
    } else if (flag == "--gold") {
      if (!take(o.goldPath)) return false;
    } else if (flag == "--gold-misses") {
      o.goldMisses = true;
    } else if (flag == "--quiet") {
      o.progress = false;
    } else {
      error = "неизвестный параметр команды build: " + args[i];
      return false;
    }
  }
  // Own texts alone unless the fortunes were asked for too.
  if ((!o.textDirs.empty() || !o.corpus.empty()) && !fortunesNamed) o.fortunesDir.clear();
  return true;
}

// Nothing ties this text to the parser, so a flag or default changed in applyBuildFlags or
// defaultBuildOptions has to be changed here by hand.
std::string buildHelpText() {
  return "Halvik build [flags]: builds the corpus index from the sources.\n"
         "  --fortunes DIR         fortune files (default /usr/share/games/fortunes/ru)\n"
         "  --fortunes-config F    exclusions and titles of the collections\n"
         "                         (default: config/fortunes-ru.ini beside the program)\n"
         "  --texts DIR            a folder tree of texts, one text per file: FictionBook\n"
         "                         (.fb2, .fb2.zip), EPUB (.epub), HTML (.html, .htm, .xhtml)\n"
         "                         and plain text (UTF-8 or Windows-1251); may be given more\n"
         "                         than once; replaces the fortunes unless --fortunes is given\n"
         "  --corpus docs-ru       the Russian documentation of Debian packages (HTML, EPUB),\n"
         "                         fetched by: bash scripts/setup --docs-ru; replaces the\n"
         "                         fortunes unless --fortunes is given\n"
         "  --docs-ru DIR          where setup unpacked it (default in a build folder:\n"
         "                         sources/docs-ru/root of the source tree; none installed)\n"
         "  --no-fortunes          leave the fortune files out\n"
         "  --morph DIR            the OpenCorpora dictionary of npm az (dicts/ folder)\n"
         "  --synthetic N          a corpus of N word usages (100M, 1G) generated to the\n"
         "                         vocabulary growth, lemma and word frequencies and unknown\n"
         "                         words of the sources (and of docs-ru where it is unpacked),\n"
         "                         in place of their texts (benchmarks at scale)\n"
         "  --thesaurus FILE       the mythes-ru thesaurus (default\n"
         "                         /usr/share/mythes/th_ru_RU_v2.dat; \"\" for none)\n"
         "  --out DIR              the index directory (default: index beside the program)\n"
         "  --gold FILE            usages analysed by hand: the report gives the share of\n"
         "                         lemmas, parts of speech and cases the index agrees on\n"
         "                         (default: the fortunes standard of the source tree)\n"
         "  --gold-misses          list the usages of --gold analysed otherwise\n"
         "  --replicate N          every text N times under distinct names (benchmarks)\n"
         "  --part-tokens N        tokens of one part (default 16M): the tokens and their\n"
         "                         postings go to sorted runs in DIR.parts beside the index\n"
         "                         and are merged, so that memory grows with N and the\n"
         "                         vocabulary, not with the corpus; 0 holds it all in memory\n"
         "  --quiet                no progress line\n";
}

// Returns 0 when the index is written and 1 after printing a message. The steps run from inputs to
// output: whatever can be refused early is checked before the corpus is built, and the index
// directory is written near the end, once everything it holds is ready in data.
int runBuild(const BuildOptions& o, std::ostream& out, std::ostream& err) {
  // Refused before the dictionary is opened, as an explicitly named corpus cannot be read without
  // its folder. When docs-ru was not named, an empty folder merely leaves it out.
  if (o.corpus == "docs-ru" && o.docsRuDir.empty()) {
    err << "Halvik build: укажите папку корпуса docs-ru: --docs-ru DIR (её скачивает и "
           "распаковывает bash scripts/setup --docs-ru в копии исходников Zirna)\n";
    return 1;
  }
  const auto started = Clock::now();
  std::string error;

  auto morph = Morphology::open(o.morphDir, error);
  if (!morph) {
    err << "Halvik build: " << error << "\n";
    return 1;
  }
  // Stays empty when the path is empty; the build goes on and the dictionary gets no related
  // words.
  std::optional<Thesaurus> thesaurus;
  if (!o.thesaurusPath.empty()) {
    thesaurus = Thesaurus::read(o.thesaurusPath, error);
    if (!thesaurus) {
      err << "Halvik build: " << error << "\n";
      return 1;
    }
  }

  std::vector<SourceCorpus> sources;
  if (!o.fortunesDir.empty()) {
    const FortunesConfig config = readFortunesConfig(o.fortunesConfig, error);
    // The readers return a corpus or a configuration in either case, so failure is told from the
    // message alone; error must therefore be empty before each call.
    if (!error.empty()) {
      err << "Halvik build: " << error << "\n";
      return 1;
    }
    sources.push_back(readFortunes(o.fortunesDir, config, error));
    if (!error.empty()) {
      err << "Halvik build: " << error << "\n";
      return 1;
    }
  }
  for (const std::string& dir : o.textDirs) {
    sources.push_back(readTextFolder(dir, error));
    if (!error.empty()) {
      err << "Halvik build: " << error << "\n";
      return 1;
    }
  }
  // The real corpora the synthetic one is fitted on: the sources named, and the docs-ru corpus
  // too where it is unpacked, unless only it was named.
  const std::size_t ownSources = sources.size();
  if (o.corpus == "docs-ru" && !readDocsRu(o, sources, err)) return 1;
  std::error_code docsError;
  if (o.synthetic > 0 && o.corpus.empty() && !o.docsRuDir.empty() &&
      std::filesystem::is_directory(o.docsRuDir, docsError)) {
    // Here docs-ru is an extra, not a request, so its messages go to a stream that is thrown away,
    // and on failure the list is cut back to the user's own sources.
    std::ostringstream quiet;
    if (!readDocsRu(o, sources, quiet)) sources.resize(ownSources);
  }
  std::size_t totalTexts = 0;
  // One slot per book format, in the order tallies expects; the counts are summed over all
  // sources.
  std::array<std::size_t, 5> readFiles{};
  std::array<std::size_t, 5> skippedFiles{};
  std::size_t skippedLinks = 0;
  for (const SourceCorpus& s : sources) {
    totalTexts += s.texts.size();
    skippedLinks += s.skippedLinks;
    for (std::size_t i = 0; i < readFiles.size(); ++i) {
      readFiles[i] += s.formats[i].read;
      skippedFiles[i] += s.formats[i].skipped;
    }
    for (const std::string& w : s.warnings) err << "предупреждение: " << w << "\n";
  }
  if (totalTexts == 0) {
    err << "Halvik build: в источниках нет ни одного текста\n";
    return 1;
  }
  // The number of texts to be added, used as the goal of the progress line: 40 texts with
  // --replicate 3 count to 120.
  totalTexts *= static_cast<std::size_t>(o.replicate);

  // The work folder beside the index, removed however the build ends.
  std::filesystem::path index = std::filesystem::path(o.outDir).lexically_normal();
  // A path ending in a slash has an empty last part. Without this step "index/" would put the work
  // folder inside the index as "index/.parts" instead of beside it as "index.parts".
  if (index.filename().empty()) index = index.parent_path();
  const std::filesystem::path workDir = index.string() + ".parts";
  // The destructor runs on each return below, and the error code keeps a failed removal from
  // throwing out of it. An empty path means that no work folder is used. It is declared ahead of
  // the builder and so destroyed after it, when the builder is done with its files.
  struct RemoveOnExit {
    std::filesystem::path dir;
    ~RemoveOnExit() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  } removeWork{o.partTokens > 0 ? workDir : std::filesystem::path()};
  if (o.partTokens > 0) {
    std::error_code ec;
    // Leftovers of an interrupted build go first. The outcome tested is that of
    // create_directories, which sets the same error code anew.
    std::filesystem::remove_all(workDir, ec);
    std::filesystem::create_directories(workDir, ec);
    if (ec) {
      err << "Halvik build: не удаётся создать рабочую папку сборки " << workDir.string() << ": "
          << ioFailure(ec.value()) << "\n";
      return 1;
    }
  }
  MorphAnalyzer analyzer(*morph);
  CorpusBuilder builder(
      analyzer, o.partTokens > 0 ? BuildParts{workDir.string(), o.partTokens} : BuildParts{});
  const bool tty = o.progress && ::isatty(STDERR_FILENO) != 0;
  if (o.progress) {
    std::string lastStep;
    std::size_t lastShown = 0;
    // The callback is kept by the builder beyond this block, so lastStep and lastShown are
    // captured as its own copies; references to them would dangle. The other names are captured by
    // reference and live until runBuild returns.
    builder.setProgress([&, lastStep, lastShown](std::string_view step, std::size_t done,
                                                 std::size_t total) mutable {
      const bool newStep = step != lastStep;
      // Ends the rewritten line of the previous step, so its last figure stays on the screen.
      if (newStep && tty && !lastStep.empty()) err << "\n";
      lastStep = std::string(step);
      // Without a terminal a line per step and about every tenth of it.
      if (!tty && !newStep && done != total && done - lastShown < total / 10) return;
      // Set on a new step as well, so that the distance to the next line is measured within that
      // step and not from the end of the one before.
      lastShown = done;
      std::ostream& to = tty ? err : out;
      to << (tty ? "\r" : "") << step << ": токенов " << groupedDecimal(done) << " из "
         << groupedDecimal(total) << (tty ? "   " : "\n") << std::flush;
    });
  }
  std::optional<SyntheticReport> synthetic;
  if (o.synthetic > 0) {
    std::vector<RealCorpus> corpora;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // The docs-ru folders were appended after the user's own sources, so the position in the
      // list tells them apart.
      const bool docs = i >= ownSources;
      // Starts a new corpus at most twice: once at the first source and once where docs-ru begins.
      // Two --texts folders followed by eight docs-ru folders thus become two corpora, which
      // buildSynthetic then weighs equally.
      if (corpora.empty() || (docs && corpora.back().name != "docs-ru"))
        corpora.push_back(
            RealCorpus{docs ? "docs-ru" : (o.textDirs.empty() ? "фортунки" : "тексты"), {}});
      for (const SourceText& t : sources[i].texts) corpora.back().texts.push_back(&t);
    }
    synthetic = buildSynthetic(o, corpora, *morph, builder, out, err);
    // buildSynthetic has already printed the reason.
    if (!synthetic) return 1;
  }
  std::size_t done = 0;
  // A generated corpus stands in place of the source texts, so no copy of them is added then;
  // --replicate has no effect on it.
  for (int copy = 0; copy < (synthetic ? 0 : o.replicate) && builder.ok(); ++copy) {
    for (const SourceCorpus& s : sources) {
      for (const SourceText& text : s.texts) {
        std::vector<QuoteInput> quotes;
        quotes.reserve(text.quotes.size());
        // Copied rather than moved, since the same text is read again for the next copy.
        for (const SourceQuote& q : text.quotes) quotes.push_back(QuoteInput{q.body, q.author});
        std::string name = text.name;
        // The first copy keeps the plain name and the next ones are numbered from 2, which keeps
        // the copies of one text apart. The suffix is in Windows-1251 like the name it joins.
        if (copy > 0) name += " (копия "_cp1251 + toDecimal(copy + 1) + ")";
        builder.addText(name, quotes,
                        TextFields{text.genre,
                                   text.year,
                                   {text.translator, text.illustrator, text.editor},
                                   text.authors,
                                   text.genres});
        ++done;
        if (o.progress) progressLine(tty ? err : out, tty, done, totalTexts, builder);
        if (!builder.ok()) break;
      }
    }
  }
  if (tty) err << "\n";
  // Used up to the end of finish; the index directory has not been written by then, which is what
  // the message tells the user.
  const auto failed = [&]() {
    err << "Halvik build: " << builder.error() << "; сборка прервана, индекс в " << o.outDir
        << " не изменён\n";
    return 1;
  };
  if (!builder.ok()) return failed();

  CorpusData data = builder.finish();
  if (tty) err << "\n";
  // Tested again because finish can fail as well, and data must not be used if it did.
  if (!builder.ok()) return failed();
  std::optional<GoldScore> gold;
  // The comparison is an extra: a file that does not exist is passed over silently and one that
  // cannot be read gives a warning, while the build goes on in both cases.
  if (std::error_code ec; !o.goldPath.empty() && std::filesystem::exists(o.goldPath, ec)) {
    const std::vector<GoldUsage> usages = readGoldStandard(o.goldPath, error);
    if (!error.empty()) {
      err << "предупреждение: " << error << "\n";
      error.clear();
    } else {
      gold = scoreGoldStandard(data, usages);
    }
  }
  // Asked for the related words of a lemma, each with its kind as a number; without a thesaurus or
  // an entry the answer is empty. The vector named out hides the report stream inside this
  // function.
  const auto relations = [&](std::string_view lemma) {
    std::vector<std::pair<int, std::string>> out;
    if (!thesaurus) return out;
    if (const ThesaurusEntry* e = thesaurus->find(lemma)) {
      for (const auto& [kind, word] : e->words) out.emplace_back(static_cast<int>(kind), word);
    }
    return out;
  };
  // When the builder hands over counts of its own, the dictionary is built from them and takes
  // ownership; a null pointer means the counts have to come from data.
  if (std::unique_ptr<DictionaryCounts> counts = builder.takeDictionaryCounts())
    buildDictionary(data, std::move(*counts), builder.tagLexemeNames(), relations);
  else
    buildDictionary(data, builder.tagLexemeNames(), relations);
  if (o.progress)
    out << "словарь: " << groupedDecimal(data.headwords.size()) << " заглавных слов\n";

  // Asked before the new files are put in place, and kept for the message that follows a
  // successful write.
  const bool served = indexIsServed(o.outDir);
  if (o.progress) out << "запись индекса в " << o.outDir << "\n";
  if (!writeCorpusIndex(o.outDir, data, error)) {
    err << "Halvik build: " << error << "; индекс в " << o.outDir << " не изменён\n";
    return 1;
  }

  if (served) {
    out << "Индекс в " << o.outDir << " обслуживается сервером: новые файлы записаны рядом и "
        << "встали на место переименованием; сервер отвечает по старым, пока не получит "
        << "сигнал SIGHUP (systemctl reload zirna-server или kill -HUP <pid сервера>)\n";
  }
  // Measured from before the dictionary was opened to after the index was written; the report
  // itself is not included.
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const CorpusSummary& s = data.summary;
  const BuildFigures& f = builder.figures();
  // An index without words shows 0 percent instead of dividing by zero.
  const double known =
      s.words == 0 ? 0.0 : 100.0 * static_cast<double>(s.knownWords) / static_cast<double>(s.words);
  out << "Индекс построен: " << o.outDir << "\n"
      << "  текстов:            " << groupedDecimal(s.texts) << "\n";
  if (!o.textDirs.empty() || !o.corpus.empty()) {
    out << "  прочитано файлов:   " << tallies(readFiles) << "\n"
        << "  пропущено файлов:   " << tallies(skippedFiles) << "\n"
        << "  пропущено ссылок:   " << groupedDecimal(skippedLinks) << "\n";
  }
  // std::fixed, set on the stream in this chain, stays in force for the percentages, the index
  // size and the time printed further down.
  out << "  цитат:              " << groupedDecimal(s.quotes) << "\n"
      << "  токенов:            " << groupedDecimal(s.tokens) << "\n"
      << "  словоупотреблений:  " << groupedDecimal(s.words) << "\n"
      << "  словоформ:          " << groupedDecimal(s.forms) << "\n"
      << "  лемм:               " << groupedDecimal(s.lemmas) << "\n"
      << "  заглавных слов:     " << groupedDecimal(s.headwords) << "\n"
      << "  известно словарю:   " << std::fixed << std::setprecision(1) << known
      << "% словоупотреблений, " << std::setprecision(1)
      << (f.cyrillicUsages == 0 ? 0.0
                                : 100.0 * static_cast<double>(f.knownCyrillicUsages) /
                                      static_cast<double>(f.cyrillicUsages))
      << "% написанных кириллицей (их " << groupedDecimal(f.cyrillicUsages) << ")\n"
      << "  смешанное письмо:   исправлено " << groupedDecimal(f.repairedUsages)
      << " словоупотр., оставлено " << groupedDecimal(f.mixedUsages) << " ("
      << groupedDecimal(f.mixedForms) << " словоформ" << mixedExamples(f) << ")\n"
      << "  выбор леммы:        " << groupedDecimal(f.ambiguousUsages)
      << " словоупотр. с несколькими леммами; не по лучшему разбору словаря: лемма у "
      << groupedDecimal(f.lemmaChanged) << ", часть речи у " << groupedDecimal(f.posChanged) << "\n"
      << "  дефис вместо тире:  разделено " << groupedDecimal(f.dashUsages) << " словоупотр. ("
      << groupedDecimal(f.dashForms) << " написаний" << examples(f.dashExamples, f.dashForms)
      << ")\n"
      << "  слитные слова:      " << groupedDecimal(f.gluedForms) << " написаний, "
      << groupedDecimal(f.gluedUsages) << " словоупотр., не изменены"
      << examples(f.gluedExamples, f.gluedForms) << "\n"
      << "  разбор:             однозначный у " << groupedDecimal(f.singleReading)
      << ", выбран по контексту у " << groupedDecimal(f.byContext) << ", неуверенный у "
      << groupedDecimal(f.unsure) << "\n";
  // Left out when none of the hand-analysed usages occurs in the index, as with other texts than
  // those it was made for; the percentages would have no basis.
  if (gold && gold->found > 0) {
    out << "  ручная разметка:    " << gold->found << " из " << gold->usages
        << " словоупотр.: лемма " << std::setprecision(1) << gold->lemma.percent()
        << "%, часть речи " << gold->pos.percent() << "%, падеж " << gold->gcase.percent()
        << "%; трудные случаи (" << gold->hardLemma.total << "): лемма "
        << gold->hardLemma.percent() << "%, часть речи " << gold->hardPos.percent() << "%, падеж "
        << gold->hardCase.percent() << "%\n";
    if (o.goldMisses) {
      for (const std::string& m : gold->misses) out << "    " << m << "\n";
    }
  }
  if (synthetic) out << synthetic->text;
  // Bytes are divided by 2^20, so 3145728 bytes are shown as 3.0. Files in the directory that this
  // build did not write count too.
  out << "  размер индекса:     " << std::setprecision(1)
      << static_cast<double>(directorySize(o.outDir)) / (1 << 20) << " МБ\n"
      << "  время:              " << std::setprecision(1) << seconds << " с\n";
  return 0;
}

}  // namespace zirna::halvik
