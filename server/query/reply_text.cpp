// Text pieces shared by the concordance reply writers.
#include "server/query/reply_text.h"

#include "link/reply_frame.h"
#include "server/index/corpus_index.h"

namespace zirna::halvik {

void appendSafe(std::string& out, std::string_view text) {
  for (char c : text) {
    // Each replacement is one byte for one byte, so the appended text keeps its length.
    if (c == '$')
      c = '\xA7';
    else if (c == '`')
      c = '\'';
    else if (c == '\x04')
      c = ' ';
    out += c;
  }
}

void appendSeparator(std::string& out, std::uint8_t flags) {
  const unsigned breaks = tokenflags::breaks(flags);
  // Breaks win over the space: a token with two breaks and the space flag adds two grave accents
  // and no space.
  if (breaks > 0)
    out.append(breaks, '`');
  else if (tokenflags::space(flags))
    out += ' ';
}

std::string replyHead(std::string_view code, ConcRequest& r) {
  std::string head = replyKey(code);
  // A record that comes back without a value adds nothing.
  head += writeConcRecord(r.pos).value_or(std::string());
  head += writeParamRecord(r.params.get()).value_or(std::string());
  return head;
}

}  // namespace zirna::halvik
