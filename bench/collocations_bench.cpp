// Benchmarks of the collocations ("CT_K"), the distribution ("CT_P"), the keywords ("CT_Y") and
// the clusters and n-grams ("CT_G") on a built index
// (ZIRNA_INDEX, default build/index-scaled): the lemma whose usages are nearest to 100,000,
// window 5/5, by an engine that has kept nothing, another page of the same result, and the
// distribution over texts and authors; the keywords of the author nearest to 1% of the corpus
// against the rest, the clusters of the same lemma, and the corpus's bigrams of lemmas.
// The collocations and the distribution are printed beside a naive count of the same query
// over the token stream (naive_ms), the engine's mean (engine_ms) and the ratio naive / engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "server/index/corpus_index.h"
#include "server/query/concordance_queries.h"

namespace zirna::halvik {
namespace {

struct Corpus {
  std::unique_ptr<CorpusIndex> index;
  std::unique_ptr<ConcordanceQueries> queries;
  std::uint32_t lemma = 0;  // the lemma nearest to 100,000 usages
  double naiveCollocationsMs = 0;
  double naiveDistributionMs = 0;
};

bool isWord(const CorpusIndex& x, std::uint32_t t) {
  return tokenflags::kind(x.tokenFlags[t]) == tokenflags::kWord;
}

// The collocates of a lemma within 5 words on each side inside its quotation, counted the
// straightforward way: the whole token stream read once, a set of values per usage.
std::size_t naiveCollocations(const CorpusIndex& x, std::uint32_t lemma) {
  std::map<std::uint32_t, std::uint32_t> together;
  std::uint32_t quote = 0;
  for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
    while (x.quoteBegin[quote + 1] <= t) ++quote;
    if (!isWord(x, t) || x.tokenLemma[t] != lemma) continue;
    std::set<std::uint32_t> values;
    int words = 0;
    for (std::int64_t u = std::int64_t{t} - 1; u >= x.quoteBegin[quote] && words < 5; --u) {
      if (!isWord(x, static_cast<std::uint32_t>(u))) continue;
      ++words;
      values.insert(x.tokenLemma[static_cast<std::size_t>(u)]);
    }
    words = 0;
    for (std::uint32_t u = t + 1; u < x.quoteBegin[quote + 1] && words < 5; ++u) {
      if (!isWord(x, u)) continue;
      ++words;
      values.insert(x.tokenLemma[u]);
    }
    for (std::uint32_t v : values) ++together[v];
  }
  // The corpus counts of the collocates, by a second reading.
  std::vector<std::uint32_t> counts(x.lemmas.size(), 0);
  for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
    if (isWord(x, t)) ++counts[x.tokenLemma[t]];
  }
  std::size_t kept = 0;
  for (const auto& [v, f] : together) kept += f >= 3 && counts[v] > 0 ? 1 : 0;
  return kept;
}

// The usages of a lemma per text and the words of each text, the straightforward way.
std::size_t naiveDistribution(const CorpusIndex& x, std::uint32_t lemma) {
  std::vector<std::uint64_t> usages(x.textNames.size(), 0), words(x.textNames.size(), 0);
  std::uint32_t quote = 0;
  for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
    while (x.quoteBegin[quote + 1] <= t) ++quote;
    if (!isWord(x, t)) continue;
    ++words[x.quoteText[quote]];
    usages[x.quoteText[quote]] += x.tokenLemma[t] == lemma ? 1 : 0;
  }
  std::size_t used = 0;
  for (std::uint64_t u : usages) used += u > 0 ? 1 : 0;
  return used;
}

template <class Fn>
double millisecondsOf(const Fn& fn) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(fn());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    const char* dir = std::getenv("ZIRNA_INDEX");
    std::string error;
    out.index = CorpusIndex::open(dir ? dir : "build/index-scaled", error);
    if (!out.index) {
      std::fprintf(stderr, "collocations_bench: %s\n", error.c_str());
      std::exit(1);
    }
    out.queries = std::make_unique<ConcordanceQueries>(*out.index);
    const CharacteristicView& lemmas = out.index->characteristics[kCharLemma];
    auto distance = [&](std::uint32_t v) {
      return std::llabs(static_cast<long long>(lemmas.postingsOf(v).size()) - 100000);
    };
    for (std::uint32_t v = 0; v < lemmas.values.size(); ++v) {
      if (distance(v) < distance(out.lemma)) out.lemma = v;
    }
    out.naiveCollocationsMs =
        millisecondsOf([&] { return naiveCollocations(*out.index, out.lemma); });
    out.naiveDistributionMs =
        millisecondsOf([&] { return naiveDistribution(*out.index, out.lemma); });
    return out;
  }();
  return c;
}

