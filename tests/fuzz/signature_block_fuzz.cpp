// Fuzzes the reader and checker of update signature blocks: arbitrary files are never accepted
// by a key that did not sign them, a file signed here is accepted and keeps its content, and
// the same file with one byte changed is refused.
#include <cstring>

#include "tests/fuzz/fuzz_check.h"
#include "update/signature_block.h"

namespace {

using namespace zirna::update;

struct FixedKeys {
  PublicKey pub{};
  SecretKey sec{};
  FixedKeys() { generateKeyPair(pub, sec); }
};

const FixedKeys& keys() {
  static const FixedKeys k;
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zirna::fuzz::Input input(data, size);
  const std::uint8_t choice = input.byte();
  const std::string version = input.text(20);
  const std::string_view file = input.rest();
  const Role role = (choice & 1) ? Role::Installer : Role::Executable;

  // Outside input: whatever it holds, it is not signed by a key made in this process.
  Verdict why = Verdict::Ok;
  const auto block = readSignatureBlock(file, &why);
  FUZZ_CHECK(block.has_value() == (why == Verdict::Ok));
  if (block) FUZZ_CHECK(block->version.size() <= kVersionBytes && !block->version.empty());
  const Checked outside = checkFile(file, keys().pub, role, "0");
  FUZZ_CHECK(outside.verdict != Verdict::Ok);

  const auto signedFile = signFile(file, keys().sec, version, role);
  if (!signedFile) return 0;
  FUZZ_CHECK(signedFile->size() == file.size() + kBlockBytes);
  FUZZ_CHECK(std::memcmp(signedFile->data(), file.data(), file.size()) == 0);
  const Checked good = checkFile(*signedFile, keys().pub, role, "0");
  // "0" is older than every version but "0" itself (and "0.0" ...).
  FUZZ_CHECK(good.verdict == Verdict::Ok || good.verdict == Verdict::NotNewer);
  FUZZ_CHECK(good.contentBytes == file.size());
  FUZZ_CHECK(good.block && good.block->version == version && good.block->role == role);

  std::string bad = *signedFile;
  const std::size_t at = (std::size_t{choice} * 2654435761u) % bad.size();
  bad[at] = static_cast<char>(bad[at] ^ (1 << (choice >> 5)));
  FUZZ_CHECK(checkFile(bad, keys().pub, role, "0").verdict != Verdict::Ok);
  return 0;
}
