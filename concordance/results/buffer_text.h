// Texts of the collection buffer without Qt: the printed concordance and full text, the marked
// words grouped by screen line, the tables saved for analysis and the files read for merging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// Splits a text into lines at "\n"; a "\r" before it is dropped, and a final "\n" ends the last
// line rather than starting an empty one.
std::vector<std::string> splitTextLines(std::string_view text);

// Every line followed by "\n".
std::string joinTextLines(const std::vector<std::string>& lines);

// UTF-8 text of a file read for merging: a UTF-8 byte order mark is dropped, valid UTF-8 is
// kept, anything else is taken as Windows-1251. wasUtf8 tells which it was.
std::string decodeMergeBytes(std::string_view bytes, bool& wasUtf8);

// Tab-separated or comma-separated values.
enum class TableFormat { Tsv, Csv };

// Csv for a name ending in ".csv" (any letter case), Tsv otherwise.
TableFormat tableFormatFor(std::string_view fileName);

// The name a save writes to: typed as it stands when it ends in one of the known suffixes
// (".tsv", any letter case), else with the chosen file type's suffix added ("doroga" and
// ".csv" give "doroga.csv").
std::string pathWithSuffix(std::string_view typed, std::string_view typeSuffix,
                           const std::vector<std::string_view>& known);

// The table as text: fields parted by a tab or a comma, rows ended by "\n". A field holding the
// separator, a double quote, "\r" or "\n" is put in double quotes with its quotes doubled, so
// any spreadsheet or csv reader gets the fields back exactly.
std::string writeTable(const std::vector<std::vector<std::string>>& rows, TableFormat format);

// A word marked on the text sheet: its text and the top of its screen line.
struct MarkedWord {
  int top = 0;
  std::string text;
};

// Memo lines of the marked words in marking order: a word whose top equals the top of the word
// before it (the first word counts as such) is appended to the current line, any other starts
// a new line. The first line starts empty.
std::vector<std::string> groupMarkedWords(const std::vector<MarkedWord>& words);

// Writes a printed full text into the lines: "****************", then (when there are pieces)
// the last piece, the text name, then the other pieces with each grave accent ending a line.
void printTextToBuffer(std::vector<std::string>& lines, const std::vector<std::string>& pieces);

// One line of a printed concordance, kept for the table.
struct PrintedLine {
  std::int64_t number = 0;
  std::vector<std::string> groups;
  std::string left;
  std::string keyWord;
  std::string right;
  std::string textName;
};

// Prints the records of a "CT_N" body read with group fields: before every line with a group
// text (each field followed by "/") different from the one before, the line group text + " : ";
// then the line "     n left  key  right" with its line-break marks. beforeRecord, when set,
// is called with the body offset before each record. Lines go to lines, records to rows.
void printConcordance(std::string_view body, std::vector<std::string>& lines,
                      std::vector<PrintedLine>& rows,
                      const std::function<void(std::size_t)>& beforeRecord = {});

// A context with its verse-line marks "||" written as a line break in a quotation, " / ".
std::string quotedLineBreaks(std::string_view field);

// The names with a repeated one told apart by its count: "Текст", "Текст (2)".
std::vector<std::string> uniqueHeadings(std::vector<std::string> names);

// The printed concordance as a table: a heading row of unique names, then one row per line:
// number, left context, key word and right context (line-break marks as " / "), text name and
// one field per group characteristic.
std::vector<std::vector<std::string>> concordanceTable(const std::vector<PrintedLine>& rows,
                                                       const std::vector<std::string>& groupNames);

}  // namespace zirna
