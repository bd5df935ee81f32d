// The full text around a concordance line: reading a "CT_W" body into text pieces, cutting
// pieces at grave accents, laying the words out in lines, and the paging keys of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// A word or part of a word of the text, with blanks and grave accents as the server sent them.
struct TextPiece {
  std::string text;
  // The server's number of the piece; 0 is the key word of the current line.
  std::int32_t lineNumber = 0;

  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

struct TextReply {
  std::vector<TextPiece> pieces;
  // The record without "$@$": the name of the literary text.
  std::string textName;
};

// Cuts the text of one record after every run of grave accents that is not at its end: each
// piece runs up to and including the character after the run (or the last character).
std::vector<std::string> cutTextPieces(std::string_view text);

// Reads the records of a "CT_W" body: "text$@$number$$$" per piece, the text name as a record
// without "$@$". Records whose number is not an integer, or without "$@$" before their end,
// are dropped. `beforeRecord`, when set, is told the offset of each piece record before it is
// decoded (the progress of a long body).
TextReply readTextReply(std::string_view body,
                        const std::function<void(std::size_t)>& beforeRecord = {});

// One word of the laid-out text.
struct PlacedWord {
  // What the word shows: the carry of the piece before it and the piece, its accents turned
  // into blanks or removed.
  std::string caption;
  int x = 0;
  int y = 0;
  int width = 0;
  // The piece's line number less one: -1 marks the key word.
  std::int32_t tag = 0;
};

struct TextLayout {
  std::vector<PlacedWord> words;
  // Height of the laid-out text and the top of the line that holds the key word.
  int scrollRange = 0;
  int scrollTarget = 0;
};

struct TextLayoutOptions {
  int clientWidth = 0;
  int top = 0;
  int lineHeight = 16;
  // Each further accent of a run adds a blank line.
  bool allNewLine = true;
};

// Lays the pieces out left to right from x 5: a word passing the right border starts a new
// line, and so does the word after a grave accent; text after an accent inside a piece moves
// to the start of the next word. `measure` gives the width of a caption in pixels.
TextLayout layoutTextWords(const std::vector<TextPiece>& pieces,
                           const std::function<int(std::string_view)>& measure,
                           const TextLayoutOptions& options);

// The paging keys of the text.
enum class TextKey { Home, PageUp, PageDown, End };

struct TextKeyStep {
  // The paging mark of the base slot: 'B', '-', '+' or 'E'; 0 leaves it.
  char mark = 0;
  // The word to click as a plain left click; -1 none.
  int target = -1;
};

// What a paging key does with the words' tags, which it may shift: the target word at the
// start or end of the text takes the tag of its neighbour shifted by one when both are
// negative, so that the click names the piece beyond the text shown.
TextKeyStep textKeyStep(TextKey key, std::vector<std::int32_t>& tags);

}  // namespace zirna
