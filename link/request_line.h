// The request line a client puts on the link: "$", the request code, "=", the argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zirna {

// The line for one request; nothing is added before or after it, and the argument is taken
// byte for byte (it may hold "=", bytes below 32 and zero bytes).
std::string requestLine(std::string_view code, std::string_view argument);

// One request line taken apart.
struct ParsedRequest {
  std::string code;
  std::string argument;
};

// Reads a line made by requestLine: it starts with "$", the code runs up to the first "=" and
// is not empty, the argument is everything after that "=". Nothing for any other line.
std::optional<ParsedRequest> parseRequestLine(std::string_view line);

}  // namespace zirna
