// Benchmarks of the concordance engine on a built index (ZIRNA_INDEX, default
// build-engine/index-scaled): value list pages, pages of lines in every sort order (of the
// most frequent form, of its lemma and of the lemma of the most forms), with two filter levels, a
// whole printed concordance, the nearest words the frequent forms keep, the growth of a page's cost
// with the number of usages beside a naive scan of the token stream, many threads at once, and the
// memory used.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp1251.h"
#include "server/index/corpus_index.h"
#include "server/query/concordance_queries.h"
#include "server/query/corpus_tables.h"
#include "server/query/form_neighbours.h"

namespace zirna::halvik {
namespace {

struct Corpus {
  std::unique_ptr<CorpusIndex> index;
  std::unique_ptr<ConcordanceQueries> queries;
  std::uint32_t quote = 0;
  // Word form values ordered by their number of usages, most frequent first.
  std::vector<std::uint32_t> byFrequency;
};

Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    const char* dir = std::getenv("ZIRNA_INDEX");
    std::string error;
    out.index = CorpusIndex::open(dir ? dir : "build-engine/index-scaled", error);
    if (!out.index) {
      std::fprintf(stderr, "concordance_bench: %s\n", error.c_str());
      std::exit(1);
    }
    out.queries = std::make_unique<ConcordanceQueries>(*out.index);
    out.quote = static_cast<std::uint32_t>(out.queries->quoteCode());
    const CharacteristicView& forms = out.index->characteristics[kCharForm];
    for (std::uint32_t v = 0; v < forms.values.size(); ++v) out.byFrequency.push_back(v);
    std::sort(out.byFrequency.begin(), out.byFrequency.end(), [&](auto a, auto b) {
      return forms.postingsOf(a).size() > forms.postingsOf(b).size();
    });
    return out;
  }();
  return c;
}

std::size_t usages(std::uint32_t form) {
  return corpus().index->characteristics[kCharForm].postingsOf(form).size();
}

// The form whose number of usages is nearest to n.
std::uint32_t formNear(std::size_t n) {
  const Corpus& c = corpus();
  std::uint32_t best = c.byFrequency.front();
  for (std::uint32_t v : c.byFrequency) {
    const auto d = [&](std::uint32_t x) {
      const auto u = static_cast<std::int64_t>(usages(x));
      return std::abs(u - static_cast<std::int64_t>(n));
    };
    if (d(v) < d(best)) best = v;
  }
  return best;
}

tCConcPos position(std::int32_t code, std::int32_t value) {
  tCConcPos pos;
  pos.Level = 1;
  for (char& m : pos.Mark) m = ' ';
  pos.CharCode[0] = static_cast<std::int32_t>(corpus().quote);
  pos.SearchText[0] = "1.2.019.";
  pos.CharCode[1] = code;
  pos.ValueCode[1] = value;
  return pos;
}

std::string argumentFor(const std::string& code, tCConcPos pos, const StringList& params) {
  tCDictPos dict;
  return *buildStateArgument(code, dict, pos, &params);
}

// Answers a request from an engine that has kept nothing, timing the answer alone: the
// engine's own tables, built once per index at its start, and the sorts it leaves running
// beside the request (waited for when it goes) are not timed.
void answerCold(benchmark::State& state, const std::string& argument, std::size_t cachedFrom,
                bool background) {
  state.PauseTiming();
  auto cold = std::make_unique<ConcordanceQueries>(*corpus().index, cachedFrom, background);
  state.ResumeTiming();
  benchmark::DoNotOptimize(cold->answer("CT_N", argument));
  state.PauseTiming();
  cold.reset();
  state.ResumeTiming();
}

