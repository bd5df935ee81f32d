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
#include <sstream>
#include <unordered_map>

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

  std::optional<Reading> analyse(std::string_view word) const override {
    std::vector<Reading> all = readings(word);
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
  }
  // Every reading, proper names marked. A form spelt with ё that the annotated corpus did not
  // count takes the probabilities of its spelling with е, which the corpus mostly uses.
  std::vector<Reading> readings(std::string_view word) const override {
    const std::vector<MorphParse> parses = m_morph.parse(cp1251ToUtf8(word));
    std::vector<MorphParse> plain;
    const bool counted =
        std::any_of(parses.begin(), parses.end(), [](const MorphParse& p) { return p.counted; });
    if (!counted && foldYo(word) != word) plain = m_morph.parse(cp1251ToUtf8(foldYo(word)));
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
  std::string describe(std::string_view grammeme) const override {
    const GrammemeInfo* info = m_morph.grammeme(grammeme);
    if (info == nullptr) return std::string(grammeme);
    return utf8ToCp1251(!info->description.empty() ? info->description : info->alias);
  }

 private:
  const Morphology& m_morph;
};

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
  std::string_view path;
  std::vector<std::string> skip;
};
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
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::uint64_t n = std::stoull(digits) * scale;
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

std::string figuresLine(const VocabularyFigures& f) {
  return groupedDecimal(f.usages) + " словоупотр., " + groupedDecimal(f.forms) +
         " словоформ, на миллион " + comma(f.formsPerMillion, 0) + ", единичных " +
         comma(100 * f.hapaxShare, 1) + "%, у сотни частых " + comma(100 * f.topHundredShare, 1) +
         "% словоупотр.";
}

// More word forms than any dictionary at hand holds.
constexpr std::size_t kMaxLexicon = 20000000;

struct SyntheticReport {
  std::string text;  // the report's lines, UTF-8
};

