// Reading the corpus sources: fortune collections with their INI configuration, and folder
// trees of texts: plain (UTF-8 or Windows-1251), FictionBook, EPUB and HTML.
#include "server/builder/sources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unordered_map>

#include "platform/cp1251.h"
#include "platform/regular_file.h"
#include "server/builder/tokenizer.h"
#include "server/sources/book.h"

namespace zirna::halvik {
namespace {

namespace fs = std::filesystem;

// Larger source files are skipped rather than read into memory.
constexpr std::uintmax_t kMaxSourceFileSize = 256u << 20;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Marks the UTF-8 twin of a fortune collection. When both "wit" and "wit.u8" exist, only the twin
// is read, and both stand for the collection key "wit".
constexpr std::string_view kUtf8Suffix = ".u8";
constexpr std::string_view kIndexSuffix = ".dat";
// The em dash as one Windows-1251 byte. The fortune parser therefore has to run on decoded text,
// not on the raw bytes of a UTF-8 file.
constexpr unsigned char kEmDash = 0x97;

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

// An empty line counts as blank, because all_of holds for an empty range. FortuneSplitter::take
// relies on this: past this test it can call line.front() without checking for emptiness.
bool isBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), isBlankChar);
}

// Returns a view into the caller's buffer, so the result lives no longer than that buffer. A
// string of blanks alone gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (isBlankChar(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (isBlankChar(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Lines without their '\n' and without a '\r' before it.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The views point into text and must not outlive it. A final '\n' adds no empty last line:
  // "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    // The min turns npos into the text's size, so a last line without '\n' is still taken and
    // start then moves past the end, which stops the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines from the first to the last that is not blank, joined with '\n'.
std::string joinTrimmed(const std::vector<std::string_view>& lines) {
  // [first, last) is the range kept. If every line is blank, the two meet and the result is empty,
  // which callers use as the test for "no text". Blank lines inside the range and the indentation
  // of its first line survive.
  std::size_t first = 0;
  std::size_t last = lines.size();
  while (first < last && isBlankLine(lines[first])) ++first;
  while (last > first && isBlankLine(lines[last - 1])) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

// Trimmed, with every run of blanks written as one space.
std::string collapseBlanks(std::string_view s) {
  s = trim(s);
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (isBlankChar(c)) {
      blank = true;
      continue;
    }
    // The space is owed until the next non-blank character arrives, so "a \t b" becomes "a b" with
    // a single space.
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Strict check that decides the encoding of a whole file, so one malformed sequence makes the
// answer false. Empty and pure ASCII input are valid. Each lead byte sets the sequence length, its
// payload bits and the smallest code point that needs that length.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is invalid. The test also keeps the loop below
    // from reading past the end.
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. For D0 90 the lead leaves 0x10, and (0x10 << 6) |
      // 0x10 = 0x410, the Cyrillic capital А.
      cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past the end of
    // Unicode, and the surrogate range, which UTF-8 may not encode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// A file name as Windows-1251: names are UTF-8 on the systems we run on; other bytes stay.
std::string fileNameToCp1251(const std::string& name) {
  return isValidUtf8(name) ? utf8ToCp1251(name) : name;
}

// Reads the INI file and the fortune collections. Unlike readTextFile it follows symbolic links,
// as listFiles does. On failure problem holds the reason without the file's name, which the
// callers put in front.
bool readWholeFile(const fs::path& path, std::string& bytes, std::string& problem) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    problem = "не удаётся узнать размер файла: " + ec.message();
    return false;
  }
  // A file of exactly the limit still passes. The size is tested before opening, so an oversized
  // file costs no memory.
  if (size > kMaxSourceFileSize) {
    problem = "файл больше " + std::to_string(kMaxSourceFileSize >> 20) + " МиБ, пропущен";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "не удаётся открыть файл";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    problem = "ошибка чтения файла";
    return false;
  }
  return true;
}

// A file of a user's text folder as it is there: never what a symbolic link put in its place
// points to, never a FIFO or a device, and never more than kMaxSourceFileSize.
bool readTextFile(const fs::path& path, std::string& bytes, std::string& problem) {
  if (readRegularFile(path.string(), kMaxSourceFileSize, bytes, problem)) return true;
  // The reason is finished here because readTextFolder puts only the file's name before it. The
  // fortune reader's messages get no such ending.
  problem += ", пропущен";
  return false;
}

