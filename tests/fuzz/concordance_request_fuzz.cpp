// Fuzzes the concordance requests against a small index written by hand. Arbitrary arguments
// and positions built from the input never crash the engine; every reply is a ZERO with a
// message or the request's own reply, whose state records decode and whose body reads as the
// client reads it: value lines with references, at most a page of line records numbered
// within the page, and at most a page of collocates each with the code of a value.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "concordance/results/records.h"
#include "concordance/results/table_replies.h"
#include "platform/numbers.h"
#include "server/index/corpus_index.h"
#include "server/query/concordance_queries.h"
#include "state/CS_Clss.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace zirna;
using namespace zirna::halvik;

// Two texts of three quotations: words with lemma, part of speech and one category, a comma
// and verse-line breaks; the word form as written after the context units.
CorpusData handMadeCorpus() {
  CorpusData d;
  d.surfaces = {"a", "b", "c", ",", "$"};
  d.surfaceForm = {0, 1, 2, 0, 0};
  d.lemmas = {"a", "b"};
  d.tags = {"X,one", "Y"};
  d.tagPos = {0, 1};
  d.tagValues = {0, kNone};
  d.categoryCount = 1;
  // Tokens: surface, lemma, tag, kind, breaks.
  struct T {
    std::uint32_t surface, lemma, tag;
    std::uint8_t kind;
    unsigned breaks;
  };
  const std::vector<T> tokens = {{0, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {3, kNone, kNone, 2, 0},
                                 {2, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {4, kNone, kNone, 2, 0},
                                 {1, 1, 1, 0, 0}, {2, 0, 0, 0, 2}, {0, 0, 0, 0, 0}};
  for (const T& t : tokens) {
    d.tokenSurface.push_back(t.surface);
    d.tokenLemma.push_back(t.lemma);
    d.tokenTag.push_back(t.tag);
    d.tokenFlags.push_back(tokenflags::make(t.kind, true, t.breaks));
  }
  d.quoteBegin = {0, 3, 6, 9};
  d.quoteText = {0, 0, 1};
  d.quoteAuthor = {0, kNone, 0};
  d.textNames = {"T1", "T2"};
  d.textFirstQuote = {0, 2, 3};
  d.authors = {"A"};
  auto add = [&](std::string name, std::vector<std::string> values, auto value) {
    CharacteristicData c;
    c.name = std::move(name);
    c.values = std::move(values);
    std::vector<std::vector<std::uint32_t>> lists(c.values.size());
    for (std::uint32_t t = 0; t < tokens.size(); ++t) {
      if (tokens[t].kind != 0) continue;
      const std::uint32_t v = value(t);
      if (v != kNone) lists[v].push_back(t);
    }
    c.postingOffsets.push_back(0);
    for (const auto& l : lists) {
      c.postings.insert(c.postings.end(), l.begin(), l.end());
      c.postingOffsets.push_back(static_cast<std::uint32_t>(c.postings.size()));
    }
    d.characteristics.push_back(std::move(c));
  };
  auto quoteOf = [&](std::uint32_t t) { return t / 3; };
  add("form", {"a", "b", "c"}, [&](std::uint32_t t) { return d.surfaceForm[tokens[t].surface]; });
  add("lemma", {"a", "b"}, [&](std::uint32_t t) { return tokens[t].lemma; });
  add("pos", {"X", "Y"}, [&](std::uint32_t t) { return d.tagPos[tokens[t].tag]; });
  add("cat", {"one"}, [&](std::uint32_t t) { return d.tagValues[tokens[t].tag]; });
  add("author", {"A"}, [&](std::uint32_t t) { return d.quoteAuthor[quoteOf(t)]; });
  add("text", {"T1", "T2"}, [&](std::uint32_t t) { return d.quoteText[quoteOf(t)]; });
  d.surfaceCased = {0, 1, 2, kNone, kNone};
  add("cased", {"a", "b", "c"}, [&](std::uint32_t t) { return d.surfaceCased[tokens[t].surface]; });
  d.headwords = {"A"};
  d.headwordLemma = {0};
  d.letters = {"A"};
  d.letterFirstPair = {0, 1};
  d.pairs = {"A"};
  d.pairFirstHeadword = {0, 1};
  d.lettersBody = "x";
  d.pairBodies = {"x"};
  d.headwordBodies = {"x"};
  d.entryBodies = {"x"};
  return d;
}

const ConcordanceQueries& engine() {
  static std::unique_ptr<CorpusIndex> index;
  static std::unique_ptr<ConcordanceQueries> queries;
  if (!queries) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zirna-conc-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    FUZZ_CHECK(writeCorpusIndex(dir.string(), handMadeCorpus(), error));
    index = CorpusIndex::open(dir.string(), error);
    if (!index) std::fprintf(stderr, "%s\n", error.c_str());
    FUZZ_CHECK(index != nullptr);
    std::filesystem::remove_all(dir);  // the files stay mapped
    // Every concordance kept, so that the kept and the fresh paths are both exercised.
    queries = std::make_unique<ConcordanceQueries>(*index, 2, false);
  }
  return *queries;
}

constexpr const char* kCodes[] = {"CN_C", "CN_Cx", "CN_W", "CT_N", "CT_W",
                                  "CT_D", "CT_R",  "CT_K", "CT_P"};

void checkReply(const std::string& code, const std::string& reply, const StringList& params) {
  if (reply.starts_with("$ZERO=")) {
    FUZZ_CHECK(reply.size() > 6);
    return;
  }
  FUZZ_CHECK(reply.starts_with("$" + code + "="));
  std::string body = reply.substr(code.size() + 2);
  tCConcPos pos;
  tCDictPos dict;
  std::unique_ptr<StringList> back;
  decodeStateRecords(body, pos, dict, back);
  if (code == "CN_W") {
    for (const std::string& e : splitListElements(body)) FUZZ_CHECK(parseItemReference(e));
  }
  if (code == "CT_N") {
    FUZZ_CHECK(back != nullptr);
    const auto records = decodeRecords(body, RecordVariant::LinesView);
    FUZZ_CHECK(!records.empty());
    const bool print = params.value("PrintConc") == "True";
    const auto rows = parseInt32(params.value("LBC_L_Max"));
    if (!print && rows && *rows >= 1) FUZZ_CHECK(records.size() <= static_cast<std::size_t>(*rows));
    for (std::size_t i = 0; i < records.size(); ++i) {
      FUZZ_CHECK(records[i].hasKeySegment && records[i].keyWord);
      FUZZ_CHECK(records[i].lineNumber == pos.FirstLine + static_cast<std::int32_t>(i));
    }
  }
  if (code == "CT_K" || code == "CT_P") {
    FUZZ_CHECK(back != nullptr);
    const TableReply table = readTableReply(body);
    FUZZ_CHECK(table.headings.size() == (code == "CT_K" ? 9u : 5u));
    const auto rows = parseInt32(params.value("LBC_L_Max"));
    if (code == "CT_K" && rows && *rows >= 1)
      FUZZ_CHECK(table.rows.size() <= static_cast<std::size_t>(*rows));
    for (const TableRow& row : table.rows) FUZZ_CHECK(row.code >= (code == "CT_K" ? 0 : -1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const ConcordanceQueries& q = engine();
  const std::string code = kCodes[in.byte() % 9];
  if (in.byte() % 4 == 0) {
    // Any argument at all.
    const std::string argument(in.rest());
    checkReply(code, q.answer(code, argument), StringList{});
    return 0;
  }
  // A position and parameters of small numbers, so that they name real things often.
  tCConcPos pos;
  pos.Level = in.byte() % 7;
  // A byte read as a two's complement number, so that negative values are reached too.
  const auto signedByte = [&in] {
    const int b = in.byte();
    return b < 128 ? b : b - 256;
  };
  for (int s = 0; s < 6; ++s) {
    pos.State[s] = "NYF"[in.byte() % 3];
    pos.CharCode[s] = signedByte() % 20;
    pos.ValueCode[s] = signedByte() % 5;
    pos.Distance[s] = signedByte() % 5;
    pos.Mark[s] = " +-BECP"[in.byte() % 7];
    pos.SearchText[s] = in.text(3);
  }
  pos.FirstLine = signedByte();
  pos.CurrentLine = signedByte();
  pos.ServerNote = in.text(8);
  StringList params{"1=2"};
  const char* keys[] = {
      "SortSeq",   "SortD",     "ListPos",   "LBC_W_Max", "LBC_L_Max", "ConcWidth", "ConcSBar",
      "ConcSBarW", "SetFilter", "PrintConc", "TabType",   "Char2",     "Char3",     "CollL",
      "CollR",     "CollBy",    "CollSort",  "CollMin",   "CollFirst", "DistBy",    "CoocL"};
  for (const char* key : keys) {
    if (in.byte() % 2) params.setValue(key, in.text(6));
  }
  tCDictPos dict;
  const auto argument = buildStateArgument(code, dict, pos, &params);
  if (!argument) return 0;
  checkReply(code, q.answer(code, *argument), params);
  return 0;
}
