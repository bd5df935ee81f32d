// Fuzzes the local-link encoding: encoded texts hold no zero byte and decode back exactly;
// any text decodes to half its length.
#include "link/local_codec.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = zirna::EncodeLocal(bytes);
  FUZZ_CHECK(encoded.size() == 2 * bytes.size());
  FUZZ_CHECK(encoded.find('\0') == std::string::npos);
  FUZZ_CHECK(zirna::DecodeLocal(encoded) == bytes);
  FUZZ_CHECK(zirna::DecodeLocal(bytes).size() == bytes.size() / 2);
  return 0;
}
