// Query parameter list helpers: code strings and row counts.
#include "state/QueryParams.h"

namespace zirna {

// Converts between indices and code strings, whose characters are kCodeBase plus an index, looks
// such strings up in a list of characteristics, and works out row counts. A new parameter list
// holds one entry, so writeParamRecord frames a record for it.
std::unique_ptr<StringList> newQueryParams() {
  auto list = std::make_unique<StringList>();
  list->add("1=2");
  return list;
}

int codeAtPosition(std::string_view codeString, int position) {
  // -1 means outside the string; a byte below kCodeBase also comes out negative.
  if (position < 0 || static_cast<std::size_t>(position) >= codeString.size()) return -1;
  return static_cast<unsigned char>(codeString[static_cast<std::size_t>(position)]) - kCodeBase;
}

std::optional<int> positionOfCode(std::string_view codeString, int code) {
  // A larger code would not fit into one byte with kCodeBase added.
  if (code < 0 || code > 255 - kCodeBase) return std::nullopt;
  const std::size_t at = codeString.find(static_cast<char>(kCodeBase + code));
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int>(at);
}

std::string makeCodeString(const std::initializer_list<int>& indices) {
  std::string out;
  for (int i : indices) {
    // Indices out of range are dropped, so later ones move up a position.
    if (i >= 0 && i <= kMaxCodedIndex) out += static_cast<char>(kCodeBase + i);
  }
  return out;
}

void fillFromCodeString(const std::string* codeString, const StringList* characteristics,
                        StringList* target) {
  if (codeString == nullptr || characteristics == nullptr || target == nullptr) return;
  target->clear();
  if (codeString->empty()) return;
  // The first byte decides for the whole string whether its bytes are coded or plain indices.
  const bool coded = static_cast<unsigned char>((*codeString)[0]) > kCodeBase - 1;
  for (char c : *codeString) {
    const int byte = static_cast<unsigned char>(c);
    const int index = coded ? byte - kCodeBase : byte;
    if (index < 0 || static_cast<std::size_t>(index) >= characteristics->size()) continue;
    const auto i = static_cast<std::size_t>(index);
    target->add((*characteristics)[i], characteristics->number(i));
  }
}

int rowCount(int height, int margin, int itemHeight) {
  // Height 100, margin 4 and item height 16 give 96 / 16 = 6 rows; a remainder is cut off.
  if (height == 0 || height - margin <= 0 || itemHeight == 0) return 10;
  return (height - margin) / itemHeight;
}

}  // namespace zirna
