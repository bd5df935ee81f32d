// Books and pages read from their own formats: FictionBook 2 (plain or zipped), EPUB 2 and 3,
// and HTML. Each file becomes one text with the fields its format carries and its paragraphs;
// the markup itself is read by libxml2 and libzip.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik {

enum class BookFormat { Text, Fb2, Fb2Zip, Epub, Html };

inline constexpr BookFormat kBookFormats[] = {BookFormat::Fb2, BookFormat::Fb2Zip, BookFormat::Epub,
                                              BookFormat::Html, BookFormat::Text};

// The format a file name stands for, by its ending in any letter case: ".fb2", ".fb2.zip",
// ".epub", ".html", ".htm", ".xhtml"; anything else is plain text.
BookFormat bookFormatOf(std::string_view fileName);

// The format's name in the build report: "FB2", "FB2 в ZIP", "EPUB", "HTML", "текст" (UTF-8).
std::string_view bookFormatName(BookFormat format);

// One text and what its source says of it. Texts are Windows-1251 (a character it lacks
// becomes '?'), whitespace collapsed; empty fields were not given.
struct BookText {
  std::string name;                  // the title
  std::vector<std::string> authors;  // as "First Middle Last", in the source's order
  // Who else made the book, where the source says so (EPUB creators by role).
  std::vector<std::string> translators, illustrators, editors;
  // The first genre: a FictionBook code by its Russian name where it is a standard one, else
  // as written; the EPUB subject.
  std::string genre;
  std::vector<std::string> genres;  // every genre, the first as above
  std::string year;                 // four digits taken from the date
  std::string language;
  // Paragraphs in reading order; the lines of a stanza, a pre-formatted block or a paragraph
  // broken by <br> are joined by '\n'.
  std::vector<std::string> paragraphs;
  // What was left out of a file that was read all the same (Russian, UTF-8).
  std::vector<std::string> problems;
};

// Reads the bytes of one file of the given markup format (not Text). False with a Russian
// message (UTF-8) when the file is damaged or has no text.
bool readFb2(std::string_view bytes, BookText& book, std::string& error);
bool readFb2Zip(std::string_view bytes, BookText& book, std::string& error);
bool readEpub(std::string_view bytes, BookText& book, std::string& error);
bool readHtml(std::string_view bytes, BookText& book, std::string& error);
bool readBook(BookFormat format, std::string_view bytes, BookText& book, std::string& error);

// The Russian name (UTF-8) of a standard FictionBook genre code ("poetry" gives "Поэзия");
// "" for a code it does not know.
std::string_view fb2GenreName(std::string_view code);

// The first run of four digits of a date ("около 1830 г." gives "1830"); "" when there is none.
std::string yearOfDate(std::string_view date);

}  // namespace zirna::halvik