// Regular files of a folder (symbolic links followed), by name in byte order.
bool listFiles(const std::string& dir, std::vector<std::string>& names, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "каталог " + dir + " не найден или не является каталогом";
    return false;
  }
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = "не удаётся прочитать каталог " + dir + ": " + ec.message();
    return false;
  }
  for (const fs::directory_entry& entry : it) {
    std::error_code typeEc;
    // An entry whose type cannot be determined gives false here and is left out without a message.
    if (entry.is_regular_file(typeEc)) names.push_back(entry.path().filename().string());
  }
  // A directory lists its entries in no particular order. Sorting makes the order of the texts,
  // and which of two equal titles counts as the first, the same on every run.
  std::sort(names.begin(), names.end());
  return true;
}

// The regular files of a folder tree, as paths relative to it in byte order. The walk never
// leaves the tree: symbolic links (to files or folders) are skipped and counted; hidden files
// and folders are left out; a subfolder that cannot be read, and any entry that is no regular
// file or folder, is named in a warning.
class TreeWalk final {
 public:
  // Keeps a reference to the corpus, which must outlive the walk. Warnings and the count of links
  // go there directly, while the paths go to run's output parameter.
  TreeWalk(const std::string& root, SourceCorpus& corpus) : m_root(root), m_corpus(corpus) {}

  // Only a root that is missing or cannot be opened is an error. Trouble deeper in the tree
  // becomes a warning and the walk goes on with the next entry.
  bool run(std::vector<std::string>& paths, std::string& error) {
    std::error_code ec;
    // The folder named on the command line may itself be a link: that one is the user's word.
    if (!fs::is_directory(fs::status(m_root, ec)) || ec) {
      error = "каталог " + m_root + " не найден или не является каталогом";
      return false;
    }
    fs::directory_iterator top(m_root, ec);
    if (ec) {
      error = "не удаётся прочитать каталог " + m_root + ": " + ec.message();
      return false;
    }
    walk(fs::path(m_root), top, 0, paths);
    // Sorting once after the walk orders whole paths, not folder by folder: "a-b.txt" comes before
    // "a/b.txt", since '-' is a smaller byte than '/'.
    std::sort(paths.begin(), paths.end());
    return true;
  }

 private:
  void walk(const fs::path& folder, fs::directory_iterator it, int depth,
            std::vector<std::string>& paths) {
    std::error_code ec;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) {
        warn(folder, "каталог не дочитан: " + ec.message());
        return;
      }
      const fs::path& path = it->path();
      // This test comes before the type is looked at, so a hidden symbolic link is left out
      // without being counted in skippedLinks.
      if (path.filename().string().starts_with('.')) continue;
      std::error_code typeEc;
      // symlink_status describes the link itself, where status would describe its target. This
      // keeps the walk inside the tree and stops a link to a parent folder from causing endless
      // recursion.
      const fs::file_status st = it->symlink_status(typeEc);
      if (typeEc) {
        warn(path, "не удаётся узнать, что это: " + typeEc.message() + ", пропущен");
        continue;
      }
      if (fs::is_symlink(st)) {
        ++m_corpus.skippedLinks;
        continue;
      }
      if (fs::is_regular_file(st)) {
        paths.push_back(relative(path));
        continue;
      }
      if (!fs::is_directory(st)) {
        warn(path, "не обычный файл (канал, устройство или сокет), пропущен");
        continue;
      }
      // The subfolder is opened here, before the recursive call, so that a failure can be reported
      // under its own path and the siblings are still visited.
      fs::directory_iterator inner(path, ec);
      if (ec) {
        warn(path, "каталог не читается: " + ec.message() + ", пропущен");
        ec.clear();
        continue;
      }
      walk(path, std::move(inner), depth + 1, paths);
    }
  }

  std::string relative(const fs::path& path) const {
    // Works on the text of the paths alone, without touching the disk. It fits because the
    // entries' paths all begin with m_root as given: "texts/a/b.txt" under "texts" gives
    // "a/b.txt", with '/' on any system.
    return path.lexically_relative(m_root).generic_string();
  }

  void warn(const fs::path& path, const std::string& what) {
    const std::string name = relative(path);
    // The root relative to itself is ".", which would tell the reader nothing, so the folder's
    // name as given is shown instead.
    m_corpus.warnings.push_back((name.empty() || name == "." ? m_root : name) + ": " + what);
  }

  std::string m_root;
  SourceCorpus& m_corpus;
};

