// Fuzzes the request scanner. On arbitrary bytes a whole request lies within the buffer and the
// cap, is not refused alone, and every cut of it reads as that cut; a refusal stays a refusal
// as bytes arrive; resumed scans agree with fresh ones. Requests built from a code, "New" and
// framed records, cut anywhere, wait for more bytes except on record boundaries.
#include <set>
#include <vector>

#include "server/net/request_scanner.h"
#include "state/CS_Clss.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using zirna::halvik::ScanProgress;
using zirna::halvik::scanRequest;
using zirna::halvik::ScanResult;
using zirna::halvik::ScanStatus;

constexpr std::string_view kCodeBytes =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

void checkBounds(const ScanResult& r, std::string_view buffer, std::size_t cap) {
  switch (r.status) {
    case ScanStatus::Complete:
      FUZZ_CHECK(r.length > 0 && r.length <= buffer.size() && r.length <= cap);
      FUZZ_CHECK(r.error.empty());
      break;
    case ScanStatus::NeedMore:
      FUZZ_CHECK(r.length == 0 && r.error.empty());
      FUZZ_CHECK(buffer.size() <= cap);
      break;
    case ScanStatus::Bad:
      FUZZ_CHECK(r.length == 0 && !r.error.empty());
      break;
  }
}

// Properties that hold for any buffer.
void checkArbitrary(std::string_view buffer, std::string_view extra, std::size_t cap) {
  const ScanResult r = scanRequest(buffer, cap);
  checkBounds(r, buffer, cap);

  if (r.status == ScanStatus::Complete) {
    const std::string_view request = buffer.substr(0, r.length);
    // Alone it is the same request, unless its argument is a short start of "New" that only
    // the next request's "$" ended: alone, that still waits.
    const ScanResult alone = scanRequest(request, cap);
    FUZZ_CHECK(alone.status != ScanStatus::Bad);
    if (alone.status == ScanStatus::Complete) FUZZ_CHECK(alone.length == r.length);
    // A cut of a whole request is never refused: it waits, or is a request of exactly its size.
    for (std::size_t k = 0; k < r.length; ++k) {
      const ScanResult cut = scanRequest(request.substr(0, k), cap);
      FUZZ_CHECK(cut.status != ScanStatus::Bad);
      if (cut.status == ScanStatus::Complete) FUZZ_CHECK(cut.length == k);
    }
  }
  if (r.status == ScanStatus::Bad) {
    const std::string longer = std::string(buffer) + std::string(extra);
    FUZZ_CHECK(scanRequest(longer, cap).status == ScanStatus::Bad);
  }

  // Growing the buffer byte by byte with one progress value agrees with fresh scans.
  ScanProgress progress;
  for (std::size_t k = 0; k <= buffer.size(); ++k) {
    const std::string_view prefix = buffer.substr(0, k);
    const ScanResult fresh = scanRequest(prefix, cap);
    const ScanResult resumed = scanRequest(prefix, cap, progress);
    FUZZ_CHECK(fresh.status == resumed.status && fresh.length == resumed.length);
    if (fresh.status != ScanStatus::NeedMore) break;
  }
}

// A state request made from the input, with the offsets where it could end.
struct Built {
  std::string request;
  std::set<std::size_t> boundaries;
};

Built buildStateRequest(zirna::fuzz::Input& input) {
  Built b;
  std::string code;
  const std::size_t codeLength = 1 + input.byte() % zirna::halvik::kMaxRequestCode;
  for (std::size_t i = 0; i < codeLength; ++i) code += kCodeBytes[input.byte() % kCodeBytes.size()];
  if (code == "NM") code = "DC_W";
  const std::uint8_t caseBits = input.byte();
  std::string word = "New";
  for (int i = 0; i < 3; ++i) {
    if (caseBits & (1 << i)) word[i] = static_cast<char>(word[i] ^ 0x20);
  }
  b.request = "$" + code + "=" + word;
  b.boundaries.insert(b.request.size());

  const int records = input.byte() % 6;
  for (int i = 0; i < records && !input.empty(); ++i) {
    static constexpr unsigned char kTypes[] = {0, 1, 2, 3, 5};
    const unsigned char type = kTypes[input.byte() % 5];
    if (type == 0) {
      b.request += '\0';
    } else {
      // Lengths of up to 600 bytes, so that both length forms occur.
      const std::size_t length = (std::size_t{input.byte()} << 8 | input.byte()) % 601;
      std::string payload = std::string(input.rest().substr(0, length));
      payload.resize(length, '$');
      b.request += *zirna::frameRecord(type, payload);
    }
    b.boundaries.insert(b.request.size());
  }
  return b;
}

void checkBuilt(const Built& b, std::size_t cap) {
  const std::string_view request = b.request;
  for (std::size_t k = 0; k <= request.size(); ++k) {
    const ScanResult r = scanRequest(request.substr(0, k), cap);
    if (request.size() > cap) {
      // Too long: a cut may still wait or even be whole, but the whole request is refused.
      if (k == request.size()) FUZZ_CHECK(r.status == ScanStatus::Bad);
      continue;
    }
    if (b.boundaries.count(k)) {
      FUZZ_CHECK(r.status == ScanStatus::Complete && r.length == k);
    } else {
      FUZZ_CHECK(r.status == ScanStatus::NeedMore);
    }
  }
  if (request.size() > cap) return;
  // With a pipelined request behind it, the request is found whole at once.
  for (std::string_view next : {"$CL_E=New", "$NM=\x01", "$", "$DC"}) {
    const std::string joined = b.request + std::string(next);
    const ScanResult r = scanRequest(joined, std::max(cap, joined.size()));
    FUZZ_CHECK(r.status == ScanStatus::Complete && r.length == request.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zirna::fuzz::Input input(data, size);
  // Caps from tiny to roomy.
  const std::uint8_t capByte = input.byte();
  const std::size_t cap = capByte < 128 ? std::size_t{capByte} + 1 : std::size_t{1} << 20;

  const std::string_view rest = input.rest();
  const std::size_t split = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % rest.size();
  checkArbitrary(rest, rest.substr(0, split), cap);

  zirna::fuzz::Input builder(data, size);
  builder.byte();
  checkBuilt(buildStateRequest(builder), cap);
  return 0;
}
