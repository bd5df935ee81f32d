// Readable names of the line orders and of the value-list sort types.
#include "concordance/query/sort_names.h"

namespace zirna {
namespace {

// "центр. + ", "слева + ", "справа + " in Windows-1251.
constexpr std::string_view kCentrePiece = "\xF6\xE5\xED\xF2\xF0. + ";
// Each piece ends in " + ", so lineOrderText can join them without adding separators.
constexpr std::string_view kLeftPiece = "\xF1\xEB\xE5\xE2\xE0 + ";
constexpr std::string_view kRightPiece = "\xF1\xEF\xF0\xE0\xE2\xE0 + ";
// "центральное + ", "слева + ", "справа + " and their last forms before the code.
constexpr std::string_view kCentreWord = "\xF6\xE5\xED\xF2\xF0\xE0\xEB\xFC\xED\xEE\xE5";
constexpr std::string_view kLeftWord = "\xF1\xEB\xE5\xE2\xE0";
constexpr std::string_view kRightWord = "\xF1\xEF\xF0\xE0\xE2\xE0";
// "Сортировка : "
constexpr std::string_view kSortCaption = "\xD1\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xEA\xE0 : ";

// Any other letter gives an empty word, so lineOrderItem would add only a separator for it.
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
  std::string out;
  for (char letter : code) {
    if (!out.empty()) out += " + ";
    out += wordOf(letter);
  }
  out += " - ";
  // The code must stay at the very end, because TF_SortSeq cuts the last three bytes of the item
  // to get it back.
  out += code;
  return out;
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid. The order
// here is the order of the rows in the sort dialog.
const std::array<std::string, 6>& lineOrderItems() {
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
  // Blanks the '+' of the last piece: "CL" gives 17 bytes, and index 15 holds that sign. The
  // length stays the same, so trailing spaces remain. The size test keeps the subtraction from
  // wrapping when the code has no known letter.
  if (out.size() > 1) out[out.size() - 2] = ' ';
  return out;
}

std::string sortButtonCaption(std::string_view code) {
  std::string out(kSortCaption);
  out += lineOrderText(code);
  return out;
}

// The names are Windows-1251 bytes and must be converted before Qt shows them. An unknown letter
// gives an empty name.
std::string sortTypeName(char letter) {
  switch (letter) {
    case 'A':
      return "\xEF\xEE \xE0\xEB\xF4\xE0\xE2\xE8\xF2\xF3";  // по алфавиту
    case 'B':
      return "\"\xEE\xE1\xF0\xE0\xF2\xED\xE0\xFF\"";  // "обратная"
    case 'Q':
      return "\xEF\xEE \xF7\xE0\xF1\xF2\xEE\xF2\xE5";  // по частоте
    default:
      return {};
  }
}

// The item number is a position in kSortTypeLetters, so the order of those letters must match the
// list the number comes from; sortTypeItem is the way back.
char sortTypeLetter(int item) {
  if (item < 0 || item >= static_cast<int>(kSortTypeLetters.size())) return '\0';
  return kSortTypeLetters[static_cast<std::size_t>(item)];
}

int sortTypeItem(std::string_view value) {
  // This searches for the whole value as a substring, so an empty value gives item 0 and an
  // unknown letter gives -1.
  const std::size_t at = kSortTypeLetters.find(value);
  if (at == std::string_view::npos) return -1;
  return static_cast<int>(at);
}

}  // namespace zirna