// Maps a format to its place in SourceCorpus::formats, which follows the order of kBookFormats. A
// format not listed there falls into slot 0.
std::size_t formatSlot(BookFormat format) {
  for (std::size_t i = 0; i < std::size(kBookFormats); ++i) {
    if (kBookFormats[i] == format) return i;
  }
  return 0;
}

// Replaces each author by the most frequent of its spellings that differ only in letter case;
// of equally frequent spellings, the first in byte order.
void mergeAuthorSpellings(std::vector<SourceText>& texts) {
  // Outer key: the author in upper case. Inner map: each spelling with its count. The inner map
  // must stay ordered, because the tie-break below depends on iterating it in byte order.
  std::unordered_map<std::string, std::map<std::string, std::size_t>> spellings;
  for (const SourceText& text : texts) {
    for (const SourceQuote& quote : text.quotes) {
      if (!quote.author.empty()) ++spellings[upperCase1251(quote.author)][quote.author];
    }
  }
  std::unordered_map<std::string, std::string> chosen;
  for (const auto& [upper, counts] : spellings) {
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
      // The strict comparison keeps the earlier spelling on a tie. With "Иванов" and "ИВАНОВ" met
      // three times each, "ИВАНОВ" wins, as capital letters have smaller bytes in Windows-1251.
      if (it->second > best->second) best = it;
    }
    chosen.emplace(upper, best->first);
  }
  for (SourceText& text : texts) {
    for (SourceQuote& quote : text.quotes) {
      // The key is present, since the counting pass visited the same non-empty authors. Counting
      // has to be finished before this pass, because it overwrites the spellings being counted.
      if (!quote.author.empty()) quote.author = chosen[upperCase1251(quote.author)];
    }
  }
}

// Leading blanks, then "--" or "—", then a blank or the end of the line.
bool parseAttribution(std::string_view line, std::string_view& author) {
  // The leading blank is required: a line of dialogue that starts with a dash at the margin stays
  // part of the quotation.
  if (line.empty() || !isBlankChar(line.front())) return false;
  std::string_view rest = line;
  while (!rest.empty() && isBlankChar(rest.front())) rest.remove_prefix(1);
  std::size_t dash = 0;
  if (rest.starts_with("--")) {
    dash = 2;
  } else if (!rest.empty() && static_cast<unsigned char>(rest.front()) == kEmDash) {
    dash = 1;
  } else {
    return false;
  }
  // Something glued to the dash makes it no attribution: "  --force" and "  ---" are ordinary
  // lines. A dash with nothing after it is accepted and gives an empty author.
  if (rest.size() > dash && !isBlankChar(rest[dash])) return false;
  author = trim(rest.substr(dash));
  return true;
}

// Trailing blanks are allowed but leading ones are not: "% " separates, " %" is text. An empty
// line fails the first comparison, so front() is not reached for it.
bool isSeparator(std::string_view line) { return trim(line) == "%" && line.front() == '%'; }

bool startsWithSmallLetter(std::string_view line) {
  if (line.empty()) return false;
  const char c = line.front();
  // A letter that changes when put in upper case is a small one. Digits and punctuation fail the
  // letter test.
  return isLetter1251(static_cast<unsigned char>(c)) && upperCase1251(c) != c;
}

// Splits the lines of one fortune file into quotations.
class FortuneSplitter final {
 public:
  explicit FortuneSplitter(std::vector<std::string>& problems) : m_problems(problems) {}

