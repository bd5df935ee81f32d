// Pattern queries, without Qt: a sequence of tokens described by form, lemma, part of speech
// and grammemes in the usual corpus query language, read from Windows-1251 text into a tree
// that the server evaluates; the grammeme names both ends agree on; a value as its query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::pattern {

// What a test of a token looks at.
enum class Field : std::uint8_t {
  Word,      // the form as written; with %c the form in lower case
  Lemma,     // the lemma (lower case)
  Pos,       // the part of speech
  Category,  // one grammeme category (case, number, ...)
};

// The grammeme categories, in the order the index lists them after the part of speech.
inline constexpr std::size_t kCategoryCount = 11;

// One comparison of a token's attribute with a regular expression that must match the whole
// value: attribute="value" or attribute!="value", with %c ignoring letter case.
struct Test {
  Field field = Field::Word;
  int category = -1;  // 0 .. kCategoryCount-1 for Field::Category
  bool equal = true;  // false for !=
  bool foldCase = false;
  std::string value;         // the regular expression, Windows-1251
  std::size_t position = 0;  // 1-based place of the value in the query, for messages
};

// The condition inside one pair of brackets.
struct TokenExpr {
  enum class Op : std::uint8_t { Any, Test, And, Or, Not };
  Op op = Op::Any;
  Test test;                    // Op::Test
  std::vector<TokenExpr> args;  // And, Or: two or more; Not: one
};

struct Element;
// Tokens in a row.
using Sequence = std::vector<Element>;

// Unbounded repetition: as far as the unit goes.
inline constexpr int kUnbounded = -1;

// One item of a sequence: a token or a parenthesised group of alternatives, repeated from
// `min` to `max` times.
struct Element {
  bool group = false;
  TokenExpr token;                     // when !group
  std::vector<Sequence> alternatives;  // when group
  int min = 1;
  int max = 1;       // kUnbounded for * and +
  bool key = false;  // marked 1: — the token that becomes the key of the line
};

// The unit a match must lie in.
enum class Unit : std::uint8_t { Quote, Line, Text };

struct Pattern {
  std::vector<Sequence> alternatives;  // at least one, each non-empty
  std::optional<Unit> within;          // none: the unit the concordance is based on
};

// Where reading stopped and why: a Russian message (Windows-1251) naming the place.
struct ReadError {
  std::size_t position = 0;  // 1-based character position
  std::string message;
};

// Limits of the reader: longer queries, deeper nesting and larger counts are refused with a
// message rather than built.
inline constexpr std::size_t kMaxQueryLength = 4000;
inline constexpr int kMaxDepth = 32;
inline constexpr int kMaxRepeat = 100;

// Reads a query (Windows-1251). False and the error when it cannot be read.
bool read(std::string_view text, Pattern& out, ReadError& error);

// The category of a grammeme by its OpenCorpora name ("accs" -> 0), -1 when it names none of
// the categories (or names a part of speech).
int categoryOfGrammeme(std::string_view name);
// Whether the name is one of OpenCorpora's parts of speech ("NOUN", "INFN", ...).
bool isPartOfSpeech(std::string_view name);
// The Russian short name of a grammeme or part of speech ("accs" -> "вн", "NOUN" -> "СУЩ"),
// Windows-1251; empty when unknown.
std::string russianName(std::string_view name);

// The query that asks for one value of a characteristic, named as the index names it
// ("Лемма", "Часть речи", "Падеж", ... Windows-1251): [lemma="любить"]; nothing for a
// characteristic that a token query cannot ask about (author, text).
std::optional<std::string> valueQuery(std::string_view characteristic, std::string_view value);

// Whether a characteristic, named as the index names it, is part of a usage's reading: the
// lemma, the part of speech or a grammeme category ("Лемма", "Падеж", ... Windows-1251).
bool isReadingCharacteristic(std::string_view characteristic);

// A value written so that a regular expression matches it literally, inside double quotes.
std::string quoted(std::string_view value);

}  // namespace zirna::pattern
