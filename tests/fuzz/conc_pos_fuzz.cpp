// Fuzzes the concordance position text: any text reads without harm, and a position made of
// values the text form can carry reads back to the same fields.
#include "state/CS_Clss.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// A text free of the bytes that the text form uses as markers and separators.
std::string plainText(zirna::fuzz::Input& input, bool allowCommas) {
  std::string text = input.text(12);
  for (char& c : text) {
    if (c == '$' || c == '(' || c == ')' || (!allowCommas && c == ',')) c = '_';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zirna::fuzz::Input input(data, size);
  constexpr std::string_view kStates = "NYF";
  constexpr std::string_view kMarks = " -+BECUD";

  zirna::tCConcPos pos;
  for (int i = 0; i < zirna::tCConcPos::kSlots; ++i) {
    pos.State[i] = kStates[input.byte() % kStates.size()];
    pos.Mark[i] = kMarks[input.byte() % kMarks.size()];
    pos.CharCode[i] = input.int32();
    pos.ValueCode[i] = input.int32();
    pos.Occurrences[i] = input.int32();
    pos.Distance[i] = input.int32();
    pos.SearchText[i] = plainText(input, true);
  }
  pos.FirstLine = input.int32();
  pos.Level = input.int32() & 0x7FFFFFFF;  // a negative level cannot be read back
  pos.CurrentLine = input.int32();
  pos.ServerNote = plainText(input, false);

  zirna::tCConcPos junk;
  zirna::readConcPosText(junk, input.rest());

  std::string record = *zirna::writeConcRecord(pos);
  zirna::tCConcPos read;
  FUZZ_CHECK(zirna::readConcRecord(read, record));
  FUZZ_CHECK(record.empty());
  for (int i = 0; i < zirna::tCConcPos::kSlots; ++i) {
    FUZZ_CHECK(pos.SearchText[i].find(',') == std::string::npos);  // written as full stops
    FUZZ_CHECK(read.State[i] == pos.State[i]);
    FUZZ_CHECK(read.Mark[i] == pos.Mark[i]);
    FUZZ_CHECK(read.CharCode[i] == pos.CharCode[i]);
    FUZZ_CHECK(read.ValueCode[i] == (pos.ValueCode[i] < 0 ? -1 : pos.ValueCode[i]));
    FUZZ_CHECK(read.Occurrences[i] == pos.Occurrences[i]);
    FUZZ_CHECK(read.Distance[i] == pos.Distance[i]);
    FUZZ_CHECK(read.SearchText[i] == pos.SearchText[i]);
  }
  FUZZ_CHECK(read.FirstLine == pos.FirstLine);
  FUZZ_CHECK(read.Level == pos.Level);
  FUZZ_CHECK(read.ServerNote == pos.ServerNote);
  FUZZ_CHECK(read.CurrentLine == pos.CurrentLine);
  return 0;
}
