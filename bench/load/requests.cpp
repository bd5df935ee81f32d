// The shape of the dictionary and of the concordance, walked on a registered connection, and the
// fixed sequence of requests over real positions that the clients send.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/load/load.h"
#include "link/request_line.h"

namespace zirna::load {
namespace {

const StringList& requestParams() {
  static const StringList params{"1=2"};
  return params;
}

std::string dictionaryRequest(std::string_view code, tCDictPos pos) {
  tCConcPos conc;
  const auto argument = buildStateArgument(code, pos, conc, &requestParams());
  if (!argument) throw LoadError("cannot build the state argument of " + std::string(code));
  return requestLine(code, *argument);
}

// The list elements of a dictionary reply, after the state records at its front.
std::vector<std::string> listElements(Link& link, std::string_view code, tCDictPos pos,
                                      double timeoutSeconds) {
  SplitResult split = exchange(link, dictionaryRequest(code, pos), timeoutSeconds);
  if (split.code != code) {
    throw LoadError(link.name + ": " + std::string(code) + " answered with \"" + split.code +
                    "\": " + printable(split.body));
  }
  tCConcPos conc;
  tCDictPos dict;
  std::unique_ptr<StringList> params;
  decodeReplyState(split.body, conc, dict, params);
  return splitListElements(split.body);
}

// The value codes of one "CN_W" page.
std::vector<std::int32_t> valuePage(Link& link, const ConcShape& shape, const StringList& params,
                                    double timeoutSeconds) {
  SplitResult split =
      exchange(link, concRequest("CN_W", concPosition(shape, -1), params), timeoutSeconds);
  if (split.code != "CN_W") {
    throw LoadError(link.name + ": CN_W answered with \"" + split.code +
                    "\": " + printable(split.body));
  }
  tCConcPos conc;
  tCDictPos dict;
  std::unique_ptr<StringList> back;
  decodeReplyState(split.body, conc, dict, back);
  std::vector<std::int32_t> values;
  for (const std::string& e : splitListElements(split.body)) {
    if (const auto ref = parseItemReference(e)) values.push_back(ref->Reference);
  }
  return values;
}

}  // namespace

// Walks the letters ("DC_C", whose first element is a summary), the pairs of every letter
// ("DC_CC") and the headwords of every pair ("DC_W"), counting what each holds.
Shape learnShape(Link& link, double timeoutSeconds) {
  Shape shape;
  const auto letters = listElements(link, "DC_C", {1, 1, 0, 'R'}, timeoutSeconds);
  if (letters.size() < 2) throw LoadError("the dictionary has no letters (DC_C lists none)");
  shape.words.resize(letters.size() - 1);
  for (std::size_t l = 0; l < shape.words.size(); ++l) {
    const auto letter = static_cast<std::int32_t>(l + 1);
    const auto pairs = listElements(link, "DC_CC", {letter, 1, 0, 'R'}, timeoutSeconds);
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const auto pair = static_cast<std::int32_t>(p + 1);
      const auto words = listElements(link, "DC_W", {letter, pair, 0, 'R'}, timeoutSeconds);
      shape.words[l].push_back(static_cast<std::int32_t>(words.size()));
    }
  }
  shape.index();
  if (shape.headwords() == 0) throw LoadError("the dictionary has no headwords");
  return shape;
}

// A stand-in shape for the echo server alone, when no Halvik is there to ask.
Shape madeUpShape() {
  Shape shape;
  shape.words.assign(30, std::vector<std::int32_t>(12, 40));
  shape.madeUp = true;
  shape.index();
  return shape;
}

// The state of a value list or a page of lines on the word form, as the client sends it.
tCConcPos concPosition(const ConcShape& shape, std::int32_t value) {
  tCConcPos pos;
  pos.Level = 1;
  for (char& m : pos.Mark) m = ' ';
  pos.CharCode[0] = shape.quoteCode;
  pos.SearchText[0] = "1.2.019.";
  pos.CharCode[1] = 0;
  pos.ValueCode[1] = value;
  return pos;
}

std::string concRequest(std::string_view code, tCConcPos pos, const StringList& params) {
  tCDictPos dict;
  const auto argument = buildStateArgument(code, dict, pos, &params);
  if (!argument) throw LoadError("cannot build the state argument of " + std::string(code));
  return requestLine(code, *argument);
}

