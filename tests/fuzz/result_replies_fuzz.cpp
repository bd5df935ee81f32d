// Fuzzes the readers of the statistics grid, the statistics tree and the full text, the
// text layout and the fit of left contexts, checking the shapes they promise.
#include <string>
#include <vector>

#include "concordance/results/line_fit.h"
#include "concordance/results/stats_replies.h"
#include "concordance/results/text_words.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const zirna::GridReply grid = zirna::readGridReply(body);
  for (const zirna::GridRow& row : grid.rows)
    FUZZ_CHECK(row.cells.size() == static_cast<std::size_t>(grid.columns));
  if (grid.markedRow >= 0) {
    FUZZ_CHECK(static_cast<std::size_t>(grid.markedRow) < grid.rows.size());
    FUZZ_CHECK(grid.markedColumn >= 0 && grid.markedColumn < grid.columns);
  }

  int previous = -1;
  for (const zirna::StatsNode& node : zirna::readTreeReply(body)) {
    FUZZ_CHECK(node.depth >= 0 && node.depth <= previous + 1);
    FUZZ_CHECK(node.depth <= zirna::kMaxStatsDepth);
    FUZZ_CHECK(!node.filler || node.data == 0);
    previous = node.depth;
  }

  // Pieces of a text are its bytes in order, none empty.
  std::string joined;
  for (const std::string& piece : zirna::cutTextPieces(body)) {
    FUZZ_CHECK(!piece.empty());
    joined += piece;
  }
  FUZZ_CHECK(joined == body);

  const zirna::TextReply text = zirna::readTextReply(body);
  const auto measure = [](std::string_view s) { return static_cast<int>(s.size()) * 7; };
  const zirna::TextLayout layout = zirna::layoutTextWords(text.pieces, measure, {200, 0, 16, true});
  FUZZ_CHECK(layout.words.size() == text.pieces.size());
  int y = 0;
  for (const zirna::PlacedWord& word : layout.words) {
    FUZZ_CHECK(word.y >= y && word.x >= 5);
    FUZZ_CHECK(word.caption.find('`') == std::string::npos);
    y = word.y;
  }
  FUZZ_CHECK(layout.scrollRange > y);

  // A fitted left context is the end of the text, or the text with blanks in front.
  zirna::CharWidthTable table{};
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<int>(k % 13);
  const int width = size > 0 ? static_cast<unsigned char>(body[0]) : 0;
  const std::string fitted = zirna::FitLeftContext(body, width, table);
  if (fitted.size() <= body.size()) {
    FUZZ_CHECK(body.substr(body.size() - fitted.size()) == fitted);
  } else {
    FUZZ_CHECK(fitted.substr(fitted.size() - body.size()) == body);
  }
  const std::string exact = zirna::ExactFitLeft(std::string(body), width, measure);
  FUZZ_CHECK(exact.size() <= body.size());
  FUZZ_CHECK(measure(exact) <= width || exact == body);
  return 0;
}
