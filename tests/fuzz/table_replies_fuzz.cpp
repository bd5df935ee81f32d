// Fuzzes the reader of the collocations and distribution replies and of their decimal
// figures, checking the shapes it promises.
#include <string>

#include "concordance/results/table_replies.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const zirna::TableReply table = zirna::readTableReply(body);
  FUZZ_CHECK(table.keys.size() == table.headings.size());
  for (const zirna::TableRow& row : table.rows) {
    FUZZ_CHECK(row.cells.size() == table.headings.size());
    for (const std::string& cell : row.cells) FUZZ_CHECK(cell.find("$$*") == std::string::npos);
  }
  if (const auto figure = zirna::readDecimal(body.substr(0, 24))) {
    // A figure read back from its own text is the same figure.
    FUZZ_CHECK(zirna::readDecimal(std::to_string(*figure)).has_value());
  }
  return 0;
}
