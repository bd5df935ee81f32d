// The pattern reader: queries read into their trees, and queries refused with the place and
// what was expected.
#include "concordance/query/pattern.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"

namespace zirna::pattern {
namespace {

// Categories print by number, so the expected trees show case as cat0, number as cat1 and tense as
// cat7.
std::string fieldName(const Test& t) {
  switch (t.field) {
    case Field::Word:
      return "word";
    case Field::Lemma:
      return "lemma";
    case Field::Pos:
      return "pos";
    case Field::Category:
      return "cat" + std::to_string(t.category);
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return "?";
}

// Prints a token's condition recursively with explicit brackets, so that two trees of different
// shape don't print alike. A negated "or" therefore shows two pairs, one from Not and one from Or:
// !((cat0=nomn | cat0=accs)).
std::string printed(const TokenExpr& e) {
  switch (e.op) {
    case TokenExpr::Op::Any:
      return "[]";
    case TokenExpr::Op::Test:
      // The tree holds its values in cp1251, while the expected strings in this source are UTF-8.
      return fieldName(e.test) + (e.test.equal ? "=" : "!=") + cp1251ToUtf8(e.test.value) +
             (e.test.foldCase ? "%c" : "");
    case TokenExpr::Op::Not:
      return "!(" + printed(e.args[0]) + ")";
    case TokenExpr::Op::And:
    case TokenExpr::Op::Or: {
      std::string out = "(";
      for (std::size_t i = 0; i < e.args.size(); ++i) {
        if (i > 0) out += e.op == TokenExpr::Op::And ? " & " : " | ";
        out += printed(e.args[i]);
      }
      return out + ")";
    }
  }
  return "?";
}

// Declared ahead because an element that is a group prints its alternatives, and these print their
// elements in turn.
std::string printed(const std::vector<Sequence>& alternatives);

// A group goes in braces and a single token without them; the repetition follows in braces of its
// own. The key mark comes before either.
std::string printed(const Element& e) {
  std::string out = e.key ? "1:" : "";
  out += e.group ? "{" + printed(e.alternatives) + "}" : printed(e.token);
  // Exactly once is the default and prints nothing. Otherwise both bounds are written, with the
  // upper one blank when unbounded: "+" gives {1,}, "?" gives {0,1} and {2} gives {2,2}.
  if (e.min != 1 || e.max != 1)
    out += "{" + std::to_string(e.min) + "," + (e.max == kUnbounded ? "" : std::to_string(e.max)) +
           "}";
  return out;
}

// Alternatives are joined by " || " to tell them from the single " | " inside a token's brackets.
std::string printed(const std::vector<Sequence>& alternatives) {
  std::string out;
  for (std::size_t a = 0; a < alternatives.size(); ++a) {
    if (a > 0) out += " || ";
    for (std::size_t i = 0; i < alternatives[a].size(); ++i) {
      if (i > 0) out += ' ';
      out += printed(alternatives[a][i]);
    }
  }
  return out;
}

// Turns either outcome into one UTF-8 string, so trees and refusals can share the same kind of
// table. The reader takes cp1251 and reports in it, hence the conversion both ways.
std::string readPrinted(std::string_view utf8) {
  Pattern p;
  ReadError error;
  if (!read(utf8ToCp1251(utf8), p, error)) return "error: " + cp1251ToUtf8(error.message);
  std::string out = printed(p.alternatives);
  // The unit prints as its enumerator's number, 1 for строка and 2 for text, so reordering that
  // enumeration changes the expected strings.
  if (p.within) out += " within" + std::to_string(static_cast<int>(*p.within));
  return out;
}

TEST(PatternReader, ReadsTheLanguage) {
  // Category names are taken in Russian or English and in any letter case: CAse and падеж both
  // give cat0. A backslash before a quote is dropped from the value, while the one in \d+ stays
  // for the expression. The last row is a refusal: single quotes don't open a value.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"([word="любовь"])", "word=любовь"},
      {R"("люб.*")", "word=люб.*"},
      {R"("Любовь"%c)", "word=Любовь%c"},
      {R"([lemma="любить" & pos="VERB"])", "(lemma=любить & pos=VERB)"},
      {R"([lemma!="быть"])", "lemma!=быть"},
      {R"([pos="ADJF" & case="accs"])", "(pos=ADJF & cat0=accs)"},
      {R"([падеж="вн" & Число="мн" & время="past"])", "(cat0=вн & cat1=мн & cat7=past)"},
      {R"([CAse="nomn" | NMbr="plur"])", "(cat0=nomn | cat1=plur)"},
      {R"([!pos="NOUN"])", "!(pos=NOUN)"},
      {R"([pos="NOUN" & !(case="nomn" | case="accs")])", "(pos=NOUN & !((cat0=nomn | cat0=accs)))"},
      {R"([])", "[]"},
      {R"([ ] [pos="NOUN"])", "[] pos=NOUN"},
      {R"("не" [pos="VERB" & tense="past"])", "word=не (pos=VERB & cat7=past)"},
      {R"([pos="ADJF"] []{0,3} [lemma="любовь"])", "pos=ADJF []{0,3} lemma=любовь"},
      {R"([lemma="любить"] []* [pos="NOUN"])", "lemma=любить []{0,} pos=NOUN"},
      {R"("а"+ "б"? "в"{2} "г"{1,})", "word=а{1,} word=б{0,1} word=в{2,2} word=г{1,}"},
      {R"(([pos="ADJF"])|([pos="NOUN"]))", "{pos=ADJF} || {pos=NOUN}"},
      {R"(("очень" "хороший") | "плохой")", "{word=очень word=хороший} || word=плохой"},
      {R"(([pos="ADJF"] ","?){2,3} [pos="NOUN"])", "{pos=ADJF word=,{0,1}}{2,3} pos=NOUN"},
      {R"([pos="ADJF"] 1:[lemma="любовь"])", "pos=ADJF 1:lemma=любовь"},
      {R"([lemma="любить"] [] [case="accs"] within text)", "lemma=любить [] cat0=accs within2"},
      {R"("да" within строка;)", "word=да within1"},
      {R"([word="a\"b"])", "word=a\"b"},
      {R"([word="\d+"])", "word=\\d+"},
      {R"(['люб.*'])",
       "error: ожидалось название признака (word, lemma, pos, case ...), а стоит "
       "«'», позиция 2"},
  };
  // The query is printed on a mismatch, since the row of the table would otherwise not be known.
  for (const auto& [query, tree] : cases) EXPECT_EQ(readPrinted(query), tree) << query;
}

