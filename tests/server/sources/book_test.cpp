// Books and pages read from the project's fixtures: FictionBook in Windows-1251 with a poem and
// notes, a zipped FictionBook, a two-chapter EPUB, an HTML page with scripts and styles, and a
// damaged file of each kind.
#include "server/sources/book.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/cp1251.h"
#include "tests/fuzz/book_check.h"

namespace zirna::halvik {
namespace {

// Opens in binary mode, so Windows-1251 text and ZIP bytes arrive unchanged. ZIRNA_TEST_DATA is
// the root folder that the relative path is appended to. A file that cannot be opened fails the
// test by name, but the function still returns, with an empty string, so later failures in the
// same test may only follow from that first one.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZIRNA_TEST_DATA) + "/server/sources/data/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fields and paragraphs of a book in UTF-8, for readable comparisons.
struct Readable {
  std::string name;
  std::vector<std::string> authors;
  std::string genre, year, language;
  std::vector<std::string> paragraphs;
  // The defaulted comparison covers the order of authors and paragraphs as well as their text, and
  // takes in a field added later without further work.
  bool operator==(const Readable&) const = default;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of Readable. Without it a failed comparison would show raw bytes of the structure instead of
// text. Genre, year and language are printed even when empty, so their positions between the bars
// stay fixed.
void PrintTo(const Readable& r, std::ostream* os) {
  *os << "{" << r.name << " | " << r.genre << " | " << r.year << " | " << r.language;
  for (const std::string& a : r.authors) *os << " | by " << a;
  for (const std::string& p : r.paragraphs) *os << "\n  [" << p << "]";
  *os << "}";
}

std::vector<std::string> utf8(const std::vector<std::string>& cp1251) {
  std::vector<std::string> out;
  out.reserve(cp1251.size());
  for (const std::string& s : cp1251) out.push_back(cp1251ToUtf8(s));
  return out;
}

// The values must follow the order of the members of Readable, because four of them have the same
// type and a swap would still compile. The year is passed on without conversion, unlike the other
// fields. Translators, illustrators, editors and the full genre list are not carried over; tests
// that need them look at BookText directly.
Readable readable(const BookText& b) {
  return {cp1251ToUtf8(b.name),     utf8(b.authors),   cp1251ToUtf8(b.genre), b.year,
          cp1251ToUtf8(b.language), utf8(b.paragraphs)};
}

// Both checks are non-fatal, so a book that fails to read still comes back and the caller's
// comparison shows what was read.
Readable readFixture(BookFormat format, const std::string& name) {
  BookText book;
  std::string error;
  EXPECT_TRUE(readBook(format, fixture(name), book, error)) << name << ": " << error;
  // The message is built only when the check fails, that is when there is at least one problem, so
  // front() has an element to return.
  EXPECT_TRUE(book.problems.empty()) << name << ": " << book.problems.front();
  return readable(book);
}

// Each stanza is one paragraph with its verses separated by a line break, while the prose after
// the poem is a paragraph of its own. The text of the book's name is also expected as the first
// paragraph, so it counts both as a field and as text.
TEST(Fb2, ReadsTheDescriptionAndTheVerseLinesOfAWindows1251BookWithoutItsNotes) {
  EXPECT_EQ(readFixture(BookFormat::Fb2, "poem.fb2"),
            (Readable{"Зимний вечер",
                      {"Александр Сергеевич Пушкин"},
                      "Поэзия",
                      "1825",
                      "ru",
                      {"Зимний вечер", "Эпиграф к стихам.",
                       "Буря мглою небо кроет,\nВихри снежные крутя;",
                       "То, как зверь, она завоет,\nТо заплачет, как дитя.",
                       "Прозаическая строка после стихов."}}));
}

// Every author and every genre of the description, in its order.
TEST(Fb2, KeepsEveryAuthorAndGenre) {
  // The poetry genre stands twice, with humor between. Three entries must give two genres: the
  // repeated one is dropped and the first place of each is kept.
  const std::string fb2 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FictionBook><description><title-info>"
      "<genre>poetry</genre><genre>humor</genre><genre>poetry</genre>"
      "<author><first-name>Козьма</first-name><last-name>Прутков</last-name></author>"
      "<author><first-name>Алексей</first-name><last-name>Толстой</last-name></author>"
      "<book-title>Плоды раздумья</book-title></title-info></description>"
      "<body><section><p>Зри в корень.</p></section></body></FictionBook>";
  BookText book;
  std::string error;
  ASSERT_TRUE(readBook(BookFormat::Fb2, fb2, book, error)) << error;
  EXPECT_EQ(utf8(book.authors), (std::vector<std::string>{"Козьма Прутков", "Алексей Толстой"}));
  // The single genre field holds the first entry of the list.
  EXPECT_EQ(cp1251ToUtf8(book.genre), "Поэзия");
  ASSERT_EQ(book.genres.size(), 2u);
  EXPECT_EQ(cp1251ToUtf8(book.genres[0]), "Поэзия");
  // The second name is checked only for being different from the first, which is enough to show
  // that humor took the place and not the repeated poetry.
  EXPECT_NE(cp1251ToUtf8(book.genres[1]), "Поэзия");
}

// A book without a year gives an empty string, and that is not reported as a problem, since
// readFixture requires the list of problems to be empty.
TEST(Fb2, ReadsTheBookInsideAZipArchive) {
  EXPECT_EQ(readFixture(BookFormat::Fb2Zip, "tale.fb2.zip"),
            (Readable{"Колобок",
                      {"Народ"},
                      "Народные сказки",
                      "",
                      "ru",
                      {"Жили-были старик со старухой.", "Испекла старуха колобок."}}));
}

TEST(Epub, ReadsTheChaptersInSpineOrderWithTheDublinCoreFields) {
  // The manifest lists chapter 2 first, under an escaped name; the notes are outside the
  // reading order; the styles of the head are no text.
  EXPECT_EQ(readFixture(BookFormat::Epub, "chapters.epub"),
            (Readable{"Две главы",
                      {"Иван Петров", "Пётр Иванов"},
                      "Повесть",
                      "1999",
                      "ru",
                      {"Глава первая", "Первая глава начинается здесь.", "Глава вторая",
                       "Вторая\nглава в две строки."}}));
}

// Only creators with an author's role, or none, are authors; translators, illustrators and
// editors are kept apart, by the EPUB 2 attribute or the EPUB 3 refinement.
TEST(Epub, CreatorsGoByTheirRole) {
  // The creators cover four situations: the role aut, no role, the role ill, and a role given
  // apart from the element, where the meta entry points at id t1 through "#t1". One contributor
  // has the role edt and one has none.
  const std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
      "xmlns:opf=\"http://www.idpf.org/2007/opf\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "version=\"3.0\"><metadata><dc:title>Сказки</dc:title>"
      "<dc:creator opf:role=\"aut\">Автор Первый</dc:creator>"
      "<dc:creator>Автор Второй</dc:creator>"
      "<dc:creator opf:role=\"ill\">Иван Билибин</dc:creator>"
      "<dc:creator id=\"t1\">Переводчица Одна</dc:creator>"
      "<meta refines=\"#t1\" property=\"role\" scheme=\"marc:relators\">trl</meta>"
      "<dc:contributor opf:role=\"edt\">Редактор Строгий</dc:contributor>"
      "<dc:contributor>Кто-то Ещё</dc:contributor>"
      "</metadata><manifest><item id=\"c\" href=\"c.xhtml\" "
      "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/></spine>"
      "</package>";
  // A reader gets to the text in steps: container.xml names content.opf, the spine there names
  // item c, and the manifest turns c into c.xhtml.
  const std::string epub = fuzz::makeZip(
      {{"mimetype", "application/epub+zip"},
       {"META-INF/container.xml",
        "<?xml version=\"1.0\"?><container version=\"1.0\" "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
        "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
        "</container>"},
       {"content.opf", opf},
       {"c.xhtml",
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Текст</p></body></html>"}},
      true);
  BookText book;
  std::string error;
  ASSERT_TRUE(readBook(BookFormat::Epub, epub, book, error)) << error;
  // The four lists are compared whole, so they also show that the contributor without a role is in
  // none of them. A missing role makes an author of a creator, but not of a contributor.
  EXPECT_EQ(utf8(book.authors), (std::vector<std::string>{"Автор Первый", "Автор Второй"}));
  EXPECT_EQ(utf8(book.illustrators), std::vector<std::string>{"Иван Билибин"});
  EXPECT_EQ(utf8(book.translators), std::vector<std::string>{"Переводчица Одна"});
  EXPECT_EQ(utf8(book.editors), std::vector<std::string>{"Редактор Строгий"});
}

// The items of a list become separate paragraphs, whereas the two lines of the last paragraph stay
// together with a line break between them. Genre, year and language are expected to be empty for
// this page.
TEST(Html, ReadsTheBodyWithoutScriptsAndStylesAndTakesTheTitle) {
  EXPECT_EQ(readFixture(BookFormat::Html, "page.html"),
            (Readable{"Страница справки",
                      {"Редакция"},
                      "",
                      "",
                      "",
                      {"Назад | Вперёд", "Заголовок страницы", "Первый абзац с жирным словом.",
                       "Пункт один", "Пункт два", "строка один\nстрока два"}}));
}

TEST(Html, TakesUtf8OrWindows1251WhenThePageNamesNoEncoding) {
  const std::string page = "<html><head><title>Ёж</title></head><body><p>Ёлка и ёж</p></body>";
  // The same page as UTF-8, as Windows-1251 and as UTF-8 with a byte order mark. The letter Ё is
  // D0 81 in UTF-8 and A8 in Windows-1251; A8 cannot begin a UTF-8 character, so the bytes
  // themselves tell the encodings apart.
  for (const std::string& bytes : {page, utf8ToCp1251(page), "\xEF\xBB\xBF" + page}) {
    BookText book;
    std::string error;
    ASSERT_TRUE(readHtml(bytes, book, error)) << error;
    EXPECT_EQ(cp1251ToUtf8(book.name), "Ёж");
    EXPECT_EQ(utf8(book.paragraphs), std::vector<std::string>{"Ёлка и ёж"});
  }
}

// Text a reader does not see stays out, and words on both sides of an element a browser shows
// apart stay apart.
TEST(Html, LeavesHiddenTextAndNavigationOutAndKeepsWordsApart) {
  // The cases fix these rules: the hidden attribute works by being there, aria-hidden only with
  // the value true, and display: none in whatever letter case and spacing. A span joins its
  // neighbours even with display:block, giving "одиндва", while an image puts a space between them
  // and a div starts a new paragraph.
  const struct {
    const char* body;
    std::vector<std::string> paragraphs;
  } cases[] = {
      {"<p>из файла<span hidden=\"true\" class=\"MAC\">Вставить</span> страницу</p>",
       {"из файла страницу"}},
      {"<p>один<span aria-hidden=\"true\">два</span> три</p>", {"один три"}},
      {"<p>один<span aria-hidden=\"false\">два</span> три</p>", {"одиндва три"}},
      {"<p>один<span style=\"color: red; Display : None\">два</span> три</p>", {"один три"}},
      {"<p>один<span style=\"display:block\">два</span></p>", {"одиндва"}},
      {"<nav><a href=\"index.html\">Главная</a></nav><p>Текст</p>", {"Текст"}},
      {"<p>слово<img src=\"a.png\" alt=\"x\">слово</p>", {"слово слово"}},
      {"<template><p>Шаблон</p></template><p>Текст</p>", {"Текст"}},
      {"<div>один</div><div>два</div>", {"один", "два"}},
  };
  // A new book and a new error for each case, so that text left from one cannot make the next one
  // pass.
  for (const auto& c : cases) {
    BookText book;
    std::string error;
    ASSERT_TRUE(readHtml(std::string("<html><body>") + c.body + "</body></html>", book, error))
        << error;
    EXPECT_EQ(utf8(book.paragraphs), c.paragraphs) << c.body;
  }
}

TEST(Damaged, EveryReaderRefusesADamagedFileWithAReason) {
  const struct {
    BookFormat format;
    std::string bytes;
    // A part of the expected message, looked for anywhere in it, so that details such as a line
    // number may vary. Messages are UTF-8, unlike the book's fields, and are compared without
    // conversion.
    std::string reason;
  } cases[] = {
      {BookFormat::Fb2, fixture("broken.fb2"), "повреждённый XML (строка"},
      {BookFormat::Fb2, "<?xml version=\"1.0\"?><html><body><p>x</p></body></html>",
       "не FictionBook"},
      {BookFormat::Fb2, "<FictionBook><body name=\"notes\"><p>x</p></body></FictionBook>",
       "нет текста"},
      // Entities that would expand a thousandfold are refused.
      {BookFormat::Fb2,
       "<!DOCTYPE F [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><FictionBook><body><p>&c;</p></body>"
       "</FictionBook>",
       "повреждённый XML"},
      {BookFormat::Fb2Zip, fixture("broken.fb2.zip"), "повреждённый ZIP-архив"},
      {BookFormat::Fb2Zip, fixture("chapters.epub"), "нет файла .fb2"},
      {BookFormat::Fb2Zip, "", "нет файла .fb2"},
      {BookFormat::Epub, fixture("broken.epub"), "нет META-INF/container.xml"},
      {BookFormat::Epub, fixture("tale.fb2.zip"), "нет META-INF/container.xml"},
      {BookFormat::Epub, fixture("poem.fb2"), "повреждённый ZIP-архив"},
      {BookFormat::Html, fixture("broken.html"), "нет текста"},
      {BookFormat::Html, "", "нет ни одного элемента"},
  };
  // Besides broken files the cases hold intact ones read as the wrong kind, such as an EPUB taken
  // for a zipped FictionBook. Empty input given as a zipped FictionBook is reported as an archive
  // without an .fb2 file, not as a damaged one. In the entity case &c; stands for 10 × 10 × 10 =
  // 1000 letters.
  for (const auto& c : cases) {
    BookText book;
    std::string error;
    EXPECT_FALSE(readBook(c.format, c.bytes, book, error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A small EPUB within the archive's limits whose one chapter the reading order names hundreds
// of times: hundreds of megabytes of tiny paragraphs, which the reader must refuse with a
// message, not hold.
TEST(Expansion, ABookThatExpandsPastTheBoundIsRefused) {
  std::string chapter = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>";
  for (int i = 0; i < 100000; ++i) chapter += "<p>a</p>";
  chapter += "</body></html>";
  std::string spine;
  // The chapter is stored once and named 600 times, which makes 600 × 100,000 = 60 million
  // paragraphs. Their letters alone are 60 million bytes, still below 64 MB, so the refusal
  // expected below needs more than the letters to be counted.
  for (int i = 0; i < 600; ++i) spine += "<itemref idref=\"c\"/>";
  const std::string epub = fuzz::makeZip(
      {{"mimetype", "application/epub+zip"},
       {"META-INF/container.xml",
        "<?xml version=\"1.0\"?><container version=\"1.0\" "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
        "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
        "</container>"},
       {"content.opf",
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
        "version=\"3.0\"><metadata/><manifest><item id=\"c\" href=\"c.xhtml\" "
        "media-type=\"application/xhtml+xml\"/></manifest><spine>" +
            spine + "</spine></package>"},
       {"c.xhtml", chapter}},
      true);
  // Holds the archive under 1,048,576 bytes, so that the refusal is about what the book expands to
  // and not about the size of the file.
  ASSERT_LT(epub.size(), std::size_t{1} << 20);
  BookText book;
  std::string error;
  EXPECT_FALSE(readBook(BookFormat::Epub, epub, book, error));
  EXPECT_NE(error.find("разворачивается больше чем в 64 МБ текста"), std::string::npos) << error;
  // A refused book must not leave the paragraphs gathered before the bound was reached.
  EXPECT_TRUE(book.paragraphs.empty());
}

TEST(Formats, ByFileNameAndYearsByDate) {
  // The ending is compared without regard to letter case and needs its dot: "fb2" alone is Text. A
  // .zip counts as a book archive only after .fb2, and an ending that is not known falls back to
  // Text.
  const std::pair<const char*, BookFormat> names[] = {
      {"a.fb2", BookFormat::Fb2},   {"A.FB2.ZIP", BookFormat::Fb2Zip},
      {"b.epub", BookFormat::Epub}, {"c.html", BookFormat::Html},
      {"d.HTM", BookFormat::Html},  {"e.xhtml", BookFormat::Html},
      {"f.txt", BookFormat::Text},  {"g.zip", BookFormat::Text},
      {"fb2", BookFormat::Text},
  };
  for (const auto& [name, format] : names) EXPECT_EQ(bookFormatOf(name), format) << name;
  // A year is a run of exactly four digits: 12345 gives nothing instead of 1234, and 2001/2002
  // gives the first of its two.
  const std::pair<const char*, const char*> dates[] = {
      {"1825-01-01", "1825"}, {"около 1830 г.", "1830"}, {"12345", ""}, {"19 в.", ""}, {"", ""},
      {"2001/2002", "2001"},
  };
  for (const auto& [date, year] : dates) EXPECT_EQ(yearOfDate(date), year) << date;
  // Standard FictionBook genres by their Russian names, the first and last of the table too;
  // other codes stay as written.
  const std::pair<const char*, const char*> genres[] = {
      {"adv_animal", "Природа и животные"},
      {"poetry", "Поэзия"},
      {"sf_space", "Космическая фантастика"},
      {"sf_spac", ""},
      {"poetry_x", ""},
      {"", ""},
  };
  // An unknown code gives an empty string. The codes sf_spac and poetry_x differ from known ones
  // by a missing or an added ending, so a search by prefix would fail here.
  for (const auto& [code, name] : genres) EXPECT_EQ(fb2GenreName(code), name) << code;
}

}  // namespace
}  // namespace zirna::halvik