  std::vector<SourceQuote> split(std::string_view text) {
    // m_body collects views into text, so text has to stay alive until the last flush.
    const std::vector<std::string_view> lines = splitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) take(lines[i], i + 1);
    // The last quotation need not be followed by '%', so what has been gathered is written out
    // here.
    flush();
    // The result is moved out of the member, so a splitter serves for one text.
    return std::move(m_quotes);
  }

 private:
  // Body: lines of the quotation; Attribution: right after an attribution line, which further
  // indented or lower-case lines continue; Closed: a blank line followed the attribution.
  enum class State { Body, Attribution, Closed };

  // The order of the tests matters: separator, then attribution, then whatever the state allows. A
  // quotation can also end without '%': for "Text", "  -- A", "", "More" the blank line closes the
  // attribution, and "More" flushes {Text, A} and begins the next body.
  void take(std::string_view line, std::size_t lineNo) {
    if (isSeparator(line)) {
      flush();
      return;
    }
    std::string_view author;
    if (parseAttribution(line, author)) {
      if (m_state == State::Attribution) {
        // Attribution lines in a row name one quotation's sources together: "-- A" followed by "--
        // B" gives "A; B".
        appendAuthor("; ", author);
        return;
      }
      // The flush must come before the assignments below, since it clears the author and the
      // state. The new attribution then has no body, and unless text is missing only because of
      // it, the next flush reports its line.
      if (m_state == State::Closed) flush();
      m_state = State::Attribution;
      m_attributionLine = lineNo;
      m_author.assign(author);
      return;
    }
    if (m_state == State::Attribution) {
      if (isBlankLine(line)) {
        m_state = State::Closed;
        return;
      }
      // The line is not empty here, so front() is valid. Indented or lower-case text continues the
      // author, while other text at the margin falls through to the flush and opens a new
      // quotation.
      if (isBlankChar(line.front()) || startsWithSmallLetter(line)) {
        appendAuthor(" ", line);
        return;
      }
      flush();
    } else if (m_state == State::Closed) {
      if (isBlankLine(line)) return;
      flush();
    }
    m_body.push_back(line);
  }

  void appendAuthor(std::string_view separator, std::string_view part) {
    part = trim(part);
    if (part.empty()) return;
    if (!m_author.empty()) m_author += separator;
    m_author += part;
  }

  void flush() {
    // An empty body in state Body is dropped silently, so a leading '%' or two in a row leave no
    // trace. An empty body with an attribution is reported instead. Either way the members are
    // reset for the next quotation.
    std::string body = joinTrimmed(m_body);
    if (!body.empty()) {
      m_quotes.push_back({std::move(body), collapseBlanks(m_author)});
    } else if (m_state != State::Body) {
      m_problems.push_back("строка " + std::to_string(m_attributionLine) +
                           ": подпись без текста цитаты пропущена");
    }
    m_body.clear();
    m_author.clear();
    m_state = State::Body;
  }

  std::vector<std::string>& m_problems;
  std::vector<SourceQuote> m_quotes;
  std::vector<std::string_view> m_body;
  std::string m_author;
  State m_state = State::Body;
  // Counted from 1, and meaningful only while m_state is not Body.
  std::size_t m_attributionLine = 0;
};

// A tiny INI reader: sections, key=value lines, full-line comments.
struct IniLine {
  std::size_t lineNo;
  std::string section;
  std::string key;
  std::string value;
};

// Stops at the first bad line. out may then already hold earlier lines, so the caller has to
// discard it.
bool parseIni(std::string_view text, std::vector<IniLine>& out, std::string& error) {
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  // There is no Windows-1251 fallback as there is for texts, because the values are later passed
  // to utf8ToCp1251.
  if (!isValidUtf8(text)) {
    error = "файл настроек не в кодировке UTF-8";
    return false;
  }
  const std::vector<std::string_view> lines = splitLines(text);
  std::string section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = trim(lines[i]);
    const std::string where = "строка " + std::to_string(i + 1) + " файла настроек";
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // The length test rejects "[]". A name of blanks alone, "[ ]", gets through but leaves
      // section empty, so the first value under it is reported as standing outside a section.
      if (line.back() != ']' || line.size() < 3) {
        error = where + ": неверное имя раздела";
        return false;
      }
      section.assign(trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // The first '=' divides the line, so a value may contain more of them: "a=b=c" gives key "a"
    // and value "b=c". A '#' after a value is part of it.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)).empty()) {
      error = where + ": ожидалось «имя=значение»";
      return false;
    }
    if (section.empty()) {
      error = where + ": значение вне раздела";
      return false;
    }
    out.push_back({i + 1, section, std::string(trim(line.substr(0, eq))),
                   std::string(trim(line.substr(eq + 1)))});
  }
  return true;
}