void BM_ValueListPage(benchmark::State& state) {
  const char* sorts[] = {"A", "B", "Q"};
  tCConcPos pos = position(kCharForm, -1);
  pos.SearchText[1] = "пр"_cp1251;
  StringList params{"1=2", "LBC_W_Max=40"};
  params.setValue("SortD", sorts[state.range(0)]);
  const std::string argument = argumentFor("CN_W", pos, params);
  corpus().queries->answer("CN_W", argument);
  for (auto _ : state) benchmark::DoNotOptimize(corpus().queries->answer("CN_W", argument));
  state.SetLabel(std::string("SortD=") + sorts[state.range(0)]);
}
BENCHMARK(BM_ValueListPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A value list of word forms under a filter level on the part of speech of the form of rank
// range(0) (the nouns, verbs, ... of the whole corpus): range(1) 0 counted and kept by an
// earlier request, 1 the first request under that filter (the unfiltered list, which a user
// sees before setting the filter, has been shown).
void BM_ValueListFiltered(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::uint32_t first =
      c.index->characteristics[kCharForm].postingsOf(c.byFrequency[state.range(0)])[0];
  const std::uint32_t partOfSpeech = c.queries->valueAt(kCharPos, first);
  tCConcPos pos = position(kCharPos, static_cast<std::int32_t>(partOfSpeech));
  pos.State[1] = 'Y';
  pos.Level = 2;
  pos.CharCode[2] = kCharForm;
  pos.ValueCode[2] = -1;
  const StringList params{"1=2", "LBC_W_Max=40", "SortD=A"};
  const std::string argument = argumentFor("CN_W", pos, params);
  pos.State[1] = ' ';
  const std::string unfiltered = argumentFor("CN_W", pos, params);
  const bool cold = state.range(1) == 1;
  c.queries->answer("CN_W", argument);
  for (auto _ : state) {
    if (!cold) {
      benchmark::DoNotOptimize(c.queries->answer("CN_W", argument));
      continue;
    }
    state.PauseTiming();
    auto fresh = std::make_unique<ConcordanceQueries>(*c.index);
    fresh->answer("CN_W", unfiltered);
    state.ResumeTiming();
    benchmark::DoNotOptimize(fresh->answer("CN_W", argument));
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  const auto admitted = c.index->characteristics[kCharPos].postingsOf(partOfSpeech).size();
  state.SetLabel(std::to_string(admitted) + " usages admitted" +
                 (cold ? ", nothing counted yet" : ", counted before"));
}
BENCHMARK(BM_ValueListFiltered)->ArgsProduct({{0, 3}, {0}})->Unit(benchmark::kMillisecond);
// Each cold iteration first builds a fresh engine's tables (untimed, far longer than the page).
BENCHMARK(BM_ValueListFiltered)
    ->ArgsProduct({{0, 3}, {1}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

const char* kSeqs[] = {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"};

void BM_LinesPageMostFrequent(benchmark::State& state) {
  const std::uint32_t form = corpus().byFrequency.front();
  tCConcPos pos = position(kCharForm, static_cast<std::int32_t>(form));
  pos.Mark[0] = 'C';
  StringList params{"1=2", "LBC_L_Max=40"};
  params.setValue("SortSeq", kSeqs[state.range(0)]);
  const std::string argument = argumentFor("CT_N", pos, params);
  // Kept: an engine that sorts the whole concordance on its first request (not timed) and
  // keeps it, so that no iteration runs while a sort beside it is still under way.
  static const auto kept = std::make_unique<ConcordanceQueries>(*corpus().index, 20000, false);
  kept->answer("CT_N", argument);
  for (auto _ : state) benchmark::DoNotOptimize(kept->answer("CT_N", argument));
  state.SetLabel(std::string(kSeqs[state.range(0)]) + ", " + std::to_string(usages(form)) +
                 " usages, kept");
}
BENCHMARK(BM_LinesPageMostFrequent)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The same page from an engine that has kept no concordance yet.
void BM_LinesPageMostFrequentCold(benchmark::State& state) {
  const std::uint32_t form = corpus().byFrequency.front();
  tCConcPos pos = position(kCharForm, static_cast<std::int32_t>(form));
  pos.Mark[0] = 'C';
  StringList params{"1=2", "LBC_L_Max=40"};
  params.setValue("SortSeq", kSeqs[state.range(0)]);
  const std::string argument = argumentFor("CT_N", pos, params);
  // range(1): 0 sorts the whole concordance first, 1 selects the page alone, 2 as a server
  // answers: the page selected alone while the whole sort starts beside it.
  for (auto _ : state)
    answerCold(state, argument, state.range(1) == 1 ? 1u << 30 : 20000, state.range(1) == 2);
  const char* how[] = {", whole sort first", "", ", whole sort beside"};
  state.SetLabel(std::string(kSeqs[state.range(0)]) + ", " + std::to_string(usages(form)) +
                 " usages, nothing kept" + how[state.range(1)]);
}
BENCHMARK(BM_LinesPageMostFrequentCold)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
// Each iteration waits, untimed, for the whole sort it started.
BENCHMARK(BM_LinesPageMostFrequentCold)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {2}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The lemma that most word forms take for their first usage, and how many: the lemma of many
// forms whose concordance gathers the postings of all of them.
std::pair<std::uint32_t, std::size_t> lemmaOfMostForms() {
  static const std::pair<std::uint32_t, std::size_t> found = [] {
    const Corpus& c = corpus();
    const CharacteristicView& forms = c.index->characteristics[kCharForm];
    std::vector<std::uint32_t> formsOf(c.index->characteristics[kCharLemma].values.size(), 0);
    for (std::uint32_t v = 0; v < forms.values.size(); ++v) {
      const auto postings = forms.postingsOf(v);
      if (postings.empty()) continue;
      const std::uint32_t lemma = c.queries->valueAt(kCharLemma, postings[0]);
      if (lemma < formsOf.size()) ++formsOf[lemma];
    }
    const auto best = std::max_element(formsOf.begin(), formsOf.end());
    return std::pair<std::uint32_t, std::size_t>(static_cast<std::uint32_t>(best - formsOf.begin()),
                                                 *best);
  }();
  return found;
}

// The first page of the concordance of a lemma, from an engine that has kept nothing:
// range(1) 0 the most frequent form's lemma (a lemma of that one form selects its page as the
// form does), 1 the lemma of the most forms.
void BM_LinesPageLemmaCold(benchmark::State& state) {
  const Corpus& c = corpus();
  std::uint32_t lemma = 0;
  std::string forms;
  if (state.range(1) == 0) {
    const std::uint32_t first = c.index->characteristics[kCharForm].postingsOf(c.byFrequency[0])[0];
    lemma = c.queries->valueAt(kCharLemma, first);
  } else {
    const auto [many, count] = lemmaOfMostForms();
    lemma = many;
    forms = ", " + std::to_string(count) + " forms";
  }
  tCConcPos pos = position(kCharLemma, static_cast<std::int32_t>(lemma));
  pos.Mark[0] = 'C';
  StringList params{"1=2", "LBC_L_Max=40"};
  params.setValue("SortSeq", kSeqs[state.range(0)]);
  const std::string argument = argumentFor("CT_N", pos, params);
  for (auto _ : state) answerCold(state, argument, 1u << 30, false);
  state.SetLabel(std::string(kSeqs[state.range(0)]) + ", " +
                 std::to_string(c.index->characteristics[kCharLemma].postingsOf(lemma).size()) +
                 " usages of the lemma" + forms + ", nothing kept");
}
BENCHMARK(BM_LinesPageLemmaCold)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The nearest words of the frequent forms, as the engine's tables build them at start.
void BM_FormNeighboursBuild(benchmark::State& state) {
  const Corpus& c = corpus();
  const CorpusTables tables(*c.index);
  const std::uint16_t* codes = tables.wordCodes();
  FormNeighbours built;
  for (auto _ : state) built.build(*c.index, codes, FormNeighbours::kDefaultFrom);
  state.SetLabel(std::to_string(built.usagesKept()) + " usages kept");
}
BENCHMARK(BM_FormNeighboursBuild)->Iterations(5)->Unit(benchmark::kMillisecond);

// The most frequent form under two more levels: range(0) 0 narrow (its part of speech and the
// text of its first usage), 1 broad (its part of speech and its grammatical number), each kept
// (range(1) 0) or answered by an engine that has kept nothing (1).
void BM_LinesPageTwoFilters(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::uint32_t form = c.byFrequency.front();
  tCConcPos pos = position(kCharForm, static_cast<std::int32_t>(form));
  pos.Mark[0] = 'C';
  const std::uint32_t first = c.index->characteristics[kCharForm].postingsOf(form)[0];
  const std::int32_t third = state.range(0) ? kFirstCategory + 1 : c.queries->quoteCode() - 1;
  pos.State[2] = 'Y';
  pos.CharCode[2] = kCharPos;
  pos.ValueCode[2] = static_cast<std::int32_t>(c.queries->valueAt(kCharPos, first));
  pos.State[3] = 'Y';
  pos.CharCode[3] = third;
  pos.ValueCode[3] = static_cast<std::int32_t>(c.queries->valueAt(third, first));
  StringList params{"1=2", "LBC_L_Max=40", "SortSeq=CLR"};
  const std::string argument = argumentFor("CT_N", pos, params);
  std::int32_t lines = 0;
  // Kept: an engine that sorts the whole concordance on its first request (not timed).
  static const auto kept = std::make_unique<ConcordanceQueries>(*c.index, 20000, false);
  if (!state.range(1)) kept->answer("CT_N", argument);
  for (auto _ : state) {
    if (state.range(1)) {
      answerCold(state, argument, 1u << 30, false);
    } else {
      benchmark::DoNotOptimize(kept->answer("CT_N", argument));
    }
  }
  {
    tCConcPos probe = pos;
    tCDictPos dict;
    std::string reply = c.queries->answer("CT_N", argument);
    std::unique_ptr<StringList> back;
    reply.erase(0, 6);
    decodeStateRecords(reply, probe, dict, back);
    lines = probe.Occurrences[1];
  }
  state.SetLabel(std::string(state.range(0) ? "broad" : "narrow") +
                 (state.range(1) ? ", nothing kept, " : ", ") + std::to_string(lines) + " lines");
}
BENCHMARK(BM_LinesPageTwoFilters)->ArgsProduct({{0, 1}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesPageTwoFilters)
    ->ArgsProduct({{0, 1}, {1}})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

void BM_PrintedConcordance(benchmark::State& state) {
  const std::uint32_t form = formNear(100000);
  tCConcPos pos = position(kCharForm, static_cast<std::int32_t>(form));
  pos.Mark[0] = 'C';
  StringList params{"1=2", "PrintConc=True", "SortSeq=CLR", "Char3=ЧЦ"_cp1251};
  const std::string argument = argumentFor("CT_N", pos, params);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = corpus().queries->answer("CT_N", argument);
    bytes += reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::to_string(usages(form)) + " lines");
}
BENCHMARK(BM_PrintedConcordance)->Unit(benchmark::kMillisecond);

// A page of 40 lines for a form with about 10^range(0) usages.
void BM_PageGrowth(benchmark::State& state) {
  std::size_t n = 1;
  for (int i = 0; i < state.range(0); ++i) n *= 10;
  const std::uint32_t form = formNear(n);
  tCConcPos pos = position(kCharForm, static_cast<std::int32_t>(form));
  pos.Mark[0] = 'C';
  StringList params{"1=2", "LBC_L_Max=40", "SortSeq=CLR"};
  const std::string argument = argumentFor("CT_N", pos, params);
  for (auto _ : state) benchmark::DoNotOptimize(corpus().queries->answer("CT_N", argument));
  state.SetLabel(std::to_string(usages(form)) + " usages");
}
BENCHMARK(BM_PageGrowth)->DenseRange(1, 6, 1)->Unit(benchmark::kMillisecond);

// The same query answered naively: a scan of the whole token stream for the form, then a full
// sort of the usages by key and right context.
void BM_NaiveScanGrowth(benchmark::State& state) {
  std::size_t n = 1;
  for (int i = 0; i < state.range(0); ++i) n *= 10;
  const CorpusIndex& x = *corpus().index;
  const std::uint32_t form = formNear(n);
  for (auto _ : state) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t t = 0; t < x.tokenSurface.size(); ++t) {
      if (tokenflags::kind(x.tokenFlags[t]) == tokenflags::kWord &&
          x.surfaceForm[x.tokenSurface[t]] == form)
        found.push_back(t);
    }
    std::sort(found.begin(), found.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::uint32_t ra =
          a + 1 < x.tokenSurface.size() ? x.surfaceForm[x.tokenSurface[a + 1]] : 0;
      const std::uint32_t rb =
          b + 1 < x.tokenSurface.size() ? x.surfaceForm[x.tokenSurface[b + 1]] : 0;
      return ra != rb ? ra < rb : a < b;
    });
    benchmark::DoNotOptimize(found.data());
  }
  state.SetLabel(std::to_string(usages(form)) + " usages");
}
BENCHMARK(BM_NaiveScanGrowth)->DenseRange(1, 6, 1)->Unit(benchmark::kMillisecond);

// 32 threads at once on a mix of value list pages and pages of lines of frequent forms.
void BM_ManyThreadsMix(benchmark::State& state) {
  const Corpus& c = corpus();
  std::vector<std::pair<std::string, std::string>> mix;
  for (int k = 0; k < 16; ++k) {
    tCConcPos list = position(kCharForm, static_cast<std::int32_t>(c.byFrequency[k * 10]));
    mix.emplace_back("CN_W", argumentFor("CN_W", list, {"1=2", "LBC_W_Max=40", "SortD=A"}));
    tCConcPos lines = list;
    lines.Mark[0] = 'C';
    StringList p{"1=2", "LBC_L_Max=40"};
    p.setValue("SortSeq", kSeqs[k % 6]);
    mix.emplace_back("CT_N", argumentFor("CT_N", lines, p));
  }
  std::vector<double> latencies;
  std::mutex latencyMutex;
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kRequests = 3200;
    constexpr int kThreads = 32;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        std::vector<double> mine;
        for (std::size_t i; (i = next++) < kRequests;) {
          const auto& [code, argument] = mix[i % mix.size()];
          const auto start = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(c.queries->answer(code, argument));
          mine.push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count());
        }
        std::lock_guard lock(latencyMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
    for (auto& t : threads) t.join();
    state.SetItemsProcessed(state.items_processed() + kRequests);
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p90_ms"] = at(0.9);
  state.counters["p99_ms"] = at(0.99);
}
BENCHMARK(BM_ManyThreadsMix)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of this process after the benchmarks, printed as a label.
void BM_ResidentMemory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(corpus().index.get());
  std::ifstream again("/proc/self/status");
  std::string line;
  std::string label;
  while (std::getline(again, line)) {
    if (line.starts_with("VmRSS") || line.starts_with("VmHWM")) label += line + " ";
  }
  state.SetLabel(label);
}
BENCHMARK(BM_ResidentMemory)->Iterations(1);

// The shape of the index's word forms, printed as a label: forms seen once, seen fewer than
// five times, and the share of usages the 100 most frequent forms take. A corpus replicated N
// times has no form seen fewer than N times, which the figures above depend on.
void BM_FormTail(benchmark::State& state) {
  const CharacteristicView& forms = corpus().index->characteristics[kCharForm];
  std::size_t once = 0;
  std::size_t underFive = 0;
  for (auto _ : state) {
    once = 0;
    underFive = 0;
    for (std::uint32_t v = 0; v < forms.values.size(); ++v) {
      const std::size_t n = forms.postingsOf(v).size();
      once += n == 1 ? 1 : 0;
      underFive += n < 5 ? 1 : 0;
    }
  }
  std::size_t all = 0;
  std::size_t top = 0;
  for (std::size_t k = 0; k < corpus().byFrequency.size(); ++k) {
    const std::size_t n = usages(corpus().byFrequency[k]);
    all += n;
    if (k < 100) top += n;
  }
  char label[160];
  std::snprintf(label, sizeof label, "%zu forms, %zu seen once, %zu under 5 usages, top 100 %.1f%%",
                static_cast<std::size_t>(forms.values.size()), once, underFive,
                all == 0 ? 0.0 : 100.0 * static_cast<double>(top) / static_cast<double>(all));
  state.SetLabel(label);
}
BENCHMARK(BM_FormTail)->Iterations(1);

}  // namespace
}  // namespace zirna::halvik

BENCHMARK_MAIN();
