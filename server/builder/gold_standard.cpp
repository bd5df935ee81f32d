// The hand-made standard read, found in the corpus tables and compared.
#include "server/builder/gold_standard.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/builder/tokenizer.h"

namespace zirna::halvik {
namespace {

// Measures how far the corpus's lemmas, parts of speech and cases agree with a hand-made sample.
// readGoldStandard turns a tab-separated UTF-8 file into usages in Windows-1251, and one bad line
// rejects the whole file. scoreGoldStandard then finds each context as a run of surface ids in the
// token stream, fetches the lemma and tag at the word's place, and compares them. The token arrays
// are read front to back through forEachToken, so scoring works the same for a corpus in memory
// and one in work files.
std::vector<std::string> splitTabs(const std::string& line) {
  // Starting with one empty field gives one field more than there are tabs, so empty fields, a
  // last one included, still count towards the seven.
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == '\t') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The part of speech and the case of a tag ("NOUN,inan,femn sing,gent" -> NOUN, gent).
std::pair<std::string, std::string> posAndCase(std::string_view tag) {
  std::string pos(tag.substr(0, tag.find_first_of(", ")));
  std::string found = "-";
  std::size_t from = 0;
  while (from <= tag.size()) {
    const std::size_t end = std::min(tag.find_first_of(", ", from), tag.size());
    const std::string_view g = tag.substr(from, end - from);
    if (g == "nomn" || g == "gent" || g == "datv" || g == "accs" || g == "ablt" || g == "loct" ||
        g == "voct")
      found = std::string(g);
    // Second forms of a case are folded into the main case, so a tag with gen2 compares as gent.
    // Without any case mark the result stays "-".
    if (g == "gen1" || g == "gen2") found = "gent";
    if (g == "acc2") found = "accs";
    if (g == "loc1" || g == "loc2") found = "loct";
    from = end + 1;
  }
  return {pos, found};
}

}  // namespace

std::vector<GoldUsage> readGoldStandard(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "не удалось открыть " + path;
    return {};
  }
  std::vector<GoldUsage> out;
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The file is opened as binary, so a Windows line end leaves its carriage return here; it
    // would otherwise stick to the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> f = splitTabs(line);
    // A wrong field count and an unreadable number both end as an empty place, so one check covers
    // them.
    const auto place = f.size() == 7 ? parseInt32(f[2]) : std::nullopt;
    if (!place || *place < 0) {
      error = path + ", строка " + std::to_string(number) + ": нужно 7 полей через табуляцию";
      return {};
    }
    GoldUsage u{f[0],
                utf8ToCp1251(f[1]),
                static_cast<std::size_t>(*place),
                utf8ToCp1251(f[3]),
                utf8ToCp1251(f[4]),
                f[5],
                f[6]};
    // The place counts bytes of the converted context, which has one byte per character: in "в
    // старом доме" the word "старом" is at 2.
    if (u.context.compare(u.place, u.word.size(), u.word) != 0) {
      error = path + ", строка " + std::to_string(number) + ": слова нет на указанном месте";
      return {};
    }
    out.push_back(std::move(u));
  }
  return out;
}

namespace {

// Each value of a token array in order, from memory or, built by parts, from the work files.
template <class T, class Visit>
bool forEachToken(const CorpusData& d, std::string_view section, const std::vector<T>& memory,
                  Visit visit) {
  if (!d.large) {
    for (std::size_t t = 0; t < memory.size(); ++t) visit(t, memory[t]);
    return true;
  }
  // The counter lives outside the callback, so token numbers run on from one piece to the next.
  std::size_t t = 0;
  std::string error;
  return d.large->tokens(
      section,
      [&](std::string_view piece) {
        for (std::size_t at = 0; at + sizeof(T) <= piece.size(); at += sizeof(T)) {
          // Copied out with memcpy because a piece of bytes need not be aligned for T.
          T value;
          std::memcpy(&value, piece.data() + at, sizeof value);
          visit(t++, value);
        }
        return true;
      },
      error);
}

}  // namespace

