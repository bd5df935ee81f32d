// Decoding of concordance line records, verse-line break marks, marker search and progress.
#include "concordance/results/records.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/numbers.h"

namespace zirna {

namespace {

// A record with all its parts reads "group $^$ left $@$ 7$$+3,word $+$ name $*$ right$$$": group
// field, left context, line number 7, headword reference 3, key word, text name and right context.
constexpr std::string_view kRecordEnd = "$$$";
constexpr std::string_view kGroupEnd = " $^$ ";
constexpr std::string_view kKeyMarker = " $@$ ";
constexpr std::string_view kRightMarker = " $*$ ";
constexpr std::string_view kHeadwordMarker = "$$+";
constexpr std::string_view kTextNameMarker = " $+$ ";
// Without the blanks around it, so a key word cut here keeps the blank before the marker.
constexpr std::string_view kPrintKeyCut = "$+$";
// The length of the markers wrapped in blanks. decode() steps over " $^$ ", " $@$ " and " $*$ "
// with it, so it must change together with them.
constexpr std::size_t kMarkerLength = 5;

// Progress is counted in ten-thousandths of a percent: 125000 stands for 12.5 %.
constexpr std::int64_t kUnitsPerPercent = 10000;

// First occurrence of a non-empty needle at or after `from`, or npos; memmem keeps the
// search at library speed even for needles that begin with a blank.
std::size_t findIn(std::string_view haystack, std::string_view needle, std::size_t from) {
  // The first test must come first, as it keeps the unsigned subtraction from wrapping.
  if (from > haystack.size() || haystack.size() - from < needle.size()) {
    return std::string_view::npos;
  }
  const void* found =
      ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (found == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
}

// Reads the key segment: line number, headword reference, key word and text name.
void decodeKeySegment(std::string_view segment, RecordVariant variant, ConcordanceRecord& record) {
  const std::size_t comma = segment.find(',');
  const std::size_t ref = findIn(segment, kHeadwordMarker, 0);
  const bool hasRef = ref != std::string_view::npos;

  // A segment without a comma holds numbers only. keyWord stays unset, which a caller can tell
  // from a key word that is present but empty.
  if (comma == std::string_view::npos) {
    record.lineNumber = parseInt32(segment).value_or(0);
    if (hasRef) {
      if (const auto value = parseInt32(segment.substr(ref + kHeadwordMarker.size()))) {
        record.headwordRef = *value;
      }
    }
    return;
  }

  // "12$$+5,word" gives line number 12 and reference 5. When the reference cannot be read, both
  // numbers keep the defaults set by decode(), 0 and -1.
  if (hasRef && ref < comma) {
    const std::size_t refStart = ref + kHeadwordMarker.size();
    if (const auto value = parseInt32(segment.substr(refStart, comma - refStart))) {
      record.headwordRef = *value;
      record.lineNumber = parseInt32(segment.substr(0, ref)).value_or(0);
    }
  } else if (!hasRef) {
    record.lineNumber = parseInt32(segment.substr(0, comma)).value_or(0);
  }
  // A "$$+" after the comma leaves an empty reference text, so neither number is taken.

  std::string_view word = segment.substr(comma + 1);
  std::string_view name;
  if (variant == RecordVariant::LinesView) {
    const std::size_t split = findIn(word, kTextNameMarker, 0);
    if (split != std::string_view::npos) {
      name = word.substr(split + kTextNameMarker.size());
      word = word.substr(0, split);
    }
  } else {
    // When the marker is absent the search gives npos, and substr then keeps the whole word.
    word = word.substr(0, findIn(word, kPrintKeyCut, 0));
  }
  if (!record.keyWord) record.keyWord.emplace();
  record.keyWord->assign(word);
  record.textName.assign(name);
}

}  // namespace

// One or two grave accents become "||"; a longer run is filled with blanks to its own length, so
// "a````b" gives "a||  b". Only a single accent makes the text longer.
std::string MarkLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t grave = text.find('`', pos);
    if (grave == std::string_view::npos) {
      result.append(text.substr(pos));
      break;
    }
    result.append(text.substr(pos, grave - pos));
    std::size_t runEnd = text.find_first_not_of('`', grave);
    if (runEnd == std::string_view::npos) runEnd = text.size();
    const std::size_t run = runEnd - grave;
    result.append("||");
    if (run > 2) result.append(run - 2, ' ');
    pos = runEnd;
  }
  return result;
}