std::string argumentFor(const std::string& code, char mark, const StringList& params,
                        std::int32_t charCode = kCharLemma, std::int32_t value = -1) {
  Corpus& c = corpus();
  tCConcPos pos;
  pos.Level = 1;
  for (char& m : pos.Mark) m = ' ';
  pos.Mark[0] = mark;
  pos.CharCode[0] = c.queries->quoteCode();
  pos.SearchText[0] = "1.2.019.";
  pos.CharCode[1] = charCode;
  pos.ValueCode[1] = value >= 0 ? value : static_cast<std::int32_t>(c.lemma);
  tCDictPos dict;
  return *buildStateArgument(code, dict, pos, &params);
}

std::string usagesLabel() {
  const Corpus& c = corpus();
  return std::to_string(c.index->characteristics[kCharLemma].postingsOf(c.lemma).size()) +
         " usages of " + cp1251ToUtf8(c.index->lemmas[c.lemma]) + ", " +
         std::to_string(c.index->tokenFlags.size()) + " tokens";
}

// Times one answer, adding it to `spentMs`.
std::string timed(const ConcordanceQueries& q, const char* code, const std::string& argument,
                  double& spentMs) {
  const auto start = std::chrono::steady_clock::now();
  std::string reply = q.answer(code, argument);
  spentMs +=
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return reply;
}

// The naive count's time beside the engine's, and naive / engine.
void report(benchmark::State& state, double naiveMs, double spentMs) {
  const double meanMs =
      spentMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["naive_ms"] = naiveMs;
  state.counters["engine_ms"] = meanMs;
  state.counters["ratio"] = meanMs > 0 ? naiveMs / meanMs : 0;
}

// The first page of 40 collocates by logDice, window 5/5, from an engine that has kept
// nothing (its own tables, built once per index at its start, are not timed).
void BM_CollocationsCold(benchmark::State& state) {
  Corpus& c = corpus();
  const StringList params{"1=2", "LBC_L_Max=40", "CollL=5", "CollR=5", "CollSort=DICE"};
  const std::string argument = argumentFor("CT_K", 'C', params);
  double spentMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<ConcordanceQueries>(*c.index);
    state.ResumeTiming();
    benchmark::DoNotOptimize(timed(*fresh, "CT_K", argument, spentMs));
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  report(state, c.naiveCollocationsMs, spentMs);
  state.SetLabel(usagesLabel() + ", nothing kept");
}
BENCHMARK(BM_CollocationsCold)->Iterations(20)->Unit(benchmark::kMillisecond);

