// Fuzzes the reader of a balancer's PROXY header. On arbitrary bytes a whole header ends in
// "\r\n" within the buffer and the longest header, and names an address only for TCP4/TCP6;
// every shorter cut of a whole header waits for more bytes; bytes after a whole header or a
// refusal change neither.
#include "server/net/proxy_header.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using zirna::halvik::kMaxProxyHeader;
using zirna::halvik::parseProxyHeader;
using zirna::halvik::ProxyHeader;
using zirna::halvik::ProxyStatus;

void checkOne(std::string_view buffer) {
  const ProxyHeader h = parseProxyHeader(buffer);
  switch (h.status) {
    case ProxyStatus::Complete: {
      FUZZ_CHECK(h.length >= 8 && h.length <= buffer.size() && h.length <= kMaxProxyHeader);
      FUZZ_CHECK(buffer.substr(h.length - 2, 2) == "\r\n");
      FUZZ_CHECK(buffer.substr(0, h.length - 2).find_first_of("\r\n") == std::string_view::npos);
      FUZZ_CHECK(!h.source || buffer.substr(0, 10) == "PROXY TCP4" ||
                 buffer.substr(0, 10) == "PROXY TCP6");
      for (std::size_t cut = 0; cut < h.length; ++cut)
        FUZZ_CHECK(parseProxyHeader(buffer.substr(0, cut)).status == ProxyStatus::NeedMore);
      const ProxyHeader alone = parseProxyHeader(buffer.substr(0, h.length));
      FUZZ_CHECK(alone.status == ProxyStatus::Complete && alone.length == h.length &&
                 alone.source == h.source);
      break;
    }
    case ProxyStatus::NeedMore:
      FUZZ_CHECK(h.length == 0 && !h.source && buffer.size() < kMaxProxyHeader);
      break;
    case ProxyStatus::Bad:
      FUZZ_CHECK(!h.source);
      for (char more : {'\r', '\n', ' ', 'x'}) {
        const std::string longer = std::string(buffer) + more;
        FUZZ_CHECK(parseProxyHeader(longer).status == ProxyStatus::Bad);
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkOne(bytes);
  // The same bytes after the signature, where most inputs would be refused at once.
  checkOne("PROXY " + std::string(bytes.substr(0, 200)));
  return 0;
}
