// The step-back and step-forward search over the request history.
#include "concordance/query/filter_sets.h"

namespace zirna {
namespace {

constexpr std::string_view kPrintMark = "PrintConc=True";

const std::string& at(const std::vector<std::string>& history, int i) {
  return history[static_cast<std::size_t>(i)];
}

bool hasRequest(const std::vector<std::string>& history, int i) {
  return i >= 0 && static_cast<std::size_t>(i) < history.size() &&
         at(history, i).find('=') != std::string::npos;
}

}  // namespace

EntryKind entryKind(std::string_view entry) {
  const std::string_view head = entry.substr(0, 5);
  if (head == "CT_N=" || head == "CT_W=" || head == "CT_D=") return EntryKind::Concordance;
  if (head == "CN_W=") return EntryKind::ValueList;
  return EntryKind::Other;
}

bool isStepTarget(std::string_view entry) {
  return entryKind(entry) == EntryKind::Concordance &&
         entry.find(kPrintMark) == std::string_view::npos;
}

StepPlan stepBackPlan(const std::vector<std::string>& history, int historyIndex,
                      bool afterEmptyList) {
  StepPlan plan;
  if (historyIndex <= kFirstSteppedEntry) return plan;
  // An index past the end (a history cut under it) starts from the last entry.
  int index = historyIndex;
  if (static_cast<std::size_t>(index) > history.size()) index = static_cast<int>(history.size());
  // The requests that followed the current concordance request without changing its state
  // (the entry of its first line, the dictionary) belong to that state: the step starts from
  // it, so that it goes to the state before and not to the one on screen.
  while (index > kFirstSteppedEntry && static_cast<std::size_t>(index) < history.size() &&
         entryKind(at(history, index)) == EntryKind::Other)
    --index;
  bool seeking = true;
  bool listPending = false;
  std::vector<int> replay;
  while (index > kFirstSteppedEntry) {
    --index;
    const std::string& entry = at(history, index);
    // Requests that are neither (the entry of a first line) are passed over: the concordance
    // request that an empty list skips is the first concordance or list request met.
    const EntryKind kind = entryKind(entry);
    if (kind == EntryKind::Other) continue;
    if (seeking && isStepTarget(entry) && !afterEmptyList) {
      replay.push_back(index);
      seeking = false;
    }
    afterEmptyList = false;
    if (kind == EntryKind::ValueList) {
      if (seeking) {
        listPending = true;
      } else {
        replay.push_back(index);
        listPending = false;
      }
    }
    if (!seeking && !listPending) break;
  }
  if (!hasRequest(history, index + 1)) return plan;
  plan.act = true;
  plan.historyIndex = index;
  plan.replay = std::move(replay);
  plan.entry = index + 1;
  return plan;
}

StepPlan stepForwardPlan(const std::vector<std::string>& history, int historyIndex) {
  StepPlan plan;
  const int last = static_cast<int>(history.size()) - 1;
  if (historyIndex >= last) return plan;
  const int from = historyIndex < 0 ? 0 : historyIndex + 1;
  int target = -1;
  bool listBetween = false;
  for (int i = from; i <= last; ++i) {
    if (isStepTarget(at(history, i))) {
      target = i;
      break;
    }
    if (entryKind(at(history, i)) == EntryKind::ValueList) listBetween = true;
  }
  if (target < 0 || !hasRequest(history, from)) return plan;
  plan.replay.push_back(target);
  if (listBetween) {
    for (int i = target - 1; i >= from; --i) {
      if (entryKind(at(history, i)) != EntryKind::ValueList) continue;
      plan.replay.push_back(i);
      break;
    }
  }
  plan.act = true;
  plan.historyIndex = target;
  plan.entry = from;
  return plan;
}

}  // namespace zirna
