// Decoding a concordance request and reading its shared parameters.
#include "server/query/concordance_request.h"

#include <algorithm>

#include "platform/numbers.h"

namespace zirna::halvik {
namespace {

constexpr int kDefaultWidth = 5;
constexpr int kMaxWidth = 50;

}  // namespace

ConcRequest decodeConcRequest(std::string_view code, std::string_view argument) {
  ConcRequest r;
  r.code = std::string(code);
  std::string rest(argument);
  tCDictPos dict;
  decodeReplayState(rest, r.pos, dict, r.params);
  if (!r.params) r.params = std::make_unique<StringList>();
  // The reply tells the client the context width in use, so that its keys widen and narrow
  // from there rather than from nothing.
  if (!parseInt32(r.params->value("ConcWidth")))
    r.params->setValue("ConcWidth", toDecimal(kDefaultWidth));
  // The server note holds for the request right after the reply that left it: a text's
  // passage ("T…") for a click on one of its words, which asks for a value list; a text key's
  // paging mark ("P…") for the text request after that list. Any other request drops it.
  const std::string& note = r.pos.ServerNote;
  if ((note.starts_with('P') && code != "CT_W") || (note.starts_with('T') && code != "CN_W"))
    r.pos.ServerNote.clear();
  return r;
}

ConcRequest copyOf(const ConcRequest& r) {
  ConcRequest copy;
  copy.code = r.code;
  copy.pos = r.pos;
  copy.params = std::make_unique<StringList>(StringList::fromCommaText(r.params->commaText()));
  return copy;
}

ValueOrder valueOrderOf(std::string_view sortD) {
  if (sortD == "B") return ValueOrder::Reverse;
  if (sortD == "Q") return ValueOrder::Frequency;
  return ValueOrder::Alphabetical;
}

std::int64_t paramNumber(const StringList& p, std::string_view name, std::int64_t fallback,
                         std::int64_t low, std::int64_t high) {
  const auto v = parseInt32(p.value(name));
  if (!v) return fallback;
  return std::clamp<std::int64_t>(*v, low, high);
}

std::optional<std::int64_t> pageStartByMark(char mark, std::int64_t first, std::int64_t rows,
                                            std::int64_t lastStart) {
  switch (mark) {
    case 'C':
    case 'B':
      return 0;
    case 'E':
      return lastStart;
    case '+':
      return first + rows;
    case '-':
      return first - rows;
    default:
      return std::nullopt;
  }
}

int contextWidth(const StringList& p) {
  return static_cast<int>(paramNumber(p, "ConcWidth", kDefaultWidth, 0, kMaxWidth));
}

}  // namespace zirna::halvik
