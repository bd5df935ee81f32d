// The buffer's texts: tables that read back exactly, files merged from either encoding, marked
// words grouped by screen line, the printed full text and the printed concordance.
#include "concordance/results/buffer_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp1251.h"
#include "tests/test_dir.h"

namespace zirna {
namespace {

using Table = std::vector<std::vector<std::string>>;

// A reader of quoted separated values as spreadsheets read them: a field that starts with a
// double quote runs to the lone closing quote, doubled quotes inside stand for one.
Table readTable(std::string_view text, char separator) {
  Table rows;
  std::vector<std::string> row;
  std::string field;
  std::size_t i = 0;
  // `quoted` is true between the opening and the closing quote, where separators and line breaks
  // are plain data.
  bool quoted = false;
  // Tells an opening quote from one inside a field: in a"b the quote comes after the field has
  // started and is kept as a character.
  bool fieldStarted = false;
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      // The pair has to be tested before the single quote. In "q""q" the first inner quote would
      // otherwise close the field; here both are taken in one step and give q"q.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        i += 2;
        continue;
      }
      if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      ++i;
      continue;
    }
    // fieldStarted stays true after the closing quote, so a quote later in the same field cannot
    // open it again.
    if (c == '"' && !fieldStarted) {
      quoted = true;
      fieldStarted = true;
    } else if (c == separator) {
      row.push_back(std::move(field));
      // A moved-from string has an unspecified value; clear() makes it empty for the next field.
      field.clear();
      fieldStarted = false;
    } else if (c == '\n') {
      // Reached only outside quotes, so this break ends both the field and the row.
      row.push_back(std::move(field));
      rows.push_back(std::move(row));
      field.clear();
      row.clear();
      fieldStarted = false;
    } else {
      field += c;
      fieldStarted = true;
    }
    ++i;
  }
  EXPECT_FALSE(quoted) << "a quoted field is left open";
  // A row is stored when its line end is read, so a last row without one would be missing from the
  // result; this reports it.
  EXPECT_TRUE(field.empty() && row.empty()) << "the last row has no line end";
  return rows;
}

// The fields hold what a writer can get wrong: each separator, quotes at the ends and alone, LF
// and CRLF, blanks at the edges, empty fields, and fields that are nothing but a separator or a
// line break.
const Table kAwkward = {
    {"№", "Левый контекст", "Слово", "Правый контекст", "Текст"},
    {"1", "a\tb", "\"слово\"", "x;y", "§ 3"},
    {"2", "строка\nвторая", "", "end\r\n", "\"\""},
    {"3", "", "a,b", " blank ", "\"quoted\" tail"},
    {"4", "§§", "\t", ",", "\n"},
};

TEST(BufferTableTest, FieldsWithSeparatorsQuotesAndLineBreaksReadBackExactly) {
  for (const TableFormat format : {TableFormat::Tsv, TableFormat::Csv}) {
    const char separator = format == TableFormat::Csv ? ',' : '\t';
    SCOPED_TRACE(separator == ',' ? "csv" : "tsv");
    const std::string text = writeTable(kAwkward, format);
    EXPECT_EQ(readTable(text, separator), kAwkward);
  }
  // Only the separator in use forces quotes: ';' and blanks stay bare in CSV, and a comma stays
  // bare in the TSV line below, where the tab is quoted.
  EXPECT_EQ(writeTable({{"a", "b c", "d;e"}}, TableFormat::Csv), "a,b c,d;e\n");
  EXPECT_EQ(writeTable({{"a,b", "q\"q"}}, TableFormat::Csv), "\"a,b\",\"q\"\"q\"\n");
  EXPECT_EQ(writeTable({{"a,b", "t\tt"}}, TableFormat::Tsv), "a,b\t\"t\tt\"\n");
}

