// Readable names of the line orders and of the value-list sort types.
#include "concordance/query/sort_names.h"

#include "platform/cp1251.h"

namespace zirna {
namespace {

// The pieces of a line order's name, one per letter.
constexpr std::string_view kCentrePiece = "центр. + "_cp1251;
// Each piece carries its own trailing " + "; lineOrderText() counts on the plus being the last
// byte but one.
constexpr std::string_view kLeftPiece = "слева + "_cp1251;
constexpr std::string_view kRightPiece = "справа + "_cp1251;
// Their words as the last piece before the code writes them.
constexpr std::string_view kCentreWord = "центральное"_cp1251;
constexpr std::string_view kLeftWord = "слева"_cp1251;
constexpr std::string_view kRightWord = "справа"_cp1251;
constexpr std::string_view kSortCaption = "Сортировка : "_cp1251;

// The words carry no separator, unlike the pieces; lineOrderItem() puts " + " between them.
std::string_view wordOf(char letter) {
  switch (letter) {
    case 'C':
      return kCentreWord;
    case 'L':
      return kLeftWord;
    case 'R':
      return kRightWord;
    default:
      return {};
  }
}

// "центральное + слева + справа - CLR" and its siblings.
std::string lineOrderItem(std::string_view code) {
  // The words follow the order of the letters: "LCR" gives "слева + центральное + справа - LCR".
  std::string out;
  for (char letter : code) {
    if (!out.empty()) out += " + ";
    out += wordOf(letter);
  }
  out += " - ";
  out += code;
  return out;
}

}  // namespace

const std::array<std::string, 6>& lineOrderItems() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::array<std::string, 6> items = {
      lineOrderItem("CLR"), lineOrderItem("CRL"), lineOrderItem("LCR"),
      lineOrderItem("LRC"), lineOrderItem("RCL"), lineOrderItem("RLC"),
  };
  return items;
}

std::string lineOrderText(std::string_view code) {
  std::string out;
  for (char letter : code) {
    if (letter == 'C') out += kCentrePiece;
    if (letter == 'L') out += kLeftPiece;
    if (letter == 'R') out += kRightPiece;
  }
  // Blanks the plus left over after the last piece. "L" gives "слева + ", 8 bytes with the plus at
  // index 6 = 8 - 2. The length doesn't change, so the text ends in three blanks. The size test
  // keeps a code without C, L or R, whose text is empty, from indexing before the start.
  if (out.size() > 1) out[out.size() - 2] = ' ';
  return out;
}

std::string sortButtonCaption(std::string_view code) {
  std::string out(kSortCaption);
  out += lineOrderText(code);
  return out;
}

std::string sortTypeName(char letter) {
  switch (letter) {
    case 'A':
      return "по алфавиту"_cp1251;
    case 'B':
      return "\"обратная\""_cp1251;
    case 'Q':
      return "по частоте"_cp1251;
    default:
      return {};
  }
}

char sortTypeLetter(int item) {
  // The size is cast to int so that the comparison stays signed; items 0 to 2 pass.
  if (item < 0 || item >= static_cast<int>(kSortTypeLetters.size())) return '\0';
  return kSortTypeLetters[static_cast<std::size_t>(item)];
}

int sortTypeItem(std::string_view value) {
  // The whole value is searched for as a substring: "Q" gives 2, "BQ" gives 1, and "AQ" gives -1
  // because its letters are not adjacent.
  const std::size_t at = kSortTypeLetters.find(value);
  if (at == std::string_view::npos) return -1;
  return static_cast<int>(at);
}

}  // namespace zirna
