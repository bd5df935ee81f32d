// The Halvik program's command line as an operator meets it: --version and --help, and a
// wrong flag told in Russian.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Ran {
  int status = -1;
  std::string output;
};

// Runs the program with the arguments (a shell word list), standard error joined to the output.
Ran halvik(const std::string& arguments) {
  Ran run;
  const std::string command = std::string(ZIRNA_HALVIK) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    run.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(HalvikCommandTest, VersionAndHelpAnswer) {
  const Ran version = halvik("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("Halvik ", 0), 0u) << version.output;
  EXPECT_EQ(version.output.find('\n'), version.output.size() - 1) << version.output;
  EXPECT_GT(version.output.size(), std::string("Halvik \n").size());

  const Ran help = halvik("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Halvik --version"), std::string::npos);
  EXPECT_NE(help.output.find("--corpus docs-ru"), std::string::npos);
}

TEST(HalvikCommandTest, AWrongFlagIsToldInRussian) {
  const Ran wrong = halvik("serve --prot 1");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("неизвестный параметр --prot"), std::string::npos) << wrong.output;
  // The version of a release to sign is no request for the program's version.
  const Ran sign = halvik("sign-update --version 1.2.020.");
  EXPECT_NE(sign.status, 0);
  EXPECT_EQ(sign.output.rfind("Halvik 0", 0), std::string::npos) << sign.output;
}

}  // namespace
