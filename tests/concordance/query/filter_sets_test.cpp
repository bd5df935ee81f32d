// Tests of the step-back and step-forward search over the request history.
#include "concordance/query/filter_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zirna {
namespace {

using History = std::vector<std::string>;

// The first entries: registration, characteristics, groups.
History head() { return {"NM=x", "CN_C=New", "CN_Cx=New"}; }

History with(std::initializer_list<const char*> more) {
  History h = head();
  for (const char* e : more) h.emplace_back(e);
  return h;
}

struct StepCase {
  const char* name;
  History history;
  int index;
  bool afterEmpty;
  bool act;
  int newIndex;
  std::vector<int> replay;
  int entry;
};

void expectPlan(const StepPlan& plan, const StepCase& c) {
  EXPECT_EQ(plan.act, c.act);
  if (!c.act) return;
  EXPECT_EQ(plan.historyIndex, c.newIndex);
  EXPECT_EQ(plan.replay, c.replay);
  EXPECT_EQ(plan.entry, c.entry);
}

TEST(FilterSets, StepBack) {
  const StepCase cases[] = {
      // ..., a (list), b (concordance), c (list), d (concordance): back from d replays a, then b.
      {"list between",
       with({"CN_W=0", "CN_W=a", "CT_N=b", "CN_W=c", "CT_N=d"}),
       7,
       false,
       true,
       4,
       {5, 4},
       5},
      {"no list between",
       with({"CN_W=0", "CN_W=a", "CT_N=b", "CT_N=d"}),
       6,
       false,
       true,
       5,
       {5},
       6},
      {"a printing request is passed over",
       with({"CN_W=a", "CT_N=b", "CT_N=PrintConc=True", "CT_N=d"}),
       6,
       false,
       true,
       4,
       {4},
       5},
      // The list c came back empty right after b: b is passed over, the step goes to the
      // concordance before it.
      {"empty list after b",
       with({"CN_W=x", "CT_N=y", "CN_W=a", "CT_N=b", "CN_W=c"}),
       7,
       true,
       true,
       3,
       {4, 3},
       4},
      // As the client writes it: the entry of b's first line follows b. The skip is not spent
      // on it.
      {"empty list after b and the entry of its first line",
       with({"CN_W=x", "CT_N=y", "DC_S=f", "CN_W=a", "CT_N=b", "DC_S=e", "CN_W=c"}),
       9,
       true,
       true,
       3,
       {4, 3},
       4},
      {"the same history without the empty list",
       with({"CN_W=x", "CT_N=y", "CN_W=a", "CT_N=b", "CN_W=c"}),
       7,
       false,
       true,
       6,
       {6},
       7},
      // With five entries and the index at 4 only index 3 is examined.
      {"five entries", with({"CN_W=a", "CT_N=b"}), 4, false, true, 3, {}, 4},
      {"nothing to go back to", with({"CN_W=a"}), 3, false, false, 0, {}, 0},
      {"text and statistics requests are targets",
       with({"CN_W=a", "CT_W=b", "CT_D=d"}),
       5,
       false,
       true,
       4,
       {4},
       5},
      {"other requests are passed over",
       with({"CN_W=a", "CT_N=b", "DC_S=z", "CT_N=d"}),
       6,
       false,
       true,
       4,
       {4},
       5},
      {"no concordance above index 3",
       with({"CN_W=a", "CN_W=b", "CT_N=d"}),
       5,
       false,
       true,
       3,
       {},
       4},
      // The entry of d's first line (and a walk in the dictionary) came after d: the step goes
      // to the state before d, not to d itself.
      {"the entry request after the lines",
       with({"CN_W=0", "CN_W=a", "CT_N=b", "DC_S=e", "CN_W=c", "CT_N=d", "DC_S=f"}),
       9,
       false,
       true,
       4,
       {5, 4},
       5},
      {"the dictionary after the lines",
       with({"CN_W=a", "CT_N=b", "DC_S=e", "CN_W=c", "CT_N=d", "DC_C=x", "DC_CC=y", "DC_S=z"}),
       10,
       false,
       true,
       3,
       {4, 3},
       4},
      {"only the first entries before", with({"DC_S=a", "DC_S=b"}), 4, false, true, 3, {}, 4},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectPlan(stepBackPlan(c.history, c.index, c.afterEmpty), c);
  }
}

TEST(FilterSets, StepForward) {
  const StepCase cases[] = {
      // After the step back of the first case above, forward replays c and d and ends at d.
      {"list between",
       with({"CN_W=0", "CN_W=a", "CT_N=b", "CN_W=c", "CT_N=d"}),
       5,
       false,
       true,
       7,
       {7, 6},
       6},
      {"no list between", with({"CN_W=a", "CT_N=b", "CT_N=d"}), 4, false, true, 5, {5}, 5},
      {"the latest list before the target",
       with({"CN_W=a", "CT_N=b", "CN_W=c1", "CN_W=c2", "CT_N=d"}),
       4,
       false,
       true,
       7,
       {7, 6},
       5},
      {"a printing request is passed over",
       with({"CN_W=a", "CT_N=b", "CT_N=PrintConc=True", "CT_N=d"}),
       4,
       false,
       true,
       6,
       {6},
       5},
      {"at the last entry", with({"CN_W=a", "CT_N=b"}), 4, false, false, 0, {}, 0},
      {"no later concordance", with({"CN_W=a", "CT_N=b", "CN_W=c"}), 4, false, false, 0, {}, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectPlan(stepForwardPlan(c.history, c.index), c);
  }
}

TEST(FilterSets, EntryKinds) {
  EXPECT_EQ(entryKind("CT_N=New"), EntryKind::Concordance);
  EXPECT_EQ(entryKind("CT_W="), EntryKind::Concordance);
  EXPECT_EQ(entryKind("CT_D=x"), EntryKind::Concordance);
  EXPECT_EQ(entryKind("CT_R=x"), EntryKind::Other);
  EXPECT_EQ(entryKind("CN_W=x"), EntryKind::ValueList);
  EXPECT_EQ(entryKind("CN_Cx=x"), EntryKind::Other);
  EXPECT_EQ(entryKind("CT_N"), EntryKind::Other);
  EXPECT_FALSE(isStepTarget("CT_N=a\x05PrintConc=True\x01"));
}

}  // namespace
}  // namespace zirna
