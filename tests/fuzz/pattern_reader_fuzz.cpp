// Fuzzes the pattern reader: any text reads or is refused with a place inside it, a read tree
// keeps its bounds, and any value turned into its query reads back.
#include "concordance/query/pattern.h"
#include "platform/cp1251.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace zirna::pattern;

void checkToken(const TokenExpr& e) {
  switch (e.op) {
    case TokenExpr::Op::Any:
      FUZZ_CHECK(e.args.empty());
      break;
    case TokenExpr::Op::Test:
      FUZZ_CHECK(e.test.field != Field::Category ||
                 (e.test.category >= 0 && e.test.category < static_cast<int>(kCategoryCount)));
      break;
    case TokenExpr::Op::Not:
      FUZZ_CHECK(e.args.size() == 1);
      checkToken(e.args[0]);
      break;
    case TokenExpr::Op::And:
    case TokenExpr::Op::Or:
      FUZZ_CHECK(e.args.size() >= 2);
      for (const TokenExpr& a : e.args) checkToken(a);
      break;
  }
}

void checkAlternatives(const std::vector<Sequence>& alternatives) {
  FUZZ_CHECK(!alternatives.empty());
  for (const Sequence& seq : alternatives) {
    FUZZ_CHECK(!seq.empty());
    for (const Element& e : seq) {
      FUZZ_CHECK(e.min >= 0 && e.min <= kMaxRepeat);
      FUZZ_CHECK(e.max == kUnbounded || (e.max >= e.min && e.max >= 1 && e.max <= kMaxRepeat));
      if (e.group)
        checkAlternatives(e.alternatives);
      else
        checkToken(e.token);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Pattern p;
  ReadError error;
  if (read(text, p, error)) {
    checkAlternatives(p.alternatives);
  } else {
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(error.position >= 1 && error.position <= text.size() + 1);
  }
  // Any value of a characteristic the queries know becomes a query that reads.
  for (const std::string_view name : {"Лемма", "Падеж"}) {
    if (const auto q = valueQuery(zirna::utf8ToCp1251(name), text)) {
      FUZZ_CHECK(read(*q, p, error) || q->size() > kMaxQueryLength);
    }
  }
  return 0;
}
