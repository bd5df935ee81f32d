// The characteristic list selection: opening from the stored list or the group's ranks, and
// the operations of the dialog.
#include "concordance/query/list_selection.h"

#include <algorithm>

#include "state/QueryParams.h"

namespace zirna {

namespace {

// Keeps a group's characteristics as indices in two places: m_selection holds the chosen ones in
// order, and m_offered has one flag per index for those that can be added. The operations move an
// index from one to the other, so it is never in both, though it may be in neither. open() sizes
// m_offered and must come before the operations. Row arguments count list rows, not characteristic
// indices.
constexpr std::string_view kGroupSeparator = " - ";

}  // namespace

// Cuts at the first separator: "Case - 120" gives the name "Case" and the digits "120".
GroupDigits splitGroupEntry(std::string_view entry) {
  GroupDigits out;
  const std::size_t at = entry.find(kGroupSeparator);
  if (at == std::string_view::npos) {
    out.name = std::string(entry);
    return out;
  }
  out.hasDigits = true;
  out.name = std::string(entry.substr(0, at));
  out.digits = std::string(entry.substr(at + kGroupSeparator.size()));
  return out;
}

// With n = 4, leaving row 1 selects row 1, leaving row 3 selects row 2, and leaving row 4 selects
// row 0.
int rowAfterLeaving(int i, int n) {
  if (n <= 0) return -1;
  int row = 0;
  if (i < n - 1) {
    row = i;
  } else if (n == i + 1) {
    row = i - 1;
  }
  return std::max(row, 0);
}

void ListSelection::open(std::size_t count, std::string_view digits, std::string_view codes) {
  m_selection.clear();
  m_offered.assign(count, false);
  std::vector<bool> taken(count, false);
  // Drops indices out of range and repeats, so every index in m_selection has a flag in m_offered.
  const auto take = [&](int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) return;
    if (taken[static_cast<std::size_t>(index)]) return;
    taken[static_cast<std::size_t>(index)] = true;
    m_selection.push_back(index);
  };
  if (!codes.empty()) {
    // The first byte decides the form of the whole string: bytes 200, 203 mean indices 0, 3, and
    // bytes 2, 5 mean 2, 5. The cast matters where char is signed, as bytes above 127 would read
    // as negative.
    const bool coded = static_cast<unsigned char>(codes[0]) > kCodeBase - 1;
    for (const char c : codes) {
      const int byte = static_cast<unsigned char>(c);
      take(coded ? byte - kCodeBase : byte);
    }
  } else {
    // Digits "2101" give the order 1, 3, 0: rank 1 first, then rank 2. A '0' is never taken.
    for (char rank = '1'; rank <= '9'; ++rank) {
      for (std::size_t k = 0; k < count && k < digits.size(); ++k) {
        if (digits[k] == rank) take(static_cast<int>(k));
      }
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    // The default list above has already taken every '1', so something is offered here only when
    // stored codes were given.
    m_offered[k] = k < digits.size() && digits[k] == '1' && !taken[k];
  }
  remember();
}

std::vector<int> ListSelection::offered() const {
  std::vector<int> out;
  for (std::size_t k = 0; k < m_offered.size(); ++k) {
    if (m_offered[k]) out.push_back(static_cast<int>(k));
  }
  return out;
}

int ListSelection::moveToSelection(int row) {
  // Taken before the flag is cleared, since the row counts only the indices still offered.
  const std::vector<int> shown = offered();
  if (row < 0 || static_cast<std::size_t>(row) >= shown.size()) return shown.empty() ? -1 : 0;
  const int index = shown[static_cast<std::size_t>(row)];
  m_offered[static_cast<std::size_t>(index)] = false;
  m_selection.push_back(index);
  return rowAfterLeaving(row, static_cast<int>(shown.size()) - 1);
}

int ListSelection::removeFromSelection(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= m_selection.size()) {
    return m_selection.empty() ? -1 : 0;
  }
  const int index = m_selection[static_cast<std::size_t>(row)];
  m_selection.erase(m_selection.begin() + row);
  m_offered[static_cast<std::size_t>(index)] = true;
  return rowAfterLeaving(row, static_cast<int>(m_selection.size()));
}

int ListSelection::up(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= m_selection.size()) return row;
  if (row == 0) return row;
  std::swap(m_selection[static_cast<std::size_t>(row)],
            m_selection[static_cast<std::size_t>(row - 1)]);
  return row - 1;
}

int ListSelection::down(int row) {
  // Adding 1 to the row, rather than subtracting from size(), avoids unsigned wrap-around on an
  // empty selection.
  if (row < 0 || static_cast<std::size_t>(row) + 1 >= m_selection.size()) return row;
  std::swap(m_selection[static_cast<std::size_t>(row)],
            m_selection[static_cast<std::size_t>(row) + 1]);
  return row + 1;
}

void ListSelection::selectAll() {
  // offered() returns a separate vector, so clearing flags does not disturb the loop.
  for (const int index : offered()) {
    m_offered[static_cast<std::size_t>(index)] = false;
    m_selection.push_back(index);
  }
}

void ListSelection::clear() {
  for (const int index : m_selection) m_offered[static_cast<std::size_t>(index)] = true;
  m_selection.clear();
}

std::string ListSelection::codeString() const {
  std::string out;
  for (const int index : m_selection) {
    if (index >= 0 && index <= kMaxCodedIndex) out += static_cast<char>(kCodeBase + index);
  }
  return out;
}

}  // namespace zirna
