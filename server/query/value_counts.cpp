// Value lists: the orders of a characteristic's values and the counts under filters.
#include "server/query/value_counts.h"

#include <algorithm>
#include <memory>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/query/parallel_chunks.h"

namespace zirna::halvik {
namespace {

// Adds the value of each usage to `counts` (one slot per value).
void countValues(const CorpusTables& tables, std::int32_t code, const std::uint32_t* usages,
                 std::size_t n, std::vector<std::uint32_t>& counts) {
  // The 16-bit codes serve the word form alone; for another characteristic, or when wordCodes
  // gives null, the counting falls through to the slower look-ups below.
  const std::uint16_t* forms =
      code == static_cast<std::int32_t>(kCharForm) ? tables.wordCodes() : nullptr;
  auto countRange = [&](std::size_t b, std::size_t e, std::vector<std::uint32_t>& into) {
    if (forms) {
      for (std::size_t i = b; i < e; ++i) {
        const std::uint16_t f = forms[usages[i]];
        // Codes stand one above the value number and 0 counts nowhere: code 1 goes to slot 0, code
        // 8 to slot 7. The test for 0 must come first, or f - 1u would wrap far outside the table.
        if (f != 0 && f <= into.size()) ++into[f - 1u];
      }
      return;
    }
    if (tables.mayHoldSeveral(code)) {
      // A usage in a text of two authors counts under each, as the postings have it.
      for (std::size_t i = b; i < e; ++i) {
        tables.forEachValueAt(code, usages[i], [&](std::uint32_t v) {
          if (v < into.size()) ++into[v];
        });
      }
      return;
    }
    for (std::size_t i = b; i < e; ++i) {
      const std::uint32_t v = tables.valueAt(code, usages[i]);
      // A number beyond the table, as for a usage without a value, is dropped here, so the counts
      // may add up to less than n.
      if (v < into.size()) ++into[v];
    }
  };
  const std::size_t chunks = chunksFor(n);
  if (chunks == 1) {
    countRange(0, n, counts);
    return;
  }
  // Each thread counts into a table of its own; the tables are added up after.
  const std::size_t per = (n + chunks - 1) / chunks;
  std::vector<std::vector<std::uint32_t>> parts(chunks);
  inChunks(n, chunks, [&](std::size_t b, std::size_t e) {
    // The slot follows from where the range starts, which holds only while ranges begin at
    // multiples of `per`: 10 usages in 4 chunks give per = 3, starts 0, 3, 6, 9 and slots 0 to 3.
    // No two threads then write to one table.
    std::vector<std::uint32_t>& mine = parts[b / per];
    mine.assign(counts.size(), 0);
    countRange(b, e, mine);
  });
  for (const auto& part : parts) {
    // The bound is the part's own size, so a chunk that got no range, and whose table stayed
    // empty, adds nothing.
    for (std::size_t v = 0; v < part.size(); ++v) counts[v] += part[v];
  }
}

// Counts, for each usage, the values of the words within the co-occurrence window, each
// value once per usage.
void countNear(const CorpusTables& tables, std::int32_t code,
               const std::vector<std::uint32_t>& usages, const Constraint& near,
               std::vector<std::uint32_t>& counts) {
  std::vector<std::uint32_t> seen;
  for (std::uint32_t u : usages) {
    // Values are remembered for one usage at a time: with values 7, 7 and 9 in its window, slots 7
    // and 9 each grow by one, and the next usage may count 7 again.
    seen.clear();
    anyWordWithin(tables, u, near, [&](std::uint32_t word) {
      tables.forEachValueAt(code, word, [&](std::uint32_t v) {
        if (v < counts.size() && std::find(seen.begin(), seen.end(), v) == seen.end()) {
          seen.push_back(v);
          ++counts[v];
        }
      });
      // Giving true would end the walk at the nearest word; false carries it through the window on
      // both sides.
      return false;
    });
  }
}

// The counted values in the list's order.
void listCounted(const ValueOrders& unfiltered, ValueOrder order,
                 const std::vector<std::uint32_t>& counts, CountedValues& out) {
  // Walking the unfiltered list gives the order without a new sort by key. `counts` is indexed by
  // its values, so both must belong to the same characteristic.
  for (const auto& [v, all] : unfiltered.in(order)) {
    if (counts[v] > 0) out.entries.emplace_back(v, counts[v]);
  }
  // The list came in order of total usages, which a filter can upset: totals of 100 and 80 may
  // leave 3 and 5, and the second value must then lead. Equal counts keep their unfiltered order.
  // The other two orders lose entries but never change places.
  if (order == ValueOrder::Frequency) {
    std::stable_sort(out.entries.begin(), out.entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  // This sum can differ from `admitted`: a usage with two values near it adds 2 here and 1 there.
  for (const auto& e : out.entries) out.listed += e.second;
}

}  // namespace

// Lowering comes before the letter is replaced, so a single comparison handles both cases. Values
// that differ only in case or in these two letters get equal keys.
std::string valueSortKey(std::string_view text) {
  std::string out = lowerCase1251(text);
  for (char& c : out) {
    if (c == u'ё'_cp1251) c = u'е'_cp1251;
  }
  return alphabetKey1251(out);
}

// Sorts value numbers, not texts, by keys computed once, and derives ranks and collation places
// from the sorted lists. It reads postingOffsets[v + 1] for the last value too, so the offsets
// need one entry more than there are values.
ValueOrders buildValueOrders(const CharacteristicView& c) {
  ValueOrders o;
  const auto n = static_cast<std::uint32_t>(c.values.size());
  std::vector<std::uint32_t> used;
  std::vector<std::string> reversed(n);
  o.key.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    o.key[v] = valueSortKey(c.values[v]);
    reversed[v].assign(o.key[v].rbegin(), o.key[v].rend());
    // Equal neighbouring offsets mean a value without usages: it keeps its key but enters no
    // order, and its ranks and collation place stay kNone.
    if (c.postingOffsets[v + 1] > c.postingOffsets[v]) used.push_back(v);
  }
  auto volume = [&](std::uint32_t v) { return c.postingOffsets[v + 1] - c.postingOffsets[v]; };
  std::array<std::vector<std::uint32_t>, kValueOrders> order;
  auto& alphabetical = order[indexOf(ValueOrder::Alphabetical)];
  auto& reverse = order[indexOf(ValueOrder::Reverse)];
  auto& frequency = order[indexOf(ValueOrder::Frequency)];
  alphabetical = used;
  std::stable_sort(alphabetical.begin(), alphabetical.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return o.key[a] < o.key[b]; });
  reverse = used;
  std::stable_sort(reverse.begin(), reverse.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return reversed[a] < reversed[b]; });
  // Starting from the alphabetical list makes the stable sort leave values of equal volume in
  // alphabetical order.
  frequency = alphabetical;
  std::stable_sort(frequency.begin(), frequency.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return volume(a) > volume(b); });
  for (std::size_t k = 0; k < kValueOrders; ++k) {
    o.rank[k].assign(n, kNone);
    // The rank is the inverse of the order: an order of 4, 1 gives rank[4] = 0 and rank[1] = 1.
    for (std::uint32_t i = 0; i < order[k].size(); ++i) o.rank[k][order[k][i]] = i;
    o.entries[k].reserve(order[k].size());
    for (std::uint32_t v : order[k]) o.entries[k].emplace_back(v, volume(v));
  }
  for (std::uint32_t v : used) o.usages += volume(v);
  o.collation.assign(n, kNone);
  std::uint32_t place = 0;
  for (std::size_t i = 0; i < alphabetical.size(); ++i) {
    // Unlike a rank, a collation place is shared by equal keys: keys a, b, b, c get 0, 1, 1, 2.
    // Comparing neighbours suffices because the list is already sorted by key.
    if (i > 0 && o.key[alphabetical[i]] != o.key[alphabetical[i - 1]]) ++place;
    o.collation[alphabetical[i]] = place;
  }
  return o;
}

