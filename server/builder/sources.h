// Corpus sources of the builder: collections of quotations in fortune files and folders of
// texts (plain, FictionBook, EPUB, HTML), read into memory as Windows-1251 texts.
#pragma once

#include <array>
#include <cstddef>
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
  std::string file;  // the file's path inside its folder, Windows-1251
  std::vector<SourceQuote> quotes;
  std::string genre;  // Windows-1251; "" when the source gives none
  std::string year;   // four digits; "" when the source gives none
  // A book's authors one by one (its quotations carry them joined) and all its genres.
  std::vector<std::string> authors, genres;
  // Translators, illustrators and editors, each list joined by ", "; "" when not given.
  std::string translator, illustrator, editor;
};

// Files of one format read into texts and skipped.
struct FormatTally {
  std::size_t read = 0;
  std::size_t skipped = 0;
};

// The texts of a source folder, in byte order of their file names, and what was skipped.
struct SourceCorpus {
  std::vector<SourceText> texts;
  std::vector<std::string> warnings;  // Russian, UTF-8
  // Per format, in the order of kBookFormats; fortune collections count as text.
  std::array<FormatTally, 5> formats{};
  // Symbolic links in a text folder, skipped: the walk never leaves the folder.
  std::size_t skippedLinks = 0;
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

// A folder tree of texts, one text per file, hidden files and folders aside, in byte order of
// the paths. Symbolic links are skipped and counted, never followed; a subfolder that cannot be
// read and an entry that is neither a file nor a folder are named in a warning. FictionBook (.fb2,
// .fb2.zip), EPUB (.epub) and HTML (.html, .htm, .xhtml) files are read by their formats: one
// quotation per paragraph (a stanza's verse lines are its lines), the title as the text's name (the
// file name without its extension when there is none), the authors as every quotation's author, the
// genre and year as the text's. Any other file is a plain text, one quotation named by the file
// name without its extension; valid UTF-8 is read as UTF-8, anything else as Windows-1251. A file
// that cannot be read is named in a warning with the reason and skipped. error is set when the
// folder cannot be listed or holds no text.
struct FolderFilter {
  bool markupOnly = false;             // FictionBook, EPUB and HTML files only
  std::vector<std::string> skipNames;  // file names (without folder) left out
};
SourceCorpus readTextFolder(const std::string& dir, std::string& error,
                            const FolderFilter& filter = {});

// The quotations of one fortune file given in Windows-1251, authors as written. problems
// receives a Russian note (UTF-8) with the line number for each attribution without a text.
std::vector<SourceQuote> splitFortunes(std::string_view cp1251Text,
                                       std::vector<std::string>& problems);

// Windows-1251 text of a file's bytes: a UTF-8 byte order mark is dropped; valid UTF-8 is
// converted, anything else is taken as Windows-1251 already. isUtf8 tells which it was.
std::string decodeSourceBytes(std::string_view bytes, bool& isUtf8);

}  // namespace zirna::halvik
