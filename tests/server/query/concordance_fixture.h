// A small corpus of two texts with verse lines and repeated words for the concordance tests,
// built by the real builder, and helpers that send a request and decode its reply.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/query/concordance_queries.h"
#include "tests/server/query/tiny_corpus.h"
#include "tests/test_dir.h"

namespace zirna::halvik {

// Texts: "Стихи" (two quotations, the first of three verse lines) and "Проза" (one quotation).
inline std::unique_ptr<CorpusIndex> buildPoemIndex(const std::string& dir, std::string& error) {
  FakeAnalyzer morph;
  morph.add("кот", "кот", "NOUN", {"nomn", "sing"});
  morph.add("кота", "кот", "NOUN", {"gent", "sing"});
  morph.add("ёж", "ёж", "NOUN", {"nomn", "sing"});
  morph.add("ежа", "ёж", "NOUN", {"gent", "sing"});
  morph.add("видит", "видеть", "VERB", {});
  morph.add("и", "и", "CONJ", {});
  CorpusBuilder builder(morph);
  builder.addText(w("Стихи"), {{w("кот видит ежа\nкот видит кота\nёж видит кота"), w("Пушкин")},
                               {w("ёж и кот. Кот и ёж"), w("Лермонтов")}});
  builder.addText(w("Проза"), {{w("кота видит ёж, кот видит ежа"), ""}});
  CorpusData data = builder.finish();
  std::vector<std::string> posNames;
  for (std::uint32_t p : data.tagPos) posNames.push_back(data.characteristics[kCharPos].values[p]);
  buildDictionary(data, posNames,
                  [](std::string_view) { return std::vector<std::pair<int, std::string>>{}; });
  if (!writeCorpusIndex(dir, data, error)) return nullptr;
  return CorpusIndex::open(dir, error);
}

// One decoded reply: its code, the state it carried and its own body.
struct Reply {
  std::string code;
  tCConcPos pos;
  std::unique_ptr<StringList> params;
  bool sawPosition = false;
  std::string body;
};

inline Reply decodeReply(const std::string& text) {
  Reply r;
  const auto eq = text.find('=');
  r.code = text.substr(1, eq - 1);
  r.body = text.substr(eq + 1);
  tCDictPos dict;
  r.sawPosition = decodeStateRecords(r.body, r.pos, dict, r.params).concordance;
  if (!r.params) r.params = std::make_unique<StringList>();
  return r;
}

// The value lines of a "CN_W" body as "text reference,volume,ordinal".
inline std::vector<std::string> valueLines(const std::string& body) {
  std::vector<std::string> out;
  for (const std::string& e : splitListElements(body)) {
    const auto ref = parseItemReference(e);
    if (!ref) break;
    out.push_back(cp1251ToUtf8(elementText(e)) + " " + std::to_string(ref->Reference) + "," +
                  std::to_string(ref->Volume) + "," + std::to_string(ref->Ordinal));
  }
  return out;
}

// A position as the client has it after the groups reply: level 1 on `code`, base `base`.
inline tCConcPos startPosition(std::int32_t code, std::int32_t base) {
  tCConcPos pos;
  pos.Level = 1;
  for (char& m : pos.Mark) m = ' ';
  pos.CharCode[0] = base;
  pos.SearchText[0] = "1.2.019.";
  pos.CharCode[1] = code;
  pos.ValueCode[1] = -1;
  pos.State[1] = 'N';
  return pos;
}

}  // namespace zirna::halvik