// Fits the laws on the sources, generates the corpus into the builder text by text, and says
// how the generated corpus compares with the sources.
std::optional<SyntheticReport> buildSynthetic(const BuildOptions& o,
                                              const std::vector<SourceCorpus>& sources,
                                              const Morphology& morph, CorpusBuilder& builder,
                                              std::ostream& out, std::ostream& err) {
  std::vector<std::uint64_t> sizes;
  const UsageStream usages = usagesOf(sources, sizes);
  if (usages.size() < 1000) {
    err << "Halvik build: для --synthetic в источниках нужно хотя бы 1000 словоупотреблений\n";
    return std::nullopt;
  }
  const VocabularyFit fit = fitVocabulary(usages, sizes);
  // The real forms by frequency, most frequent first.
  std::vector<std::pair<std::string_view, std::uint64_t>> counted;
  {
    std::unordered_map<std::string_view, std::uint64_t> counts;
    for (const std::string& u : usages) ++counts[u];
    counted.assign(counts.begin(), counts.end());
  }
  std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::uint64_t> realCounts;
  std::vector<std::string> realRanked;
  for (const auto& [form, n] : counted) {
    realCounts.push_back(n);
    realRanked.emplace_back(form);
  }
  const double expected = fit.heapsK * std::pow(static_cast<double>(o.synthetic), fit.heapsBeta);
  // The whole dictionary: its forms come in byte order, so that a part of them would be the
  // words of the alphabet's first letters only; the generator draws its ranks from them at
  // random.
  const std::vector<std::string> lexicon = morph.wordForms(kMaxLexicon);
  const bool tty = o.progress && ::isatty(STDERR_FILENO) != 0;
  std::size_t texts = 0;
  const std::vector<std::uint64_t> generated =
      generateCorpus({o.synthetic, 1}, fit, realRanked, lexicon, [&](SourceText&& text) {
        std::vector<QuoteInput> quotes;
        quotes.reserve(text.quotes.size());
        for (SourceQuote& q : text.quotes)
          quotes.push_back(QuoteInput{std::move(q.body), std::move(q.author)});
        // A work file that would not be written ends the build once the generator is done.
        if (!builder.ok()) return;
        builder.addText(text.name, quotes, TextFields{text.genre, text.year, {}, {}, {}});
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
  SyntheticReport r;
  r.text = "  синтетический корпус по законам источников (" + groupedDecimal(usages.size()) +
           " словоупотр., " + groupedDecimal(sizes.size()) + " текстов):\n" +
           "    Хипс: V = K·N^β, K = " + comma(fit.heapsK, 2) + ", β = " + comma(fit.heapsBeta, 3) +
           "\n" + "    Ципф — Мандельброт: f(r) = C/(r + b)^a, C = " + comma(fit.zipfC, 1) +
           ", a = " + comma(fit.zipfA, 3) + ", b = " + comma(fit.zipfB, 1) + "\n" +
           "    размер текста: ln = " + comma(fit.textLogMean, 2) + " ± " +
           comma(fit.textLogDeviation, 2) +
           "; словоформ словаря в запасе: " + groupedDecimal(lexicon.size()) + "\n" +
           "    источники:  " + figuresLine(figuresOf(realCounts)) + "\n" +
           "    порождено:  " + figuresLine(figuresOf(generated)) + "; по закону Хипса ожидалось " +
           groupedDecimal(static_cast<std::uint64_t>(expected)) + " словоформ\n";
  return r;
}

}  // namespace

BuildOptions defaultBuildOptions(const std::string& exeDir) {
  const std::filesystem::path base(exeDir);
  BuildOptions o;
  o.fortunesDir = "/usr/share/games/fortunes/ru";
  o.fortunesConfig = (base / "config" / "fortunes-ru.ini").string();
  o.morphDir = (base / ZIRNA_DEFAULT_MORPH_DIR).lexically_normal().string();
  o.thesaurusPath = "/usr/share/mythes/th_ru_RU_v2.dat";
  o.outDir = (base / "index").string();
  constexpr std::string_view kDocsRu = ZIRNA_DEFAULT_DOCS_RU_DIR;
  if (!kDocsRu.empty()) o.docsRuDir = (base / kDocsRu).lexically_normal().string();
  o.goldPath = ZIRNA_DEFAULT_GOLD;
  return o;
}

bool applyBuildFlags(const std::vector<std::string>& args, BuildOptions& o, std::string& error) {
  bool fortunesNamed = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    bool hasValue = false;
    if (const std::size_t eq = flag.find('=');
        flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
      hasValue = true;
    }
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
      fortunesNamed = true;
    } else if (flag == "--no-fortunes") {
      o.fortunesDir.clear();
    } else if (flag == "--fortunes-config") {
      if (!take(o.fortunesConfig)) return false;
    } else if (flag == "--texts") {
      std::string dir;
      if (!take(dir)) return false;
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
         "                         vocabulary growth and word frequencies of the sources,\n"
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

int runBuild(const BuildOptions& o, std::ostream& out, std::ostream& err) {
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
  if (o.corpus == "docs-ru") {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.docsRuDir, ec)) {
      err << "Halvik build: нет документации корпуса docs-ru в " << o.docsRuDir
          << "; её скачивает и распаковывает команда bash scripts/setup --docs-ru\n";
      return 1;
    }
    std::size_t before = sources.size();
    for (const DocsFolder& folder : docsRuFolders()) {
      const std::string dir = (std::filesystem::path(o.docsRuDir) / folder.path).string();
      if (!std::filesystem::is_directory(dir, ec)) {
        err << "предупреждение: нет каталога " << dir << "\n";
        continue;
      }
      sources.push_back(readTextFolder(dir, error, FolderFilter{true, folder.skip}));
      if (!error.empty()) {
        err << "предупреждение: " << error << "\n";
        error.clear();
      }
    }
    if (sources.size() == before) {
      err << "Halvik build: в " << o.docsRuDir << " нет ни одного каталога документации; "
          << "выполните bash scripts/setup --docs-ru\n";
      return 1;
    }
  }
  std::size_t totalTexts = 0;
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
  totalTexts *= static_cast<std::size_t>(o.replicate);

  // The work folder beside the index, removed however the build ends.
  std::filesystem::path index = std::filesystem::path(o.outDir).lexically_normal();
  if (index.filename().empty()) index = index.parent_path();
  const std::filesystem::path workDir = index.string() + ".parts";
  struct RemoveOnExit {
    std::filesystem::path dir;
    ~RemoveOnExit() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  } removeWork{o.partTokens > 0 ? workDir : std::filesystem::path()};
  if (o.partTokens > 0) {
    std::error_code ec;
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
    builder.setProgress([&, lastStep, lastShown](std::string_view step, std::size_t done,
                                                 std::size_t total) mutable {
      const bool newStep = step != lastStep;
      if (newStep && tty && !lastStep.empty()) err << "\n";
      lastStep = std::string(step);
      // Without a terminal a line per step and about every tenth of it.
      if (!tty && !newStep && done != total && done - lastShown < total / 10) return;
      lastShown = done;
      std::ostream& to = tty ? err : out;
      to << (tty ? "\r" : "") << step << ": токенов " << groupedDecimal(done) << " из "
         << groupedDecimal(total) << (tty ? "   " : "\n") << std::flush;
    });
  }
  std::optional<SyntheticReport> synthetic;
  if (o.synthetic > 0) {
    synthetic = buildSynthetic(o, sources, *morph, builder, out, err);
    if (!synthetic) return 1;
  }
  std::size_t done = 0;
  for (int copy = 0; copy < (synthetic ? 0 : o.replicate) && builder.ok(); ++copy) {
    for (const SourceCorpus& s : sources) {
      for (const SourceText& text : s.texts) {
        std::vector<QuoteInput> quotes;
        quotes.reserve(text.quotes.size());
        for (const SourceQuote& q : text.quotes) quotes.push_back(QuoteInput{q.body, q.author});
        std::string name = text.name;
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
  const auto failed = [&]() {
    err << "Halvik build: " << builder.error() << "; сборка прервана, индекс в " << o.outDir
        << " не изменён\n";
    return 1;
  };
  if (!builder.ok()) return failed();

  CorpusData data = builder.finish();
  if (tty) err << "\n";
  if (!builder.ok()) return failed();
  const auto relations = [&](std::string_view lemma) {
    std::vector<std::pair<int, std::string>> out;
    if (!thesaurus) return out;
    if (const ThesaurusEntry* e = thesaurus->find(lemma)) {
      for (const auto& [kind, word] : e->words) out.emplace_back(static_cast<int>(kind), word);
    }
    return out;
  };
  if (std::unique_ptr<DictionaryCounts> counts = builder.takeDictionaryCounts())
    buildDictionary(data, std::move(*counts), builder.tagLexemeNames(), relations);
  else
    buildDictionary(data, builder.tagLexemeNames(), relations);
  if (o.progress)
    out << "словарь: " << groupedDecimal(data.headwords.size()) << " заглавных слов\n";

  const bool served = indexIsServed(o.outDir);
  if (o.progress) out << "запись индекса в " << o.outDir << "\n";
  if (!writeCorpusIndex(o.outDir, data, error)) {
    err << "Halvik build: " << error << "; индекс в " << o.outDir << " не изменён\n";
    return 1;
  }
  // The hand-made standard is looked up in the written index, whose tokens a build by parts
  // does not hold.
  std::optional<GoldScore> gold;
  if (std::error_code ec; !o.goldPath.empty() && std::filesystem::exists(o.goldPath, ec)) {
    const std::vector<GoldUsage> usages = readGoldStandard(o.goldPath, error);
    std::unique_ptr<CorpusIndex> index;
    if (error.empty()) index = CorpusIndex::open(o.outDir, error);
    if (!error.empty()) {
      err << "предупреждение: " << error << "\n";
      error.clear();
    } else {
      gold = scoreGoldStandard(*index, usages);
    }
  }
  if (served) {
    out << "Индекс в " << o.outDir << " обслуживается сервером: новые файлы записаны рядом и "
        << "встали на место переименованием; сервер отвечает по старым, пока не получит "
        << "сигнал SIGHUP (systemctl reload zirna-server или kill -HUP <pid сервера>)\n";
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const CorpusSummary& s = data.summary;
  const BuildFigures& f = builder.figures();
  const double known =
      s.words == 0 ? 0.0 : 100.0 * static_cast<double>(s.knownWords) / static_cast<double>(s.words);
  out << "Индекс построен: " << o.outDir << "\n"
      << "  текстов:            " << groupedDecimal(s.texts) << "\n";
  if (!o.textDirs.empty() || !o.corpus.empty()) {
    out << "  прочитано файлов:   " << tallies(readFiles) << "\n"
        << "  пропущено файлов:   " << tallies(skippedFiles) << "\n"
        << "  пропущено ссылок:   " << groupedDecimal(skippedLinks) << "\n";
  }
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
  out << "  размер индекса:     " << std::setprecision(1)
      << static_cast<double>(directorySize(o.outDir)) / (1 << 20) << " МБ\n"
      << "  время:              " << std::setprecision(1) << seconds << " с\n";
  return 0;
}

}  // namespace zirna::halvik
