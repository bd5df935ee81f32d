// Tests of the full-text pieces: cutting at grave accents, the "CT_W" body, the layout in
// lines and the paging keys.
#include "concordance/results/text_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using Pieces = std::vector<TextPiece>;

// A piece ends one character after a run of accents, so "hello`world" gives "hello`w" and "orld".
// In "a``b`cd" the first cut falls after "b", and the next piece therefore begins with an accent.
// When nothing follows that character, as in "a`b", there is no second piece.
TEST(CutTextPieces, AccentRunsEndPieces) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"hello ", {"hello "}},
      {"word``", {"word``"}},  // accents at the end stay with their word
      {"`", {"`"}},
      {"``", {"``"}},
      {"a`b", {"a`b"}},
      {"hello`world", {"hello`w", "orld"}},
      {"a``b`cd", {"a``b", "`c", "d"}},
      {"дом`сад"_cp1251, {"дом`с"_cp1251, "ад"_cp1251}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cutTextPieces(c.text), c.pieces);
  }
}

// A record is text, "$@$", a number and "$$$". A last record without the marker is the name of the
// text; an unmarked record before a numbered one is dropped, and so is one whose number cannot be
// read.
TEST(ReadTextReply, PiecesNameAndDroppedRecords) {
  struct Case {
    const char* name;
    std::string body;
    Pieces pieces;
    std::string textName;
  };
  // A text with inner accents is cut as in cutTextPieces and each part keeps the record's number:
  // "a`bc" with 4 gives "a`b" and "c", both 4. An empty record stops the reading, so the "N" after
  // it is not taken as the name.
  const Case cases[] = {
      {"words, key word and name",
       "Жил $@$5$$$был`$@$0$$$. $@$-2$$$Книга$$$"_cp1251,
       {{"Жил "_cp1251, 5}, {"был`"_cp1251, 0}, {". ", -2}},
       "Книга"_cp1251},
      {"only the text name", "Name$$$", {}, "Name"},
      {"empty body", "", {}, ""},
      {"number not an integer", "x$@$q$$$y$@$3$$$", {{"y", 3}}, ""},
      {"record without marker before a numbered one", "x$$$y$@$3$$$", {{"y", 3}}, ""},
      {"text after the last record end ignored", "a$@$1$$$b$@$2", {{"a", 1}}, ""},
      {"piece cut inside its record", "a`bc$@$4$$$", {{"a`b", 4}, {"c", 4}}, ""},
      {"empty text gives no piece", "$@$4$$$z$@$5$$$", {{"z", 5}}, ""},
      {"empty record ends the reading", "a$@$1$$$$$$N$$$", {{"a", 1}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextReply reply = readTextReply(c.body);
    EXPECT_EQ(reply.pieces, c.pieces);
    EXPECT_EQ(reply.textName, c.textName);
  }
}

TEST(ReadTextReply, TellsTheOffsetBeforeEachPieceRecord) {
  std::vector<std::size_t> offsets;
  // The first record, "ab$@$1$$$", is 2 + 3 + 1 + 3 = 9 bytes long, so the second starts at 9. The
  // name record is not reported.
  readTextReply("ab$@$1$$$c$@$2$$$Name$$$", [&](std::size_t at) { offsets.push_back(at); });
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 9}));
}

// Every byte 10 pixels wide; lines of 20 pixels in a box 100 wide.
TextLayout layout(const Pieces& pieces, bool allNewLine = true, int width = 100) {
  // With this measure "ab " is 30 wide, so a word after it on the same line starts at 5 + 30 = 35.
  const auto measure = [](std::string_view text) { return static_cast<int>(text.size()) * 10; };
  return layoutTextWords(pieces, measure, {width, 0, 20, allNewLine});
}

// A placed word without its width, which has a test of its own. The tag is the piece's number less
// one, so the key word, number 0, has the tag -1.
struct Place {
  std::string caption;
  int x;
  int y;
  std::int32_t tag;

  friend bool operator==(const Place&, const Place&) = default;
};

std::vector<Place> places(const TextLayout& l) {
  std::vector<Place> out;
  for (const PlacedWord& w : l.words) out.push_back({w.caption, w.x, w.y, w.tag});
  return out;
}