// Asks the characteristics ("CN_C": the quotation follows the index's own ones, the verse line
// comes last), the 40 most frequent forms and 21 pages of 40 forms spread over the list.
ConcShape learnConcShape(Link& link, double timeoutSeconds, double startSeconds) {
  ConcShape shape;
  // A server that has just started answers "ZERO" until its index is checked in full.
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(startSeconds));
  SplitResult chars =
      exchange(link, concRequest("CN_C", tCConcPos{}, requestParams()), timeoutSeconds);
  while (chars.code == "ZERO" && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    chars = exchange(link, concRequest("CN_C", tCConcPos{}, requestParams()), timeoutSeconds);
  }
  const StringList list = StringList::fromCommaText(chars.body);
  if (chars.code != "CN_C" || list.size() < 6 || list.size() % 2 != 0)
    throw LoadError(link.name + ": CN_C answered with " + printable(chars.body));
  shape.quoteCode = static_cast<std::int32_t>(list.size() / 2) - 2;
  StringList params{"1=2", "LBC_W_Max=40", "SortD=Q"};
  shape.frequent = valuePage(link, shape, params, timeoutSeconds);
  params.setValue("SortD", "A");
  for (int bar = 0; bar <= 100; bar += 5) {
    params.setValue("ConcSBarW", std::to_string(bar));
    for (std::int32_t v : valuePage(link, shape, params, timeoutSeconds)) shape.spread.push_back(v);
  }
  if (shape.frequent.empty() || shape.spread.empty())
    throw LoadError(link.name + ": the word form lists are empty");
  return shape;
}

// A stand-in for the echo server alone.
ConcShape madeUpConcShape() {
  ConcShape shape;
  shape.quoteCode = 34;
  for (std::int32_t v = 0; v < 40; ++v) shape.frequent.push_back(v);
  shape.spread = shape.frequent;
  return shape;
}

// A fixed sequence of requests naming real positions: the code uniformly from the mix, a letter
// uniformly for "DC_CC", a pair uniformly for "DC_W", a headword uniformly for "DC_S".
std::vector<Request> makeRequests(const Shape& shape, const ConcShape& conc, const Options& o,
                                  std::size_t count) {
  std::mt19937_64 random(o.seed);
  std::vector<std::size_t> filledLetters;
  for (std::size_t l = 0; l < shape.words.size(); ++l) {
    if (!shape.words[l].empty()) filledLetters.push_back(l);
  }
  std::vector<Request> requests;
  requests.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Request r;
    r.code = std::uniform_int_distribution<std::size_t>(0, o.codes.size() - 1)(random);
    const std::string& code = o.codes[r.code];
    if (code == "CN_W") {
      static const char* const kSorts[] = {"A", "B", "Q"};
      StringList params{"1=2", "LBC_W_Max=40"};
      params.setValue("SortD", kSorts[std::uniform_int_distribution<int>(0, 2)(random)]);
      params.setValue("ConcSBarW",
                      std::to_string(std::uniform_int_distribution<int>(0, 100)(random)));
      r.line = concRequest(code, concPosition(conc, -1), params);
      requests.push_back(std::move(r));
      continue;
    }
    if (code == "CT_N") {
      static const char* const kSeqs[] = {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"};
      const auto& from =
          std::uniform_int_distribution<int>(0, 1)(random) ? conc.frequent : conc.spread;
      const std::int32_t value =
          from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
      tCConcPos pos = concPosition(conc, value);
      StringList params{"1=2", "LBC_L_Max=40", "ConcWidth=5"};
      params.setValue("SortSeq", kSeqs[std::uniform_int_distribution<int>(0, 5)(random)]);
      // The first page of the value, or a page at a random place in its lines.
      if (std::uniform_int_distribution<int>(0, 1)(random)) {
        pos.Mark[0] = 'C';
      } else {
        params.setValue("ConcSBar",
                        std::to_string(std::uniform_int_distribution<int>(0, 100)(random)));
      }
      r.line = concRequest(code, pos, params);
      requests.push_back(std::move(r));
      continue;
    }
    tCDictPos pos{1, 1, 0, 'R'};
    if (code == "DC_CC") {
      const std::size_t l = filledLetters[std::uniform_int_distribution<std::size_t>(
          0, filledLetters.size() - 1)(random)];
      pos.Letter = static_cast<std::int32_t>(l + 1);
    } else if (code == "DC_W") {
      const auto& [letter, pair] =
          shape
              .pairs[std::uniform_int_distribution<std::size_t>(0, shape.pairs.size() - 1)(random)];
      pos.Letter = letter;
      pos.Pair = pair;
    } else if (code == "DC_S") {
      const std::uint64_t word =
          std::uniform_int_distribution<std::uint64_t>(0, shape.headwords() - 1)(random);
      const auto at =
          std::upper_bound(shape.pairFirstWord.begin(), shape.pairFirstWord.end(), word) -
          shape.pairFirstWord.begin() - 1;
      const auto& [letter, pair] = shape.pairs[static_cast<std::size_t>(at)];
      pos.Letter = letter;
      pos.Pair = pair;
      const std::uint64_t first = shape.pairFirstWord[static_cast<std::size_t>(at)];
      pos.Word = static_cast<std::int32_t>(word - first);
    }
    r.line = dictionaryRequest(code, pos);
    requests.push_back(std::move(r));
  }
  return requests;
}

}  // namespace zirna::load
