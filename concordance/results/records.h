// Records of a "CT_N" reply body, verse-line break marks, marker search and decoding progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// Every maximal run of n grave accents becomes "||" followed by n - 2 blanks (none for n < 3);
// all other bytes are kept.
std::string MarkLineBreaks(std::string_view text);

// 1-based position of the first occurrence of `marker` starting at or after `from`; with
// `limit` > 0 only occurrences lying wholly within the first `limit` characters count. -1 when
// there is none, the marker or text is empty or `from` lies beyond the searched part. With
// `from` <= 0 a plain search from the start: the position, or 0 when absent (limit unused).
int FindMarkerFrom(std::string_view marker, std::string_view text, int from, int limit);

// How the records are read: for the lines view or for the print to the buffer.
enum class RecordVariant {
  // No group fields; the key word is split at " $+$ " into key word and text name.
  LinesView,
  // Group fields are read; the key word is cut before the first "$+$"; no text name.
  BufferPrint,
};

// One decoded concordance line.
struct ConcordanceRecord {
  // Fields before the left context, each ended by " $^$ " (print only).
  std::vector<std::string> groups;
  // Text before " $@$ ", or before " $*$ " when there is no key segment.
  std::string left;
  // Whether the record carried " $@$ " before its " $*$ ".
  bool hasKeySegment = false;
  // The server's number of the line within the whole concordance, from 0.
  std::int32_t lineNumber = 0;
  // Dictionary headword of the key word, from 1; below 1 means none.
  std::int32_t headwordRef = -1;
  // Set only when the key segment holds a comma.
  std::optional<std::string> keyWord;
  // Name of the literary text (lines view only).
  std::string textName;
  // Text after " $*$ " up to the record end, followed by one blank.
  std::string right;
};

// Reads the records of a body one after another without copying the body, which must outlive
// the reader. Each record is found by searching on from the end of the previous one, and its
// markers are looked for only inside it, so a whole body is read in linear time.
class RecordReader final {
 public:
  RecordReader(std::string_view body, RecordVariant variant);

  // Decodes the next record that holds " $*$ " into `record` (whose buffers are reused),
  // skipping those without it; false when no record is left.
  bool next(ConcordanceRecord& record);

  // Offset just past the "$$$" of the last record read or skipped (0 before the first), which
  // is the progress position before the next record.
  std::size_t position() const { return m_position; }

 private:
  // Fills `record` from the text of one record; false, leaving it untouched, without " $*$ ".
  bool decode(std::string_view text, ConcordanceRecord& record) const;

  std::string_view m_body;
  RecordVariant m_variant;
  std::size_t m_position = 0;
  bool m_finished = false;
};

// All records of a body that hold " $*$ ", in order.
std::vector<ConcordanceRecord> decodeRecords(std::string_view body, RecordVariant variant);

// Percentage of a long body already decoded, in units of 1/10000 percent.
class DecodeProgress final {
 public:
  // Bodies up to this length are decoded without showing progress.
  static constexpr std::size_t kThreshold = 1000;

  // Begins a body; progress is active only when it is longer than the threshold.
  void start(std::size_t bodyLength);
  // Whether the current body is long enough to show progress.
  bool active() const { return m_total != 0; }
  // The percentage at `position`, rounded to four decimal places, when it differs from the
  // value shown last (which it then becomes); nothing when inactive or unchanged.
  std::optional<std::int64_t> update(std::size_t position);
  // Ends the body; progress is inactive until the next start.
  void finish();

 private:
  std::size_t m_total = 0;
  std::int64_t m_shown = 0;
};

// When a long decoding shows its progress: at every whole percent, and between them at most
// once in `everyMs`, so that a body decoded in a moment still shows its steps while a long one
// spends its time decoding.
class ProgressPacer final {
 public:
  explicit ProgressPacer(std::int64_t everyMs) : m_everyMs(everyMs) {}
  // The percentage to show at `position` at the time `nowMs`; nothing when it is not due.
  std::optional<std::int64_t> step(DecodeProgress& progress, std::size_t position,
                                   std::int64_t nowMs);

 private:
  std::int64_t m_everyMs;
  std::int64_t m_lastWhole = -1;
  std::optional<std::int64_t> m_lastMs;
};

// The percentage as a decimal number with up to four fractional digits, trailing zeros
// dropped, and no separator when it is whole.
std::string formatProgressPercent(std::int64_t tenThousandths, char decimalSeparator);

// The window title during decoding: base, "   +", the percentage and "%".
std::string progressCaption(std::string_view baseCaption, std::int64_t tenThousandths,
                            char decimalSeparator);

}  // namespace zirna
