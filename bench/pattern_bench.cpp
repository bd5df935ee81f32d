// Benchmarks of pattern queries on a built index (ZIRNA_INDEX, default build-engine/index-scaled):
// the first sorted page of a one-token lemma pattern beside the same lemma chosen as a value,
// the first page and the count of all matches of a frequent lemma followed by a part of speech,
// and the word forms a regular expression finds in the lexicon, each from an engine that has
// kept nothing. With --dump-text FILE or --dump-tokens FILE it writes the corpus as plain text
// (one quotation a line) or as a table of its words (position, word number, quotation, form,
// lemma, part of speech, case, number)
// for the peers that scripts/bench-patterns times beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "server/index/corpus_index.h"
#include "server/query/concordance_queries.h"
#include "server/query/corpus_tables.h"
#include "server/query/pattern_matches.h"

namespace zirna::halvik {
namespace {

struct Corpus {
  std::unique_ptr<CorpusIndex> index;
  std::int32_t quote = 0;
  std::uint32_t lemma = 0;  // the most frequent lemma
};

std::unique_ptr<CorpusIndex> openIndex() {
  const char* dir = std::getenv("ZIRNA_INDEX");
  std::string error;
  auto index = CorpusIndex::open(dir ? dir : "build-engine/index-scaled", error);
  if (!index) {
    std::fprintf(stderr, "pattern_bench: %s\n", error.c_str());
    std::exit(1);
  }
  return index;
}

Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    out.index = openIndex();
    const CorpusTables tables(*out.index);
    out.quote = tables.quoteCode();
    // The most frequent lemma: the longest concordance a lemma gives.
    const CharacteristicView& lemmas = out.index->characteristics[kCharLemma];
    std::uint32_t best = 0;
    for (std::uint32_t v = 0; v < lemmas.values.size(); ++v) {
      if (lemmas.postingsOf(v).size() > lemmas.postingsOf(best).size()) best = v;
    }
    out.lemma = best;
    return out;
  }();
  return c;
}

std::string lemmaText() {
  const Corpus& c = corpus();
  return std::string(c.index->characteristics[kCharLemma].values[c.lemma]);
}

std::size_t lemmaUsages() {
  const Corpus& c = corpus();
  return c.index->characteristics[kCharLemma].postingsOf(c.lemma).size();
}

tCConcPos position(std::int32_t code, std::int32_t value) {
  tCConcPos pos;
  pos.Level = 1;
  for (char& m : pos.Mark) m = ' ';
  pos.Mark[0] = 'C';
  pos.CharCode[0] = corpus().quote;
  pos.SearchText[0] = "1.2.019.";
  pos.CharCode[1] = code;
  pos.ValueCode[1] = value;
  return pos;
}

std::string argumentFor(tCConcPos pos, const StringList& params) {
  tCDictPos dict;
  return *buildStateArgument("CT_N", dict, pos, &params);
}

// Answers the first page of lines from an engine that has kept nothing; its own tables, built
// once per index at its start, are not timed.
void firstPageCold(benchmark::State& state, const std::string& argument) {
  state.PauseTiming();
  auto cold = std::make_unique<ConcordanceQueries>(*corpus().index, 1u << 30, false);
  state.ResumeTiming();
  const std::string reply = cold->answer("CT_N", argument);
  if (!reply.starts_with("$CT_N=")) state.SkipWithError(cp1251ToUtf8(reply).c_str());
  state.PauseTiming();
  cold.reset();
  state.ResumeTiming();
}

StringList pageParams(const std::string& pattern) {
  StringList params{"1=2", "LBC_L_Max=40", "SortSeq=CLR"};
  if (!pattern.empty()) params.setValue("Pattern", pattern);
  return params;
}

// The lemma chosen as a value of the value list (0) and asked as a one-token pattern (1).
void BM_LemmaFirstPageCold(benchmark::State& state) {
  const bool asPattern = state.range(0) == 1;
  const std::string argument =
      asPattern
          ? argumentFor(position(kCharForm, -1), pageParams("[lemma=\"" + lemmaText() + "\"]"))
          : argumentFor(position(kCharLemma, static_cast<std::int32_t>(corpus().lemma)),
                        pageParams(""));
  for (auto _ : state) firstPageCold(state, argument);
  state.SetLabel(std::string(asPattern ? "pattern [lemma=...]" : "value of the lemma list") + ", " +
                 std::to_string(lemmaUsages()) + " usages, nothing kept");
}
BENCHMARK(BM_LemmaFirstPageCold)->DenseRange(0, 1)->Iterations(10)->Unit(benchmark::kMillisecond);

std::string sequence() { return "[lemma=\"" + lemmaText() + "\"] [pos=\"NOUN\"]"; }

// The first page of a two-token sequence: the frequent lemma, then a noun.
void BM_SequenceFirstPageCold(benchmark::State& state) {
  const std::string argument = argumentFor(position(kCharForm, -1), pageParams(sequence()));
  for (auto _ : state) firstPageCold(state, argument);
  state.SetLabel(cp1251ToUtf8(sequence()) + ", nothing kept");
}
BENCHMARK(BM_SequenceFirstPageCold)->Iterations(10)->Unit(benchmark::kMillisecond);

// Every match of a pattern, counted by an engine that has kept nothing.
void countCold(benchmark::State& state, const std::string& query) {
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tables = std::make_unique<CorpusTables>(*corpus().index);
    tables->prepare();
    state.ResumeTiming();
    std::vector<PatternMatch> out;
    std::string message;
    if (!tables->patterns().matches(query, ContextUnit::Quote, out, message))
      state.SkipWithError(cp1251ToUtf8(message).c_str());
    found = out.size();
    state.PauseTiming();
    tables.reset();
    state.ResumeTiming();
  }
  state.SetLabel(cp1251ToUtf8(query) + ": " + std::to_string(found) + " matches");
  state.counters["matches"] = static_cast<double>(found);
}

