// The buffer's texts and tables.
#include "concordance/results/buffer_text.h"

#include <algorithm>

#include "concordance/results/records.h"
#include "platform/cp1251.h"

namespace zirna {

namespace {

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // low and high bound the second byte alone. Some lead bytes narrow them below; later bytes use
    // the plain range 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they fall through to the rejection, as do
    // stray continuation bytes and F5 to FF.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
      // give a surrogate.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
      // U+10FFFF.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut short by the end is invalid, and this check keeps bytes[i + k] in range.
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto d = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (d < lo || d > hi) return false;
    }
    i += length;
  }
  return true;
}

// Only the separator of the format being written counts: "a,b" stays bare in a tab table and is
// quoted in a comma one.
bool needsQuotes(std::string_view field, char separator) {
  return field.find_first_of(std::string{separator, '"', '\r', '\n'}) != std::string_view::npos;
}

}  // namespace

// An empty text gives no lines, while "a\n\nb" gives "a", "" and "b".
std::vector<std::string> splitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A "\r" at the end of an unterminated last line is kept, since no "\n" follows it.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// splitTextLines gives the same lines back as long as none of them holds a "\n" or ends in "\r".
std::string joinTextLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string decodeMergeBytes(std::string_view bytes, bool& wasUtf8) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The mark goes before the check, so it is dropped even when the rest turns out to be
  // Windows-1251.
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  wasUtf8 = isValidUtf8(bytes);
  // Plain ASCII and an empty text pass the check, so wasUtf8 is true for them as well.
  return wasUtf8 ? std::string(bytes) : cp1251ToUtf8(bytes);
}

