// Width table, approximate and exact fit of left contexts, and the line range texts.
#include "concordance/results/line_fit.h"

#include <algorithm>
#include <cstdint>

namespace zirna {
namespace {

// A substring by 1-based start and count, as the texts of the line range are cut: a start
// before the text counts from its first character, a count of zero or less gives nothing.
std::string copyText(std::string_view text, long start, long count) {
  if (count <= 0) return {};
  if (start < 1) start = 1;
  const auto from = static_cast<std::size_t>(start - 1);
  if (from >= text.size()) return {};
  return std::string(text.substr(from, static_cast<std::size_t>(count)));
}

long position(std::string_view text, char c) {
  const std::size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

}  // namespace

int charWidthEntry(int columnWidth, int advance) {
  if (advance <= 0) return 1;
  const int room = columnWidth - 4;
  // Copies appended until the row is wider than the room; the count includes the last one.
  const int copies = room < 0 ? 1 : room / advance + 1;
  if (copies <= 1) return std::max(advance, 1);
  return std::max(columnWidth / (copies - 1), 1);
}

CharWidthTable BuildCharWidthTable(int columnWidth, const CharWidthTable& advances) {
  CharWidthTable table{};
  for (std::size_t k = 0; k < table.size(); ++k)
    table[k] = charWidthEntry(columnWidth, advances[k]);
  return table;
}

int tableWidth(const CharWidthTable& table, unsigned char byte) {
  const std::size_t index = byte < 32 ? 0 : std::size_t{byte} - 32;
  return std::max(table[index < table.size() ? index : 0], 1);
}

std::string FitLeftContext(std::string_view text, int width, const CharWidthTable& table) {
  if (text.empty()) return {};
  const std::size_t length = text.size();
  std::int64_t sum = 0;
  std::size_t walked = 0;
  std::size_t spaceMark = 0;
  bool overflow = false;
  while (walked < length) {
    ++walked;
    sum += tableWidth(table, static_cast<unsigned char>(text[length - walked]));
    if (walked >= 2 && text[length - walked + 1] == ' ') spaceMark = walked;
    if (sum > width) {
      overflow = true;
      break;
    }
  }
  if (overflow) {
    const std::size_t b = spaceMark > 0 ? spaceMark + 1 : walked;
    if (b <= 2) return {};
    return std::string(text.substr(length - (b - 2)));
  }
  const int blank = tableWidth(table, ' ');
  std::size_t pad = 0;
  while (sum + blank < width - 6) {
    sum += blank;
    ++pad;
  }
  std::string result(pad, ' ');
  result.append(text);
  return result;
}

std::string ExactFitLeft(std::string text, int columnWidth,
                         const std::function<int(std::string_view)>& measure) {
  const int measured = measure(text);
  const std::int64_t excess = std::int64_t{measured} - columnWidth;
  if (excess <= 0 || measured <= 0) return text;
  const std::int64_t n =
      static_cast<std::int64_t>(text.size()) * ((excess * 1000) / measured) / 1000;
  char lastCut = ' ';
  if (n > 1) {
    const auto cut = std::min(static_cast<std::size_t>(n - 1), text.size());
    lastCut = text[cut - 1];
    text.erase(0, cut);
  }
  while (!text.empty() && measure(text) > columnWidth) {
    lastCut = text.front();
    text.erase(0, 1);
  }
  if (lastCut != ' ') {
    const std::size_t blank = text.find(' ');
    std::fill_n(text.begin(), blank == std::string::npos ? text.size() : blank, ' ');
  }
  return text;
}

LineRangeTexts lineRangeTexts(std::string_view concCount) {
  const long open = position(concCount, '(');
  const long dash = position(concCount, '-');
  const long close = position(concCount, ')');
  return {copyText(concCount, open + 1, dash - open - 1),
          copyText(concCount, dash + 1, close - dash - 1)};
}

}  // namespace zirna
