// Building and reading request lines.
#include "link/request_line.h"

namespace zirna {

// Builds and parses one form, "$" code "=" argument, so a parsed line gives back both parts
// provided the code is not empty and holds no "=".
std::string requestLine(std::string_view code, std::string_view argument) {
  std::string line;
  line.reserve(code.size() + argument.size() + 2);
  line += '$';
  line += code;
  line += '=';
  line += argument;
  return line;
}

std::optional<ParsedRequest> parseRequestLine(std::string_view line) {
  if (line.empty() || line.front() != '$') return std::nullopt;
  const std::size_t equals = line.find('=', 1);
  // In "$=x" the "=" sits at index 1, which means an empty code, so the line is refused.
  if (equals == std::string_view::npos || equals == 1) return std::nullopt;
  return ParsedRequest{std::string(line.substr(1, equals - 1)),
                       std::string(line.substr(equals + 1))};
}

}  // namespace zirna