// Comma-separated items, each trimmed, empty ones left out.
std::vector<std::string> splitList(std::string_view s) {
  std::vector<std::string> items;
  while (true) {
    const std::size_t comma = s.find(',');
    // On the last item comma is npos and substr takes the whole rest. "a, ,b," yields "a" and "b".
    const std::string_view item = trim(s.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) return items;
    s.remove_prefix(comma + 1);
  }
}

std::string stripSuffix(const std::string& name, std::string_view suffix) {
  // The name must end with the suffix. With a shorter name the unsigned subtraction would wrap
  // round.
  return name.substr(0, name.size() - suffix.size());
}

}  // namespace

std::string decodeSourceBytes(std::string_view bytes, bool& isUtf8) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  // One verdict covers all the bytes: a single invalid sequence makes the whole file count as
  // Windows-1251. Pure ASCII counts as UTF-8.
  isUtf8 = isValidUtf8(bytes);
  return isUtf8 ? utf8ToCp1251(bytes) : std::string(bytes);
}

std::vector<SourceQuote> splitFortunes(std::string_view cp1251Text,
                                       std::vector<std::string>& problems) {
  return FortuneSplitter(problems).split(cp1251Text);
}

FortunesConfig parseFortunesConfig(std::string_view iniText, std::string& error) {
  // Callers tell success by an empty error, so a message left from an earlier call has to go
  // first.
  error.clear();
  std::vector<IniLine> lines;
  if (!parseIni(iniText, lines, error)) return {};
  FortunesConfig config;
  for (const IniLine& l : lines) {
    const std::string where = "строка " + std::to_string(l.lineNo) + " файла настроек";
    if (l.section == "exclude" && l.key == "files") {
      // Repeated "files" lines add up. The names stay as written, not converted to Windows-1251,
      // because they are compared with file names from the disk.
      for (std::string& name : splitList(l.value)) config.exclude.push_back(std::move(name));
    } else if (l.section == "titles") {
      if (l.value.empty()) {
        error = where + ": пустое название сборника " + l.key;
        return {};
      }
      // Only the title is converted; the key stays comparable with file names. A key given twice
      // keeps its last title.
      config.titles[l.key] = utf8ToCp1251(l.value);
    } else if (l.section == "authors" && l.key == "fallback") {
      config.collectionAuthorFallback = utf8ToCp1251(l.value);
    } else {
      // An unknown section or key rejects the whole configuration, so a misspelt setting is
      // reported with its line.
      error = where + ": неизвестный параметр [" + l.section + "] " + l.key;
      return {};
    }
  }
  return config;
}

FortunesConfig readFortunesConfig(const std::string& iniPath, std::string& error) {
  std::string bytes;
  std::string problem;
  if (!readWholeFile(iniPath, bytes, problem)) {
    error = "файл настроек " + iniPath + ": " + problem;
    return {};
  }
  FortunesConfig config = parseFortunesConfig(bytes, error);
  if (!error.empty()) error = iniPath + ": " + error;
  return config;
}

