// The corpus generator alone, at growing numbers of usages, its texts dropped as they are
// handed over: its time per million usages and the peak resident memory after each size (the
// sizes run in increasing order, so that a peak that grew with the usages would show). The
// lexicon is made up to the dictionary's measure (173,898 lexemes of 18 forms) and the laws are
// those the build fits on the even mix of the fortunes and the docs-ru corpus.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "server/builder/synthetic.h"

namespace zirna::halvik {
namespace {

// Syllables of a consonant and a vowel (Windows-1251) spelling n.
std::string syllables(std::size_t n) {
  const char* consonants = "бвгдзклмнпрс"_cp1251;
  const char* vowels = "аеиоу"_cp1251;
  std::string out;
  do {
    out += consonants[n % 12];
    out += vowels[n / 12 % 5];
    n /= 60;
  } while (n > 0);
  return out;
}

const ParadigmList& lexicon() {
  static const ParadigmList list = [] {
    ParadigmList out;
    std::vector<std::string> forms;
    for (std::size_t l = 0; l < 173898; ++l) {
      forms.clear();
      for (std::size_t k = 0; k < 18; ++k) forms.push_back(syllables(l) + syllables(k));
      out.add(forms, l % 2 == 0);
    }
    return out;
  }();
  return list;
}

VocabularyFit mixLaws() {
  VocabularyFit fit;
  fit.heapsK = 1.99;
  fit.heapsBeta = 0.802;
  fit.zipfC = 56013.4;
  fit.zipfA = 1.004;
  fit.zipfB = 8;
  fit.lemmaC = 179673.6;
  fit.lemmaA = 1.159;
  fit.lemmaB = 20;
  fit.paradigmGamma = 1.44;
  fit.textLogMean = 5.45;
  fit.textLogDeviation = 1.23;
  fit.unknownShare = 0.246;
  fit.unknownHeapsK = 1.89;
  fit.unknownHeapsBeta = 0.742;
  fit.unknownZipfC = 5000;
  fit.unknownZipfA = 1.125;
  fit.unknownZipfB = 8;
  fit.unknownKinds = {0.07, 0.04, 0.80, 0.09};
  return fit;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_Generate(benchmark::State& state) {
  const ParadigmList& lexemes = lexicon();
  const auto usages = static_cast<std::uint64_t>(state.range(0)) * 1000000;
  SyntheticOutcome made;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    made = generateCorpus({usages, 1}, mixLaws(), lexemes, {}, [&](SourceText&& text) {
      for (const SourceQuote& q : text.quotes) bytes += q.body.size();
    });
  }
  state.SetLabel(std::to_string(made.figures.forms) + " forms, " +
                 std::to_string(made.unknownRanks) + " unknown ranks, peak RSS " +
                 std::to_string(peakKilobytes() / 1024) + " MiB");
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_Generate)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zirna::halvik

BENCHMARK_MAIN();
