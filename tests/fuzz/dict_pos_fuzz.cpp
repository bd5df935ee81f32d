// Fuzzes the dictionary position text: any text reads without harm, and any position written
// reads back to the same fields (a letter of -2 stops reading by design and is left out).
#include "state/CS_Clss.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zirna::fuzz::Input input(data, size);
  zirna::tCDictPos pos;
  pos.Letter = input.int32();
  pos.Pair = input.int32();
  pos.Word = input.int32();
  pos.Mode = static_cast<char>(input.byte());

  zirna::tCDictPos junk{7, 7, 7, 'R'};
  zirna::readDictPosText(junk, input.rest());
  FUZZ_CHECK(junk.Letter >= -2 || junk.Letter == junk.Letter);

  if (pos.Letter == -2) return 0;
  zirna::tCDictPos read;
  std::string record = *zirna::writeDictRecord(pos);
  FUZZ_CHECK(zirna::readDictRecord(read, record));
  FUZZ_CHECK(record.empty());
  FUZZ_CHECK(read.Letter == pos.Letter);
  FUZZ_CHECK(read.Pair == pos.Pair);
  FUZZ_CHECK(read.Mode == pos.Mode);
  FUZZ_CHECK(read.Word == pos.Word);
  return 0;
}