SourceCorpus readFortunes(const std::string& dir, const FortunesConfig& config,
                          std::string& error) {
  error.clear();
  SourceCorpus corpus;
  std::vector<std::string> files;
  if (!listFiles(dir, files, error)) return corpus;
  const std::set<std::string> present(files.begin(), files.end());
  const std::set<std::string> excluded(config.exclude.begin(), config.exclude.end());
  std::set<std::string> excludedSeen;
  std::set<std::string> keysSeen;
  std::map<std::string, std::string> keyOfTitle;

  for (const std::string& file : files) {
    if (file.starts_with('.') || file.ends_with(kIndexSuffix)) continue;
    const bool utf8Twin = file.ends_with(kUtf8Suffix);
    // The plain file gives way to its twin. present holds the complete listing, so the result does
    // not depend on which of the two comes first.
    if (!utf8Twin && present.count(file + std::string(kUtf8Suffix)) != 0) continue;
    const std::string key = utf8Twin ? stripSuffix(file, kUtf8Suffix) : file;
    if (key.empty()) continue;
    if (excluded.count(key) != 0) {
      excludedSeen.insert(key);
      continue;
    }
    // Recorded before the file is read: a collection that exists but cannot be read is not
    // reported a second time below as missing for its title.
    keysSeen.insert(key);
    const std::string where = "сборник " + file;
    std::string bytes;
    std::string problem;
    if (!readWholeFile(fs::path(dir) / file, bytes, problem)) {
      corpus.warnings.push_back(where + ": " + problem);
      continue;
    }
    bool isUtf8 = false;
    const std::string text = decodeSourceBytes(bytes, isUtf8);
    // Only a warning: the text has already been decoded as Windows-1251 and is used.
    if (utf8Twin && !isUtf8) {
      corpus.warnings.push_back(where + ": не UTF-8, прочитан как Windows-1251");
    }
    std::vector<std::string> problems;
    SourceText source;
    source.file = fileNameToCp1251(file);
    source.quotes = splitFortunes(text, problems);
    for (const std::string& p : problems) corpus.warnings.push_back(where + ", " + p);
    if (source.quotes.empty()) {
      corpus.warnings.push_back(where + ": ни одной цитаты, пропущен");
      continue;
    }
    const auto title = config.titles.find(key);
    if (title != config.titles.end()) {
      source.name = title->second;
    } else {
      source.name = fileNameToCp1251(key);
      corpus.warnings.push_back(where + ": нет названия в настройках, назван по имени файла");
    }
    // emplace leaves the map unchanged when the title is taken, so other points to the first
    // collection with it. Both collections stay in the corpus.
    const auto [other, fresh] = keyOfTitle.emplace(source.name, key);
    if (!fresh) {
      corpus.warnings.push_back(where + ": то же название, что у сборника " + other->second);
    }
    // Filled in before the spellings are merged, so the fallback name is counted and unified like
    // any other author.
    if (!config.collectionAuthorFallback.empty()) {
      for (SourceQuote& quote : source.quotes) {
        if (quote.author.empty()) quote.author = config.collectionAuthorFallback;
      }
    }
    corpus.texts.push_back(std::move(source));
  }

  for (const std::string& name : config.exclude) {
    if (excludedSeen.count(name) == 0) {
      corpus.warnings.push_back("исключённый сборник " + name + " не найден в " + dir);
    }
  }
  for (const auto& [key, title] : config.titles) {
    // A title for an excluded collection is no mistake and is passed over in silence.
    if (keysSeen.count(key) == 0 && excluded.count(key) == 0) {
      corpus.warnings.push_back("название для сборника " + key + ", которого нет в " + dir);
    }
  }
  // Runs once over all the collections, so that an author is spelt the same throughout the corpus.
  mergeAuthorSpellings(corpus.texts);
  if (corpus.texts.empty()) error = "в каталоге " + dir + " нет ни одного сборника цитат";
  return corpus;
}

