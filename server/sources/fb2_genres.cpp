// The Russian names of the standard FictionBook genre codes.
#include <algorithm>
#include <array>
#include <utility>

#include "server/sources/book.h"

namespace zirna::halvik {
namespace {

// By code in byte order, for a binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 76> kGenres = {{
    {"adv_animal", "Природа и животные"},
    {"adv_geo", "Путешествия и география"},
    {"adv_history", "Исторические приключения"},
    {"adv_maritime", "Морские приключения"},
    {"adv_western", "Вестерн"},
    {"adventure", "Приключения"},
    {"antique", "Старинная литература"},
    {"antique_ant", "Античная литература"},
    {"antique_east", "Древневосточная литература"},
    {"antique_european", "Европейская старинная литература"},
    {"antique_myths", "Мифы. Легенды. Эпос"},
    {"antique_russian", "Древнерусская литература"},
    {"child_adv", "Детские приключения"},
    {"child_det", "Детские остросюжетные"},
    {"child_education", "Детская образовательная литература"},
    {"child_prose", "Детская проза"},
    {"child_sf", "Детская фантастика"},
    {"child_tale", "Сказка"},
    {"child_verse", "Детские стихи"},
    {"children", "Детская литература"},
    {"comp_programming", "Программирование"},
    {"computers", "Компьютерная литература"},
    {"det_action", "Боевик"},
    {"det_classic", "Классический детектив"},
    {"det_crime", "Криминальный детектив"},
    {"det_espionage", "Шпионский детектив"},
    {"det_history", "Исторический детектив"},
    {"det_irony", "Иронический детектив"},
    {"det_police", "Полицейский детектив"},
    {"det_political", "Политический детектив"},
    {"detective", "Детектив"},
    {"dramaturgy", "Драматургия"},
    {"folk_tale", "Народные сказки"},
    {"folklore", "Фольклор"},
    {"home", "Домоводство"},
    {"home_cooking", "Кулинария"},
    {"humor", "Юмор"},
    {"humor_anecdote", "Анекдоты"},
    {"humor_prose", "Юмористическая проза"},
    {"humor_verse", "Юмористические стихи"},
    {"love_contemporary", "Современные любовные романы"},
    {"love_detective", "Остросюжетные любовные романы"},
    {"love_history", "Исторические любовные романы"},
    {"love_short", "Короткие любовные романы"},
    {"nonf_biography", "Биографии и мемуары"},
    {"nonf_criticism", "Критика"},
    {"nonf_publicism", "Публицистика"},
    {"nonfiction", "Документальная литература"},
    {"poetry", "Поэзия"},
    {"prose_classic", "Классическая проза"},
    {"prose_contemporary", "Современная проза"},
    {"prose_counter", "Контркультура"},
    {"prose_history", "Историческая проза"},
    {"prose_rus_classic", "Русская классическая проза"},
    {"prose_su_classics", "Советская классическая проза"},
    {"ref_dict", "Словари"},
    {"ref_encyc", "Энциклопедии"},
    {"ref_guide", "Руководства"},
    {"ref_ref", "Справочники"},
    {"reference", "Справочная литература"},
    {"religion", "Религиозная литература"},
    {"sci_history", "История"},
    {"sci_linguistic", "Языкознание"},
    {"sci_philosophy", "Философия"},
    {"sci_psychology", "Психология"},
    {"science", "Научная литература"},
    {"sf", "Научная фантастика"},
    {"sf_action", "Боевая фантастика"},
    {"sf_cyberpunk", "Киберпанк"},
    {"sf_detective", "Детективная фантастика"},
    {"sf_epic", "Эпическая фантастика"},
    {"sf_fantasy", "Фэнтези"},
    {"sf_heroic", "Героическая фантастика"},
    {"sf_history", "Альтернативная история"},
    {"sf_horror", "Ужасы и мистика"},
    {"sf_space", "Космическая фантастика"},
}};

}  // namespace

// The search relies on the table's byte order: a row in the wrong place compiles, yet can hide
// itself or its neighbours. '_' (0x5F) sorts before the lower-case letters, so "adv_western"
// stands before "adventure" and "nonf_publicism" before "nonfiction", and a code stands before its
// own extensions, as "sf" before "sf_action". The size 76 is written by hand: with fewer rows the
// array ends in empty pairs, which break the order as well. Matching is by exact bytes, so "SF" is
// not found. The result views a string literal and stays valid for the whole run.
std::string_view fb2GenreName(std::string_view code) {
  // Finds the first row whose code is not less than the one asked for, which is the match or the
  // place where it would stand: "sf_magic" stops at "sf_space". The comparator takes a row and a
  // bare code in that order, which is the one order lower_bound calls it in.
  const auto it =
      std::lower_bound(kGenres.begin(), kGenres.end(), code,
                       [](const auto& entry, std::string_view c) { return entry.first < c; });
  // A code past the last row, such as "thriller", gives end(), so that test must come before the
  // row is read. The equality test then turns away a mere neighbour, as "sf_space" for "sf_magic"
  // or "adv_animal" for an empty code. An empty result means an unknown code, and readFb2Doc then
  // shows the code itself.
  return it != kGenres.end() && it->first == code ? it->second : std::string_view();
}

}  // namespace zirna::halvik
