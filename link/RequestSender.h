// The one way pages send requests: the link's SendToServer, behind an interface so that pages
// can be tested with a recording sender.
#pragma once

#include <string_view>

namespace zirna {

class RequestSender {
 public:
  virtual ~RequestSender() = default;
  // Locks the main window, puts "$" + code + "=" + argument on the link, records it in the
  // request history and marks the request as pending; during a replay re-sends the next stored
  // request instead.
  virtual void SendToServer(std::string_view code, std::string_view argument) = 0;
};

}  // namespace zirna
