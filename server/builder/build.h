// The "Halvik build" command: reads the sources, analyses every word, builds the dictionary
// and writes the index directory, with a progress line and a summary.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace zirna::halvik {

struct BuildOptions {
  std::string fortunesDir;            // Debian fortunes-ru; empty when not used
  std::string fortunesConfig;         // exclusions and titles of the fortune collections
  std::vector<std::string> textDirs;  // folder trees of texts (plain, FictionBook, EPUB, HTML)
  // A named corpus: "docs-ru", the Russian documentation of Debian packages unpacked under
  // docsRuDir by scripts/setup --docs-ru; "" for none.
  std::string corpus;
  std::string docsRuDir;
  std::string morphDir;       // the OpenCorpora dictionary of npm az
  std::string thesaurusPath;  // Debian mythes-ru; empty for none
  std::string outDir;
  // Usages analysed by hand (tests/server/builder/data/fortunes-gold.tsv): the report gives
  // the index's agreement with them; empty or a missing file for none.
  std::string goldPath;
  bool goldMisses = false;  // list the usages analysed otherwise
  int replicate = 1;        // each source text this many times, for benchmarks
  // Word usages of a corpus generated to the laws fitted on the sources, in place of the
  // sources' texts; 0 for none.
  std::uint64_t synthetic = 0;
  bool progress = true;
  // Tokens of one part of a build by parts: what the builder holds in memory besides the
  // vocabulary grows with this, not with the corpus; 0 holds the whole corpus in memory.
  std::size_t partTokens = std::size_t{16} << 20;
};

// The defaults next to a program in exeDir.
BuildOptions defaultBuildOptions(const std::string& exeDir);

// Parses the flags of the build command over options; false and a message on a bad flag.
bool applyBuildFlags(const std::vector<std::string>& args, BuildOptions& options,
                     std::string& error);

std::string buildHelpText();

// Runs the build; progress and summary go to out, errors to err. Returns the exit code.
int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zirna::halvik
