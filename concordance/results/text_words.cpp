// Text pieces of a "CT_W" body, their layout in lines, and the paging keys of the text.
#include "concordance/results/text_words.h"

#include "platform/numbers.h"

namespace zirna {
namespace {

constexpr std::string_view kRecordEnd = "$$$";
constexpr std::string_view kNumberMarker = "$@$";
constexpr char kAccent = '`';
constexpr int kLeftMargin = 5;

}  // namespace

std::vector<std::string> cutTextPieces(std::string_view text) {
  std::vector<std::string> pieces;
  while (text.size() > 1) {
    std::size_t p = text.find(kAccent);
    if (p == std::string_view::npos || p >= text.size() - 1) break;
    while (p < text.size() - 1 && text[p] == kAccent) ++p;
    pieces.emplace_back(text.substr(0, p + 1));
    text.remove_prefix(p + 1);
  }
  if (!text.empty()) pieces.emplace_back(text);
  return pieces;
}

TextReply readTextReply(std::string_view body,
                        const std::function<void(std::size_t)>& beforeRecord) {
  TextReply reply;
  std::size_t start = 0;
  // The next "$@$" at or after `start`, found once and kept while records end before it.
  std::size_t number = body.find(kNumberMarker);
  while (start <= body.size()) {
    const std::size_t end = body.find(kRecordEnd, start);
    if (end == std::string_view::npos) break;
    if (number != std::string_view::npos && number < start)
      number = body.find(kNumberMarker, start);
    if (number == std::string_view::npos) {
      if (end == start) break;
      reply.textName.assign(body.substr(start, end - start));
      start = end + kRecordEnd.size();
      continue;
    }
    if (beforeRecord) beforeRecord(start);
    if (number > end) {
      start = end + kRecordEnd.size();
      continue;
    }
    const std::size_t digits = number + kNumberMarker.size();
    const auto line = parseInt32(body.substr(digits, end - digits));
    if (line) {
      for (std::string& text : cutTextPieces(body.substr(start, number - start)))
        reply.pieces.push_back({std::move(text), *line});
    }
    start = end + kRecordEnd.size();
  }
  return reply;
}

TextLayout layoutTextWords(const std::vector<TextPiece>& pieces,
                           const std::function<int(std::string_view)>& measure,
                           const TextLayoutOptions& options) {
  TextLayout layout;
  layout.words.reserve(pieces.size());
  const int h = options.lineHeight;
  int x = kLeftMargin;
  int y = options.top + 3;
  layout.scrollTarget = y;
  std::string carry;
  bool newLine = false;
  bool keyPlaced = false;
  for (const TextPiece& piece : pieces) {
    PlacedWord word;
    word.caption = std::move(carry);
    carry.clear();
    word.caption += piece.text;
    word.tag = piece.lineNumber - 1;
    // A word already at the start of a line stays there however wide it is.
    const bool hasAccent = word.caption.find(kAccent) != std::string::npos;
    const int placedWidth = x > kLeftMargin || !hasAccent ? measure(word.caption) : 0;
    const bool passes = x > kLeftMargin && x + placedWidth > options.clientWidth;
    if (passes || newLine) {
      newLine = false;
      x = kLeftMargin;
      y += h;
    }
    word.x = x;
    word.y = y;
    // The line of the key (the first word of a pattern's match) comes to the top.
    if (word.tag == -1 && !keyPlaced) {
      layout.scrollTarget = y;
      keyPlaced = true;
    }

    // Accents from the end: each one ends the line, each further one adds a blank line; one
    // at the end goes, one inside becomes a blank and the rest from it moves to the next word.
    std::size_t first = std::string::npos;
    int accents = 0;
    for (std::size_t i = word.caption.size(); i-- > 0;) {
      if (word.caption[i] != kAccent) continue;
      if (first == std::string::npos) first = i;
      if (++accents >= 2 && options.allNewLine) y += h;
      newLine = true;
      if (i + 1 == word.caption.size())
        word.caption.erase(i);
      else
        word.caption[i] = ' ';
    }
    if (first != std::string::npos && first < word.caption.size()) {
      carry = word.caption.substr(first);
      word.caption.erase(first);
    }
    // Without accents the caption stayed as it was measured.
    word.width = hasAccent ? measure(word.caption) : placedWidth;
    x += word.width;
    layout.words.push_back(std::move(word));
  }
  layout.scrollRange = y + h;
  return layout;
}

TextKeyStep textKeyStep(TextKey key, std::vector<std::int32_t>& tags) {
  const int n = static_cast<int>(tags.size());
  TextKeyStep step;
  // Without words there is no page to ask for; a mark set now would page a later request.
  if (n == 0) return step;
  const bool atStart = key == TextKey::Home || key == TextKey::PageUp;
  switch (key) {
    case TextKey::Home:
      step.mark = 'B';
      break;
    case TextKey::PageUp:
      step.mark = '-';
      break;
    case TextKey::PageDown:
      step.mark = '+';
      break;
    case TextKey::End:
      step.mark = 'E';
      break;
  }
  step.target = atStart ? 0 : n - 1;
  auto& tag = tags[static_cast<std::size_t>(step.target)];
  if (tag <= 0 && n > 1) {
    const std::int32_t neighbour = tags[static_cast<std::size_t>(atStart ? 1 : n - 2)];
    if (neighbour < 0) tag = atStart ? neighbour - 1 : neighbour + 1;
  }
  return step;
}

}  // namespace zirna
