// Pieces that every concordance reply writer shares: corpus text made safe inside the reply
// grammar, the "ZERO" replies and their messages, the state records that head a reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/query/concordance_request.h"

namespace zirna::halvik {

// "Индекс ещё проверяется, повторите запрос через секунду"
inline constexpr std::string_view kNotChecked =
    "\xC8\xED\xE4\xE5\xEA\xF1 \xE5\xF9\xB8 \xEF\xF0\xEE\xE2\xE5\xF0\xFF\xE5\xF2\xF1\xFF, "
    "\xEF\xEE\xE2\xF2\xEE\xF0\xE8\xF2\xE5 \xE7\xE0\xEF\xF0\xEE\xF1 \xF7\xE5\xF0\xE5\xE7 "
    "\xF1\xE5\xEA\xF3\xED\xE4\xF3";
// "Неверное состояние запроса"
inline constexpr std::string_view kBadState =
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE\xE5 \xF1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5 "
    "\xE7\xE0\xEF\xF0\xEE\xF1\xE0";
// "Словоупотребления с таким набором значений не найдены"
inline constexpr std::string_view kNoUsages =
    "\xD1\xEB\xEE\xE2\xEE\xF3\xEF\xEE\xF2\xF0\xE5\xE1\xEB\xE5\xED\xE8\xFF \xF1 \xF2\xE0\xEA\xE8"
    "\xEC \xED\xE0\xE1\xEE\xF0\xEE\xEC \xE7\xED\xE0\xF7\xE5\xED\xE8\xE9 \xED\xE5 "
    "\xED\xE0\xE9\xE4\xE5\xED\xFB";

// The names of the two context units: "Цитата", "Строка"
inline constexpr std::string_view kQuoteName = "\xD6\xE8\xF2\xE0\xF2\xE0";
inline constexpr std::string_view kLineName = "\xD1\xF2\xF0\xEE\xEA\xE0";

inline std::string zeroReply(std::string_view message) { return "$ZERO=" + std::string(message); }

// Appends corpus text made safe inside the reply grammar: '$' would start markers, a grave
// accent would read as a verse-line break, byte 4 as an item reference.
void appendSafe(std::string& out, std::string_view text);

// Appends what stands between a token and the one before it: its verse-line breaks as grave
// accents, else a space when the token has one before it.
void appendSeparator(std::string& out, std::uint8_t flags);

// "$" + code + "=" and the request's position and parameter records as they stand now.
std::string replyHead(std::string_view code, ConcRequest& r);

}  // namespace zirna::halvik
