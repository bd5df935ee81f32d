// One concordance request as the engine reads it: its code, the position and the parameter
// list decoded from its argument, and the readings of the parameters the answers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/CS_Clss.h"

namespace zirna::halvik {

struct ConcRequest {
  std::string code;
  tCConcPos pos;
  std::unique_ptr<StringList> params;  // never null once decoded
};

// Decodes the state records of a request argument; a broken argument leaves the defaults. The
// server note holds only for the request it was left for, and is dropped for any other.
ConcRequest decodeConcRequest(std::string_view code, std::string_view argument);

// A copy with a parameter list of its own, for work that outlives the request.
ConcRequest copyOf(const ConcRequest& r);

// The orders of a value list ("SortD": "B" reverse, read from the end; "Q" by frequency;
// anything else alphabetical).
enum class ValueOrder { Alphabetical, Reverse, Frequency };
inline constexpr std::size_t kValueOrders = 3;
ValueOrder valueOrderOf(std::string_view sortD);
// The number of an order, for tables indexed by order and for cache keys.
inline std::size_t indexOf(ValueOrder order) { return static_cast<std::size_t>(order); }

inline constexpr int kDefaultRows = 10;
inline constexpr int kMaxRows = 1000;

// A numeric parameter clamped to [low, high]; `fallback` when it is missing or no number.
std::int64_t paramNumber(const StringList& p, std::string_view name, std::int64_t fallback,
                         std::int64_t low, std::int64_t high);
// The first row of a page of `rows` rows after the base slot's paging mark, from `first`:
// 'C' and 'B' the first page, 'E' the last (which starts at `lastStart`), '+' the next, '-' the
// one before; nullopt for any other mark, whose page the caller chooses. Not yet clamped.
std::optional<std::int64_t> pageStartByMark(char mark, std::int64_t first, std::int64_t rows,
                                            std::int64_t lastStart);
// Words shown on each side of a key ("ConcWidth").
int contextWidth(const StringList& p);

}  // namespace zirna::halvik