// Shares are taken only over usages that were found; the others appear in misses and in the
// difference between usages and found.
GoldScore scoreGoldStandard(const CorpusData& d, const std::vector<GoldUsage>& gold) {
  GoldScore score;
  score.usages = gold.size();
  // The keys are views into d.surfaces, which stays unchanged during the call.
  std::unordered_map<std::string_view, std::uint32_t> surfaceId;
  for (std::uint32_t s = 0; s < d.surfaces.size(); ++s) surfaceId.emplace(d.surfaces[s], s);
  // Each usage's context as surfaces, and the word's place among them.
  struct Pattern {
    std::vector<std::uint32_t> surfaces;
    std::size_t word = 0;
    bool known = true;
  };
  std::vector<Pattern> patterns;
  // The patterns by their last surface, and the longest.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> byLast;
  // Starts at 1 so that the modulo below never divides by zero when no pattern is usable.
  std::size_t longest = 1;
  for (const GoldUsage& u : gold) {
    Pattern p;
    std::size_t at = 0;
    bool placed = false;
    for (const Token& t : tokenize(u.context)) {
      // Searching from the end of the previous token tells repeated words apart. In "он и он" with
      // place 5, the first "он" is found at 0 and the second at 5, so word becomes 2.
      const std::size_t start = u.context.find(t.text, at);
      if (start == u.place) {
        p.word = p.surfaces.size();
        placed = true;
      }
      if (start != std::string::npos) at = start + t.text.size();
      const auto found = surfaceId.find(t.text);
      // A surface the corpus lacks means the context cannot occur in it, so the rest need not be
      // looked up.
      if (found == surfaceId.end()) {
        p.known = false;
        break;
      }
      p.surfaces.push_back(found->second);
    }
    // A usage whose place is not the start of a token is dropped too. A known pattern therefore
    // has at least one surface, which back() below needs.
    p.known = p.known && placed;
    if (p.known) {
      byLast[p.surfaces.back()].push_back(patterns.size());
      longest = std::max(longest, p.surfaces.size());
    }
    // Unusable patterns are stored as well, so that patterns[i] always belongs to gold[i].
    patterns.push_back(std::move(p));
  }
  // The first place of each context in the token stream, read once in order with the last
  // tokens at hand.
  std::vector<std::uint32_t> tokenOf(gold.size(), kNone);
  // A ring of the last surfaces, just long enough for the longest context. With longest = 4, a
  // three-token context ending at token 9 starts at 7 and is read from slots 3, 0 and 1.
  std::vector<std::uint32_t> recent(longest, kNone);
  forEachToken(d, "token.surface", d.tokenSurface, [&](std::size_t t, std::uint32_t surface) {
    recent[t % longest] = surface;
    const auto ending = byLast.find(surface);
    if (ending == byLast.end()) return;
    for (const std::size_t i : ending->second) {
      const Pattern& p = patterns[i];
      // The first occurrence is kept, and a context longer than the stream so far is passed over,
      // since the unsigned subtraction below would wrap.
      if (tokenOf[i] != kNone || t + 1 < p.surfaces.size()) continue;
      const std::size_t from = t + 1 - p.surfaces.size();
      bool same = true;
      for (std::size_t k = 0; k < p.surfaces.size() && same; ++k)
        same = recent[(from + k) % longest] == p.surfaces[k];
      if (same) tokenOf[i] = static_cast<std::uint32_t>(from + p.word);
    }
  });
  // The lemma and tag at those places.
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> analysis;
  // Only the wanted tokens are remembered, so the lemma and tag arrays can stream past. Usages
  // that share a token share one record.
  for (const std::uint32_t t : tokenOf) {
    if (t != kNone) analysis.emplace(t, std::pair{kNone, kNone});
  }
  forEachToken(d, "token.lemma", d.tokenLemma, [&](std::size_t t, std::uint32_t lemma) {
    if (const auto found = analysis.find(static_cast<std::uint32_t>(t)); found != analysis.end())
      found->second.first = lemma;
  });
  forEachToken(d, "token.tag", d.tokenTag, [&](std::size_t t, std::uint32_t tag) {
    if (const auto found = analysis.find(static_cast<std::uint32_t>(t)); found != analysis.end())
      found->second.second = tag;
  });
  for (std::size_t i = 0; i < gold.size(); ++i) {
    const Pattern& p = patterns[i];
    const std::uint32_t token = tokenOf[i];
    // kNone is tested before the lookup, as operator[] would add a record for it. A located token
    // without a lemma also counts as not found.
    if (!p.known || token == kNone || analysis[token].first == kNone) {
      score.misses.push_back("не найдено: " + cp1251ToUtf8(gold[i].context));
      continue;
    }
    ++score.found;
    const GoldUsage& u = gold[i];
    const bool hard = u.group != "random";
    const std::string& lemma = d.lemmas[analysis[token].first];
    const auto [pos, gcase] = posAndCase(d.tags[analysis[token].second]);
    const bool lemmaRight = foldYo(lemma) == foldYo(u.lemma);
    const bool posRight = pos == u.pos;
    const bool caseRight = gcase == u.gcase;
    const auto count = [](GoldShare& s, bool right) {
      ++s.total;
      s.right += right ? 1 : 0;
    };
    count(score.lemma, lemmaRight);
    count(score.pos, posRight);
    if (hard) {
      count(score.hardLemma, lemmaRight);
      count(score.hardPos, posRight);
    }
    // A "-" in the standard means no case is expected, so the usage stays out of the case totals
    // and a case in the corpus tag is not held against it.
    if (u.gcase != "-") {
      count(score.gcase, caseRight);
      if (hard) count(score.hardCase, caseRight);
    }
    // One usage gives at most one line, however many of its three answers differ.
    if (!lemmaRight || !posRight || (u.gcase != "-" && !caseRight)) {
      score.misses.push_back(cp1251ToUtf8(u.word) + " (" + u.group + "): " + cp1251ToUtf8(lemma) +
                             " " + pos + " " + gcase + " вместо " + cp1251ToUtf8(u.lemma) + " " +
                             u.pos + " " + u.gcase + "; " + cp1251ToUtf8(u.context));
    }
  }
  return score;
}

}  // namespace zirna::halvik