TEST(BufferTableTest, PythonCsvReadsTheTablesBackExactly) {
  // A second reader guards against the writer and the reader above sharing one mistake; without
  // python3 the test is skipped, not failed.
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  namespace fs = std::filesystem;
  for (const TableFormat format : {TableFormat::Tsv, TableFormat::Csv}) {
    const bool csv = format == TableFormat::Csv;
    const fs::path table = fs::path(testTempDir()) / (csv ? "t.csv" : "t.tsv");
    const fs::path back = fs::path(testTempDir()) / (csv ? "back-csv.txt" : "back-tsv.txt");
    // Binary mode keeps the line breaks inside fields as they are. The temporary stream closes at
    // the end of the statement, so the file is complete before the script opens it.
    std::ofstream(table, std::ios::binary) << writeTable(kAwkward, format);
    // Each field is written back as its bytes in hex, one row a line.
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=sys.argv[3]))"
        "\n"
        "open(sys.argv[2],'w').write('\\n'.join(' '.join(f.encode().hex() or '-' for f in r) "
        "for r in rows))\n";
    const fs::path scriptFile = fs::path(testTempDir()) / "read_table.py";
    std::ofstream(scriptFile) << script;
    const std::string command = "python3 " + scriptFile.string() + " " + table.string() + " " +
                                back.string() + (csv ? " ," : " '\t'");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(back);
    std::stringstream s;
    s << in.rdbuf();
    std::string expected;
    // Builds the same dump from the table itself: blanks between fields, line breaks between rows,
    // and '-' for an empty field, which would otherwise vanish between two blanks.
    for (std::size_t r = 0; r < kAwkward.size(); ++r) {
      if (r > 0) expected += '\n';
      for (std::size_t f = 0; f < kAwkward[r].size(); ++f) {
        if (f > 0) expected += ' ';
        std::string hex;
        // Bytes above 127 must be unsigned here: a negative char would reach %02x as a large
        // number, print as ffffffd0 and be cut to "ff" by the three-byte buffer.
        for (const unsigned char c : kAwkward[r][f]) {
          char two[3];
          std::snprintf(two, sizeof two, "%02x", c);
          hex += two;
        }
        expected += hex.empty() ? "-" : hex;
      }
    }
    EXPECT_EQ(s.str(), expected) << (csv ? "csv" : "tsv");
  }
}

TEST(BufferTableTest, FormatFollowsTheNameEnding) {
  // The ending is compared without regard to case and needs its dot: "csv" alone is a name without
  // an ending and, like any other name here, gives TSV.
  EXPECT_EQ(tableFormatFor("lines.csv"), TableFormat::Csv);
  EXPECT_EQ(tableFormatFor("/a/b/LINES.CSV"), TableFormat::Csv);
  EXPECT_EQ(tableFormatFor("lines.tsv"), TableFormat::Tsv);
  EXPECT_EQ(tableFormatFor("lines"), TableFormat::Tsv);
  EXPECT_EQ(tableFormatFor("csv"), TableFormat::Tsv);
}

