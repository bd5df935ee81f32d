// Dictionary: headword order, letters, pairs, and the list and entry reply bodies.
#include "server/builder/dictionary_builder.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "server/builder/tokenizer.h"
#include "state/CS_Clss.h"

namespace zirna::halvik {
namespace {

// Alphabetical rank of a letter: the Russian alphabet with Ё right after Е, the other Cyrillic
// letters, the Latin alphabet, then every other byte; capitals before small letters.
int letterRank(char c) {
  const auto b = static_cast<unsigned char>(c);
  constexpr int kBand = 1024;
  if (b == 0xA8) return 2 * (0xC5 - 0xC0) + 1;         // Ё
  if (b == 0xB8) return 2 * (0xE5 - 0xC0) + 1;         // ё
  if (b >= 0xC0) return 2 * (b - 0xC0);                // А..Я, а..я
  if (isLetter1251(b) && b >= 0x80) return kBand + b;  // Ђ, Є, Ї, Ў ...
  if (isLetter1251(b)) return 2 * kBand + b;           // A..Z, a..z
  return 3 * kBand + b;
}

bool mixesScripts(std::string_view text) {
  const auto latin = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto cyrillic = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 && isLetter1251(static_cast<unsigned char>(c));
  };
  return std::any_of(text.begin(), text.end(), latin) &&
         std::any_of(text.begin(), text.end(), cyrillic);
}

std::string element(std::string_view text, std::int64_t reference, std::int64_t volume,
                    std::int64_t ordinal) {
  std::string out(text);
  appendItemReference(out, reference, volume, ordinal);
  return out;
}

// Double quotes inside entry texts travel as grave accents.
std::string quoted(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '"', '`');
  return out;
}

constexpr std::string_view kFormsHeading = "Словоформы"_cp1251;
constexpr std::string_view kRelationHeadings[kRelationKinds] = {
    "Синонимы"_cp1251,
    "Сходные термины"_cp1251,
    "Антонимы"_cp1251,
    "Связанные термины"_cp1251,
};
constexpr std::string_view kTextsHeading = "Встречается в текстах"_cp1251;
constexpr std::string_view kUsages = "употр."_cp1251;
constexpr std::size_t kTopTexts = 5;

struct LemmaStats {
  std::uint64_t usages = 0;
  std::map<std::uint32_t, std::uint64_t> forms;  // word form (letter case folded) -> count
  std::map<std::uint32_t, std::uint64_t> tags;   // tag -> count
  std::map<std::uint32_t, std::uint64_t> texts;  // text -> count
};

