// The filter levels of a request as constraints on usages, and the usages they admit.
#pragma once

#include <cstdint>
#include <vector>

#include "server/query/concordance_request.h"
#include "server/query/corpus_tables.h"

namespace zirna::halvik {

// One constraint of a filtering level: the usage has the value, or (co-occurrence) a word
// within |distance| words after (distance > 0) or before it has the value.
struct Constraint {
  int slot = 0;
  std::int32_t code = 0;
  std::uint32_t value = 0;
  std::int32_t distance = 0;
};

// The restrictions of the filter levels other than `except`.
std::vector<Constraint> constraintsOf(const CorpusTables& tables, const ConcRequest& r, int except);
// The usages that the constraints admit, in token order; `constraints` is not empty.
void admittedUsages(const CorpusTables& tables, const std::vector<Constraint>& constraints,
                    std::vector<std::uint32_t>& out);
// The usages that the filter levels other than `except` admit, in token order; every
// filtering level's Occurrences is set. False when no level restricts (all usages admitted).
bool filteredUsages(const CorpusTables& tables, ConcRequest& r, int except,
                    std::vector<std::uint32_t>& out);
// The concordance of the current level's value under the filters, in token order; false when
// the level names no value.
bool concordanceUsages(const CorpusTables& tables, ConcRequest& r, std::vector<std::uint32_t>& out);

}  // namespace zirna::halvik
