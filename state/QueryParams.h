// The query parameter list: its first line, code strings of characteristics, and row counts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/stringlist.h"

namespace zirna {

// The list the main window starts with: the single line "1=2", which keeps it non-empty.
std::unique_ptr<StringList> newQueryParams();

// A code string codes characteristic index n as the byte 200 + n.
inline constexpr int kCodeBase = 200;
inline constexpr int kMaxCodedIndex = 55;

// The characteristic index at position k of a code string; -1 outside the string.
int codeAtPosition(std::string_view codeString, int position);

// The position of the first byte coding index n; nothing when it is not in the string.
std::optional<int> positionOfCode(std::string_view codeString, int code);

// The code string of a list of characteristic indices; indices outside 0 to 55 are left out.
std::string makeCodeString(const std::initializer_list<int>& indices);

// Refills target with the entries of the characteristic list named by the code string, with
// their attached numbers, in the string's order. Nothing happens when any of the three is
// missing. Bytes below 200 are taken as indices themselves; indices past the list are skipped.
void fillFromCodeString(const std::string* codeString, const StringList* characteristics,
                        StringList* target);

// Rows of a list of height h less margin m with items of height t: (h - m) div t, or 10 when
// that cannot be computed.
int rowCount(int height, int margin, int itemHeight);

}  // namespace zirna
