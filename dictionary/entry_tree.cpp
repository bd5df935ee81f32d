// Building the nodes of a dictionary entry from its indented lines.
#include "dictionary/entry_tree.h"

#include <algorithm>
#include <optional>

#include "platform/numbers.h"
#include "platform/stringlist.h"

namespace zirna {
namespace {

constexpr std::string_view kNumberMarker = "$$+";

// The text and number of one entry line without its leading TABs.
EntryNode makeNode(std::string_view line, int depth) {
  EntryNode node;
  node.depth = depth;
  const std::size_t marker = line.find(kNumberMarker);
  if (marker == std::string_view::npos) {
    node.text = std::string(line);
  } else {
    // The number is read from the '+' on, so "+17" gives 17; an unreadable one leaves 0.
    const std::optional<std::int32_t> number = parseInt32(line.substr(marker + 2));
    if (number) node.number = *number;
    node.text = std::string(line.substr(0, marker));
    if (node.number > 0) node.text += kReferenceArrow;
  }
  std::replace(node.text.begin(), node.text.end(), '`', '"');
  return node;
}

}  // namespace

std::vector<EntryNode> buildEntryTree(const std::vector<std::string>& entries) {
  std::vector<EntryNode> nodes;
  nodes.reserve(entries.size());
  // The depth of the last node added; every node sits exactly at the depth its TABs give,
  // because a deeper step fills the levels it skips.
  int previous = -1;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const std::string_view entry = entries[i];
    const std::size_t tabs = std::min(entry.find_first_not_of('\t'), entry.size());
    const int depth = static_cast<int>(std::min<std::size_t>(tabs, kMaxEntryDepth));
    for (int level = previous + 1; level < depth; ++level) {
      nodes.push_back(EntryNode{level, std::string(kFillerText), 0, true});
    }
    nodes.push_back(makeNode(entry.substr(tabs), depth));
    previous = depth;
  }
  return nodes;
}

std::vector<EntryNode> buildEntryTree(std::string_view body) {
  const StringList entries = StringList::fromCommaText(body);
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) lines.push_back(entries[i]);
  return buildEntryTree(lines);
}

}  // namespace zirna