TableFormat tableFormatFor(std::string_view fileName) {
  constexpr std::string_view kCsv = ".csv";
  if (fileName.size() < kCsv.size()) return TableFormat::Tsv;
  const std::string_view end = fileName.substr(fileName.size() - kCsv.size());
  const bool csv = std::equal(end.begin(), end.end(), kCsv.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
  return csv ? TableFormat::Csv : TableFormat::Tsv;
}

namespace {

// Both sides are folded, so the known suffixes may be given in either case. Only A to Z are
// folded.
bool endsWithFolded(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  return std::equal(tail.begin(), tail.end(), end.begin(), [](char a, char b) {
    const auto fold = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return fold(a) == fold(b);
  });
}

}  // namespace

// A known suffix that was typed wins over the chosen file type: "doroga.TSV" with ".csv" chosen
// stays as it is when ".tsv" is known.
std::string pathWithSuffix(std::string_view typed, std::string_view typeSuffix,
                           const std::vector<std::string_view>& known) {
  for (const std::string_view suffix : known) {
    // A name that is nothing but the suffix is no name with a suffix.
    const std::size_t slash = typed.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
    if (name.size() > suffix.size() && endsWithFolded(name, suffix)) return std::string(typed);
  }
  return std::string(typed) + std::string(typeSuffix);
}

std::string writeTable(const std::vector<std::vector<std::string>>& rows, TableFormat format) {
  const char separator = format == TableFormat::Csv ? ',' : '\t';
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += separator;
      const std::string& field = row[i];
      if (!needsQuotes(field, separator)) {
        out += field;
        continue;
      }
      out += '"';
      for (const char c : field) {
        // A quote inside the field is written twice: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

std::vector<std::string> groupMarkedWords(const std::vector<MarkedWord>& words) {
  // There is one line from the start, so lines.back() is valid and no words at all give a single
  // empty line.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Only neighbours in marking order are compared: tops 10, 10, 30, 10 give three lines, the
    // last not joined to the first.
    if (i > 0 && words[i].top != words[i - 1].top) lines.emplace_back();
    lines.back() += words[i].text;
  }
  return lines;
}

void printTextToBuffer(std::vector<std::string>& lines, const std::vector<std::string>& pieces) {
  lines.emplace_back("****************");
  if (pieces.empty()) return;
  lines.push_back(pieces.back());
  std::string pending;
  // The last piece is left out here, because it was written above as the text name.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    std::string piece = pieces[i];
    // The index of the line that the first grave accent of this piece will add; the gathered text
    // goes there.
    const std::size_t firstAdded = lines.size();
    for (char& c : piece) {
      if (c == '`') {
        c = ' ';
        lines.emplace_back();
      }
    }
    pending += piece;
    // Pieces without an accent only gather in pending. A piece ending in two accents puts the
    // gathered text into the first added line and leaves the second empty as a blank line.
    if (lines.size() > firstAdded) {
      lines[firstAdded] = std::move(pending);
      // A moved-from string has no guaranteed content, so it is emptied before the next piece is
      // added.
      pending.clear();
    }
  }
  // Text after the last line-ending piece still becomes a line of its own.
  if (!pending.empty()) lines.push_back(std::move(pending));
}

void printConcordance(std::string_view body, std::vector<std::string>& lines,
                      std::vector<PrintedLine>& rows,
                      const std::function<void(std::size_t)>& beforeRecord) {
  RecordReader reader(body, RecordVariant::BufferPrint);
  // The print cuts the key word before the text name; the lines view's reading of the same
  // record gives the name for the table.
  RecordReader names(body, RecordVariant::LinesView);
  ConcordanceRecord record;
  ConcordanceRecord named;
  std::string groupText;
  std::string previousGroups;
  std::string line;
  std::int64_t number = 0;
  for (;;) {
    // The call comes before the read, so it is also made once ahead of the read that finds no
    // further record.
    if (beforeRecord) beforeRecord(reader.position());
    if (!reader.next(record)) break;
    const bool hasName = names.next(named);
    ++number;
    groupText.clear();
    for (const auto& field : record.groups) {
      groupText += field;
      groupText += '/';
    }
    // previousGroups starts empty, so a body without group fields prints no group lines. Fields
    // "A" and "B" print "A/B/ : " once for a run of equal records.
    if (groupText != previousGroups) {
      lines.push_back(groupText + " : ");
      previousGroups = groupText;
    }
    // A record without a key word prints an empty one, which leaves four blanks between the two
    // contexts.
    const std::string key = record.keyWord.value_or(std::string());
    // The number shown is this print's own count from 1, not the record's lineNumber.
    line.assign("     ");
    line += std::to_string(number);
    line += ' ';
    line += record.left;
    line += "  ";
    line += key;
    line += "  ";
    line += record.right;
    lines.push_back(MarkLineBreaks(line));
    PrintedLine row;
    row.number = number;
    row.groups = record.groups;
    row.left = MarkLineBreaks(record.left);
    // A key word cut before the text name keeps the marker's blank; the table drops it.
    row.keyWord = MarkLineBreaks(key);
    // The right context carries the record's closing blank; the table keeps the text alone.
    row.right = MarkLineBreaks(std::string_view(record.right).substr(0, record.right.size() - 1));
    if (hasName) row.textName = named.textName;
    if (!row.textName.empty() && row.keyWord.ends_with(' ')) row.keyWord.pop_back();
    rows.push_back(std::move(row));
  }
}

// "a||  b" becomes "a / b". A mark at the start gets no blank before the slash ("||a" gives "/
// a"), and one at the end gets none after it ("a||" gives "a /").
std::string quotedLineBreaks(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  std::size_t pos = 0;
  while (pos < field.size()) {
    const std::size_t mark = field.find("||", pos);
    if (mark == std::string_view::npos) {
      out.append(field.substr(pos));
      break;
    }
    out.append(field.substr(pos, mark - pos));
    // The blanks on both sides of the mark give way to the one blank on each side of " / ".
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Further bars and blanks are skipped with the mark, so "a||||b" gives one slash and not two.
    std::size_t next = mark + 2;
    while (next < field.size() && (field[next] == ' ' || field[next] == '|')) ++next;
    if (!out.empty()) out += ' ';
    out += '/';
    if (next < field.size()) out += ' ';
    pos = next;
  }
  return out;
}

std::vector<std::string> uniqueHeadings(std::vector<std::string> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    int copy = 1;
    // The base is copied because names[i] is overwritten in the loop; otherwise the counts would
    // pile up as "a (2) (3)".
    const std::string base = names[i];
    // Only the names before i are searched, and those are already final. For "a", "a (2)", "a" the
    // third tries "a (2)", finds it taken and becomes "a (3)".
    const auto taken = [&](const std::string& name) {
      return std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), name) !=
             names.begin() + static_cast<std::ptrdiff_t>(i);
    };
    while (taken(names[i])) names[i] = base + " (" + std::to_string(++copy) + ")";
  }
  return names;
}

std::vector<std::vector<std::string>> concordanceTable(const std::vector<PrintedLine>& rows,
                                                       const std::vector<std::string>& groupNames) {
  std::vector<std::vector<std::string>> table;
  table.reserve(rows.size() + 1);
  // These five columns must keep the order of the fields built for each row below.
  std::vector<std::string> heading = {"№", "Левый контекст", "Слово", "Правый контекст",
                                      "Название текста"};
  // Group names join before the headings are made unique, so a group named "Слово" becomes "Слово
  // (2)".
  heading.insert(heading.end(), groupNames.begin(), groupNames.end());
  table.push_back(uniqueHeadings(std::move(heading)));
  for (const auto& row : rows) {
    std::vector<std::string> fields = {std::to_string(row.number), quotedLineBreaks(row.left),
                                       quotedLineBreaks(row.keyWord), quotedLineBreaks(row.right),
                                       row.textName};
    // Rows are not padded: each has as many group fields as its record held, whatever the length
    // of groupNames.
    fields.insert(fields.end(), row.groups.begin(), row.groups.end());
    table.push_back(std::move(fields));
  }
  return table;
}

}  // namespace zirna
