// Corpus sources of the builder: collections of quotations in fortune files and folders of
// plain texts, read into memory as Windows-1251 texts.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik {

// One quotation: its lines joined with '\n' (verse-line breaks kept), attribution removed.
struct SourceQuote {
  std::string body;    // Windows-1251, no leading or trailing blank lines
  std::string author;  // Windows-1251; "" when the quotation has none

  bool operator==(const SourceQuote&) const = default;
};

// One text of the corpus.
struct SourceText {
  std::string name;  // readable title, Windows-1251
  std::string file;  // the file's name inside its folder, Windows-1251
  std::vector<SourceQuote> quotes;
};

// The texts of a source folder, in byte order of their file names, and what was skipped.
struct SourceCorpus {
  std::vector<SourceText> texts;
  std::vector<std::string> warnings;  // Russian, UTF-8
};

// How a folder of fortune files becomes texts; read from the builder's INI file.
struct FortunesConfig {
  std::vector<std::string> exclude;           // collection names left out of the corpus
  std::map<std::string, std::string> titles;  // collection name → title (Windows-1251)
  std::string collectionAuthorFallback;       // author of unattributed quotations; "" for none
};

// The configuration of an INI file (UTF-8): [exclude] files=a,b,c; [titles] name=Title;
// [authors] fallback=Author; full-line comments start with '#' or ';'. On failure error holds a
// Russian message (UTF-8) and the result is empty.
FortunesConfig readFortunesConfig(const std::string& iniPath, std::string& error);

// The same for the text of an INI file.
FortunesConfig parseFortunesConfig(std::string_view iniText, std::string& error);

// The collections of a fortune folder. A collection NAME is the file NAME.u8 (UTF-8), or NAME
// itself when there is no NAME.u8; index files (*.dat) and excluded collections are left out.
// Quotations are separated by lines holding only '%'; a closing line of leading blanks, "--"
// (or "—") and the author is the attribution. Spellings of an author that differ only in
// letter case become the most frequent one. error is set when the folder cannot be listed or
// holds no collection.
SourceCorpus readFortunes(const std::string& dir, const FortunesConfig& config, std::string& error);

// A folder of plain text files (hidden files and sub-folders aside), one text and one
// quotation per file, named by the file name without its extension. A file that is valid
// UTF-8 is read as UTF-8, any other as Windows-1251. error is set when the folder cannot be
// listed or holds no text.
SourceCorpus readTextFolder(const std::string& dir, std::string& error);

// The quotations of one fortune file given in Windows-1251, authors as written. problems
// receives a Russian note (UTF-8) with the line number for each attribution without a text.
std::vector<SourceQuote> splitFortunes(std::string_view cp1251Text,
                                       std::vector<std::string>& problems);

// Windows-1251 text of a file's bytes: a UTF-8 byte order mark is dropped; valid UTF-8 is
// converted, anything else is taken as Windows-1251 already. isUtf8 tells which it was.
std::string decodeSourceBytes(std::string_view bytes, bool& isUtf8);

}  // namespace zirna::halvik