TEST(PatternReader, SaysWhereAndWhatWasExpected) {
  // Positions count from 1 in cp1251, where a Cyrillic letter is one byte. The first query has 28
  // characters, so the missing bracket is reported at 29, just past the end; in UTF-8 its six
  // Cyrillic letters would make that 35. An unclosed quote is reported where it opens, at 8, and a
  // bad repetition at its opening brace.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"([lemma="любить" & pos="VERB")",
       "ожидалась закрывающая скобка ] после «pos=\"VERB\"», позиция 29"},
      {"", "запрос пуст: ожидался токен в квадратных скобках [ ], позиция 1"},
      {"   ", "запрос пуст: ожидался токен в квадратных скобках [ ], позиция 4"},
      {R"([lemma="любить])", "ожидалась закрывающая кавычка \" после «\"любить]», позиция 8"},
      {R"([lema="x"])",
       "неизвестный признак «lema»: ожидалось word, lemma, pos или категория (case, number, "
       "gender, tense, ...), позиция 2"},
      {R"([lemma "x"])", "ожидался знак = или != после «lemma», позиция 8"},
      {R"([lemma=x])", "ожидалось значение в кавычках после «lemma=», позиция 8"},
      {R"([lemma="x" &])",
       "ожидалось название признака (word, lemma, pos, case ...), а стоит "
       "«]», позиция 13"},
      {R"([]{2)", "ожидалась закрывающая скобка } после «{2», позиция 5"},
      {R"([]{3,1})", "в повторении {3,1} наибольшее число меньше наименьшего, позиция 3"},
      {R"([]{0,500})",
       "число повторений больше 100: для длинных промежутков пишите []*, позиция 3"},
      {R"([]{0})", "повторение {0} не оставляет токена, позиция 3"},
      {R"(("а" "б")", "ожидалась закрывающая скобка ) после «\"б\"», позиция 9"},
      {R"("а" |)", "ожидался токен после «|», позиция 6"},
      {R"("а" ])", "лишний знак «]» после «\"а\"», позиция 5"},
      {R"(2:"а")", "ожидалась метка ключа 1: перед токеном, а стоит «2», позиция 1"},
      {R"(1:"а" 1:"б")", "ключом может быть помечен только один токен (1:), позиция 12"},
      {R"("а" within абзац)",
       "неизвестная единица «абзац»: ожидалось quote (цитата), line (строка) или text (текст), "
       "позиция 12"},
      {R"("а"%x)", "ожидался флаг %c (без учёта регистра) после «\"а\"%», позиция 5"},
  };
  // The prefix comes from readPrinted and shows that the query was refused, not read into a tree.
  for (const auto& [query, message] : cases)
    EXPECT_EQ(readPrinted(query), "error: " + std::string(message)) << query;
}

