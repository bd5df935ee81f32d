// Runs a fuzz target over files and folders of inputs without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Feeds a fuzz target the empty input first, then the full content of each regular file named on
// the command line or found at any depth below a folder named there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int runFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // One input was run; the caller adds this up, and the target's own result plays no part.
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  // The empty input is always worth a run.
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) count += runFile(entry.path());
      }
    } else if (std::filesystem::exists(path)) {
      count += runFile(path);
    }
  }
  // The extra one is the empty input from before the loop: two files print "ran 3 inputs".
  std::printf("ran %d inputs\n", count + 1);
  return 0;
}
