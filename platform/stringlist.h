// An ordered list of Windows-1251 strings, each with an attached number and an optional owned
// object, with name=value access and comma text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// Base of the objects a list item can own; the list frees them when items go.
class ListObject {
 public:
  virtual ~ListObject() = default;
};

class StringList final {
 public:
  struct Item {
    std::string text;
    std::int64_t number = 0;
    std::unique_ptr<ListObject> object;
  };

  StringList() = default;
  StringList(std::initializer_list<std::string_view> texts);
  StringList(StringList&&) noexcept = default;
  StringList& operator=(StringList&&) noexcept = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  std::size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  const std::string& operator[](std::size_t i) const { return m_items.at(i).text; }
  const Item& item(std::size_t i) const { return m_items.at(i); }
  std::int64_t number(std::size_t i) const { return m_items.at(i).number; }
  ListObject* object(std::size_t i) const { return m_items.at(i).object.get(); }

  // The owned object of item i when it is a T, else null.
  template <class T>
  T* objectAs(std::size_t i) const {
    return dynamic_cast<T*>(object(i));
  }

  // The texts in order, for comparisons and printing.
  std::vector<std::string> texts() const;

  void add(std::string text, std::int64_t number = 0, std::unique_ptr<ListObject> object = {});
  void insert(std::size_t i, std::string text, std::int64_t number = 0,
              std::unique_ptr<ListObject> object = {});
  void setText(std::size_t i, std::string text) { m_items.at(i).text = std::move(text); }
  void setNumber(std::size_t i, std::int64_t number) { m_items.at(i).number = number; }
  void remove(std::size_t i);
  // Removes the items from i to the end.
  void truncate(std::size_t count);
  void clear() { m_items.clear(); }

  // The text before the first '=' of item i; empty when the item has no '='.
  std::string name(std::size_t i) const;
  // The text after the first '=' of item i; empty when the item has no '='.
  std::string valueAt(std::size_t i) const;
  // Index of the first item whose name equals `name` without regard to letter case; -1 if none.
  int indexOfName(std::string_view name) const;
  // Value of the first item with that name; empty when there is none.
  std::string value(std::string_view name) const;
  // A non-empty value replaces the first item with that name by name=value (the name spelled
  // as given) or appends it; an empty value removes the first such item.
  void setValue(std::string_view name, std::string_view value);

  // Entries joined by commas; an entry holding a byte at or below the blank, a comma or a
  // double quote is quoted with inner quotes doubled; a single empty entry is written "".
  std::string commaText() const;
  // Replaces the items by the entries read from comma text.
  void setCommaText(std::string_view text);
  static StringList fromCommaText(std::string_view text);

 private:
  std::vector<Item> m_items;
};

}  // namespace zirna
