// String lists: comma text, name=value access and owned objects.
#include "platform/stringlist.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using Texts = std::vector<std::string>;

StringList listOf(const Texts& texts) {
  StringList list;
  for (const std::string& t : texts) list.add(t);
  return list;
}

TEST(CommaText, WritesEntriesQuotingOnlyWhereNeeded) {
  const struct {
    Texts entries;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"1=2"}, "1=2"},
      {{"1=2", "SortD=A"}, "1=2,SortD=A"},
      {{"a b"}, "\"a b\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"", "a"}, ",a"},
      {{"a", ""}, "a,"},
      {{"", ""}, ","},
      {{std::string("x\x01y", 3)}, "\"x\x01y\""},
      {{"Char0=ИЛК"_cp1251}, "Char0=ИЛК"_cp1251},  // code string bytes need no quotes
      {{std::string("z\0", 2)}, std::string("\"z\0\"", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(listOf(c.entries).commaText(), c.text);
}

TEST(CommaText, ReadsEntriesByTheDelimiterRules) {
  const struct {
    std::string text;
    Texts entries;
  } cases[] = {
      {"", {}},
      {"\"\"", {""}},
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},    // a blank outside quotes separates entries
      {"  \t a", {"a"}},      // leading blanks and control characters skipped
      {"a , b", {"a", "b"}},  // blanks and one comma after an entry
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},  // a comma at the very end adds one empty entry
      {"a, ", {"a"}},     // ... but not when blanks follow it
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"open", {"open"}},  // an unclosed quote runs to the end
      {"\"a\"\"", {"a\""}},
      {std::string("a\0b", 3), {"a", "b"}},
      {"x\x01y", {"x", "y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringList::fromCommaText(c.text).texts(), c.entries) << '"' << c.text << '"';
  }
}

TEST(CommaText, ReadsBackWhatItWrites) {
  const Texts lists[] = {
      {},
      {""},
      {"", ""},
      {"", "a", ""},
      {" lead", "trail ", "in\"side", ",", "\"\"", std::string("\0\x1f", 2)},
      {"TabType=CONC2", "ListPos=TOP", "SortSeq=CLR", "Char0=ИЙ"_cp1251},
  };
  for (const Texts& entries : lists) {
    const std::string text = listOf(entries).commaText();
    EXPECT_EQ(StringList::fromCommaText(text).texts(), entries) << text;
  }
}

TEST(NameValue, FindsSetsAndRemovesByNameWithoutLetterCase) {
  StringList list{"1=2"};
  list.setValue("SortD", "Q");
  EXPECT_EQ(list.texts(), (Texts{"1=2", "SortD=Q"}));
  list.setValue("sortd", "B");  // replaces the same line, spelled as in the call
  EXPECT_EQ(list.texts(), (Texts{"1=2", "sortd=B"}));
  EXPECT_EQ(list.value("SORTD"), "B");

  list.setValue("TabType", "CONC2");
  EXPECT_EQ(list.value("tabtype"), "CONC2");
  list.setValue("Слово"_cp1251, "1");  // Cyrillic names fold too
  EXPECT_EQ(list.value("сЛово"_cp1251), "1");

  list.setValue("ListPos", "");  // nothing to remove
  list.setValue("TabType", "");
  EXPECT_EQ(list.value("TabType"), "");
  EXPECT_EQ(list.indexOfName("TabType"), -1);
  EXPECT_EQ(list.size(), 3u);
}

TEST(NameValue, SplitsAtTheFirstEqualsAndIgnoresLinesWithoutOne) {
  StringList list{"plain", "a=b=c", "=empty name", "Key="};
  EXPECT_EQ(list.indexOfName("plain"), -1);
  EXPECT_EQ(list.value("a"), "b=c");
  EXPECT_EQ(list.value(""), "empty name");
  EXPECT_EQ(list.indexOfName("key"), 3);
  EXPECT_EQ(list.value("Key"), "");
  EXPECT_EQ(list.name(0), "");
  EXPECT_EQ(list.valueAt(1), "b=c");
}

struct Tracked final : ListObject {
  explicit Tracked(int& alive) : m_alive(alive) { ++m_alive; }
  ~Tracked() override { --m_alive; }
  int& m_alive;
};

TEST(StringList, OwnsAndFreesAttachedObjects) {
  int alive = 0;
  StringList list;
  list.add("a", 7, std::make_unique<Tracked>(alive));
  list.add("b", 8, std::make_unique<Tracked>(alive));
  list.add("c", 9);
  EXPECT_EQ(alive, 2);
  EXPECT_NE(list.objectAs<Tracked>(0), nullptr);
  EXPECT_EQ(list.objectAs<Tracked>(2), nullptr);
  EXPECT_EQ(list.number(1), 8);

  list.remove(0);
  EXPECT_EQ(alive, 1);
  StringList moved = std::move(list);
  EXPECT_EQ(alive, 1);
  moved.truncate(0);
  EXPECT_EQ(alive, 0);

  moved.add("d", 1, std::make_unique<Tracked>(alive));
  moved.setCommaText("x,y");  // refilling frees what the old items owned
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(moved.texts(), (Texts{"x", "y"}));
}

}  // namespace
}  // namespace zirna
