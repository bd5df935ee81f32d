// The concordance lines reply ("CT_N"): a page of lines, or with "PrintConc" the printed
// concordance with every line and the characteristics chosen for printing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/query/concordance_request.h"
#include "server/query/corpus_tables.h"

namespace zirna::halvik {

struct PatternExtents;

// One concordance record per line: the printed characteristics, the left context, the line
// number with the key's headword, the key, the text's name and the right context. A pattern's
// line has its whole match in the key's place, with the context counted from its edges.
class LineRecords final {
 public:
  LineRecords(const CorpusTables& tables, const ConcRequest& r, bool printed);
  void append(std::string& out, std::uint32_t token, std::int64_t number) const;

 private:
  const CorpusTables& m_tables;
  ContextUnit m_unit;
  int m_width;
  bool m_printed;
  std::string m_printCodes;  // "Char3": the characteristics printed before each line
  std::shared_ptr<const PatternExtents> m_extents;  // a pattern's wide matches
};

// The reply to a lines request whose page is chosen: the state records, then the records of
// lines [first, end). It is written a part at a time, so that a long one (the printed
// concordance) need not be held whole.
class LinesReply final {
 public:
  // `lines` may be a kept concordance that other requests read at the same time.
  LinesReply(const CorpusTables& tables, ConcRequest& r,
             std::shared_ptr<const std::vector<std::uint32_t>> lines, std::int64_t first,
             std::int64_t end);

  bool done() const { return m_headWritten && m_next >= m_end; }
  // Appends the head first, then line records until `out` has grown by at least `budget`
  // bytes or the lines are written.
  void writeNext(std::string& out, std::size_t budget);
  // The whole reply at once.
  std::string whole();
  // Memory kept for the records still to write; lines shared with others count in part.
  std::size_t heldBytes() const {
    const auto owners = static_cast<std::size_t>(std::max(1L, m_lines.use_count()));
    return m_lines->capacity() * sizeof(std::uint32_t) / owners + m_head.capacity();
  }

 private:
  LineRecords m_records;
  std::string m_head;
  bool m_headWritten = false;
  std::shared_ptr<const std::vector<std::uint32_t>> m_lines;
  std::int64_t m_next = 0;
  std::int64_t m_end = 0;
};

}  // namespace zirna::halvik
