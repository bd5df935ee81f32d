// The "TabType" rules, line look-up and line scroll-bar steps.
#include "concordance/results/result_rules.h"

namespace zirna {

// Turns sheet and mode choices into request strings, looks up a line in a page and decides what a
// scroll event asks for. The mode string is a four-character head with an optional fifth
// character, and the functions here replace either part separately. Only the scroll logic keeps
// state between calls: the same ScrollSteps must be passed for each event of one bar, since an end
// of scroll is judged by the event before it.
std::string_view resultRequestCode(ResultSheet sheet) {
  switch (sheet) {
    case ResultSheet::Lines:
      return "CT_N";
    case ResultSheet::Text:
      return "CT_W";
    case ResultSheet::Grid:
      return "CT_D";
    case ResultSheet::Tree:
      return "CT_R";
    case ResultSheet::Collocations:
      return "CT_K";
    case ResultSheet::Distribution:
      return "CT_P";
    case ResultSheet::Keywords:
      return "CT_Y";
    case ResultSheet::Clusters:
      return "CT_G";
  }
  return {};
}

std::string valueChoiceTabType(bool textMode, bool wordClickedInText) {
  if (textMode) return "TEXT2";
  return wordClickedInText ? "CONC" : "CONC2";
}

std::string sheetTabType(std::string_view old, bool textMode) {
  std::string tabType = textMode ? "TEXT" : "CONC";
  // The suffix survives a change of mode: "CONC3" in text mode gives "TEXT3", while an old value
  // of four characters or fewer adds nothing.
  if (old.size() > 4) tabType += old[4];
  return tabType;
}

std::string tabTypeHead(std::string_view tabType) { return std::string(tabType.substr(0, 4)); }

std::string textClickTabType(std::string_view tabType) { return tabTypeHead(tabType) + "4"; }

bool linesMustAsk(bool linesStale, std::string_view tabType) {
  return linesStale || tabType == "CONC3";
}

int findLine(const std::vector<std::int64_t>& lineNumbers, std::int64_t current,
             std::size_t first) {
  for (std::size_t i = first; i < lineNumbers.size(); ++i)
    if (lineNumbers[i] == current) return static_cast<int>(i);
  return -1;
}

LineBarAction lineBarScroll(ScrollSteps& steps, ScrollCode code, int proposed, int barPosition) {
  LineBarAction action;
  action.position = barPosition;
  // A release after a step must not jump. An arrow step left lastPos equal to the bar position; a
  // page step left `paged` set, which holds even if the bar has moved since.
  if (code == ScrollCode::EndScroll && barPosition != steps.lastPos && !steps.paged) {
    action.position = proposed;
    action.jumpTo = proposed;
  } else {
    steps.paged = false;
  }
  // Cleared only after the test above has used it; a Track event therefore forgets an earlier
  // arrow step and lets the release jump.
  steps.lastPos = -1;
  switch (code) {
    case ScrollCode::LineUp:
    case ScrollCode::LineDown:
      steps.lastPos = barPosition;
      break;
    case ScrollCode::PageUp:
    case ScrollCode::PageDown:
      steps.lastPos = barPosition;
      steps.paged = true;
      action.pageMark = code == ScrollCode::PageDown ? '+' : '-';
      break;
    default:
      if (code != ScrollCode::EndScroll) action.position = proposed;
      break;
  }
  return action;
}

}  // namespace zirna
