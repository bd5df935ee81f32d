// Benchmarks of the index check at start: the section checksum over buffers of a few sizes,
// the opening of an index's container files (ZIRNA_INDEX, default build-engine/index-scaled)
// with every section's checksum checked, and the check of its large arrays left for after the
// opening, several at once, as the server runs it while it listens.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "server/index/container.h"
#include "server/index/corpus_index.h"

namespace zirna::halvik {
namespace {

void BM_SectionChecksum(benchmark::State& state) {
  std::string bytes(static_cast<std::size_t>(state.range(0)), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  for (auto _ : state) benchmark::DoNotOptimize(checksum64(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SectionChecksum)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);

// One container file of the index opened with every checksum checked; the file stays in the
// page cache after the first run, so the time is that of the check, not of the disk.
void openChecked(benchmark::State& state, const char* file) {
  const char* dir = std::getenv("ZIRNA_INDEX");
  const std::string path =
      std::string(dir != nullptr ? dir : "build-engine/index-scaled") + "/" + file;
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
  for (auto _ : state) {
    std::string error;
    const std::unique_ptr<Container> c = Container::open(path, error);
    if (!c) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (ec ? 0 : bytes)));
}
BENCHMARK_CAPTURE(openChecked, corpus, "corpus.zidx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openChecked, dictionary, "dictionary.zidx")->Unit(benchmark::kMillisecond);

// The check the server runs while it already listens: the index opened with its large arrays
// left unchecked, then their checksums and ids checked on several threads at once. The bytes
// are those of the corpus file.
void BM_LargeArraysChecked(benchmark::State& state) {
  const char* dir = std::getenv("ZIRNA_INDEX");
  const std::string path = dir != nullptr ? dir : "build-engine/index-scaled";
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(path + "/corpus.zidx", ec);
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    auto index = CorpusIndex::open(path, error, CorpusIndex::Checks::LargeLater);
    if (!index) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.ResumeTiming();
    if (!index->finishChecks(error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (ec ? 0 : bytes)));
}
BENCHMARK(BM_LargeArraysChecked)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zirna::halvik

BENCHMARK_MAIN();