void BM_SequenceCountCold(benchmark::State& state) { countCold(state, sequence()); }

// The keys of a one-word pattern of the lemma: its postings.
void BM_LemmaKeysCold(benchmark::State& state) {
  const std::string query = "[lemma=\"" + lemmaText() + "\"]";
  for (auto _ : state) {
    state.PauseTiming();
    auto tables = std::make_unique<CorpusTables>(*corpus().index);
    state.ResumeTiming();
    std::vector<std::uint32_t> keys;
    std::string message;
    tables->patterns().keys(query, ContextUnit::Quote, keys, message);
    benchmark::DoNotOptimize(keys.data());
    state.PauseTiming();
    tables.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LemmaKeysCold)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequenceCountCold)->Iterations(10)->Unit(benchmark::kMillisecond);

// The word forms a regular expression admits, found in the lexicon.
void BM_RegexOverForms(benchmark::State& state) {
  pattern::Test test;
  test.field = pattern::Field::Word;
  test.foldCase = true;
  test.value = utf8ToCp1251(state.range(0) == 0 ? "люб.*" : ".*ость");
  std::size_t admitted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tables = std::make_unique<CorpusTables>(*corpus().index);
    state.ResumeTiming();
    AdmittedValues out;
    std::string message;
    tables->patterns().admittedValues(test, out, message);
    admitted = out.count;
    state.PauseTiming();
    tables.reset();
    state.ResumeTiming();
  }
  state.SetLabel(cp1251ToUtf8(test.value) + ": " + std::to_string(admitted) + " of " +
                 std::to_string(corpus().index->characteristics[kCharForm].values.size()) +
                 " forms");
}
BENCHMARK(BM_RegexOverForms)->DenseRange(0, 1)->Iterations(10)->Unit(benchmark::kMillisecond);

// The same regular expressions as whole patterns, every usage of the forms counted.
void BM_RegexPatternCountCold(benchmark::State& state) {
  countCold(state, utf8ToCp1251(state.range(0) == 0 ? "\"люб.*\"%c" : "\".*ость\"%c"));
}
BENCHMARK(BM_RegexPatternCountCold)->DenseRange(0, 1)->Iterations(5)->Unit(benchmark::kMillisecond);

// The corpus for the peers: plain UTF-8 text, one quotation a line.
int dumpText(const char* path) {
  const auto index = openIndex();
  const CorpusIndex& x = *index;
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (std::size_t q = 0; q + 1 < x.quoteBegin.size(); ++q) {
    line.clear();
    for (std::uint32_t t = x.quoteBegin[q]; t < x.quoteBegin[q + 1]; ++t) {
      if (t > x.quoteBegin[q] && tokenflags::space(x.tokenFlags[t])) line += ' ';
      line += x.surfaces[x.tokenSurface[t]];
    }
    out << cp1251ToUtf8(line) << '\n';
  }
  return out ? 0 : 1;
}

// The tokens for the peers: position, word number, quotation, form, lemma, part of speech
// (OpenCorpora's name) and case, tab-separated UTF-8; words only.
int dumpTokens(const char* path) {
  const auto index = openIndex();
  const CorpusIndex& x = *index;
  const CorpusTables tables(x);
  const PatternEngine& engine = tables.patterns();
  const auto nameOf = [&](int category, std::uint32_t value) -> std::string {
    if (value == kNone) return "";
    const auto& names = engine.namesOf(category, value);
    return names.size() > 1 ? names[1] : std::string();
  };
  std::vector<std::string> pos;
  for (std::uint32_t v = 0; v < x.characteristics[kCharPos].values.size(); ++v)
    pos.push_back(nameOf(-1, v));
  std::vector<std::string> cases, numbers;
  for (std::uint32_t v = 0; v < x.characteristics[kFirstCategory].values.size(); ++v)
    cases.push_back(nameOf(0, v));
  for (std::uint32_t v = 0; v < x.characteristics[kFirstCategory + 1].values.size(); ++v)
    numbers.push_back(nameOf(1, v));
  std::ofstream out(path, std::ios::binary);
  std::string row;
  std::uint32_t word = 0;
  std::uint32_t quote = 0;
  for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
    while (quote + 1 < x.quoteBegin.size() && x.quoteBegin[quote + 1] <= t) ++quote;
    if (!tables.isWord(t)) continue;
    const std::uint32_t tag = x.tokenTag[t];
    const std::uint32_t c = x.tagValues[tag * x.categoryCount];
    const std::uint32_t n = x.tagValues[tag * x.categoryCount + 1];
    const std::string_view form =
        x.characteristics[kCharForm].values[x.surfaceForm[x.tokenSurface[t]]];
    row = std::to_string(t) + '\t' + std::to_string(word++) + '\t' + std::to_string(quote) + '\t' +
          cp1251ToUtf8(form) + '\t' + cp1251ToUtf8(x.lemmas[x.tokenLemma[t]]) + '\t' +
          pos[x.tagPos[tag]] + '\t' + (c == kNone ? std::string() : cases[c]) + '\t' +
          (n == kNone ? std::string() : numbers[n]) + '\n';
    out << row;
  }
  return out ? 0 : 1;
}

}  // namespace
}  // namespace zirna::halvik

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--dump-text") == 0)
    return zirna::halvik::dumpText(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--dump-tokens") == 0)
    return zirna::halvik::dumpTokens(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
