// Fuzzes list splitting and item references: any text splits without harm into pieces of
// itself, and a list written from texts and references splits back into them.
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zirna::fuzz::Input input(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::size_t pos = 0;
  std::size_t covered = 0;
  while (auto element = zirna::nextListElement(bytes, pos)) {
    FUZZ_CHECK(bytes.substr(covered, element->size()) == *element);
    covered += element->size();
    FUZZ_CHECK(pos >= covered && pos <= bytes.size());
    covered = pos;
    const std::string text = zirna::elementText(*element);
    FUZZ_CHECK(element->compare(0, text.size(), text) == 0);
    zirna::parseItemReference(*element);
  }
  zirna::parseItemReference(bytes);

  // Texts without byte 4, references from the input, joined as the server writes them.
  struct Item {
    std::string text;
    std::int32_t ref[3];
  };
  std::vector<Item> items;
  std::string list;
  while (!input.empty() && items.size() < 64) {
    Item item{input.text(16), {input.int32(), input.int32(), input.int32()}};
    for (char& c : item.text) {
      if (c == '\x04') c = ' ';
    }
    if (item.ref[0] == -1) item.ref[0] = 0;
    if (!list.empty()) list += ',';
    list += item.text + "\x04$(" + zirna::toDecimal(item.ref[0]) + "," +
            zirna::toDecimal(item.ref[1]) + "," + zirna::toDecimal(item.ref[2]) + "\x04)$";
    items.push_back(std::move(item));
  }
  if (input.byte() & 1) list += ';';
  const auto elements = zirna::splitListElements(list);
  FUZZ_CHECK(elements.size() == items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    FUZZ_CHECK(zirna::elementText(elements[i]) == items[i].text);
    const auto ref = zirna::parseItemReference(elements[i]);
    FUZZ_CHECK(ref != nullptr);
    FUZZ_CHECK(ref->Reference == items[i].ref[0]);
    FUZZ_CHECK(ref->Volume == items[i].ref[1]);
    FUZZ_CHECK(ref->Ordinal == items[i].ref[2]);
  }
  return 0;
}
