// The state of the characteristic list selection dialog without Qt: which characteristics a
// group's list holds and in which order, which ones the dialog offers to add, and the
// operations of the dialog on them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// One group entry of the groups reply split at " - ": the group name and its digit string.
// hasDigits is false for an entry without " - ".
struct GroupDigits {
  bool hasDigits = false;
  std::string name;
  std::string digits;
};
GroupDigits splitGroupEntry(std::string_view entry);

// The row a list selects after one of its items left it: i was the item's row and n is the
// number of items now. Row i when i < n - 1, row i - 1 when n = i + 1, otherwise the first row;
// never below the first row, and -1 for an empty list.
int rowAfterLeaving(int i, int n);

class ListSelection {
 public:
  // Opens the selection for a group over `count` characteristics: the stored code string
  // `codes` (bytes 200 + index, or the indices themselves when its first byte is below 200) or,
  // when it is empty, the group's default list from `digits` (rank "1" in index order, then "2"
  // ... "9"). A characteristic is offered when its digit is "1" and it is not selected.
  // Indices outside the list and repeated ones are left out.
  void open(std::size_t count, std::string_view digits, std::string_view codes);

  // The right-hand list: characteristic indices in order.
  const std::vector<int>& selection() const { return m_selection; }
  // The left-hand list: offered characteristic indices in index order.
  std::vector<int> offered() const;

  // Each operation returns the row its list selects afterwards (-1: none).
  // The offered characteristic at `row` goes to the end of the selection.
  int moveToSelection(int row);
  // The selected characteristic at `row` leaves the selection and is offered again.
  int removeFromSelection(int row);
  // The selected characteristic at `row` changes places with the one above / below; a first
  // (last) item stays where it is.
  int up(int row);
  int down(int row);
  // Every offered characteristic, in index order, goes to the end of the selection.
  void selectAll();
  // Every selected characteristic is offered again; the selection is empty.
  void clear();

  // The selection and offered set of the last opening or remember(), and a return to them.
  void remember() {
    m_opened = m_selection;
    m_openedOffered = m_offered;
  }
  void restore() {
    m_selection = m_opened;
    m_offered = m_openedOffered;
  }

  // The selection as a code string (200 + index; indices a byte cannot carry are left out).
  std::string codeString() const;

 private:
  std::vector<bool> m_offered;
  std::vector<int> m_selection;
  std::vector<int> m_opened;
  std::vector<bool> m_openedOffered;
};

}  // namespace zirna
