// Lookups, completions and е/ё-style variant search over a double-array DAWG.
#include "server/builder/dawg.h"

#include <utility>

namespace zirna::halvik {
namespace {

// Unit layout: bits 0-7 the label, bit 8 "a key ends below", bit 9 "offset is shifted",
// bits 10-31 the offset; a value unit has bit 31 set and the value in bits 0-30.
constexpr std::uint32_t kHasLeafBit = 1u << 8;
constexpr std::uint32_t kExtensionBit = 1u << 9;
constexpr std::uint32_t kIsLeafBit = 1u << 31;

std::uint32_t unitOffset(std::uint32_t unit) {
  return (unit >> 10) << ((unit & kExtensionBit) >> 6);
}

std::uint32_t unitLabel(std::uint32_t unit) { return unit & (kIsLeafBit | 0xFFu); }

std::uint32_t readUint32(std::string_view data, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
}

}  // namespace

bool Dawg::load(std::string_view data, std::string& error) {
  m_units.clear();
  m_guide.clear();
  if (data.size() < 4) {
    error = "файл обрезан";
    return false;
  }
  const std::uint64_t count = readUint32(data, 0);
  if (count == 0) {
    error = "в автомате нет ни одного узла";
    return false;
  }
  const std::uint64_t unitsEnd = 4 + count * 4;
  if (unitsEnd > data.size()) {
    error = "файл обрезан";
    return false;
  }
  std::vector<std::uint32_t> units(count);
  for (std::size_t i = 0; i < count; ++i) units[i] = readUint32(data, 4 + i * 4);

  std::vector<std::uint8_t> guide;
  if (unitsEnd < data.size()) {
    if (data.size() - unitsEnd < 4) {
      error = "файл обрезан";
      return false;
    }
    const std::uint64_t guideCount = readUint32(data, unitsEnd);
    const std::uint64_t guideEnd = unitsEnd + 4 + guideCount * 2;
    if (guideEnd > data.size()) {
      error = "файл обрезан";
      return false;
    }
    if (guideEnd < data.size()) {
      error = "лишние байты в конце файла";
      return false;
    }
    const std::string_view bytes = data.substr(unitsEnd + 4);
    guide.assign(bytes.begin(), bytes.end());
  }
  m_units = std::move(units);
  m_guide = std::move(guide);
  return true;
}

bool Dawg::hasLeaf(std::uint32_t index) const {
  return index < m_units.size() && (m_units[index] & kHasLeafBit) != 0;
}

bool Dawg::follow(std::uint8_t label, std::uint32_t& index) const {
  if (index >= m_units.size()) return false;
  const std::uint32_t next = index ^ unitOffset(m_units[index]) ^ label;
  if (next >= m_units.size() || unitLabel(m_units[next]) != label) return false;
  index = next;
  return true;
}

bool Dawg::follow(std::string_view bytes, std::uint32_t& index) const {
  std::uint32_t at = index;
  for (const char c : bytes) {
    if (!follow(static_cast<std::uint8_t>(c), at)) return false;
  }
  index = at;
  return true;
}

std::optional<std::uint32_t> Dawg::value(std::uint32_t index) const {
  if (!hasLeaf(index)) return std::nullopt;
  const std::uint32_t leaf = index ^ unitOffset(m_units[index]);
  if (leaf >= m_units.size()) return std::nullopt;
  return m_units[leaf] & ~kIsLeafBit;
}

std::optional<std::uint32_t> Dawg::find(std::string_view key) const {
  std::uint32_t index = kRoot;
  if (!follow(key, index)) return std::nullopt;
  return value(index);
}

std::uint8_t Dawg::guideChild(std::uint32_t index) const {
  const std::size_t at = std::size_t{index} * 2;
  return at < m_guide.size() ? m_guide[at] : 0;
}

std::uint8_t Dawg::guideSibling(std::uint32_t index) const {
  const std::size_t at = std::size_t{index} * 2 + 1;
  return at < m_guide.size() ? m_guide[at] : 0;
}

std::vector<std::string> Dawg::completions(std::uint32_t index, std::size_t maxKeys,
                                           std::size_t maxLength) const {
  std::vector<std::string> tails;
  if (!hasGuide() || index >= m_units.size() || maxKeys == 0) return tails;
  // Depth-first walk: the guide names each node's first child and its next sibling, so keys
  // come out in byte order. `path` holds the nodes from `index` down to the current one.
  std::string key;
  std::vector<std::uint32_t> path{index};
  bool first = true;
  while (tails.size() < maxKeys) {
    std::uint32_t at = path.back();
    if (!first) {
      if (const std::uint8_t child = guideChild(at); child != 0) {
        if (!follow(child, at)) return tails;
        key.push_back(static_cast<char>(child));
        path.push_back(at);
      } else {
        // Climb until some node on the way up has a next sibling.
        for (;;) {
          const std::uint8_t sibling = guideSibling(at);
          if (!key.empty()) key.pop_back();
          path.pop_back();
          if (path.empty()) return tails;
          at = path.back();
          if (sibling != 0) {
            if (!follow(sibling, at)) return tails;
            key.push_back(static_cast<char>(sibling));
            path.push_back(at);
            break;
          }
        }
      }
    }
    first = false;
    // Go down the first children to the next node where a key ends.
    while (!hasLeaf(at)) {
      const std::uint8_t child = guideChild(at);
      if (child == 0 || key.size() >= maxLength || !follow(child, at)) return tails;
      key.push_back(static_cast<char>(child));
      path.push_back(at);
    }
    if (key.size() > maxLength) return tails;
    tails.push_back(key);
  }
  return tails;
}

std::vector<Dawg::Match> Dawg::similarKeys(std::string_view key, std::string_view from,
                                           std::string_view to, std::uint8_t separator) const {
  std::vector<Match> out;
  similarFrom(key, 0, std::string(), kRoot, from, to, separator, out);
  return out;
}

void Dawg::similarFrom(std::string_view key, std::size_t pos, std::string fixed,
                       std::uint32_t index, std::string_view from, std::string_view to,
                       std::uint8_t separator, std::vector<Match>& out) const {
  // Walk the key as given; at each place where `from` starts, also try `to` there and collect
  // what that branch finds. The key as given is put in front of those variants.
  std::vector<Match> variants;
  const std::size_t start = pos;
  bool walked = true;
  while (pos < key.size()) {
    if (!from.empty() && key.substr(pos).starts_with(from)) {
      std::uint32_t replaced = index;
      if (follow(to, replaced)) {
        std::string prefix = fixed;
        prefix.append(key.substr(start, pos - start)).append(to);
        similarFrom(key, pos + from.size(), std::move(prefix), replaced, from, to, separator,
                    variants);
      }
    }
    if (!follow(static_cast<std::uint8_t>(key[pos]), index)) {
      walked = false;
      break;
    }
    ++pos;
  }
  if (walked && follow(separator, index)) {
    fixed.append(key.substr(start));
    out.push_back(Match{std::move(fixed), index});
  }
  for (Match& m : variants) out.push_back(std::move(m));
}

}  // namespace zirna::halvik
