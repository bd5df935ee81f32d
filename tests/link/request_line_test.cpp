// Tests for building and reading request lines.
#include "link/request_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using namespace std::string_literals;

// One row serves both directions: code and argument must build the line, and the line must parse
// back into them. Arguments may hold "=", control bytes and zero bytes, so rows with a \x00 need
// the s suffix.
struct LineCase {
  std::string code;
  std::string argument;
  std::string line;
};

// Lines as they go on the link, byte for byte.
const LineCase kLines[] = {
    {"NM", "abc", "$NM=abc"},
    {"DC_S", "", "$DC_S="},
    {"CT_N", "a=b=c", "$CT_N=a=b=c"},
    {"CN_Cx", "New\x03\x05\x00\x01z"s, "$CN_Cx=New\x03\x05\x00\x01z"s},
    {"NM",
     "\x01\x08"
     "1.2.019.Пользователь"_cp1251,
     "$NM=\x01\x08"
     "1.2.019.Пользователь"_cp1251},
};

TEST(RequestLine, BuildsDollarCodeEqualsArgument) {
  for (const auto& c : kLines) {
    EXPECT_EQ(requestLine(c.code, c.argument), c.line) << c.code;
  }
}

TEST(RequestLine, ParsesEveryBuiltLine) {
  for (const auto& c : kLines) {
    const auto parsed = parseRequestLine(c.line);
    // ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(parsed.has_value()) << c.line;
    EXPECT_EQ(parsed->code, c.code);
    EXPECT_EQ(parsed->argument, c.argument);
  }
}

// Only the leading "$" is a marker; a later one belongs to the code, and "=" signs after the first
// belong to the argument.
TEST(RequestLine, CodeEndsAtFirstEquals) {
  const auto parsed = parseRequestLine("$A$B=x=y");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->code, "A$B");
  EXPECT_EQ(parsed->argument, "x=y");
}

// The "$" must be the very first byte, unlike in SplitReply, where the byte before it is a flag.
// The code may not be empty, but the argument may: "$DC_S=" is a valid line.
TEST(RequestLine, RejectsLinesThatAreNotRequests) {
  const std::string bad[] = {
      "",          // nothing
      "$",         // no code, no "="
      "$NM",       // no "="
      "$=abc",     // empty code
      "NM=abc",    // no "$"
      " $NM=abc",  // something before the "$"
      "\x00$NM=a"s, "=$NM=a",
  };
  for (const auto& line : bad) {
    EXPECT_FALSE(parseRequestLine(line).has_value()) << line;
  }
}

}  // namespace
}  // namespace zirna
