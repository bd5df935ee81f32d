// Throughput of the protocol core's hot paths: decoding a long concordance body against a
// plain memmem pass for its markers, and the growth of comma text and list splitting with
// the size of their input. Prints its figures; asserts nothing.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "concordance/results/records.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"

using namespace zirna::literals;

namespace {

using Clock = std::chrono::steady_clock;

// Best wall time of `runs` calls, in seconds.
template <class F>
double bestOf(int runs, F&& f) {
  // Starts above any real duration, so the first run always replaces it; with no runs at all,
  // 1e100 itself comes back.
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// A body of print records shaped like the server's: two group fields, contexts with verse
// breaks, a key segment with a headword and a text name.
std::string makeBody(std::size_t bytes) {
  std::string body;
  // The size is tested before a record is added, so the body overshoots by up to one record. A
  // record stays under 256 bytes, so the string never has to grow.
  body.reserve(bytes + 256);
  // The differing moduli keep the field lengths from repeating in step: record 5000 has group
  // number 53, 9 letters x, 2 letters y and a second key number back at 1.
  for (std::int64_t n = 0; body.size() < bytes; ++n) {
    body += "Пушкин $^$ Стихи "_cp1251 + zirna::toDecimal(n % 97) + " $^$ ";
    body += "и вот он сказал` тихо "_cp1251 + std::string(n % 23, 'x');
    body += " $@$ " + zirna::toDecimal(n) + "$$+" + zirna::toDecimal(n % 5000 + 1) +
            ",слово $+$ Поэма "_cp1251 + zirna::toDecimal(n % 31);
    body += " $*$ и далее по тексту`` "_cp1251 + std::string(n % 17, 'y') + "$$$";
  }
  return body;
}

// Counts matches that do not overlap: "$$$$$$" holds two of "$$$", not four. The marker must not
// be empty, or the position would never advance.
std::size_t countMarker(std::string_view body, std::string_view marker) {
  std::size_t count = 0;
  const char* at = body.data();
  const char* end = body.data() + body.size();
  while (const void* hit =
             memmem(at, static_cast<std::size_t>(end - at), marker.data(), marker.size())) {
    ++count;
    at = static_cast<const char*>(hit) + marker.size();
  }
  return count;
}

void benchRecords() {
  const std::string body = makeBody(50u << 20);
  const double mb = static_cast<double>(body.size()) / (1 << 20);

  std::size_t markers = 0;
  // One timed run makes three full passes, so the printed rate is for all three markers together.
  // Each record holds each marker once, which makes the total three times the records written.
  const double scan = bestOf(3, [&] {
    markers = countMarker(body, "$$$") + countMarker(body, " $*$ ") + countMarker(body, " $@$ ");
  });

  std::size_t lines = 0;
  std::size_t keyBytes = 0;
  const double decode = bestOf(3, [&] {
    zirna::RecordReader reader(body, zirna::RecordVariant::BufferPrint);
    zirna::ConcordanceRecord record;
    // The lambda runs three times, so without these resets the printed totals would be tripled.
    lines = 0;
    keyBytes = 0;
    while (reader.next(record)) {
      ++lines;
      keyBytes += record.keyWord ? record.keyWord->size() : 0;
    }
  });

  std::printf("ct_n body: %.1f MB, %zu records, %zu markers (key bytes %zu)\n", mb, lines, markers,
              keyBytes);
  std::printf("  memmem pass for \"$$$\", \" $*$ \", \" $@$ \": %8.1f MB/s\n", mb / scan);
  std::printf("  record decoding, print variant:        %8.1f MB/s\n", mb / decode);
  // Both times cover the same body, so scan time over decode time equals the ratio of the speeds:
  // 0.05 s against 0.20 s gives 0.25.
  std::printf("  ratio decoding / memmem:               %8.2f (target >= 0.20)\n", scan / decode);
}

std::string makeParamsText(std::size_t bytes) {
  zirna::StringList list;
  std::size_t size = 0;
  for (int i = 0; size < bytes; ++i) {
    // Every third value, from Key0 on, has spaces and quotation marks in it, so the text mixes
    // plain and awkward items.
    std::string line = "Key" + std::to_string(i) + "=" + (i % 3 == 0 ? "a \"quoted\" value" : "v");
    size += line.size() + 1;
    list.add(std::move(line));
  }
  return list.commaText();
}

std::string makeList(int elements) {
  std::string list;
  for (int i = 0; i < elements; ++i) {
    if (i > 0) list += ',';
    list += "слово"_cp1251 + std::to_string(i);
    zirna::appendItemReference(list, i, 12, i + 1);
  }
  return list + ";";
}

// Compares the growth in time with the growth in input: for ten times the input, linear work takes
// about ten times as long, quadratic work about a hundred.
void benchLinear() {
  const std::string small = makeParamsText(100u << 10);
  const std::string large = makeParamsText(1u << 20);
  // Both timings assign this, so the figure printed is the larger text's.
  std::size_t items = 0;
  const double readSmall =
      bestOf(5, [&] { items = zirna::StringList::fromCommaText(small).size(); });
  const double readLarge =
      bestOf(5, [&] { items = zirna::StringList::fromCommaText(large).size(); });
  // Parsed outside the timed calls, so that the write figures cover commaText alone.
  const zirna::StringList parsedSmall = zirna::StringList::fromCommaText(small);
  const zirna::StringList parsedLarge = zirna::StringList::fromCommaText(large);
  std::size_t written = 0;
  const double writeSmall = bestOf(5, [&] { written = parsedSmall.commaText().size(); });
  const double writeLarge = bestOf(5, [&] { written = parsedLarge.commaText().size(); });
  std::printf("comma text, 100 KB -> 1 MB (%zu items, %zu bytes):\n", items, written);
  std::printf("  read  %7.2f ms -> %7.2f ms: x%.1f for x%.1f input\n", readSmall * 1e3,
              readLarge * 1e3, readLarge / readSmall,
              static_cast<double>(large.size()) / small.size());
  std::printf("  write %7.2f ms -> %7.2f ms: x%.1f\n", writeSmall * 1e3, writeLarge * 1e3,
              writeLarge / writeSmall);

  const std::string fewer = makeList(10000);
  const std::string more = makeList(100000);
  std::size_t count = 0;
  const double splitFewer = bestOf(5, [&] { count = zirna::splitListElements(fewer).size(); });
  // Runs after the smaller list, leaving its own element count to be printed.
  const double splitMore = bestOf(5, [&] { count = zirna::splitListElements(more).size(); });
  std::printf("list splitting, 10,000 -> 100,000 elements (%zu):\n", count);
  std::printf("  split %7.2f ms -> %7.2f ms: x%.1f for x10 input\n", splitFewer * 1e3,
              splitMore * 1e3, splitMore / splitFewer);
}

}  // namespace

int main() {
  benchRecords();
  benchLinear();
  return 0;
}
