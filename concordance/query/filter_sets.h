// The search of the filter-set steps over the request history, without Qt: which stored
// requests a step back or a step forward sends again, and where the history stands after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// What a history entry is, by its first five characters.
enum class EntryKind { Concordance, ValueList, Other };
EntryKind entryKind(std::string_view entry);

// A concordance request that does not print into the buffer: the only entries a step can go to.
bool isStepTarget(std::string_view entry);

// The first entries of the history (registration and the page's opening) are never stepped to.
inline constexpr int kFirstSteppedEntry = 3;

// One step: the requests to send again and the entry whose state the filter rows show.
struct StepPlan {
  bool act = false;
  // The history index after the step.
  int historyIndex = -1;
  // History indexes to send again, sent from the last to the first (the replay list); empty
  // when no concordance request was found: the entry is then sent as a fresh request.
  std::vector<int> replay;
  // The entry whose stored state is restored and whose request is handed to the send path;
  // also the number the step shows.
  int entry = -1;
};

// A step back from historyIndex. afterEmptyList: the value list just came back empty, so a
// concordance request in the first entry examined is passed over.
StepPlan stepBackPlan(const std::vector<std::string>& history, int historyIndex,
                      bool afterEmptyList);

// A step forward from historyIndex to the next concordance request.
StepPlan stepForwardPlan(const std::vector<std::string>& history, int historyIndex);

}  // namespace zirna
