// Reading a MyThes thesaurus file: "headword|N" lines, each followed by N lines
// "(relation)|word|word…", after a first line that names the encoding.
#include "server/builder/thesaurus.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <set>

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

// Larger files are refused rather than read into memory.
constexpr std::uintmax_t kMaxFileSize = 256u << 20;
// Warnings kept in full; the rest are only counted.
constexpr std::size_t kMaxWarnings = 100;

// The name is held in Windows-1251, the same encoding the file text has once parse() has converted
// it, so the two compare byte for byte.
struct RelationName {
  std::string cp1251;
  Relation relation;
};

// The names go through utf8ToCp1251, so the table is a local static: it is built on the first call
// and reused for each relation line after it.
const std::array<RelationName, 4>& relationNames() {
  static const std::array<RelationName, 4> names = {{
      {utf8ToCp1251("синоним"), Relation::Synonym},
      {utf8ToCp1251("сходный термин"), Relation::Similar},
      {utf8ToCp1251("антоним"), Relation::Antonym},
      {utf8ToCp1251("связанный термин"), Relation::Related},
  }};
  return names;
}

// The match is exact, letter case included, and the caller trims the name first. A name outside
// the table gives no relation, which parse() answers by dropping that one line and keeping the
// block.
std::optional<Relation> relationFromName(std::string_view name) {
  for (const RelationName& r : relationNames()) {
    if (r.cp1251 == name) return r.relation;
  }
  return std::nullopt;
}

// '\r' counts as a space so that files with CRLF line ends parse the same as those with LF alone.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The lines are views into text, which must outlive them unchanged. Empty lines are kept, so that
// an index still maps to a line number: "a\n\nb\n" gives "a", "" and "b", with no extra line after
// the final '\n'.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Builds the entries while the blocks are read.
class Builder final {
 public:
  void warn(std::size_t lineNo, const std::string& what) {
    ++m_warningCount;
    if (m_warnings.size() < kMaxWarnings) {
      m_warnings.push_back("тезаурус, строка " + std::to_string(lineNo) + ": " + what);
    }
  }

  // A headword met again extends its existing entry. The headword and words are copied here, since
  // the views passed in point into a buffer local to parse().
  void addBlock(std::string_view headword,
                const std::vector<std::pair<Relation, std::string_view>>& words) {
    Pending& entry = m_entries[std::string(headword)];
    for (const auto& [relation, word] : words) {
      auto key = std::make_pair(relation, std::string(word));
      // The set only detects repeats, while the vector keeps the file's order. The key includes
      // the relation, so one word may stand under two relations of a headword.
      if (!entry.seen.insert(key).second) continue;
      entry.words.push_back(std::move(key));
    }
  }

  // Call this once, after the last block, because it moves the words and warnings out. Walking the
  // map yields entries sorted by headword, the order that the binary search in Thesaurus::find
  // depends on.
  void finish(std::vector<ThesaurusEntry>& entries, std::vector<std::string>& warnings) {
    entries.reserve(m_entries.size());
    for (auto& [headword, pending] : m_entries) {
      // A block that promised no lines, or whose lines gave no words, leaves an empty entry that
      // is dropped here. It was still counted as a block.
      if (pending.words.empty()) continue;
      entries.push_back({headword, std::move(pending.words)});
    }
    // With 130 warnings, the first 100 are kept and one closing line reports the other 30.
    if (m_warningCount > m_warnings.size()) {
      m_warnings.push_back("тезаурус: ещё " + std::to_string(m_warningCount - m_warnings.size()) +
                           " предупреждений");
    }
    warnings = std::move(m_warnings);
  }

 private:
  struct Pending {
    std::vector<std::pair<Relation, std::string>> words;
    std::set<std::pair<Relation, std::string>> seen;
  };
  std::map<std::string, Pending> m_entries;  // byte order of the headwords
  std::vector<std::string> m_warnings;
  std::size_t m_warningCount = 0;
};

bool isRelationLine(std::string_view line) { return !line.empty() && line.front() == '('; }

// Parses "(relation)|word|word…". False when the line is malformed; an unknown relation gives
// true and no relation. Text glued to the closing parenthesis, as in "(синоним)гда|всегда", is a
// damaged word: it is dropped and damaged is set.
bool parseRelationLine(std::string_view line, std::optional<Relation>& relation,
                       std::vector<std::string_view>& words, bool& damaged) {
  const std::size_t close = line.find(')');
  const std::size_t bar = line.find('|');
  // Requiring the bar after the parenthesis also keeps the length bar - close - 1 below from
  // wrapping around.
  if (!isRelationLine(line) || close == std::string_view::npos || bar == std::string_view::npos ||
      bar < close) {
    return false;
  }
  // In "(синоним)гда|всегда" the parenthesis is at 8 and the bar at 12, so the 3 bytes from 9,
  // "гда", are the damaged word, and reading goes on with "всегда".
  damaged = !trim(line.substr(close + 1, bar - close - 1)).empty();
  relation = relationFromName(trim(line.substr(1, close - 1)));
  words.clear();
  std::string_view rest = line.substr(bar + 1);
  while (true) {
    const std::size_t next = rest.find('|');
    const std::string_view word = trim(rest.substr(0, next));
    // Empty fields are passed over: "a||b" gives two words, and a line with nothing after its bar
    // is well formed with none.
    if (!word.empty()) words.push_back(word);
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return true;
}

}  // namespace

std::optional<Thesaurus> Thesaurus::read(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "не удаётся открыть файл тезауруса " + path;
    return std::nullopt;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg() gives -1 on failure, so the sign is tested before the cast to an unsigned type.
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxFileSize) {
    error = "файл тезауруса " + path + " слишком велик или не читается";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(text.data(), size)) {
    error = "ошибка чтения файла тезауруса " + path;
    return std::nullopt;
  }
  return parse(text, error);
}