// Positions are 1-based and the failure value depends on from: 0 when from is zero or less, -1
// otherwise. In "abcb" the marker "b" is found at 2 with from 0 and at 4 with from 3.
int FindMarkerFrom(std::string_view marker, std::string_view text, int from, int limit) {
  // Positions are ints, so the searched part never reaches past what one can name.
  const std::size_t searchable = std::min(text.size(), static_cast<std::size_t>(INT_MAX));
  if (from <= 0) {
    if (marker.empty() || text.empty()) return 0;
    const std::size_t found = findIn(text.substr(0, searchable), marker, 0);
    return found == std::string_view::npos ? 0 : static_cast<int>(found + 1);
  }
  if (marker.empty() || text.empty()) return -1;
  std::size_t searched = searchable;
  // The whole match must lie within the first limit characters. The limit has no effect when from
  // is zero or less.
  if (limit > 0) searched = std::min(searched, static_cast<std::size_t>(limit));
  const std::size_t start = static_cast<std::size_t>(from) - 1;
  const std::size_t found = findIn(text.substr(0, searched), marker, start);
  return found == std::string_view::npos ? -1 : static_cast<int>(found + 1);
}

RecordReader::RecordReader(std::string_view body, RecordVariant variant)
    : m_body(body), m_variant(variant) {}

// Pieces that decode() rejects are skipped without notice, and text after the last "$$$" is not
// returned. Once the end is reached, every later call gives false.
bool RecordReader::next(ConcordanceRecord& record) {
  while (!m_finished) {
    const std::size_t end = findIn(m_body, kRecordEnd, m_position);
    if (end == std::string_view::npos) {
      m_finished = true;
      return false;
    }
    const std::string_view text = m_body.substr(m_position, end - m_position);
    // The position moves on before decoding, so a rejected piece is not read again.
    m_position = end + kRecordEnd.size();
    if (decode(text, record)) return true;
  }
  return false;
}

bool RecordReader::decode(std::string_view text, ConcordanceRecord& record) const {
  constexpr auto npos = std::string_view::npos;
  const bool print = m_variant == RecordVariant::BufferPrint;

  // The left context starts after the last group field; the " $*$ " is looked for from there.
  std::size_t start = 0;
  // Group fields are split off only for BufferPrint; in the other variant a " $^$ " stays part of
  // the text.
  const std::size_t firstGroupEnd = print ? findIn(text, kGroupEnd, 0) : npos;
  for (std::size_t g = firstGroupEnd; g != npos; g = findIn(text, kGroupEnd, start)) {
    start = g + kMarkerLength;
  }
  const std::size_t right = findIn(text, kRightMarker, start);
  // The test comes before any write to record, so a rejected piece leaves the caller's record as
  // it was.
  if (right == npos) return false;

  std::size_t groupCount = 0;
  if (firstGroupEnd != npos) {
    std::size_t fieldStart = 0;
    for (std::size_t g = firstGroupEnd; g != npos; g = findIn(text, kGroupEnd, fieldStart)) {
      const std::string_view field = text.substr(fieldStart, g - fieldStart);
      // Strings from the previous record are reused where there are any, to save allocations; the
      // resize below drops those left over.
      if (groupCount < record.groups.size()) {
        record.groups[groupCount].assign(field);
      } else {
        record.groups.emplace_back(field);
      }
      ++groupCount;
      fieldStart = g + kMarkerLength;
    }
  }
  record.groups.resize(groupCount);

  // Only a key marker that starts before the " $*$ " counts; the search stops there.
  const std::size_t key = findIn(text.substr(0, right + kMarkerLength - 1), kKeyMarker, start);
  record.hasKeySegment = key != npos;
  // The caller may pass the same record again and again, so what the key segment might not set is
  // reset here.
  record.lineNumber = 0;
  record.headwordRef = -1;
  record.keyWord.reset();
  record.textName.clear();

  const std::size_t leftEnd = record.hasKeySegment ? key : right;
  record.left.assign(text.substr(start, leftEnd - start));
  const std::size_t rightStart = right + kMarkerLength;
  record.right.assign(text.substr(rightStart));
  // The added blank means right is never empty; printConcordance relies on that when it cuts the
  // last character off.
  record.right.push_back(' ');

  if (record.hasKeySegment) {
    // A key marker whose closing blank is the blank of " $*$ " leaves an empty segment.
    const std::size_t segmentStart = std::min(key + kMarkerLength, right);
    decodeKeySegment(text.substr(segmentStart, right - segmentStart), m_variant, record);
  }
  return true;
}

