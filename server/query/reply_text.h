// Pieces that every concordance reply writer shares: corpus text made safe inside the reply
// grammar, the "ZERO" replies and their messages, the state records that head a reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp1251.h"
#include "server/query/concordance_request.h"

namespace zirna::halvik {

inline constexpr std::string_view kNotChecked =
    "Индекс ещё проверяется, повторите запрос через секунду"_cp1251;
inline constexpr std::string_view kBadState = "Неверное состояние запроса"_cp1251;
inline constexpr std::string_view kNoUsages =
    "Словоупотребления с таким набором значений не найдены"_cp1251;

inline constexpr std::string_view kNoReferenceIndex =
    "У сервера нет эталонного индекса для ключевых слов: его называет параметр reference_index "
    "(Halvik --reference-index ПАПКА)"_cp1251;

// The names of the two context units.
inline constexpr std::string_view kQuoteName = "Цитата"_cp1251;
inline constexpr std::string_view kLineName = "Строка"_cp1251;

// What ends a statistics cell of the lemma, part of speech or a grammeme of a usage whose
// reading is unsure.
inline constexpr char kUnsureMark = '?';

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
