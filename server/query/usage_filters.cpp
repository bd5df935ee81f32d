// Filter levels as constraints on usages, and the usages they admit.
#include "server/query/usage_filters.h"

#include <algorithm>
#include <iterator>

namespace zirna::halvik {

std::vector<Constraint> constraintsOf(const CorpusTables& tables, const ConcRequest& r,
                                      int except) {
  const bool setFilter = r.params->value("SetFilter") == "True";
  std::vector<Constraint> constraints;
  for (int s = 1; s <= 5; ++s) {
    if (s == except) continue;
    const char state = r.pos.State[s];
    if (state != 'Y' && !(state == 'F' && setFilter)) continue;
    const std::int32_t code = r.pos.CharCode[s];
    const CharacteristicView* c = tables.characteristic(code);
    if (c == nullptr) continue;
    const std::int32_t value = r.pos.ValueCode[s];
    if (value < 0 || static_cast<std::size_t>(value) >= c->values.size()) continue;
    const std::int32_t distance = s == 2 ? std::clamp(r.pos.Distance[s], -50, 50) : 0;
    constraints.push_back({s, code, static_cast<std::uint32_t>(value), distance});
  }
  return constraints;
}

void admittedUsages(const CorpusTables& tables, const std::vector<Constraint>& constraints,
                    std::vector<std::uint32_t>& out) {
  const CorpusIndex& x = tables.index();
  auto admits = [&](const Constraint& c, std::uint32_t t) {
    if (c.distance == 0) return tables.valueAt(c.code, t) == c.value;
    const std::uint32_t q = tables.quoteOf(t);
    const std::uint32_t qb = x.quoteBegin[q];
    const std::uint32_t qe = x.quoteBegin[q + 1];
    int words = 0;
    const int wanted = c.distance > 0 ? c.distance : -c.distance;
    std::int64_t u = t;
    while (words < wanted) {
      u += c.distance > 0 ? 1 : -1;
      if (u < qb || u >= qe) return false;
      const auto ut = static_cast<std::uint32_t>(u);
      if (!tables.isWord(ut)) continue;
      ++words;
      if (tables.valueAt(c.code, ut) == c.value) return true;
    }
    return false;
  };

  // Seed with the smallest plain constraint; with co-occurrence alone, with the words near
  // the partner value's usages.
  int seed = -1;
  std::size_t seedSize = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].distance != 0) continue;
    const auto size =
        tables.characteristic(constraints[i].code)->postingsOf(constraints[i].value).size();
    if (seed < 0 || size < seedSize) {
      seed = static_cast<int>(i);
      seedSize = size;
    }
  }
  out.clear();
  if (seed >= 0) {
    const Constraint& c = constraints[static_cast<std::size_t>(seed)];
    const auto p = tables.characteristic(c.code)->postingsOf(c.value);
    out.assign(p.begin(), p.end());
  } else {
    const Constraint& c = constraints.front();
    for (std::uint32_t p : tables.characteristic(c.code)->postingsOf(c.value)) {
      const std::uint32_t q = tables.quoteOf(p);
      const std::uint32_t qb = x.quoteBegin[q];
      const std::uint32_t qe = x.quoteBegin[q + 1];
      const int wanted = c.distance > 0 ? c.distance : -c.distance;
      int words = 0;
      std::int64_t u = p;
      while (words < wanted) {
        u += c.distance > 0 ? -1 : 1;  // the usage lies on the other side of its partner
        if (u < qb || u >= qe) break;
        const auto ut = static_cast<std::uint32_t>(u);
        if (!tables.isWord(ut)) continue;
        ++words;
        out.push_back(ut);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (static_cast<int>(i) == seed) continue;
    const Constraint& c = constraints[i];
    std::erase_if(out, [&](std::uint32_t t) { return !admits(c, t); });
  }
}

bool filteredUsages(const CorpusTables& tables, ConcRequest& r, int except,
                    std::vector<std::uint32_t>& out) {
  const std::vector<Constraint> constraints = constraintsOf(tables, r, except);
  if (constraints.empty()) return false;
  admittedUsages(tables, constraints, out);
  for (const Constraint& c : constraints)
    r.pos.Occurrences[c.slot] = static_cast<std::int32_t>(out.size());
  return true;
}

bool concordanceUsages(const CorpusTables& tables, ConcRequest& r,
                       std::vector<std::uint32_t>& out) {
  const int level = r.pos.Level;
  const std::int32_t code = r.pos.CharCode[level];
  const std::int32_t value = r.pos.ValueCode[level];
  out.clear();
  const CharacteristicView* c = tables.characteristic(code);
  if (c == nullptr || value < 0 || static_cast<std::size_t>(value) >= c->values.size())
    return false;
  const auto own = c->postingsOf(static_cast<std::uint32_t>(value));
  std::vector<std::uint32_t> filter;
  if (filteredUsages(tables, r, level, filter)) {
    std::set_intersection(own.begin(), own.end(), filter.begin(), filter.end(),
                          std::back_inserter(out));
  } else {
    out.assign(own.begin(), own.end());
  }
  r.pos.Occurrences[level] = static_cast<std::int32_t>(out.size());
  return true;
}

}  // namespace zirna::halvik
