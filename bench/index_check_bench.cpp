// Benchmarks of the index check at start: the section checksum over buffers of a few sizes,
// and the opening of an index's container files (ZIRNA_INDEX, default build-engine/index-scaled)
// with every section's checksum checked, as the server does before it answers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "server/index/container.h"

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

}  // namespace
}  // namespace zirna::halvik

BENCHMARK_MAIN();
