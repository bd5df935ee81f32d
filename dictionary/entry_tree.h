// The nodes of a dictionary entry: the indented lines of an entry reply turned into a tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// One node of an entry tree, in the order a depth-first walk meets it.
struct EntryNode {
  // 0 for a top-level node; a node's parent is the last node before it one level up.
  int depth = 0;
  // Windows-1251 display text.
  std::string text;
  // The referred entry's number, or 0 for a node that refers to nothing.
  std::int32_t number = 0;
  // A "..." node standing in for a level the entry skipped.
  bool filler = false;

  friend bool operator==(const EntryNode&, const EntryNode&) = default;
};

// The text of a filler node.
inline constexpr std::string_view kFillerText = "...";
// Deepest level a node is placed at; deeper lines stay at this level, so that a hostile reply
// cannot build a chain of levels too deep for the tree control to free.
inline constexpr int kMaxEntryDepth = 100;
// Appended to the text of a node that refers to another entry.
inline constexpr std::string_view kReferenceArrow = " -->";

// Builds the nodes from a list of entries (entry 0 is skipped): the leading TABs of an entry
// give its depth, a level skipped on the way down gets a filler node, the "$$+N" suffix gives
// the node number N (an arrow is appended when N is positive) and every "`" becomes '"'.
std::vector<EntryNode> buildEntryTree(const std::vector<std::string>& entries);

// The same from the body of an entry reply, read as comma text.
std::vector<EntryNode> buildEntryTree(std::string_view body);

}  // namespace zirna
