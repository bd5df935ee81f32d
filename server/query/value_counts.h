// The value lists of a characteristic: its values in the three orders with their usages, and
// the values and counts left under a set of filter constraints.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/query/concordance_request.h"
#include "server/query/corpus_tables.h"
#include "server/query/usage_filters.h"

namespace zirna::halvik {

// The key a value is listed and a typed text is looked up by: lower case, ё read as е (so that
// a typed е finds both), each letter by its place in the alphabet of the lists (Cyrillic
// before Latin).
std::string valueSortKey(std::string_view text);

// A value with its number of usages.
using ValueCount = std::pair<std::uint32_t, std::uint32_t>;

// The orders of one characteristic's values that carry usages, with the rank of each value in
// each order and the sort keys.
struct ValueOrders {
  // Each order's values with their usages, as the unfiltered lists send them.
  std::array<std::vector<ValueCount>, kValueOrders> entries;
  std::array<std::vector<std::uint32_t>, kValueOrders> rank;  // kNone for a value without usages
  std::vector<std::string> key;                               // valueSortKey per value
  // Per value its place among the distinct keys in alphabetical order: values whose keys are
  // equal share it; kNone for a value without usages.
  std::vector<std::uint32_t> collation;
  std::int64_t usages = 0;

  const std::vector<ValueCount>& in(ValueOrder order) const { return entries[indexOf(order)]; }
  const std::vector<std::uint32_t>& rankIn(ValueOrder order) const { return rank[indexOf(order)]; }
};

ValueOrders buildValueOrders(const CharacteristicView& c);

// The values one characteristic keeps under a set of constraints, in one order.
struct CountedValues {
  std::string key;                  // the characteristic, the order and the constraints
  std::vector<ValueCount> entries;  // value, usages
  std::size_t admitted = 0;         // usages the filters admit
  // The sum of the values' usages: the admitted usages with a value listed, those of a text
  // of two authors once under each, as the unfiltered list counts them.
  std::int64_t listed = 0;
};

// What identifies a counted list.
std::string countedKey(std::int32_t code, ValueOrder order,
                       const std::vector<Constraint>& constraints, const Constraint* near);

// Counts the values of `code` over the usages the constraints admit, listed as `unfiltered`
// orders them. With `near` (co-occurrence) the values counted are those of the words within
// its distance of each admitted usage, each value once per usage: the number of lines that
// choosing it gives. A usage whose text holds several values counts under each.
CountedValues countValuesUnder(const CorpusTables& tables, const ValueOrders& unfiltered,
                               std::int32_t code, ValueOrder order,
                               const std::vector<Constraint>& constraints, const Constraint* near);
// The same over usages given in token order (those a pattern and the filters admit).
CountedValues countValuesOver(const CorpusTables& tables, const ValueOrders& unfiltered,
                              std::int32_t code, ValueOrder order,
                              const std::vector<std::uint32_t>& usages, const Constraint* near);

}  // namespace zirna::halvik