std::string countedKey(std::int32_t code, ValueOrder order,
                       const std::vector<Constraint>& constraints, const Constraint* near) {
  // Constraints enter in the order given, so the same ones in another order make another key.
  std::string key = toDecimal(code) + ':' + toDecimal(static_cast<std::int64_t>(indexOf(order)));
  for (const Constraint& c : constraints) {
    key += ';' + toDecimal(c.slot) + ',' + toDecimal(c.code) + ',' + toDecimal(c.value) + ',' +
           toDecimal(c.distance) + ',' + toDecimal(c.before);
  }
  // The value of `near` stays out of the key because countNear uses only its window, not its
  // value.
  if (near) {
    key += ";near," + toDecimal(near->distance) + ',' + toDecimal(near->before) + ',' +
           toDecimal(static_cast<std::int64_t>(near->unit));
  }
  return key;
}

// Picks the cheapest way to count that the request allows. The characteristic of `code` must
// exist, and the ways that call admittedUsages need at least one constraint.
CountedValues countValuesUnder(const CorpusTables& tables, const ValueOrders& unfiltered,
                               std::int32_t code, ValueOrder order,
                               const std::vector<Constraint>& constraints, const Constraint* near) {
  const CorpusIndex& x = tables.index();
  CountedValues out;
  out.key = countedKey(code, order, constraints, near);
  std::vector<std::uint32_t> counts(tables.characteristic(code)->values.size(), 0);
  // What the surfaces fix is counted over the surfaces, each with its number of usages.
  const auto fixed = [&](std::int32_t c) {
    return c >= 0 && c < static_cast<std::int32_t>(kFirstCategory + x.categoryCount);
  };
  // Words near a usage depend on its place in the text, so `near` rules the surfaces out, as does
  // a single constraint below with a distance or a characteristic that they do not fix.
  const SurfaceTable* bySurface = fixed(code) && !near ? tables.surfaces() : nullptr;
  for (const Constraint& c : constraints) {
    if (c.distance != 0 || !fixed(c.code)) bySurface = nullptr;
  }
  if (near) {
    std::vector<std::uint32_t> usages;
    admittedUsages(tables, constraints, usages);
    countNear(tables, code, usages, *near, counts);
    out.admitted = usages.size();
  } else if (bySurface) {
    for (std::uint32_t s = 0; s < bySurface->usages.size(); ++s) {
      const std::uint32_t n = bySurface->usages[s];
      if (n == 0) continue;
      bool admitted = true;
      for (const Constraint& c : constraints)
        admitted = admitted && tables.surfaceValue(*bySurface, c.code, s) == c.value;
      if (!admitted) continue;
      // A surface is admitted or refused with all its usages: one of 40 usages adds 40 here and 40
      // to its value's slot. If it has no value in the table, it still counts as admitted but is
      // not listed.
      out.admitted += n;
      const std::uint32_t v = tables.surfaceValue(*bySurface, code, s);
      if (v < counts.size()) counts[v] += n;
    }
  } else if (constraints.size() == 1 && constraints.front().distance == 0) {
    // One plain level: its postings are the admitted usages, read in place.
    const Constraint& c = constraints.front();
    const auto p = tables.characteristic(c.code)->postingsOf(c.value);
    countValues(tables, code, p.data(), p.size(), counts);
    out.admitted = p.size();
  } else {
    std::vector<std::uint32_t> usages;
    admittedUsages(tables, constraints, usages);
    countValues(tables, code, usages.data(), usages.size(), counts);
    out.admitted = usages.size();
  }
  listCounted(unfiltered, order, counts, out);
  return out;
}

// Counts over usages the caller has already found, so no constraints are applied and no key is
// set. A usage given twice counts twice; an empty list gives no entries.
CountedValues countValuesOver(const CorpusTables& tables, const ValueOrders& unfiltered,
                              std::int32_t code, ValueOrder order,
                              const std::vector<std::uint32_t>& usages, const Constraint* near) {
  CountedValues out;
  std::vector<std::uint32_t> counts(tables.characteristic(code)->values.size(), 0);
  if (near)
    countNear(tables, code, usages, *near, counts);
  else
    countValues(tables, code, usages.data(), usages.size(), counts);
  out.admitted = usages.size();
  listCounted(unfiltered, order, counts, out);
  return out;
}
}  // namespace zirna::halvik
