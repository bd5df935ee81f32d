// The signed update files that Halvik hands to clients: "Velmor.ex" (the client) for "CL_E" and
// "VelmorE.exe" (the installer) for "CL_B", read from the update folder at every request. Only
// a regular file is served (never what a symbolic link points to, never a FIFO or a device), of
// at most 512 MiB, that carries a signature block for its role.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/net/service.h"

namespace zirna::halvik {

class UpdateFiles final {
 public:
  // An empty folder serves nothing: both requests get "ZERO".
  explicit UpdateFiles(std::string folder) : m_folder(std::move(folder)) {}

  // Whether the code is one of the two update requests.
  static bool handles(std::string_view code);

  // The reply text: "$CL_E=" or "$CL_B=" and the file byte for byte, or a "ZERO" reply with a
  // message when the file is missing or unreadable. Thread-safe.
  std::string answer(std::string_view code) const;

  // The same reply as a stream that reads the file a piece at a time as the connection drains
  // (the file as it was when the request came, even if it is replaced meanwhile), or the
  // "ZERO" text. Thread-safe.
  ServiceReply reply(std::string_view code) const;

  // Problems an operator should hear about at start: a missing file or one that is not a
  // regular file, a file without a signature block, for the wrong role, or signed for another
  // version than the offered one, or one too large for the output cap (UTF-8 lines). The
  // update is offered only when there is none.
  std::vector<std::string> problems(std::string_view offeredVersion,
                                    std::size_t maxReplyBytes) const;

 private:
  std::string m_folder;
};

}  // namespace zirna::halvik
