// Fuzzes the decoding of concordance line records against a plain model that cuts the body
// into records first and then reads each record on its own, as the record grammar reads.
#include <vector>

#include "concordance/results/records.h"
#include "platform/numbers.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using zirna::ConcordanceRecord;
using zirna::RecordVariant;

// Slices one record, already cut free of its "$$$", using plain searches, so the result owes
// nothing to the streaming reader it is compared with. Fields whose marker is missing keep their
// defaults.
std::optional<ConcordanceRecord> model(const std::string& record, RecordVariant variant) {
  ConcordanceRecord out;
  std::size_t m = 0;
  if (variant == RecordVariant::BufferPrint) {
    // Each group ends at its separator, and m then stands past the last one, so later searches
    // cannot match inside the groups.
    for (std::size_t g; (g = record.find(" $^$ ", m)) != std::string::npos; m = g + 5)
      out.groups.push_back(record.substr(m, g - m));
  }
  const std::size_t s = record.find(" $*$ ", m);
  if (s == std::string::npos) return std::nullopt;
  std::size_t k = record.find(" $@$ ", m);
  // A missing key marker gives npos, which is never below s, so a marker that is absent or lies in
  // the right context counts as none.
  out.hasKeySegment = k < s;
  if (!out.hasKeySegment) k = s;
  out.left = record.substr(m, k - m);
  out.right = record.substr(s + 5) + " ";
  if (!out.hasKeySegment) return out;

  // The two markers can share a space, as in " $@$ $*$ ", where s is k + 4. The guard then gives
  // an empty segment instead of letting s - k - 5 wrap around.
  const std::string segment = k + 5 <= s ? record.substr(k + 5, s - k - 5) : std::string();
  const std::size_t c = segment.find(',');
  const std::size_t r = segment.find("$$+");
  if (c == std::string::npos) {
    out.lineNumber = zirna::parseInt32(segment).value_or(0);
    if (r != std::string::npos)
      out.headwordRef = zirna::parseInt32(segment.substr(r + 3)).value_or(-1);
    return out;
  }
  if (r != std::string::npos && r < c) {
    if (const auto ref = zirna::parseInt32(segment.substr(r + 3, c - r - 3))) {
      out.headwordRef = *ref;
      out.lineNumber = zirna::parseInt32(segment.substr(0, r)).value_or(0);
    }
  } else if (r == std::string::npos) {
    out.lineNumber = zirna::parseInt32(segment.substr(0, c)).value_or(0);
  }
  // Only the first comma separates, so later ones stay in the key.
  std::string key = segment.substr(c + 1);
  if (variant == RecordVariant::LinesView) {
    const std::size_t t = key.find(" $+$ ");
    if (t != std::string::npos) {
      out.textName = key.substr(t + 5);
      key.resize(t);
    }
  } else {
    const std::size_t t = key.find("$+$");
    if (t != std::string::npos) key.resize(t);
  }
  out.keyWord = key;
  return out;
}

bool same(const ConcordanceRecord& a, const ConcordanceRecord& b) {
  return a.groups == b.groups && a.left == b.left && a.hasKeySegment == b.hasKeySegment &&
         a.lineNumber == b.lineNumber && a.headwordRef == b.headwordRef && a.keyWord == b.keyWord &&
         a.textName == b.textName && a.right == b.right;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (RecordVariant variant : {RecordVariant::LinesView, RecordVariant::BufferPrint}) {
    std::vector<ConcordanceRecord> expected;
    // Text after the last "$$$" is an unfinished record and yields nothing.
    for (std::size_t start = 0, end; (end = body.find("$$$", start)) != std::string_view::npos;
         start = end + 3) {
      if (auto record = model(std::string(body.substr(start, end - start)), variant))
        expected.push_back(std::move(*record));
    }
    zirna::RecordReader reader(body, variant);
    // Reused for every call, so a field left over from the previous record would show up as a
    // mismatch.
    ConcordanceRecord record;
    std::size_t i = 0;
    std::size_t lastPosition = 0;
    while (reader.next(record)) {
      FUZZ_CHECK(i < expected.size());
      FUZZ_CHECK(same(record, expected[i]));
      // The position must grow with each record, which also guarantees that this loop ends.
      FUZZ_CHECK(reader.position() > lastPosition && reader.position() <= body.size());
      lastPosition = reader.position();
      ++i;
    }
    // Catches a reader that stops early; the check inside the loop catches extra records.
    FUZZ_CHECK(i == expected.size());
  }

  // Line-break marks only ever replace runs of grave accents.
  const std::string marked = zirna::MarkLineBreaks(body);
  FUZZ_CHECK(marked.find('`') == std::string::npos);
  FUZZ_CHECK(marked.size() >= body.size());
  return 0;
}