TEST(BufferMergeTest, Utf8AndWindows1251FilesBothBecomeUtf8) {
  struct Case {
    std::string bytes;
    std::string text;
    bool utf8;
  };
  // Bytes that are not valid UTF-8 are read as Windows-1251 as a whole. The texts of the last two
  // cases are C0 AF, an overlong form, and ED A0 80, a surrogate, so a decoder that looks only at
  // lead and continuation bits would take them for UTF-8. A leading byte order mark is dropped.
  const Case cases[] = {
      {"", "", true},
      {"plain\n", "plain\n", true},
      {"слово\n", "слово\n", true},
      {"\xEF\xBB\xBFслово", "слово", true},
      {"слово\n"_cp1251, "слово\n", false},
      // A lone lead byte, an overlong form and a surrogate are not UTF-8.
      {"\xD0", "Р", false},
      {"АЇ"_cp1251, "АЇ", false},
      {"н\u00A0Ђ"_cp1251, "н\xC2\xA0Ђ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of the expected flag, so the check fails if the call does not set it.
    bool utf8 = !c.utf8;
    const std::string text = decodeMergeBytes(c.bytes, utf8);
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(text, c.text);
  }
  // A CR before the LF goes, a blank line in the middle stays, and a final line end adds no empty
  // line. joinTextLines ends each line, the last included, so its output splits back into the same
  // lines.
  EXPECT_EQ(splitTextLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(splitTextLines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(splitTextLines("").empty());
  EXPECT_EQ(joinTextLines({"a", "", "b"}), "a\n\nb\n");
}

TEST(BufferMarkedWordsTest, WordsOnOneScreenLineShareAMemoLine) {
  // No words still give one empty line, not an empty list.
  EXPECT_EQ(groupMarkedWords({}), (std::vector<std::string>{""}));
  // A new line starts when the number differs from that of the word before. The second run of 10
  // comes after 30 and so gets a line of its own and does not join the first.
  EXPECT_EQ(
      groupMarkedWords({{10, "два "}, {10, "слова "}, {30, "ниже "}, {30, "ещё "}, {10, "выше"}}),
      (std::vector<std::string>{"два слова ", "ниже ещё ", "выше"}));
}

TEST(BufferPrintTextTest, GraveAccentsEndLinesAndTheNameComesFirst) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  // The last piece is the name and moves up under the stars. Each grave becomes a blank, and the
  // breaks come after the whole piece, one per grave: "a`b`" gives "a b " and then an empty line
  // before "c". Pieces without a grave run together, as "без " and "ударений" do.
  const Case cases[] = {
      {{}, {"****************"}},
      {{"Имя"}, {"****************", "Имя"}},
      {{"без ", "ударений", "Имя"}, {"****************", "Имя", "без ударений"}},
      {{"one`", "two``", "three", "T"}, {"****************", "T", "one ", "two  ", "", "three"}},
      {{"a`b`", "c", "T"}, {"****************", "T", "a b ", "", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    printTextToBuffer(lines, c.pieces);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(BufferPrintConcordanceTest, GroupChangesHeadLinesAndRecordsAreKeptForTheTable) {
  const std::string body =
      "Пушкин $^$ стих $^$ left one $@$ 0,key $+$ Онегин $*$ right`one$$$"
      "Пушкин $^$ стих $^$ left two $@$ 1,слово $*$ right two$$$"
      "no marker$$$"
      "Лермонтов $^$ проза $^$ l $@$ 2 $*$ r$$$";
  std::vector<std::string> lines;
  std::vector<PrintedLine> rows;
  std::vector<std::size_t> offsets;
  // The callback gets offsets into the body, from 0 at the start to its full size at the end.
  printConcordance(body, lines, rows, [&](std::size_t at) { offsets.push_back(at); });
  // A heading is written only when the groups differ from those of the record before, so the
  // second record has none. The record without markers gives neither a line nor a number, and the
  // next one is 3. The grave in "right`one" is printed as "||".
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Пушкин/стих/ : ",
                       "     1 left one  key   right||one ",
                       "     2 left two  слово  right two ",
                       "Лермонтов/проза/ : ",
                       "     3 l    r ",
                   }));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].keyWord, "key");
  EXPECT_EQ(rows[0].textName, "Онегин");
  EXPECT_EQ(rows[0].right, "right||one");
  EXPECT_EQ(offsets.front(), 0u);
  EXPECT_EQ(offsets.back(), body.size());

  const Table table = concordanceTable(rows, {"Автор", "Жанр"});
  // The heading row plus the three records kept.
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], (std::vector<std::string>{"№", "Левый контекст", "Слово", "Правый контекст",
                                                "Название текста", "Автор", "Жанр"}));
  // The verse-line mark of the printed line is a quotation's line break in the table.
  EXPECT_EQ(table[1][3], "right / one");
  // The record "2" has no word and no text name; both stay as empty fields, so the groups still
  // fall under "Автор" and "Жанр".
  EXPECT_EQ(table[3], (std::vector<std::string>{"3", "l", "", "r", "", "Лермонтов", "проза"}));
}

TEST(BufferTableTest, HeadingNamesAreUnique) {
  // A group characteristic named like a fixed column, and one printed twice.
  const Table table = concordanceTable({}, {"Текст", "Название текста", "Автор", "Автор"});
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0], (std::vector<std::string>{"№", "Левый контекст", "Слово", "Правый контекст",
                                                "Название текста", "Текст", "Название текста (2)",
                                                "Автор", "Автор (2)"}));
  // Each result must be new among those already given. The second "a" takes "a (2)", so the
  // literal "a (2)" after it becomes "a (2) (2)", and the last "a" finds (2) taken and gets (3).
  EXPECT_EQ(uniqueHeadings({"a", "a", "a (2)", "a"}),
            (std::vector<std::string>{"a", "a (2)", "a (2) (2)", "a (3)"}));
}

TEST(BufferTableTest, LineBreakMarksBecomeASlash) {
  // Blanks on either side of a mark shrink to one, and none is added at the start or end of the
  // field. A single '|' is not a mark and stays.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"без знака", "без знака"},
      {"одна строка||другая", "одна строка / другая"},
      {"конец строки ||  начало", "конец строки / начало"},
      // A longer run of graves keeps its blanks after the mark in the printed line.
      {"раз||   два||три", "раз / два / три"},
      {"||в начале", "/ в начале"},
      {"в конце||", "в конце /"},
      {"a | b", "a | b"},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(quotedLineBreaks(field), expected) << field;
}

}  // namespace
}  // namespace zirna
