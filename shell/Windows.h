// The six windows of the client, created in their order and wired together.
#pragma once

#include <memory>

#include "shell/Config.h"

namespace zirna {

class LinkCarrier;
class TF_ListSel;
class TF_SortSeq;
class TForm1;
class TForm2;
class TForm3;
class TT_F2;

struct VelmorWindows {
  // Main window, then the list selection dialog, the sort-order dialog, the buffer window, the
  // request-in-progress window and the activity indicator. Only the main window is shown.
  VelmorWindows(const StartupValues& startup, const Config& config,
                std::unique_ptr<LinkCarrier> carrier = nullptr);
  ~VelmorWindows();
  VelmorWindows(const VelmorWindows&) = delete;
  VelmorWindows& operator=(const VelmorWindows&) = delete;

  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TF_ListSel> listSel;
  std::unique_ptr<TF_SortSeq> sortSeq;
  std::unique_ptr<TT_F2> buffer;
  // A child of the main window, freed with it.
  TForm2* form2 = nullptr;
  std::unique_ptr<TForm3> form3;
};

}  // namespace zirna
