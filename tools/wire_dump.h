// The protocol inspector's work: replies and request lines taken apart into JSON.
#pragma once

#include <string>
#include <string_view>

namespace zirna {

// One JSON object with what could be decoded, and a one-line UTF-8 error when the input was
// not what it should be (empty when all is well).
struct Inspection {
  std::string json;
  std::string error;
  std::string note;
};

// A reply as it comes off the socket, with or without its length frame.
Inspection inspectReply(std::string_view input);

// One request line: "$", code, "=", argument.
Inspection inspectRequest(std::string_view input);

}  // namespace zirna