// Another page of the same result (range(0): 0 the next page, 1 the last page, 2 the same
// page sorted by another measure).
void BM_CollocationsAnotherPage(benchmark::State& state) {
  Corpus& c = corpus();
  StringList params{"1=2", "LBC_L_Max=40", "CollL=5", "CollR=5", "CollFirst=40"};
  params.setValue("CollSort", state.range(0) == 2 ? "LL" : "DICE");
  const char mark = state.range(0) == 1 ? 'E' : '+';
  c.queries->answer("CT_K", argumentFor("CT_K", 'C', params));
  const std::string argument = argumentFor("CT_K", mark, params);
  double spentMs = 0;
  for (auto _ : state) benchmark::DoNotOptimize(timed(*c.queries, "CT_K", argument, spentMs));
  report(state, c.naiveCollocationsMs, spentMs);
  const char* what[] = {"next page", "last page", "sorted by G2"};
  state.SetLabel(usagesLabel() + ", " + what[state.range(0)]);
}
BENCHMARK(BM_CollocationsAnotherPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The distribution over texts (range(0) 0) or authors (1).
void BM_Distribution(benchmark::State& state) {
  Corpus& c = corpus();
  StringList params{"1=2"};
  params.setValue("DistBy", state.range(0) ? "AUTHOR" : "TEXT");
  const std::string argument = argumentFor("CT_P", 'C', params);
  double spentMs = 0;
  for (auto _ : state) benchmark::DoNotOptimize(timed(*c.queries, "CT_P", argument, spentMs));
  report(state, c.naiveDistributionMs, spentMs);
  state.SetLabel(usagesLabel() + (state.range(0) ? ", by author" : ", by text"));
}
BENCHMARK(BM_Distribution)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The author whose usages are nearest to 1% of the corpus's tokens, and their number.
std::pair<std::int32_t, std::size_t> onePercentAuthor() {
  const Corpus& c = corpus();
  const CharacteristicView& authors =
      c.index->characteristics[static_cast<std::size_t>(c.queries->quoteCode() - 2)];
  const auto target = static_cast<long long>(c.index->tokenFlags.size() / 100);
  std::uint32_t best = 0;
  for (std::uint32_t v = 0; v < authors.values.size(); ++v) {
    const auto d = [&](std::uint32_t a) {
      return std::llabs(static_cast<long long>(authors.postingsOf(a).size()) - target);
    };
    if (d(v) < d(best)) best = v;
  }
  return {static_cast<std::int32_t>(best), authors.postingsOf(best).size()};
}

// Times `code` with `argument` on an engine that has kept nothing, each iteration.
void timeCold(benchmark::State& state, const char* code, const std::string& argument) {
  Corpus& c = corpus();
  double spentMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<ConcordanceQueries>(*c.index);
    state.ResumeTiming();
    benchmark::DoNotOptimize(timed(*fresh, code, argument, spentMs));
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  state.counters["engine_ms"] =
      spentMs / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// The first page of 40 keywords (lemmas by G2, p < 0.01) of one author's quotations against
// the rest of the corpus, cold; range(0) 1: the next page of the kept counts instead.
void BM_KeywordsOfAnAuthor(benchmark::State& state) {
  Corpus& c = corpus();
  const auto [author, usages] = onePercentAuthor();
  const StringList params{"1=2", "LBC_L_Max=40", "KwFirst=0"};
  const std::string argument = argumentFor("CT_Y", 'C', params, c.queries->quoteCode() - 2, author);
  if (state.range(0) == 0) {
    timeCold(state, "CT_Y", argument);
  } else {
    c.queries->answer("CT_Y", argument);
    const std::string next = argumentFor("CT_Y", '+', params, c.queries->quoteCode() - 2, author);
    double spentMs = 0;
    for (auto _ : state) benchmark::DoNotOptimize(timed(*c.queries, "CT_Y", next, spentMs));
    state.counters["engine_ms"] = spentMs / static_cast<double>(state.iterations());
  }
  state.SetLabel(std::to_string(usages) + " usages of one author, " +
                 std::to_string(c.index->tokenFlags.size()) + " tokens" +
                 (state.range(0) ? ", next page" : ", nothing kept"));
}
BENCHMARK(BM_KeywordsOfAnAuthor)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordsOfAnAuthor)->Arg(1)->Unit(benchmark::kMillisecond);

// The three-word clusters of word forms that hold the lemma nearest to 100,000 usages anywhere,
// cold.
void BM_ClustersOfALemma(benchmark::State& state) {
  const StringList params{"1=2", "LBC_L_Max=40", "ClN=3", "ClPos=ANY", "ClBy=FORM"};
  timeCold(state, "CT_G", argumentFor("CT_G", 'C', params));
  state.SetLabel(usagesLabel() + ", nothing kept");
}
BENCHMARK(BM_ClustersOfALemma)->Iterations(5)->Unit(benchmark::kMillisecond);

// The corpus's 1,000 most frequent bigrams of lemmas met at least 5 times, cold.
void BM_CorpusBigrams(benchmark::State& state) {
  const StringList params{"1=2", "LBC_L_Max=1000", "ClN=2", "ClScope=ALL", "ClBy=LEMMA", "ClMin=5"};
  timeCold(state, "CT_G", argumentFor("CT_G", 'C', params));
  state.SetLabel(std::to_string(corpus().index->tokenFlags.size()) + " tokens, nothing kept");
}
BENCHMARK(BM_CorpusBigrams)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zirna::halvik

BENCHMARK_MAIN();
