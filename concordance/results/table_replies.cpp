// Reading the collocations and distribution replies.
#include "concordance/results/table_replies.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"

namespace zirna {
namespace {

// Splits a delimited reply into a table and derives plot data from it. The first row supplies
// headings and keys and fixes the width of the rows after it, and each cell is parted into text
// and key on the way. Plot bars parse their figures from the finished cells, while axis ticks need
// only a largest value. The result key is independent of the reply: it condenses position and
// parameters into one comparable string.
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
      // An empty key keeps `keys` and `texts` parallel, so a heading and its key share an index.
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
      // A later key that is no number resets the code to -1 instead of keeping an earlier one.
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
  // The whole cell must parse: "12,5" gives 12.5, but "12,5%" gives nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string resultKey(const tCConcPos& pos, const StringList& params,
                      const std::vector<std::string_view>& names) {
  std::string key = std::to_string(pos.Level);
  for (int slot = 0; slot < tCConcPos::kSlots; ++slot) {
    const auto s = static_cast<std::size_t>(slot);
    key += '|';
    key += pos.State[s];
    // The colons keep neighbouring numbers apart; without them 1 and 23 would read like 12 and 3.
    key += std::to_string(pos.CharCode[s]) + ':' + std::to_string(pos.ValueCode[s]) + ':' +
           std::to_string(pos.Distance[s]);
  }
  // The order of `names` is part of the key, so keys compare equal only when built with the same
  // order.
  for (std::string_view name : names) {
    key += '|';
    key += name;
    key += '=' + params.value(name);
  }
  return key;
}

std::vector<PlotBar> plotBars(const TableReply& distribution, std::size_t top) {
  std::vector<PlotBar> bars;
  double restUsages = 0, restWords = 0;
  std::size_t rest = 0;
  for (const TableRow& row : distribution.rows) {
    if (row.cells.size() < 5) continue;
    // Units without a usage get no bar of their own.
    if (bars.size() < top && readDecimal(row.cells[2]).value_or(0) > 0) {
      bars.push_back({row.cells[1], readDecimal(row.cells[4]).value_or(0), row.code, false});
      continue;
    }
    // Units without usages land here too, and their words lower the pooled rate: 2 usages in 1000
    // words and 0 in 3000 give 500 per million.
    restUsages += readDecimal(row.cells[2]).value_or(0);
    restWords += readDecimal(row.cells[3]).value_or(0);
    ++rest;
  }
  if (rest > 0) {
    bars.push_back({"прочие ("_cp1251 + std::to_string(rest) + ")",
                    restWords > 0 ? restUsages * 1e6 / restWords : 0, -1, true});
  }
  return bars;
}

AxisTicks roundTicks(double largest, int most) {
  most = std::max(most, 1);
  // The negated comparison also turns away NaN, which `largest <= 0` would let through.
  if (!(largest > 0) || !std::isfinite(largest)) return {};
  const double wanted = largest / most;
  const int power = static_cast<int>(std::floor(std::log10(wanted)));
  const double magnitude = std::pow(10.0, power);
  AxisTicks ticks;
  // The 10 guarantees a match, as `wanted` is below ten magnitudes. For 0.7 and 5 steps, `wanted`
  // is 0.14 and the magnitude 0.1, so the step is 0.2, with 4 steps and 1 decimal.
  for (const int mantissa : {1, 2, 5, 10}) {
    ticks.step = mantissa * magnitude;
    // A hair of tolerance, so that 0.3 / 0.1 does not ask for a fourth step.
    if (ticks.step * (1 + 1e-9) >= wanted) break;
  }
  ticks.steps = std::max(1, static_cast<int>(std::ceil(largest / ticks.step * (1 - 1e-9))));
  // Taken from the chosen step, since a mantissa of 10 raises the power. The small addend keeps a
  // step such as 0.001 from slipping to the power below and gaining a decimal.
  const int stepPower = static_cast<int>(std::floor(std::log10(ticks.step) + 1e-9));
  ticks.decimals = std::max(0, -stepPower);
  return ticks;
}

}  // namespace zirna