std::optional<Thesaurus> Thesaurus::parse(std::string_view fileText, std::string& error) {
  // A byte order mark left in place would become part of the encoding name and make it
  // unrecognised.
  if (fileText.starts_with("\xEF\xBB\xBF")) fileText.remove_prefix(3);
  const std::size_t firstEnd = std::min(fileText.find('\n'), fileText.size());
  const std::string encoding = asciiUpper(trim(fileText.substr(0, firstEnd)));
  // When the text has no line feed, firstEnd + 1 lies past the end and substr would throw, hence
  // the clamp.
  const std::string_view body = fileText.substr(std::min(firstEnd + 1, fileText.size()));
  std::string converted;
  if (encoding == "UTF-8" || encoding == "UTF8") {
    converted = utf8ToCp1251(body);
  } else if (encoding == "CP1251" || encoding == "WINDOWS-1251" || encoding == "MICROSOFT-CP1251") {
    converted.assign(body);
  } else if (encoding.empty()) {
    error = "файл тезауруса пуст или не называет кодировку в первой строке";
    return std::nullopt;
  } else {
    error = "тезаурус в кодировке " + cp1251ToUtf8(encoding) +
            " не поддерживается (нужна UTF-8 или Windows-1251)";
    return std::nullopt;
  }

  // The lines, and the headwords and words cut from them, are views into converted, so it must not
  // change until the loop ends.
  const std::vector<std::string_view> lines = splitLines(converted);
  Builder builder;
  Thesaurus thesaurus;
  std::vector<std::pair<Relation, std::string_view>> blockWords;
  std::vector<std::string_view> lineWords;
  // Line numbers count the encoding line as line 1.
  const auto lineNo = [](std::size_t index) { return index + 2; };
  // After a malformed block, reading resumes at the first line that is not a relation line.
  const auto skipRelationLines = [&lines](std::size_t i) {
    while (i < lines.size() && isRelationLine(trim(lines[i]))) ++i;
    return i;
  };

  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view header = trim(lines[i]);
    if (header.empty()) {
      ++i;
      continue;
    }
    const std::size_t bar = header.find('|');
    const std::string_view headword =
        bar == std::string_view::npos ? std::string_view() : trim(header.substr(0, bar));
    const std::string_view countText =
        bar == std::string_view::npos ? std::string_view() : trim(header.substr(bar + 1));
    std::uint64_t count = 0;
    const auto [end, ec] =
        std::from_chars(countText.data(), countText.data() + countText.size(), count);
    // The whole count must be digits: "12x" stops short of the end, and a sign or a value too
    // large for 64 bits sets ec.
    if (headword.empty() || countText.empty() || ec != std::errc() ||
        end != countText.data() + countText.size()) {
      builder.warn(lineNo(i), "ожидалось «слово|число», строка пропущена");
      i = skipRelationLines(i + 1);
      continue;
    }

    // Words gather here and reach the builder only when the whole block has parsed, so a malformed
    // block leaves nothing behind.
    blockWords.clear();
    bool malformed = false;
    std::size_t j = i + 1;
    for (std::uint64_t k = 0; k < count; ++k, ++j) {
      const std::string_view line = j < lines.size() ? trim(lines[j]) : std::string_view();
      // For "дом|3" followed by two relation lines, the third pass fails with k at 2, and the
      // warning names the header's line. A blank line inside a block ends it the same way.
      if (j >= lines.size() || !isRelationLine(line)) {
        builder.warn(lineNo(i), "у слова " + cp1251ToUtf8(headword) + " обещано " +
                                    std::to_string(count) + " строк, а есть " + std::to_string(k) +
                                    "; статья пропущена");
        malformed = true;
        break;
      }
      std::optional<Relation> relation;
      bool damaged = false;
      if (!parseRelationLine(line, relation, lineWords, damaged)) {
        builder.warn(lineNo(j),
                     "строка без «(связь)|слово», статья " + cp1251ToUtf8(headword) + " пропущена");
        malformed = true;
        break;
      }
      if (damaged) {
        builder.warn(lineNo(j), "повреждённое слово перед первой «|» отброшено");
      }
      if (!relation) {
        builder.warn(lineNo(j), "неизвестная связь, строка пропущена");
        // The skipped line still counts towards the promised number, as continue advances both k
        // and j.
        continue;
      }
      for (std::string_view word : lineWords) blockWords.emplace_back(*relation, word);
    }
    if (malformed) {
      // Skipping restarts just below the header, passing the lines already read as well as the
      // rest of the block.
      i = skipRelationLines(i + 1);
      continue;
    }
    builder.addBlock(headword, blockWords);
    ++thesaurus.m_blocks;
    // j is now i + 1 + count. A surplus relation line there would be taken as the next header.
    i = j;
  }
  builder.finish(thesaurus.m_entries, thesaurus.m_warnings);
  return thesaurus;
}

const ThesaurusEntry* Thesaurus::find(std::string_view lowerHeadwordCp1251) const {
  const auto it = std::lower_bound(
      m_entries.begin(), m_entries.end(), lowerHeadwordCp1251,
      [](const ThesaurusEntry& e, std::string_view key) { return e.headword < key; });
  // lower_bound gives the first headword not less than the key, which may be a different word, so
  // equality is checked. The pointer returned is into m_entries and lasts no longer than this
  // object.
  if (it == m_entries.end() || it->headword != lowerHeadwordCp1251) return nullptr;
  return &*it;
}

}  // namespace zirna::halvik
