// The entry tree builder: depths with their filler levels, node numbers and arrows, quotes,
// the skipped first entry, and entries read from reply comma text.
#include "dictionary/entry_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using Nodes = std::vector<EntryNode>;

EntryNode node(int depth, std::string text, std::int32_t number = 0) {
  return EntryNode{depth, std::move(text), number, false};
}
EntryNode filler(int depth) { return EntryNode{depth, "...", 0, true}; }

struct TreeCase {
  const char* name;
  std::vector<std::string> entries;
  Nodes expected;
};

class EntryTreeShape : public ::testing::TestWithParam<TreeCase> {};

TEST_P(EntryTreeShape, GivesTheNodesInOrder) {
  EXPECT_EQ(buildEntryTree(GetParam().entries), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, EntryTreeShape,
    ::testing::Values(
        // One top-level node with two children, the second with a child, then a second
        // top-level node.
        TreeCase{"SiblingsAndReturn",
                 {"head", "A", "\tb", "\tc", "\t\td", "E"},
                 {node(0, "A"), node(1, "b"), node(1, "c"), node(2, "d"), node(0, "E")}},
        // Two levels skipped on the way down: two fillers, one under the other.
        TreeCase{"DepthThreeAfterZero",
                 {"head", "A", "\t\t\tx"},
                 {node(0, "A"), filler(1), filler(2), node(3, "x")}},
        // The first entry after the skipped one is already indented.
        TreeCase{
            "FirstEntryIndented", {"head", "\tx", "y"}, {filler(0), node(1, "x"), node(0, "y")}},
        // Back up several levels at once, then down by one skipped level.
        TreeCase{"UpThreeThenSkip",
                 {"head", "a", "\tb", "\t\tc", "\t\t\td", "\te", "\t\t\tf"},
                 {node(0, "a"), node(1, "b"), node(2, "c"), node(3, "d"), node(1, "e"), filler(2),
                  node(3, "f")}},
        TreeCase{"OnlyTheSkippedEntry", {"\t\thead"}, {}}, TreeCase{"NoEntries", {}, {}},
        // An entry of TABs alone is a node with empty text at that depth.
        TreeCase{"EmptyText", {"head", "a", "\t"}, {node(0, "a"), node(1, "")}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
  const char* name;
  std::string entry;
  std::string text;
  std::int32_t number;
};

class EntryNodeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(EntryNodeText, TakesTheNumberOffAndMarksReferences) {
  const Nodes nodes = buildEntryTree(std::vector<std::string>{"0", GetParam().entry});
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].text, GetParam().text);
  EXPECT_EQ(nodes[0].number, GetParam().number);
  EXPECT_FALSE(nodes[0].filler);
}

INSTANTIATE_TEST_SUITE_P(
    Suffixes, EntryNodeText,
    ::testing::Values(TextCase{"Positive", "см. ДОМ$$+17"_cp1251, "см. ДОМ -->"_cp1251, 17},
                      TextCase{"Zero", "word$$+0", "word", 0},
                      TextCase{"Negative", "word$$+-4", "word", 0},
                      TextCase{"Unreadable", "word$$+12x", "word", 0},
                      TextCase{"NoDigits", "word$$+", "word", 0},
                      TextCase{"TooLarge", "word$$+99999999999", "word", 0},
                      TextCase{"OnlyTheFirstMarkerCounts", "a$$+3$$+5", "a", 0},
                      TextCase{"WithoutMarker", "plain $$ text", "plain $$ text", 0},
                      TextCase{"BackQuotes", "`дом`"_cp1251, "\"дом\""_cp1251, 0},
                      TextCase{"BackQuotesWithArrow", "`a` b$$+2", "\"a\" b -->", 2},
                      // Quotes after the marker go with the number text.
                      TextCase{"BackQuoteAfterMarker", "a$$+2`", "a", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryTree, DepthIsCappedSoAHostileReplyCannotNestWithoutEnd) {
  const Nodes nodes =
      buildEntryTree(std::vector<std::string>{"0", std::string(100000, '\t') + "deep"});
  ASSERT_EQ(nodes.size(), static_cast<std::size_t>(kMaxEntryDepth) + 1);
  EXPECT_EQ(nodes.back(), node(kMaxEntryDepth, "deep"));
  EXPECT_EQ(nodes[kMaxEntryDepth - 1], filler(kMaxEntryDepth - 1));
}

TEST(EntryTree, ReadsTheReplyBodyAsCommaText) {
  // Entry 0, a headword, a quoted sense with a TAB and a comma, and a reference.
  const std::string body = "7,ДОМ,\"\tжилое, здание\",\"\t\tсм. ИЗБА$$+42\""_cp1251;
  const Nodes expected = {node(0, "ДОМ"_cp1251), node(1, "жилое, здание"_cp1251),
                          node(2, "см. ИЗБА -->"_cp1251, 42)};
  EXPECT_EQ(buildEntryTree(std::string_view(body)), expected);
  EXPECT_TRUE(buildEntryTree(std::string_view()).empty());
}

}  // namespace
}  // namespace zirna
