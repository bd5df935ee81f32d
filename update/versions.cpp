// Reading and comparing client version texts.
#include "update/versions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zirna::update {
namespace {

// Nine digits reach at most 999999999, which fits in 32 bits; a ten-digit part could overflow the
// value built up in parts.
constexpr std::size_t kMaxPartDigits = 9;

std::optional<std::vector<std::uint32_t>> parts(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Only one dot is dropped: "1.2.." still leaves "1.2.", whose empty last part is refused, and a
  // lone "." leaves an empty part, refused too.
  if (text.back() == '.') text.remove_suffix(1);
  std::vector<std::uint32_t> out;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > kMaxPartDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      // Leading zeros vanish here: "019" goes 0, 1, 19.
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    out.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  const auto pa = parts(a);
  const auto pb = parts(b);
  if (!pa || !pb) return std::nullopt;
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter list reads as zeros past its end, so "1.2" against "1.2.1" compares 0 with 1 and
    // gives -1.
    const std::uint32_t x = i < pa->size() ? (*pa)[i] : 0;
    const std::uint32_t y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool isVersion(std::string_view text) { return parts(text).has_value(); }

}  // namespace zirna::update