std::vector<ConcordanceRecord> decodeRecords(std::string_view body, RecordVariant variant) {
  std::vector<ConcordanceRecord> records;
  RecordReader reader(body, variant);
  ConcordanceRecord record;
  while (reader.next(record)) records.push_back(record);
  return records;
}

// A body no longer than kThreshold leaves the total at zero, the same state that finish() sets.
void DecodeProgress::start(std::size_t bodyLength) {
  m_total = bodyLength > kThreshold ? bodyLength : 0;
  m_shown = 0;
}

// A value is given only when it differs from the last one, and since m_shown starts at 0, a first
// result of 0 is not reported.
std::optional<std::int64_t> DecodeProgress::update(std::size_t position) {
  if (!active()) return std::nullopt;
  // A position past the end would only mean a caller's slip; it shows as the whole body.
  const std::size_t done = std::min(position, m_total);
  // Rounded to the nearest unit, halves up; 128 bits keep position * 10^6 exact.
  using Wide = unsigned __int128;
  // Adding m_total before dividing by twice m_total does the rounding: position 2 of 3 gives
  // 4000003 / 6 = 666667, shown as 66.6667 %.
  const Wide scaled = static_cast<Wide>(done) * (100 * kUnitsPerPercent) * 2 + m_total;
  const auto percent = static_cast<std::int64_t>(scaled / (static_cast<Wide>(m_total) * 2));
  if (percent == m_shown) return std::nullopt;
  m_shown = percent;
  return percent;
}

void DecodeProgress::finish() {
  m_total = 0;
  m_shown = 0;
}

std::optional<std::int64_t> ProgressPacer::step(DecodeProgress& progress, std::size_t position,
                                                std::int64_t nowMs) {
  const std::optional<std::int64_t> shown = progress.update(position);
  // The update comes first, so a value held back below already counts as shown in progress and is
  // not offered again unchanged.
  if (!shown) return std::nullopt;
  const std::int64_t whole = *shown / kUnitsPerPercent;
  // A new whole percent passes at once, and so does the first value; changes within the same
  // percent wait until m_everyMs has gone by.
  if (whole == m_lastWhole && m_lastMs && nowMs - *m_lastMs < m_everyMs) return std::nullopt;
  m_lastWhole = whole;
  m_lastMs = nowMs;
  return shown;
}

std::string formatProgressPercent(std::int64_t tenThousandths, char decimalSeparator) {
  std::string text;
  std::uint64_t magnitude = static_cast<std::uint64_t>(tenThousandths);
  if (tenThousandths < 0) {
    text.push_back('-');
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit the signed type.
    magnitude = 0 - magnitude;
  }
  const std::uint64_t units = static_cast<std::uint64_t>(kUnitsPerPercent);
  text.append(std::to_string(magnitude / units));
  std::uint64_t fraction = magnitude % units;
  if (fraction == 0) return text;
  // Filling all four places from the right keeps leading zeros: 123 gives "0.0123" with a point as
  // separator.
  char digits[4];
  for (int i = 3; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  // The fraction is not zero here, so the trimming of trailing zeros stops at a digit before count
  // reaches 0.
  std::size_t count = 4;
  while (digits[count - 1] == '0') --count;
  text.push_back(decimalSeparator);
  text.append(digits, count);
  return text;
}

// With the caption "Text", 125000 and a point this gives "Text   +12.5%".
std::string progressCaption(std::string_view baseCaption, std::int64_t tenThousandths,
                            char decimalSeparator) {
  std::string caption(baseCaption);
  caption.append("   +");
  caption.append(formatProgressPercent(tenThousandths, decimalSeparator));
  caption.push_back('%');
  return caption;
}

}  // namespace zirna