template <class Map>
std::vector<std::pair<std::uint32_t, std::uint64_t>> byCount(const Map& counts) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out(counts.begin(), counts.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace

bool headwordBefore(std::string_view a, std::string_view b) {
  const std::string pa = pairOf(a);
  const std::string pb = pairOf(b);
  if (pa != pb) {
    const std::size_t n = std::min(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (pa[i] != pb[i]) return letterRank(pa[i]) < letterRank(pb[i]);
    }
    return pa.size() < pb.size();
  }
  return a < b;  // std::string_view compares bytes as unsigned char
}

std::string pairOf(std::string_view headword) {
  return std::string(headword.substr(0, std::min<std::size_t>(2, headword.size())));
}

void buildDictionary(CorpusData& data, const std::vector<std::string>& tagPosNames,
                     const RelationLookup& relations) {
  // Usage statistics per lemma.
  std::vector<LemmaStats> stats(data.lemmas.size());
  std::uint32_t quote = 0;
  for (std::size_t t = 0; t < data.tokenLemma.size(); ++t) {
    while (quote + 1 < data.quoteBegin.size() && data.quoteBegin[quote + 1] <= t) ++quote;
    const std::uint32_t lemma = data.tokenLemma[t];
    if (lemma == kNone) continue;
    LemmaStats& s = stats[lemma];
    ++s.usages;
    ++s.forms[data.surfaceForm[data.tokenSurface[t]]];
    ++s.tags[data.tokenTag[t]];
    ++s.texts[data.quoteText[quote]];
  }

  // Headwords: one per attested lemma, in capitals.
  // A word that still mixes Latin and Cyrillic letters in its pair would open a letter pair
  // of no alphabet; such words stay in the corpus but get no headword.
  std::vector<std::uint32_t> order;
  std::vector<std::string> upper(data.lemmas.size());
  for (std::uint32_t l = 0; l < data.lemmas.size(); ++l) {
    if (stats[l].usages == 0 || data.lemmas[l].empty()) continue;
    upper[l] = upperCase1251(data.lemmas[l]);
    if (mixesScripts(pairOf(upper[l]))) continue;
    order.push_back(l);
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (upper[a] != upper[b]) return headwordBefore(upper[a], upper[b]);
    return a < b;
  });
  // Lemmas that differ only in letter case share one headword.
  data.headwords.clear();
  data.headwordLemma.clear();
  std::vector<std::vector<std::uint32_t>> headwordLemmas;
  for (std::uint32_t l : order) {
    if (!data.headwords.empty() && data.headwords.back() == upper[l]) {
      headwordLemmas.back().push_back(l);
      continue;
    }
    data.headwords.push_back(upper[l]);
    data.headwordLemma.push_back(l);
    headwordLemmas.push_back({l});
  }
  std::unordered_map<std::string, std::uint32_t> headwordNumber;  // 1-based
  for (std::uint32_t h = 0; h < data.headwords.size(); ++h)
    headwordNumber.emplace(data.headwords[h], h + 1);

  // Letters and pairs.
  data.letters.clear();
  data.pairs.clear();
  data.letterFirstPair.clear();
  data.pairFirstHeadword.clear();
  std::vector<std::uint64_t> pairUsages;
  std::vector<std::uint64_t> headwordUsages(data.headwords.size());
  for (std::uint32_t h = 0; h < data.headwords.size(); ++h) {
    for (std::uint32_t l : headwordLemmas[h]) headwordUsages[h] += stats[l].usages;
    const std::string& word = data.headwords[h];
    const std::string letter = word.substr(0, 1);
    const std::string pair = pairOf(word);
    if (data.letters.empty() || data.letters.back() != letter) {
      data.letters.push_back(letter);
      data.letterFirstPair.push_back(static_cast<std::uint32_t>(data.pairs.size()));
    }
    if (data.pairs.empty() || data.pairs.back() != pair) {
      data.pairs.push_back(pair);
      data.pairFirstHeadword.push_back(h);
      pairUsages.push_back(0);
    }
    pairUsages.back() += headwordUsages[h];
  }
  data.letterFirstPair.push_back(static_cast<std::uint32_t>(data.pairs.size()));
  data.pairFirstHeadword.push_back(static_cast<std::uint32_t>(data.headwords.size()));

  // Entries.
  data.entryBodies.assign(data.headwords.size(), std::string());
  std::vector<std::uint32_t> nestSize(data.headwords.size());
  for (std::uint32_t h = 0; h < data.headwords.size(); ++h) {
    LemmaStats merged;
    for (std::uint32_t l : headwordLemmas[h]) {
      merged.usages += stats[l].usages;
      for (auto [k, n] : stats[l].forms) merged.forms[k] += n;
      for (auto [k, n] : stats[l].tags) merged.tags[k] += n;
      for (auto [k, n] : stats[l].texts) merged.texts[k] += n;
    }
    StringList entry;
    entry.add(toDecimal(h + 1));
    // The part of speech of the lexeme that most usages name.
    std::vector<std::pair<std::string, std::uint64_t>> posCounts;
    for (auto [tag, n] : byCount(merged.tags)) {
      const std::string& name = tagPosNames.at(tag);
      const auto same = std::find_if(posCounts.begin(), posCounts.end(),
                                     [&](const auto& p) { return p.first == name; });
      if (same == posCounts.end())
        posCounts.emplace_back(name, n);
      else
        same->second += n;
    }
    std::stable_sort(posCounts.begin(), posCounts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string head = data.headwords[h];
    if (!posCounts.empty() && !posCounts.front().first.empty())
      head += " (" + posCounts.front().first + ")";
    head += ", " + toDecimal(static_cast<std::int64_t>(merged.usages)) + " " + std::string(kUsages);
    entry.add(quoted(head));

    const auto forms = byCount(merged.forms);
    entry.add("\t" + std::string(kFormsHeading) + ": " +
              toDecimal(static_cast<std::int64_t>(forms.size())));
    for (auto [form, n] : forms) {
      entry.add("\t\t" + quoted(data.characteristics[kCharForm].values[form]) + " \x97 " +
                toDecimal(static_cast<std::int64_t>(n)));
    }

    const std::string& lemma = data.lemmas[data.headwordLemma[h]];
    auto related = relations ? relations(lemma) : std::vector<std::pair<int, std::string>>();
    if (related.empty() && relations) related = relations(foldYo(lemma));
    for (int kind = 0; kind < kRelationKinds; ++kind) {
      bool headed = false;
      for (const auto& [k, word] : related) {
        if (k != kind) continue;
        if (!headed) {
          entry.add("\t" + std::string(kRelationHeadings[kind]));
          headed = true;
        }
        std::string line = "\t\t" + quoted(word);
        const auto found = headwordNumber.find(upperCase1251(word));
        if (found != headwordNumber.end() && found->second != h + 1) {
          line += "$$+" + toDecimal(found->second);
        }
        entry.add(std::move(line));
      }
    }

    const auto texts = byCount(merged.texts);
    entry.add("\t" + std::string(kTextsHeading) + ": " +
              toDecimal(static_cast<std::int64_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size() && i < kTopTexts; ++i) {
      entry.add("\t\t" + quoted(data.textNames[texts[i].first]) + " \x97 " +
                toDecimal(static_cast<std::int64_t>(texts[i].second)));
    }
    nestSize[h] = static_cast<std::uint32_t>(entry.size() - 1);
    data.entryBodies[h] = entry.commaText();
  }

  // List bodies.
  data.headwordBodies.assign(data.pairs.size(), std::string());
  for (std::size_t p = 0; p < data.pairs.size(); ++p) {
    std::string& body = data.headwordBodies[p];
    for (std::uint32_t h = data.pairFirstHeadword[p]; h < data.pairFirstHeadword[p + 1]; ++h) {
      if (!body.empty()) body += ',';
      body += element(data.headwords[h], h + 1, nestSize[h],
                      static_cast<std::int64_t>(headwordUsages[h]));
    }
    body += ';';
  }
  data.pairBodies.assign(data.letters.size(), std::string());
  std::string letters;
  std::uint64_t total = 0;
  for (std::size_t l = 0; l < data.letters.size(); ++l) {
    std::string& body = data.pairBodies[l];
    std::uint64_t letterUsages = 0;
    std::uint32_t letterHeadwords = 0;
    for (std::uint32_t p = data.letterFirstPair[l]; p < data.letterFirstPair[l + 1]; ++p) {
      const std::uint32_t count = data.pairFirstHeadword[p + 1] - data.pairFirstHeadword[p];
      if (!body.empty()) body += ',';
      body += element(data.pairs[p], count, static_cast<std::int64_t>(pairUsages[p]),
                      p - data.letterFirstPair[l] + 1);
      letterUsages += pairUsages[p];
      letterHeadwords += count;
    }
    body += ';';
    letters += ',';
    letters += element(data.letters[l], letterHeadwords, static_cast<std::int64_t>(letterUsages),
                       static_cast<std::int64_t>(l + 1));
    total += letterUsages;
  }
  const std::string summary =
      "Словарь: "_cp1251 + toDecimal(static_cast<std::int64_t>(data.headwords.size())) +
      " заглавных слов, "_cp1251 + toDecimal(static_cast<std::int64_t>(total)) +
      " словоупотреблений"_cp1251;
  data.lettersBody = element(summary, static_cast<std::int64_t>(data.headwords.size()),
                             static_cast<std::int64_t>(total), 0) +
                     letters + ";";
  data.summary.headwords = data.headwords.size();
}

}  // namespace zirna::halvik
