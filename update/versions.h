// Client version texts ("1.2.019."): which of two releases is the newer one.
#pragma once

#include <optional>
#include <string_view>

namespace zirna::update {

// Compares two version texts part by part as decimal numbers ("1.2.019." equals "1.2.19", is
// older than "1.2.020." and than "1.10"); a trailing dot and missing trailing parts count as
// zero. Negative, zero or positive like strcmp; nothing when either text is not digits
// separated by single dots (empty, letters, "1..2", a part longer than nine digits).
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// Whether the text is a version that compareVersions reads.
bool isVersion(std::string_view text);

}  // namespace zirna::update
