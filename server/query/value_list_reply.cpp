// The value list reply ("CN_W"): a page of a characteristic's values under the filter levels,
// found by paging, scroll bar, typed text or a word clicked in the full text.
#include <algorithm>

#include "platform/numbers.h"
#include "server/query/concordance_queries.h"
#include "server/query/line_order.h"
#include "server/query/reply_text.h"
#include "server/query/usage_filters.h"
#include "state/CS_Clss.h"

namespace zirna::halvik {

std::string ConcordanceQueries::answerValues(ConcRequest& r) const {
  const int level = r.pos.Level;
  const std::int32_t code = r.pos.CharCode[level];
  StringList& p = *r.params;
  const std::string listPos = p.value("ListPos");
  p.setValue("ListPos", "");
  const bool full = listPos == "FULL";
  static const std::vector<ValueCount> kNoEntries;
  const ValueOrders* unfiltered = nullptr;
  std::shared_ptr<const CountedValues> filtered;
  std::int64_t usages = 0;
  const std::string sort = p.value("SortD");
  const ValueOrder order = valueOrderOf(sort);
  const CharacteristicView* listed = m_tables.characteristic(code);
  const int patternLevel = patternLevelOf(r);
  std::vector<std::uint32_t> matched;
  if (listed && patternLevel != 0 && patternLevel != level &&
      patternUsagesUnder(m_tables, r, level, matched)) {
    // The pattern of another level admits its matches' keys, which the other levels narrow.
    const std::optional<Constraint> near = cooccurrenceOf(m_tables, r);
    filtered = std::make_shared<const CountedValues>(countValuesOver(
        m_tables, m_orders.of(code), code, order, matched, near ? &*near : nullptr));
    usages = filtered->listed;
  } else if (listed) {
    const std::vector<Constraint> constraints = constraintsOf(m_tables, r, level);
    if (!constraints.empty()) {
      const std::optional<Constraint> near = cooccurrenceOf(m_tables, r);
      filtered = m_counted.counted(code, order, constraints, near ? &*near : nullptr);
      for (const Constraint& c : constraints)
        r.pos.Occurrences[c.slot] = static_cast<std::int32_t>(filtered->admitted);
      usages = filtered->listed;
    } else {
      unfiltered = &m_orders.of(code);
      usages = unfiltered->usages;
    }
  }
  // Value and usages by place in the list.
  const auto& entries = filtered     ? filtered->entries
                        : unfiltered ? unfiltered->in(order)
                                     : kNoEntries;
  const auto total = static_cast<std::int64_t>(entries.size());
  const std::int64_t rows = paramNumber(p, "LBC_W_Max", kDefaultRows, 1, kMaxRows);
  const std::int64_t lastStart = std::max<std::int64_t>(0, total - rows);
  auto indexOf = [&](std::int32_t value) -> std::int64_t {
    if (unfiltered) {
      if (value < 0 || static_cast<std::size_t>(value) >= unfiltered->rankIn(order).size())
        return -1;
      const std::uint32_t rank = unfiltered->rankIn(order)[static_cast<std::size_t>(value)];
      return rank == kNone ? -1 : static_cast<std::int64_t>(rank);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (static_cast<std::int32_t>(entries[i].first) == value) return static_cast<std::int64_t>(i);
    }
    return -1;
  };
  const std::int32_t current = r.pos.ValueCode[level];
  const char mark = r.pos.Mark[level];
  std::int64_t start = 0;
  const auto bar = parseInt32(p.value("ConcSBarW"));
  const std::string& search = r.pos.SearchText[level];
  const std::optional<std::uint32_t> clicked = clickedWord(r);
  const std::uint32_t clickedValue = clicked ? m_tables.valueAt(code, *clicked) : kNone;
  const std::int64_t clickedAt =
      clickedValue == kNone ? -1 : indexOf(static_cast<std::int32_t>(clickedValue));
  if (clickedAt < 0 && r.pos.ServerNote.starts_with('T')) r.pos.ServerNote.clear();
  if (clickedAt >= 0) {
    // The clicked word's value heads the page, and the position names that very usage as
    // the current line of the value's concordance.
    start = clickedAt;
    r.pos.ValueCode[level] = static_cast<std::int32_t>(clickedValue);
    ConcLines lines;
    m_sorted.concordance(r, lines);
    const std::int64_t rank =
        rankOf(m_tables, m_orders.formCollation(), r, lines.all(), lines.sorted(), *clicked);
    r.pos.FirstLine = static_cast<std::int32_t>(rank);
    r.pos.CurrentLine = static_cast<std::int32_t>(rank);
    r.pos.SearchText[level] = std::string(listed->values[clickedValue]);
    // The text keys click the first or the last word shown with a paging mark; the text
    // request that follows the list moves from the clicked word's passage by that mark.
    const char paging = r.pos.Mark[0];
    r.pos.ServerNote = std::string_view("BE+-").find(paging) == std::string_view::npos
                           ? std::string()
                           : std::string("P") + paging;
    r.pos.Mark[0] = ' ';
  } else if (full || listPos == "TOP") {
    start = 0;
  } else if (listPos == "END") {
    start = lastStart;
  } else if (listPos == "PREV") {  // NOLINT(bugprone-branch-clone)
    // The same page back as the "-" mark below; the bar and the search rank between the two.
    start = std::max<std::int64_t>(0, indexOf(current) - rows);
  } else if (listPos == "NEXT") {
    const std::int64_t i = indexOf(current);
    start = std::min(lastStart, i < 0 ? 0 : i + 1);
  } else if (bar) {
    start = lastStart * std::clamp(*bar, 0, 100) / 100;
  } else if (!search.empty() && listed) {
    // The first value not below the typed text; in the reverse order the text is read as an
    // ending, in the frequency order the first value that begins with it. The alphabetical
    // and reverse lists are in their keys' order, so the first two are found by halving.
    const ValueOrders& o = m_orders.of(code);
    const std::string typed = valueSortKey(search);
    auto below = [&](const auto& e) {
      const std::string& k = o.key[e.first];
      if (order == ValueOrder::Alphabetical) return k < typed;
      return std::lexicographical_compare(
          k.rbegin(), k.rend(), typed.rbegin(), typed.rend(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
          });
    };
    start = -1;
    if (order == ValueOrder::Frequency) {
      for (std::size_t i = 0; i < entries.size() && start < 0; ++i) {
        if (o.key[entries[i].first].starts_with(typed)) start = static_cast<std::int64_t>(i);
      }
    } else {
      const auto found = std::partition_point(entries.begin(), entries.end(), below);
      if (found != entries.end()) start = found - entries.begin();
    }
    if (start < 0) start = order == ValueOrder::Frequency ? 0 : lastStart;
  } else if (mark == '+') {
    const std::int64_t i = indexOf(current);
    start = std::min(lastStart, i < 0 ? 0 : i + rows);
  } else if (mark == '-') {
    start = std::max<std::int64_t>(0, indexOf(current) - rows);
  } else {
    start = std::max<std::int64_t>(0, indexOf(current));
  }
  start = std::clamp<std::int64_t>(start, 0, std::max<std::int64_t>(0, total - 1));
  const std::int64_t end = full ? total : std::min(total, start + rows);

  r.pos.ValueCode[0] = static_cast<std::int32_t>(total);
  r.pos.Mark[level] = ' ';
  r.pos.Occurrences[level] = static_cast<std::int32_t>(std::min<std::int64_t>(usages, INT32_MAX));
  if (full) {
    p.setValue("ListPos", "FILL");
  } else {
    p.setValue(
        "ConcSBarW",
        toDecimal(lastStart == 0 ? 0 : std::min<std::int64_t>(100, start * 100 / lastStart)));
  }
  std::string reply = replyHead("CN_W", r);
  for (std::int64_t i = start; i < end; ++i) {
    const auto& [value, count] = entries[static_cast<std::size_t>(i)];
    if (i > start) reply += ',';
    appendSafe(reply, listed->values[value]);
    appendItemReference(reply, value, count, i);
  }
  if (end > start) reply += ';';
  return reply;
}

}  // namespace zirna::halvik