// Words start at x 5 and y 3. The scroll range is the top of the last line plus 20, so one line
// gives 23, and so does an empty text. The target is the top of the key word's line, or 3 when
// there is none.
TEST(LayoutTextWords, LinesFromWidthsAndAccents) {
  struct Case {
    const char* name;
    Pieces pieces;
    bool allNewLine;
    std::vector<Place> words;
    int range;
    int target;
  };
  // In the second case "aaaa " ends at 55 and "bbbb " would end at 105, past the width of 100, so
  // it wraps. Each accent moves down one line when the flag is set: three of them lead from 3 to
  // 63, but without the flag only to 23. Text after an inner accent joins the next word behind a
  // space, as in " cde".
  const Case cases[] = {
      {"one line, key word highlighted",
       {{"ab ", 5}, {"cd ", 0}, {"ef", 7}},
       true,
       {{"ab ", 5, 3, 4}, {"cd ", 35, 3, -1}, {"ef", 65, 3, 6}},
       23,
       3},
      {"a word passing the border goes to the next line",
       {{"aaaa ", 1}, {"bbbb ", 2}, {"cc", 0}},
       true,
       {{"aaaa ", 5, 3, 0}, {"bbbb ", 5, 23, 1}, {"cc", 55, 23, -1}},
       43,
       23},
      {"an accent at the end starts a new line",
       {{"ab`", 1}, {"cd", 2}},
       true,
       {{"ab", 5, 3, 0}, {"cd", 5, 23, 1}},
       43,
       3},
      {"three accents leave two blank lines",
       {{"ab```", 1}, {"cd", 2}},
       true,
       {{"ab", 5, 3, 0}, {"cd", 5, 63, 1}},
       83,
       3},
      {"without the flag a run is one break",
       {{"ab```", 1}, {"cd", 2}},
       false,
       {{"ab", 5, 3, 0}, {"cd", 5, 23, 1}},
       43,
       3},
      {"text after an inner accent moves to the next word",
       {{"ab`c", 1}, {"de", 0}},
       true,
       {{"ab", 5, 3, 0}, {" cde", 5, 23, -1}},
       43,
       23},
      {"a word wider than the box stays at the start of its line",
       {{"aaaaaaaaaaaaaaa", 1}, {"b", 2}},
       true,
       {{"aaaaaaaaaaaaaaa", 5, 3, 0}, {"b", 5, 23, 1}},
       43,
       3},
      {"a piece of accents alone",
       {{"``", 1}, {"x", 2}},
       true,
       {{"", 5, 3, 0}, {"x", 5, 43, 1}},
       63,
       3},
      {"no pieces", {}, true, {}, 23, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextLayout l = layout(c.pieces, c.allNewLine);
    EXPECT_EQ(places(l), c.words);
    EXPECT_EQ(l.scrollRange, c.range);
    EXPECT_EQ(l.scrollTarget, c.target);
  }
}

TEST(LayoutTextWords, WidthsAreOfTheShownCaption) {
  // The raw pieces would measure 40 and 20; the captions "ab" and " cde" measure 20 and 40, so a
  // width taken before the text moves would fail.
  const TextLayout l = layout({{"ab`c", 1}, {"de", 2}});
  ASSERT_EQ(l.words.size(), 2u);
  EXPECT_EQ(l.words[0].width, 20);
  EXPECT_EQ(l.words[1].width, 40);
}

// Home and Page Up aim at the first word, Page Down and End at the last. A target of -1 with mark
// 0 means that nothing is to be done.
TEST(TextKeyStep, MarksTargetsAndTagShifts) {
  struct Case {
    const char* name;
    TextKey key;
    std::vector<std::int32_t> tags;
    char mark;
    int target;
    std::vector<std::int32_t> tagsAfter;
  };
  // Only the tag at the target's end can change, and only beside a negative neighbour: the first
  // becomes the neighbour less one, -3 giving -4, and the last the neighbour plus one, -2 giving
  // -1. A single word has no neighbour and keeps its tag.
  const Case cases[] = {
      // Without words no page is asked, so no paging mark is left for a later request.
      {"Home without words does nothing", TextKey::Home, {}, 0, -1, {}},
      {"End without words does nothing", TextKey::End, {}, 0, -1, {}},
      {"Page Up without words does nothing", TextKey::PageUp, {}, 0, -1, {}},
      {"Page Down without words does nothing", TextKey::PageDown, {}, 0, -1, {}},
      {"Home on words", TextKey::Home, {5, 6, 7}, 'B', 0, {5, 6, 7}},
      {"Page Up on words", TextKey::PageUp, {5, 6, 7}, '-', 0, {5, 6, 7}},
      {"Page Down on words", TextKey::PageDown, {5, 6, 7}, '+', 2, {5, 6, 7}},
      {"End on words", TextKey::End, {5, 6, 7}, 'E', 2, {5, 6, 7}},
      {"first tag shifted below a negative neighbour",
       TextKey::Home,
       {0, -3, 7},
       'B',
       0,
       {-4, -3, 7}},
      {"last tag shifted above a negative neighbour",
       TextKey::End,
       {4, -2, 0},
       'E',
       2,
       {4, -2, -1}},
      {"non-negative neighbour keeps the tag", TextKey::PageDown, {4, 5, -1}, '+', 2, {4, 5, -1}},
      {"one word is not shifted", TextKey::PageUp, {0}, '-', 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // textKeyStep changes the tags in place, so it is given a copy and the table stays constant.
    std::vector<std::int32_t> tags = c.tags;
    const TextKeyStep step = textKeyStep(c.key, tags);
    EXPECT_EQ(step.mark, c.mark);
    EXPECT_EQ(step.target, c.target);
    EXPECT_EQ(tags, c.tagsAfter);
  }
}

}  // namespace
}  // namespace zirna
