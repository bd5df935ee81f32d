// Compiled by the tests only, once per case: a _cp1251 literal that holds a character
// Windows-1251 lacks, or a byte escape that is not UTF-8, must stop the build.
#include "platform/cp1251.h"

using namespace zirna::literals;

#if defined(OUTSIDE_TABLE)
constexpr std::string_view kText = "Индекс 日"_cp1251;
#elif defined(NOT_UTF8)
constexpr std::string_view kText = "\xC8\xED\xE4\xE5\xEA\xF1"_cp1251;
#elif defined(CHAR_OUTSIDE_TABLE)
constexpr char kLetter = u'ў'_cp1251 + u'ω'_cp1251;
constexpr std::string_view kText = "Индекс"_cp1251;
#else
constexpr std::string_view kText = "Индекс «ещё» № 1"_cp1251;
#endif

static_assert(!kText.empty());
