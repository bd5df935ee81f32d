// Read-only DAWG automata as the dictionary files store them: double-array units and a guide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik {

// A minimal acyclic automaton over bytes in double-array form. Every walk is bounds-checked, so a
// damaged file gives failed lookups, never reads outside the loaded data.
class Dawg final {
 public:
  // The node every key starts from.
  static constexpr std::uint32_t kRoot = 0;

  // Reads the unit count, the units and, when more bytes follow, the guide (its count and two
  // bytes per node). False and a Russian reason when the data is cut short or has stray bytes.
  bool load(std::string_view data, std::string& error);

  // Whether a guide was loaded; completions need one.
  bool hasGuide() const { return !m_guide.empty(); }

  // Moves `index` along one byte; false (and `index` unchanged) when there is no such edge.
  bool follow(std::uint8_t label, std::uint32_t& index) const;

  // Moves `index` along every byte of `bytes`; false when some edge is missing.
  bool follow(std::string_view bytes, std::uint32_t& index) const;

  // The number stored at a node where a key ends, if one ends there.
  std::optional<std::uint32_t> value(std::uint32_t index) const;

  // The number stored for a whole key.
  std::optional<std::uint32_t> find(std::string_view key) const;

  // The tails of the keys that go on from `index`, in byte order, like a completer over the
  // guide. Stops after `maxKeys` tails; a tail longer than `maxLength` means a damaged file and
  // ends the walk.
  std::vector<std::string> completions(std::uint32_t index, std::size_t maxKeys,
                                       std::size_t maxLength) const;

  // One key found by similarKeys: the key as stored and the node after its separator.
  struct Match {
    std::string key;
    std::uint32_t index = kRoot;
  };

  // The stored keys that equal `key` after none, some or all occurrences of `from` in it are
  // read as `to`, each followed by `separator`. The key as given comes first when stored, then
  // the variants, earlier replacements first.
  std::vector<Match> similarKeys(std::string_view key, std::string_view from, std::string_view to,
                                 std::uint8_t separator) const;

 private:
  bool hasLeaf(std::uint32_t index) const;
  std::uint8_t guideChild(std::uint32_t index) const;
  std::uint8_t guideSibling(std::uint32_t index) const;
  void similarFrom(std::string_view key, std::size_t pos, std::string fixed, std::uint32_t index,
                   std::string_view from, std::string_view to, std::uint8_t separator,
                   std::vector<Match>& out) const;

  std::vector<std::uint32_t> m_units;
  std::vector<std::uint8_t> m_guide;  // child label, sibling label per node
};

}  // namespace zirna::halvik