SourceCorpus readTextFolder(const std::string& dir, std::string& error,
                            const FolderFilter& filter) {
  error.clear();
  SourceCorpus corpus;
  std::vector<std::string> files;
  if (!TreeWalk(dir, corpus).run(files, error)) return corpus;
  std::set<std::string> names;
  for (const std::string& file : files) {
    const BookFormat format = bookFormatOf(file);
    // Files the filter leaves out are passed over before the tally, and so count neither as read
    // nor as skipped.
    if (filter.markupOnly && format == BookFormat::Text) continue;
    const std::string leaf = fs::path(file).filename().string();
    if (std::find(filter.skipNames.begin(), filter.skipNames.end(), leaf) != filter.skipNames.end())
      continue;
    FormatTally& tally = corpus.formats[formatSlot(format)];
    const std::string where = "файл " + file;
    std::string bytes;
    std::string problem;
    if (!readTextFile(fs::path(dir) / file, bytes, problem)) {
      corpus.warnings.push_back(where + ": " + problem);
      ++tally.skipped;
      continue;
    }
    SourceText source;
    if (format == BookFormat::Text) {
      // A zero byte is the sign of a binary file. It also turns away UTF-16 texts, where ASCII
      // characters carry a zero byte.
      if (bytes.find('\0') != std::string::npos) {
        corpus.warnings.push_back(where + ": не текстовый файл, пропущен");
        ++tally.skipped;
        continue;
      }
      bool isUtf8 = false;
      std::string text = decodeSourceBytes(bytes, isUtf8);
      // Old Macintosh line ends: a lone '\r' ends a line too.
      for (std::size_t i = 0; i < text.size(); ++i) {
        // The '\r' of a "\r\n" pair is left for splitLines to remove. Turning it into '\n' too
        // would add an empty line after each line.
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
      }
      std::string body = joinTrimmed(splitLines(text));
      if (body.empty()) {
        corpus.warnings.push_back(where + ": пустой файл, пропущен");
        ++tally.skipped;
        continue;
      }
      source.quotes.push_back({std::move(body), ""});
    } else {
      BookText book;
      if (!readBook(format, bytes, book, problem)) {
        corpus.warnings.push_back(where + " (" + std::string(bookFormatName(format)) +
                                  "): " + problem + ", пропущен");
        ++tally.skipped;
        continue;
      }
      for (const std::string& p : book.problems) corpus.warnings.push_back(where + ": " + p);
      std::string authors;
      for (const std::string& a : book.authors) authors += (authors.empty() ? "" : ", ") + a;
      // Moves the paragraphs out of book. Each becomes a quotation carrying the same joined list
      // of authors.
      for (std::string& p : book.paragraphs) source.quotes.push_back({std::move(p), authors});
      source.name = collapseBlanks(book.name);
      source.genre = collapseBlanks(book.genre);
      source.year = book.year;
      source.authors = book.authors;
      for (const std::string& g : book.genres) source.genres.push_back(collapseBlanks(g));
      const auto joined = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
        return out;
      };
      source.translator = joined(book.translators);
      source.illustrator = joined(book.illustrators);
      source.editor = joined(book.editors);
    }
    // Each failure above has counted itself as skipped and moved on, so a file that passes the
    // filter is counted exactly once.
    ++tally.read;
    const fs::path path(file);
    if (source.name.empty()) {
      std::string stem = path.filename().string();
      // "book.fb2.zip" is named "book".
      for (std::string_view ext : {".fb2.zip", ".FB2.ZIP", ".fb2.ZIP"}) {
        // Without this, removing one extension below would leave "book.fb2" as the name.
        if (stem.size() > ext.size() && stem.ends_with(ext)) stem.resize(stem.size() - ext.size());
      }
      if (fs::path(stem).has_extension()) stem = fs::path(stem).stem().string();
      source.name = fileNameToCp1251(stem.empty() ? path.filename().string() : stem);
    }
    // Paths come in byte order, so the first file keeps the plain name. With the title "Help" in
    // a/x.html, b/y.html and b/z.html, the names become "Help", "Help (b)" and "Help (b/z.html)".
    if (!names.insert(source.name).second) {
      // Names are held in Windows-1251 but warnings are UTF-8, so the name is converted back for
      // the message.
      const std::string taken = cp1251ToUtf8(source.name);
      if (format == BookFormat::Text) {
        source.name = fileNameToCp1251(file);
        corpus.warnings.push_back(where + ": имя " + taken + " уже занято, текст назван " +
                                  cp1251ToUtf8(source.name));
      } else {
        // Pages and books of one title (the help pages of one program) are told apart by
        // their folder, then by their path; that is no fault of the files.
        const std::string title = source.name;
        const std::string folder = path.parent_path().string();
        source.name = title + " (" + fileNameToCp1251(folder.empty() ? file : folder) + ")";
        if (names.count(source.name) != 0)
          source.name = title + " (" + fileNameToCp1251(file) + ")";
      }
      names.insert(source.name);
    }
    source.file = fileNameToCp1251(file);
    corpus.texts.push_back(std::move(source));
  }
  // Files that failed one by one leave only warnings. It is an error when none gave a text, and
  // the corpus is still returned with those warnings.
  if (corpus.texts.empty()) error = "в каталоге " + dir + " нет ни одного текста";
  return corpus;
}

}  // namespace zirna::halvik
