// Fuzzes the reply accumulator. A stream of framed replies cut into arbitrary reads must give
// back exactly those replies; arbitrary bytes in arbitrary reads must keep every counter
// within its bounds.
#include <vector>

#include "link/reply_frame.h"
#include "platform/numbers.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using zirna::ReplyAccumulator;

// Cuts bytes into reads of 1 to 16 bytes in a pattern drawn from seed.
std::vector<std::string_view> cut(std::string_view bytes, std::uint32_t seed) {
  std::vector<std::string_view> reads;
  for (std::size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 16, bytes.size() - at);
    reads.push_back(bytes.substr(at, n));
    at += n;
  }
  return reads;
}

std::vector<std::string> collect(ReplyAccumulator& acc) {
  std::vector<std::string> replies;
  while (acc.status() == ReplyAccumulator::Status::Complete) {
    const auto expected = acc.expected();
    FUZZ_CHECK(expected.has_value());
    FUZZ_CHECK(acc.percent() == 100);
    std::string reply = acc.takeReply();
    FUZZ_CHECK(reply.size() == *expected);
    replies.push_back(std::move(reply));
  }
  FUZZ_CHECK(acc.percent() >= 0 && acc.percent() <= 100);
  if (const auto expected = acc.expected()) FUZZ_CHECK(acc.received() <= *expected);
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zirna::fuzz::Input input(data, size);
  const std::uint32_t seed = static_cast<std::uint32_t>(input.int32());

  // Arbitrary bytes: nothing but the bounds can be asserted.
  {
    ReplyAccumulator acc;
    for (std::string_view read : cut(input.rest(), seed)) {
      acc.feed(read);
      collect(acc);
    }
  }

  // A stream of framed replies made from the input.
  std::vector<std::string> sent;
  std::string stream;
  while (!input.empty()) {
    sent.push_back(input.text(200));
    stream += "##" + zirna::toDecimal(static_cast<std::int64_t>(sent.back().size())) + "###";
    stream += sent.back();
  }
  ReplyAccumulator acc;
  std::vector<std::string> received;
  for (std::string_view read : cut(stream, seed ^ 0x5a5a5a5au)) {
    acc.feed(read);
    for (auto& r : collect(acc)) received.push_back(std::move(r));
  }
  FUZZ_CHECK(received == sent);
  FUZZ_CHECK(acc.status() == ReplyAccumulator::Status::Empty);
  return 0;
}
