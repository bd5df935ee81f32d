// The query state that all pages share: the two positions, the query parameter list, the
// request history and the window-wide flags. One plain object owned by the main window; pages
// reach it through the main window each time (a reply can replace the parameter list object).
#pragma once

#include <memory>
#include <string>

#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"

namespace zirna {

struct QueryState {
  // Positions; null after a disconnect until the next set-up (SetZero).
  std::unique_ptr<tCDictPos> DictPos;
  std::unique_ptr<tCConcPos> ConcPos;
  // The query parameter list; replaced whole by any reply that carries one.
  std::unique_ptr<StringList> Params = newQueryParams();

  // Request history and replay.
  tFHistory RequestHistory;
  int HistoryIndex = -1;
  int RequestCount = 0;
  StringList ReplayList;
  int ReplayIndex = -1;
  bool ReplayFlag = false;

  // A request is out: "Запрос не завершён"; empty otherwise.
  std::string PendingNote;

  // Rights granted by the server, and window-wide flags.
  bool DictRight = false;
  bool ConcRight = false;
  bool ChatRight = false;
  bool FilterSetTabFlag = false;
  bool LocalLinkPending = false;
  bool PostShowPending = false;
  bool LinesStale = false;
  bool StatsStale = false;
  bool WordClickedInText = false;
  bool ConcPageOpened = false;
  bool RollbackAfterEmptyList = false;
  bool EntryShown = false;
  bool EntryInView = false;

  // Muting flags of the concordance page's own control changes.
  bool RowClicksMuted = false;
  bool LevelClicksMuted = false;
  bool FilterSwitchMuted = false;
  bool DistanceEditMuted = false;
  bool ListPosFixed = false;
  // The next focus step of the value list or of the lines is skipped (a paging key's reply
  // gives the focus back itself).
  bool SkipNextFocus = false;
  // The search text of the current level was typed into the value list: the next value taken
  // keeps it.
  bool KeepSearchText = false;
};

}  // namespace zirna