TEST(PatternReader, RefusesWhatWouldNotFitItsBounds) {
  // The queries here are plain ASCII, the same bytes in cp1251 and UTF-8, so they go to the reader
  // unconverted.
  Pattern p;
  ReadError error;
  // Deep nesting is refused, not read by a recursion without end.
  EXPECT_FALSE(read(std::string(10000, '('), p, error));
  // Apart from its hundred negations this query is well formed, so the message must name the
  // nesting (вложенность) as the reason.
  EXPECT_FALSE(read("[" + std::string(100, '!') + "word=\"a\"]", p, error));
  EXPECT_NE(cp1251ToUtf8(error.message).find("вложенность"), std::string::npos);
  EXPECT_FALSE(read(std::string(5000, 'a'), p, error));
  EXPECT_GT(error.position, 0u);
  // Within the bounds, deep enough nesting still reads.
  EXPECT_TRUE(read(std::string(20, '(') + "\"a\"" + std::string(20, ')'), p, error));
}

TEST(PatternReader, GrammemeNamesAndValueQueries) {
  // These are the numbers that the printed trees show after "cat". A part of speech belongs to no
  // category and gives -1.
  EXPECT_EQ(categoryOfGrammeme("accs"), 0);
  EXPECT_EQ(categoryOfGrammeme("plur"), 1);
  EXPECT_EQ(categoryOfGrammeme("past"), 7);
  EXPECT_EQ(categoryOfGrammeme("NOUN"), -1);
  EXPECT_TRUE(isPartOfSpeech("INFN"));
  EXPECT_FALSE(isPartOfSpeech("accs"));
  EXPECT_EQ(cp1251ToUtf8(russianName("accs")), "вн");

  // Paired by index with the expected queries below; a row added to one table needs its partner in
  // the other, or the loop reads past the end or compares the wrong pair.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Лемма", "любить"},
      {"Словоформа", "любовь"},
      {"Словоформа (с учётом регистра)", "Любовь"},
      {"Часть речи", "имя существительное"},
      {"Падеж", "винительный падеж"},
      {"Падеж", "нечто иное"},
      {"Лемма", "что-то.[*]"},
  };
  // A plain word form gets %c, and the one with case regarded goes without it. Known Russian names
  // become codes, as винительный падеж becomes accs, while an unknown value is passed on as it
  // stands. Characters special to an expression are escaped so that they match literally; the
  // hyphen is not.
  const std::string_view expected[] = {
      R"([lemma="любить"])",
      R"([word="любовь"%c])",
      R"([word="Любовь"])",
      R"([pos="NOUN"])",
      R"([case="accs"])",
      R"([case="нечто иное"])",
      R"([lemma="что-то\.\[\*\]"])",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto q = valueQuery(utf8ToCp1251(cases[i].first), utf8ToCp1251(cases[i].second));
    // Must stop the test here, because the lines below dereference the result.
    ASSERT_TRUE(q.has_value()) << cases[i].first;
    EXPECT_EQ(cp1251ToUtf8(*q), expected[i]);
    // Every value's query reads back.
    Pattern p;
    ReadError error;
    // Checks that the query is accepted, which an unescaped quote or bracket could spoil; the tree
    // itself is not compared.
    EXPECT_TRUE(read(*q, p, error)) << cp1251ToUtf8(error.message);
  }
  // A characteristic with no counterpart among the language's fields yields no query at all,
  // rather than an empty one.
  EXPECT_FALSE(valueQuery(utf8ToCp1251("Автор"), "x").has_value());
}

}  // namespace
}  // namespace zirna::pattern
