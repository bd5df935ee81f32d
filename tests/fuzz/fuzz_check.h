// Helpers shared by the fuzz targets: a property check that aborts with a message, and a
// reader that takes small values off the front of the fuzzer's input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace zirna::fuzz {

class Input final {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : m_text(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return m_text.empty(); }
  std::string_view rest() const { return m_text; }

  std::uint8_t byte() {
    if (m_text.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(m_text.front());
    m_text.remove_prefix(1);
    return b;
  }

  std::int32_t int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return static_cast<std::int32_t>(v);
  }

  // A text of up to `max` bytes: its length comes from the next byte.
  std::string text(std::size_t max) {
    std::size_t n = byte() % (max + 1);
    if (n > m_text.size()) n = m_text.size();
    std::string out(m_text.substr(0, n));
    m_text.remove_prefix(n);
    return out;
  }

 private:
  std::string_view m_text;
};

}  // namespace zirna::fuzz
