// Creation of the client's windows in their order.
#include "shell/Windows.h"

#include "concordance/query/DictSelC.h"
#include "concordance/query/U_SotrS.h"
#include "concordance/results/T_Unit2.h"
#include "link/LinkCarrier.h"
#include "shell/U_Inform.h"
#include "shell/U_Ring.h"
#include "shell/VelmorU.h"

namespace zirna {

VelmorWindows::VelmorWindows(const StartupValues& startup, const Config& config,
                             std::unique_ptr<LinkCarrier> carrier) {
  form1 = std::make_unique<TForm1>(startup, config, std::move(carrier));
  listSel = std::make_unique<TF_ListSel>();
  sortSeq = std::make_unique<TF_SortSeq>();
  buffer = std::make_unique<TT_F2>();
  form2 = new TForm2(form1.get());
  form3 = std::make_unique<TForm3>();
  form1->setListDialog(listSel.get());
  form1->setSortDialog(sortSeq.get());
  form1->setBufferWindow(buffer.get());
  form1->setRequestWindow(form2);
}

VelmorWindows::~VelmorWindows() {
  // The main window goes first: it refers to the others.
  form1.reset();
  form2 = nullptr;
  listSel.reset();
  sortSeq.reset();
  buffer.reset();
  form3.reset();
}

}  // namespace zirna
