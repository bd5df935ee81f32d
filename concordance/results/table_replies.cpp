// Reading the collocations and distribution replies.
#include "concordance/results/table_replies.h"

#include <charconv>

#include "platform/numbers.h"

namespace zirna {
namespace {

struct Cells {
  std::vector<std::string> texts;
  std::vector<std::string> keys;
};

Cells cellsOf(std::string_view row) {
  Cells out;
  for (std::size_t at = 0;;) {
    const std::size_t end = row.find("$$*", at);
    if (end == std::string_view::npos) break;
    std::string_view cell = row.substr(at, end - at);
    const std::size_t key = cell.find("$$,");
    if (key != std::string_view::npos) {
      out.keys.emplace_back(cell.substr(key + 3));
      cell = cell.substr(0, key);
    } else {
      out.keys.emplace_back();
    }
    out.texts.emplace_back(cell);
    at = end + 3;
  }
  return out;
}

}  // namespace

TableReply readTableReply(std::string_view body) {
  TableReply reply;
  bool heading = true;
  for (std::size_t at = 0;;) {
    const std::size_t end = body.find("$$$", at);
    if (end == std::string_view::npos) break;
    Cells cells = cellsOf(body.substr(at, end - at));
    at = end + 3;
    if (heading) {
      reply.headings = std::move(cells.texts);
      reply.keys = std::move(cells.keys);
      heading = false;
      continue;
    }
    TableRow row;
    for (const std::string& key : cells.keys) {
      if (key.empty()) continue;
      const auto code = parseInt32(key);
      row.code = code ? *code : -1;
    }
    row.cells = std::move(cells.texts);
    row.cells.resize(reply.headings.size());
    reply.rows.push_back(std::move(row));
  }
  return reply;
}

std::optional<double> readDecimal(std::string_view cell) {
  std::string text(cell);
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zirna
