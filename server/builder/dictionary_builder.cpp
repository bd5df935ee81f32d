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

// Turns token usages into the dictionary tables of CorpusData: sorted headwords, letter and pair
// ranges, and finished reply bodies. DictionaryCounts comes first: its constructor ties each lemma
// to a headword, add takes usages text by text, and endText folds a finished text into the
// headwords. The build then drops unused headwords and sorts the rest with headwordBefore. That
// order fixes the numbers that links, entries and lists share, and it keeps equal pairs together
// so that ranges can describe them. Entries are built before the lists, because a headword's list
// element carries the size of its entry.
bool mixesScripts(std::string_view text) {
  const auto latin = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The bound of 0x80 keeps ASCII letters from counting as Cyrillic, whatever isLetter1251 says of
  // them. The cast is needed because char may be signed, which would make the high bytes negative.
  const auto cyrillic = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 && isLetter1251(static_cast<unsigned char>(c));
  };
  return std::any_of(text.begin(), text.end(), latin) &&
         std::any_of(text.begin(), text.end(), cyrillic);
}

// The three numbers change meaning with the list. A headword passes its number, entry size and
// usages; a pair or a letter passes its headword count, usages and 1-based place.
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

// The maps passed in iterate by ascending id, and the stable sort keeps that order among equal
// counts, so the result is repeatable: {3:2, 5:7, 9:2} comes out as 5, 3, 9.
template <class Map>
std::vector<std::pair<std::uint32_t, std::uint64_t>> byCount(const Map& counts) {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> out(counts.begin(), counts.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace

// Russian needs three noun forms after a number, as for 1, 3 and 5, so each phrase hands over all
// three.
std::string dictionarySummary(std::uint64_t headwords, std::uint64_t usages) {
  return "Словарь: "_cp1251 +
         countedPhrase(headwords, "заглавное слово"_cp1251, "заглавных слова"_cp1251,
                       "заглавных слов"_cp1251) +
         ", " +
         countedPhrase(usages, "словоупотребление"_cp1251, "словоупотребления"_cp1251,
                       "словоупотреблений"_cp1251);
}

bool headwordBefore(std::string_view a, std::string_view b) {
  const std::string pa = pairOf(a);
  const std::string pb = pairOf(b);
  if (pa != pb) {
    const std::size_t n = std::min(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (pa[i] != pb[i]) return alphabetPlace1251(pa[i]) < alphabetPlace1251(pb[i]);
    }
    // One pair is the beginning of the other here, so a one-letter word goes before the longer
    // words on its letter.
    return pa.size() < pb.size();
  }
  // Only words of the same pair get here, and plain byte order differs from the alphabet: Ё is
  // 0xA8 and А is 0xC0 in Windows-1251, so at the third letter Ё sorts before А.
  return a < b;  // std::string_view compares bytes as unsigned char
}

// Windows-1251 has one byte per letter, so two bytes are two letters. An empty word gives an empty
// pair.
std::string pairOf(std::string_view headword) {
  return std::string(headword.substr(0, std::min<std::size_t>(2, headword.size())));
}

// Headwords are made for lemmas before any usage is known, so add can work by index alone. Those
// that never get a usage are left out later by buildDictionary. Empty lemmas keep kNone, like the
// mixed ones.
DictionaryCounts::DictionaryCounts(const std::vector<std::string>& lemmas)
    : m_lemmaUsages(lemmas.size(), 0), m_headwordOf(lemmas.size(), kNone) {
  // A word that still mixes Latin and Cyrillic letters in its pair would open a letter pair
  // of no alphabet; such words stay in the corpus but get no headword.
  std::unordered_map<std::string, std::uint32_t> byWord;
  for (std::uint32_t l = 0; l < lemmas.size(); ++l) {
    if (lemmas[l].empty()) continue;
    std::string upper = upperCase1251(lemmas[l]);
    if (mixesScripts(pairOf(upper))) continue;
    // The proposed index is used only if the word is new; otherwise the lemma joins the existing
    // headword. The key is a copy, so upper can still be moved from below.
    const auto [it, added] =
        byWord.try_emplace(upper, static_cast<std::uint32_t>(m_headwords.size()));
    if (added) m_headwords.push_back(Headword{std::move(upper), {}, {}, 0, 0, {}});
    m_headwordOf[l] = it->second;
  }
}

// Ids index the tables directly, so lemma must come from the list given to the constructor. Usages
// of one text must arrive together, since a change of text closes the previous one.
void DictionaryCounts::add(std::uint32_t lemma, std::uint32_t form, std::uint32_t tag,
                           std::uint32_t text) {
  ++m_lemmaUsages[lemma];
  const std::uint32_t h = m_headwordOf[lemma];
  if (h == kNone) return;
  // endText files the pending counts under m_text, so it has to run before m_text changes. On the
  // first usage nothing is pending and the call does nothing.
  if (text != m_text) {
    endText();
    m_text = text;
  }
  Headword& w = m_headwords[h];
  ++w.usages;
  ++w.forms[form];
  ++w.tags[tag];
  ++m_inText[h];
}

void DictionaryCounts::endText() {
  for (const auto& [h, n] : m_inText) {
    Headword& w = m_headwords[h];
    ++w.texts;
    auto& top = w.topTexts;
    // Finds the first text with a strictly smaller count, so an equal count goes behind the
    // earlier text. With 9, 7, 7, 4, 2 and n = 7 the new text lands at index 3 and the 2 drops
    // out; with n = 2 the index is 5 and the text is skipped.
    const auto at =
        std::find_if(top.begin(), top.end(), [n = n](const auto& p) { return p.second < n; });
    if (static_cast<std::size_t>(at - top.begin()) >= kTopTexts) continue;
    top.insert(at, {m_text, n});
    if (top.size() > kTopTexts) top.pop_back();
  }
  // Clearing makes another endText harmless; without it the same usages would be counted again for
  // the next text.
  m_inText.clear();
}

void buildDictionary(CorpusData& data, const std::vector<std::string>& tagPosNames,
                     const RelationLookup& relations) {
  DictionaryCounts counts(data.lemmas);
  std::uint32_t quote = 0;
  // The token arrays run in parallel, and quote only moves forward to the last quotation that
  // begins at or before t. With quoteBegin 0, 4, 9, token 3 belongs to quotation 0 and token 4 to
  // quotation 1.
  for (std::size_t t = 0; t < data.tokenLemma.size(); ++t) {
    while (quote + 1 < data.quoteBegin.size() && data.quoteBegin[quote + 1] <= t) ++quote;
    const std::uint32_t lemma = data.tokenLemma[t];
    if (lemma == kNone) continue;
    counts.add(lemma, data.surfaceForm[data.tokenSurface[t]], data.tokenTag[t],
               data.quoteText[quote]);
  }
  buildDictionary(data, std::move(counts), tagPosNames, relations);
}

void buildDictionary(CorpusData& data, DictionaryCounts&& counts,
                     const std::vector<std::string>& tagPosNames, const RelationLookup& relations) {
  // add closes a text only when another begins, so the last text is still pending here.
  counts.endText();
  // Headwords: one per attested lemma, in capitals, the lemmas that differ only in letter
  // case under one, which stands for them by the first of them.
  std::vector<std::uint32_t> first(counts.m_headwords.size(), kNone);
  // Lemma ids rise, so the lowest id with usages wins. If lemma 3 has none and lemma 8 of the same
  // headword has five, lemma 8 stands for it.
  for (std::uint32_t l = 0; l < data.lemmas.size(); ++l) {
    const std::uint32_t h = counts.m_headwordOf[l];
    if (h != kNone && counts.m_lemmaUsages[l] > 0 && first[h] == kNone) first[h] = l;
  }
  std::vector<std::uint32_t> order;
  for (std::uint32_t h = 0; h < first.size(); ++h) {
    if (first[h] != kNone) order.push_back(h);
  }
  const auto& words = counts.m_headwords;
  // Only indexes are sorted, so counts stay where they are; order[h] leads from a final position
  // back to its counts.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return headwordBefore(words[a].word, words[b].word);
  });
  data.headwords.clear();
  data.headwordLemma.clear();
  for (const std::uint32_t h : order) {
    data.headwords.push_back(words[h].word);
    data.headwordLemma.push_back(first[h]);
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
  // A letter or pair opens when it differs from the previous word's, which relies on the sort. The
  // letter is recorded before its pair is added, so it points at that pair. Words in АБ, АВ and БА
  // give letterFirstPair 0, 2 and, with the closing value, 3.
  for (std::uint32_t h = 0; h < data.headwords.size(); ++h) {
    headwordUsages[h] = words[order[h]].usages;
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
  // The closing values let the last letter and last pair be read as a range from i to i + 1 like
  // the others.
  data.letterFirstPair.push_back(static_cast<std::uint32_t>(data.pairs.size()));
  data.pairFirstHeadword.push_back(static_cast<std::uint32_t>(data.headwords.size()));

  // Entries.
  data.entryBodies.assign(data.headwords.size(), std::string());
  std::vector<std::uint32_t> nestSize(data.headwords.size());
  for (std::uint32_t h = 0; h < data.headwords.size(); ++h) {
    const DictionaryCounts::Headword& merged = counts.m_headwords[order[h]];
    StringList entry;
    entry.add(toDecimal(h + 1));
    // The part of speech of the lexeme that most usages name.
    std::vector<std::pair<std::string, std::uint64_t>> posCounts;
    // Several tags can share one part of speech, so their counts are added by name before
    // comparing: noun tags with 4 and 3 usages beat a verb tag with 5.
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

    // The figure in this heading is the number of distinct forms, not of usages.
    const auto forms = byCount(merged.forms);
    entry.add("\t" + std::string(kFormsHeading) + ": " +
              toDecimal(static_cast<std::int64_t>(forms.size())));
    for (auto [form, n] : forms) {
      // Byte 0x97 is the em dash in Windows-1251.
      entry.add("\t\t" + quoted(data.characteristics[kCharForm].values[form]) + " \x97 " +
                toDecimal(static_cast<std::int64_t>(n)));
    }

    const std::string& lemma = data.lemmas[data.headwordLemma[h]];
    auto related = relations ? relations(lemma) : std::vector<std::pair<int, std::string>>();
    // The folded spelling is tried only when the lemma as written has no relations; without a
    // lookup function the section stays empty.
    if (related.empty() && relations) related = relations(foldYo(lemma));
    // Going by kind fixes the order of the sections however the lookup ordered its pairs, and a
    // heading is written only once a word of its kind turns up.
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
        // Numbers in headwordNumber start at 1, hence h + 1. A word that leads back to this same
        // entry, or has no headword, stays plain text without a link.
        if (found != headwordNumber.end() && found->second != h + 1) {
          line += "$$+" + toDecimal(found->second);
        }
        entry.add(std::move(line));
      }
    }

    const auto& texts = merged.topTexts;
    // This counts all texts with the headword, while at most kTopTexts of them are listed below.
    entry.add("\t" + std::string(kTextsHeading) + ": " +
              toDecimal(static_cast<std::int64_t>(merged.texts)));
    for (std::size_t i = 0; i < texts.size() && i < kTopTexts; ++i) {
      entry.add("\t\t" + quoted(data.textNames[texts[i].first]) + " \x97 " +
                toDecimal(static_cast<std::int64_t>(texts[i].second)));
    }
    // Everything after the leading number counts, the head line included: an entry with one form,
    // no relations and one text has six items and size 5.
    nestSize[h] = static_cast<std::uint32_t>(entry.size() - 1);
    data.entryBodies[h] = entry.commaText();
  }

  // List bodies.
  data.headwordBodies.assign(data.pairs.size(), std::string());
  for (std::size_t p = 0; p < data.pairs.size(); ++p) {
    std::string& body = data.headwordBodies[p];
    for (std::uint32_t h = data.pairFirstHeadword[p]; h < data.pairFirstHeadword[p + 1]; ++h) {
      if (!body.empty()) body += ',';
      // h + 1 is the same number that opens the entry body and that relation links use.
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
      // The ordinal restarts with each letter: if a letter's pairs begin at index 2, pair 2 gets 1
      // and pair 3 gets 2.
      body += element(data.pairs[p], count, static_cast<std::int64_t>(pairUsages[p]),
                      p - data.letterFirstPair[l] + 1);
      letterUsages += pairUsages[p];
      letterHeadwords += count;
    }
    body += ';';
    // Each letter brings its own leading comma because the summary element is put in front of them
    // all.
    letters += ',';
    letters += element(data.letters[l], letterHeadwords, static_cast<std::int64_t>(letterUsages),
                       static_cast<std::int64_t>(l + 1));
    total += letterUsages;
  }
  // The corpus's word usages, the figure the greeting gives too; the letters count those of
  // their headwords, which leave out the few words without one. Tables made by hand that
  // count no words take the letters' sum.
  const std::uint64_t usages = data.summary.words != 0 ? data.summary.words : total;
  // The summary takes ordinal 0, and the letters count from 1. With no headwords the body is just
  // this element and the semicolon.
  data.lettersBody = element(dictionarySummary(data.headwords.size(), usages),
                             static_cast<std::int64_t>(data.headwords.size()),
                             static_cast<std::int64_t>(usages), 0) +
                     letters + ";";
  data.summary.headwords = data.headwords.size();
}

}  // namespace zirna::halvik
