// The corpus builder over a small dictionary of ambiguous forms: the lexeme each form takes
// (summed probabilities, then the corpus's unambiguous usages), the figures of the build
// report, and the dictionary built on top (letter order, headword part of speech, word forms).
#include "server/builder/corpus_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/cp1251.h"
#include "server/builder/dictionary_builder.h"

namespace zirna::halvik {
namespace {

std::string w(const char* utf8) { return utf8ToCp1251(utf8); }

// Readings by lower-case form, with probabilities and lexeme sizes as a test sets them.
class AmbiguousAnalyzer final : public WordAnalyzer {
 public:
  std::optional<Reading> analyse(std::string_view word) const override {
    std::vector<Reading> all = readings(word);
    if (all.empty()) return std::nullopt;
    return all.front();
  }
  std::vector<Reading> readings(std::string_view word) const override {
    const auto found = m_words.find(lowerCase1251(word));
    return found == m_words.end() ? std::vector<Reading>() : found->second;
  }
  std::string category(std::string_view g) const override {
    if (g == "nomn" || g == "accs" || g == "datv" || g == "loct") return "CAse";
    return std::string(g);
  }
  std::string describe(std::string_view g) const override {
    if (g == "VERB") return w("глагол (личная форма)");
    if (g == "INFN") return w("глагол (инфинитив)");
    if (g == "ADJF") return w("имя прилагательное (полное)");
    return "<" + std::string(g) + ">";
  }

  // A reading of a form: "lemma POS grammeme...", its probability and its lexeme's forms.
  AmbiguousAnalyzer& add(const char* utf8Form, const char* utf8Lemma, const std::string& pos,
                         std::vector<std::string> grammemes, double probability = 0,
                         std::uint32_t forms = 1) {
    Reading r{w(utf8Lemma), pos, pos, std::move(grammemes), probability, forms};
    for (const auto& g : r.grammemes) r.tag += "," + g;
    m_words[w(utf8Form)].push_back(std::move(r));
    return *this;
  }

 private:
  std::map<std::string, std::vector<Reading>> m_words;
};

struct Built {
  CorpusData data;
  BuildFigures figures;
  std::vector<std::string> lexemeNames;
};

// Each word of the text is a quotation of its own, so that no context decides.
Built build(const AmbiguousAnalyzer& morph, const char* utf8Text) {
  CorpusBuilder builder(morph);
  std::vector<QuoteInput> quotes;
  std::string text = utf8Text;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    quotes.push_back({w(text.substr(at, end - at).c_str()), ""});
    at = end + 1;
  }
  builder.addText(w("Текст"), quotes);
  Built b{builder.finish(), builder.figures(), builder.tagLexemeNames()};
  return b;
}

// The lemma and the part of speech (the tag's) of the first usage of a form.
std::pair<std::string, std::string> reading(const CorpusData& d, const char* utf8Form) {
  for (std::size_t t = 0; t < d.tokenSurface.size(); ++t) {
    if (d.surfaces[d.tokenSurface[t]] != w(utf8Form)) continue;
    const std::uint32_t tag = d.tokenTag[t];
    return {cp1251ToUtf8(d.lemmas[d.tokenLemma[t]]), cp1251ToUtf8(d.tags[tag])};
  }
  return {};
}

AmbiguousAnalyzer dictionary() {
  AmbiguousAnalyzer m;
  // Counted: the noun's two readings outweigh the adverb's one.
  m.add("горе", "горе", "ADVB", {}, 0.29)
      .add("горе", "горе", "NOUN", {"nomn"}, 0.25)
      .add("горе", "горе", "NOUN", {"accs"}, 0.18);
  // Not counted: the noun comes first and has two readings, the adjective's other forms occur.
  m.add("чаще", "чаща", "NOUN", {"datv"}, 0, 12)
      .add("чаще", "чаща", "NOUN", {"loct"}, 0, 12)
      .add("чаще", "частый", "COMP", {}, 0, 30)
      .add("частые", "частый", "ADJF", {"nomn"}, 0.9, 30);
  // Not counted: a verb seen once in another form does not outweigh an adverb of one form.
  m.add("почти", "почти", "ADVB", {}, 0, 1)
      .add("почти", "почтить", "VERB", {"impr"}, 0, 100)
      .add("почтил", "почтить", "VERB", {"past"}, 0, 100);
  // Counted and tied: the lexeme with more unambiguous usages wins.
  m.add("стали", "сталь", "NOUN", {"nomn"}, 0.5, 10)
      .add("стали", "стать", "VERB", {"past"}, 0.5, 10)
      .add("стал", "стать", "VERB", {"past"}, 1, 10);
  // Infinitive and personal form are one lexeme.
  m.add("взвешивать", "взвешивать", "INFN", {}).add("взвешивает", "взвешивать", "VERB", {"pres"});
  return m;
}

TEST(CorpusBuilder, FormsTakeTheMostProbableLexeme) {
  const Built b =
      build(dictionary(), "горе чаще частые частые частые почти почтил стали стал стал Чаще");
  struct Case {
    const char* form;
    const char* lemma;
    const char* tag;
  } cases[] = {
      // горе: the model's transitions from the start of a quotation decide (below).
      {"чаще", "частый", "COMP"},  // no probabilities: the corpus's «частые» decides
      {"Чаще", "частый", "COMP"},
      {"почти", "почти", "ADVB"},  // one usage of «почтил» spread over 100 forms
      {"почтил", "почтить", "VERB,past"},
      {"стали", "стать", "VERB,past"},  // a tie: «стал» twice against nothing for «сталь»
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reading(b.data, c.form), std::make_pair(std::string(c.lemma), std::string(c.tag)))
        << c.form;
  }
  EXPECT_EQ(reading(b.data, "горе").first, "горе");
  // чаще twice and стали change lemma.
  EXPECT_EQ(b.figures.lemmaChanged, 3u);
  EXPECT_EQ(b.figures.posChanged, 3u);
  EXPECT_EQ(b.figures.ambiguousUsages, 5u);  // горе, чаще twice, почти, стали
  // One reading for частые, почтил and стал; the others are chosen.
  EXPECT_EQ(b.figures.singleReading, 6u);
  EXPECT_EQ(b.figures.byContext + b.figures.unsure, 5u);
  // Only the lemmas that won are in the lemma table.
  for (const std::string& lemma : b.data.lemmas) {
    EXPECT_NE(lemma, w("чаща"));
    EXPECT_NE(lemma, w("сталь"));
  }
}

// A hyphen typed for a dash between known words splits; known compounds, repeated words,
// joined particles and nouns in apposition stay whole. Long unknown spellings of two frequent
// words glued together are counted, not changed.
TEST(CorpusBuilder, DashesTypedAsHyphensSplitAndGluedWordsAreCounted) {
  AmbiguousAnalyzer m;
  m.add("любовь", "любовь", "NOUN", {"nomn"})
      .add("это", "это", "PRCL", {})
      .add("кто-то", "кто-то", "NPRO", {"nomn"})
      .add("кто", "кто", "NPRO", {"nomn"})
      .add("то", "то", "CONJ", {})
      .add("медленно", "медленно", "ADVB", {})
      .add("писатель", "писатель", "NOUN", {"nomn"})
      .add("мемуарист", "мемуарист", "NOUN", {"nomn"})
      .add("любых", "любой", "ADJF", {"loct"})
      .add("условиях", "условие", "NOUN", {"loct"});
  CorpusBuilder builder(m);
  builder.addText(w("Текст"),
                  {{w("Любовь-это кто-то медленно-медленно писатель-мемуарист ЛЮБЫХУСЛОВИЯХ "
                      "любых любых любых условиях условиях условиях"),
                    ""}});
  const CorpusData d = builder.finish();
  std::vector<std::string> tokens;
  for (std::size_t t = 0; t < 7; ++t) tokens.push_back(cp1251ToUtf8(d.surfaces[d.tokenSurface[t]]));
  EXPECT_EQ(tokens, (std::vector<std::string>{"Любовь", "-", "это", "кто-то", "медленно-медленно",
                                              "писатель-мемуарист", "ЛЮБЫХУСЛОВИЯХ"}));
  EXPECT_FALSE(tokenflags::space(d.tokenFlags[1]));
  EXPECT_EQ(reading(d, "это").first, "это");
  const BuildFigures& f = builder.figures();
  EXPECT_EQ(f.dashUsages, 1u);
  EXPECT_EQ(f.dashForms, 1u);
  EXPECT_EQ(f.gluedForms, 1u);
  ASSERT_EQ(f.gluedExamples.size(), 1u);
  EXPECT_EQ(cp1251ToUtf8(f.gluedExamples[0]), "ЛЮБЫХУСЛОВИЯХ (любых условиях)");
}

// Translators, illustrators and editors are characteristics of their own, not authors; a text
// of two authors, or of two genres, is found under each.
TEST(CorpusBuilder, BooksKeepWhoMadeThemAndAllTheirGenres) {
  AmbiguousAnalyzer m;
  m.add("кот", "кот", "NOUN", {"nomn"});
  CorpusBuilder builder(m);
  builder.addText(w("Сказка"), {{w("кот"), w("Автор")}},
                  TextFields{"", "", {w("Переводчица"), w("Художник"), ""}, {}, {}});
  builder.addText(w("Другая"), {{w("кот кот"), w("Автор")}});
  builder.addText(w("Басни"), {{w("кот , кот"), w("Козьма Прутков, Алексей Толстой")}},
                  TextFields{w("Поэзия"),
                             "",
                             {},
                             {w("Козьма Прутков"), w("Алексей Толстой")},
                             {w("Поэзия"), w("Юмор")}});
  const CorpusData d = builder.finish();
  // Every value with its usages' token positions.
  std::map<std::string, std::map<std::string, std::vector<std::uint32_t>>> byName;
  for (const CharacteristicData& c : d.characteristics) {
    for (std::size_t v = 0; v < c.values.size(); ++v) {
      for (std::uint32_t p = c.postingOffsets[v]; p < c.postingOffsets[v + 1]; ++p)
        byName[cp1251ToUtf8(c.name)][cp1251ToUtf8(c.values[v])].push_back(c.postings[p]);
    }
  }
  using Postings = std::map<std::string, std::vector<std::uint32_t>>;
  EXPECT_EQ(
      byName["Автор"],
      (Postings{{"Автор", {0, 1, 2}}, {"Козьма Прутков", {3, 5}}, {"Алексей Толстой", {3, 5}}}));
  EXPECT_EQ(byName["Переводчик"], (Postings{{"Переводчица", {0}}}));
  EXPECT_EQ(byName["Иллюстратор"], (Postings{{"Художник", {0}}}));
  EXPECT_EQ(byName.count("Редактор"), 0u);
  EXPECT_EQ(byName["Жанр"], (Postings{{"Поэзия", {3, 5}}, {"Юмор", {3, 5}}}));
}

TEST(CorpusBuilder, WithoutEvidenceTheDictionaryOrderStands) {
  const Built b = build(dictionary(), "чаще стали");
  EXPECT_EQ(reading(b.data, "чаще").first, "чаща");
  EXPECT_EQ(reading(b.data, "стали").first, "сталь");
  EXPECT_EQ(b.figures.lemmaChanged, 0u);
}

TEST(CorpusBuilder, CountsTheCoverageOfCyrillicWordsApart) {
  AmbiguousAnalyzer m;
  m.add("горе", "горе", "NOUN", {"nomn"}, 1).add("ёлка", "ёлка", "NOUN", {"nomn"}, 1);
  // Горе, ёлка and Ёлка known, зюзя unknown; apt and Linux not Cyrillic; 42 no word.
  const Built b = build(m, "Горе: apt, ёлка, Ёлка, зюзя и Linux 42");
  EXPECT_EQ(b.data.summary.words, 7u);
  EXPECT_EQ(b.figures.cyrillicUsages, 5u);
  EXPECT_EQ(b.figures.knownCyrillicUsages, 3u);
}

TEST(CorpusBuilder, CountsMixedScriptWords) {
  AmbiguousAnalyzer m;
  const Built b = build(m,
                        "\xD0\x9D"
                        "O \xD0\x9D"
                        "O web-\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82 Windows");
  EXPECT_EQ(b.figures.repairedUsages, 2u);  // НO twice, now НО
  EXPECT_EQ(b.figures.mixedUsages, 1u);
  EXPECT_EQ(b.figures.mixedForms, 1u);
  ASSERT_EQ(b.figures.mixedExamples.size(), 1u);
  EXPECT_EQ(cp1251ToUtf8(b.figures.mixedExamples[0]), "web-сайт");
  EXPECT_EQ(b.data.surfaces[b.data.tokenSurface[0]], w("НО"));
}

TEST(CorpusBuilder, LexemeNamesLeaveTheFormOut) {
  const Built b = build(dictionary(), "взвешивать взвешивает частые");
  std::vector<std::string> names;
  for (const std::string& n : b.lexemeNames) names.push_back(cp1251ToUtf8(n));
  EXPECT_EQ(names, (std::vector<std::string>{"глагол", "глагол", "имя прилагательное"}));
}

// The dictionary of a small corpus: its letters, and one entry.
struct Dictionary {
  CorpusData data;
};

Dictionary dictionaryOf(const AmbiguousAnalyzer& morph, const char* utf8Text) {
  CorpusBuilder builder(morph);
  builder.addText(w("Текст"), {{w(utf8Text), ""}});
  Dictionary d{builder.finish()};
  buildDictionary(d.data, builder.tagLexemeNames(), nullptr);
  return d;
}

// The rules of agreement and government that leave some readings of a word out.
TEST(ContextRules, NeighboursRuleReadingsOut) {
  const auto f = [](const char* pos, const std::vector<std::string>& grammemes) {
    return readingFeatures(pos, grammemes);
  };
  // его: the pronoun (genitive, accusative) and the possessive in two cases.
  const std::vector<ReadingFeatures> his = {
      f("NPRO", {"masc", "3per", "Anph", "sing", "gent"}),
      f("NPRO", {"masc", "3per", "Anph", "sing", "accs"}),
      f("ADJF", {"Fixd", "Apro", "Anph", "femn", "sing", "datv"}),
      f("ADJF", {"Fixd", "Apro", "Anph", "femn", "sing", "loct"})};
  const std::vector<ReadingFeatures> preposition = {f("PREP", {})};
  const std::vector<ReadingFeatures> verb = {f("VERB", {"perf", "tran", "sing", "3per"})};
  // душе: dative or locative.
  const std::vector<ReadingFeatures> soul = {f("NOUN", {"inan", "femn", "sing", "datv"}),
                                             f("NOUN", {"inan", "femn", "sing", "loct"})};
  // слизистой: the noun слизистая or the adjective, in the genitive; оболочки.
  const std::vector<ReadingFeatures> mucous = {f("NOUN", {"inan", "femn", "sing", "gent"}),
                                               f("ADJF", {"femn", "sing", "gent"}),
                                               f("ADJF", {"femn", "sing", "datv"})};
  const std::vector<ReadingFeatures> membrane = {f("NOUN", {"inan", "femn", "sing", "gent"}),
                                                 f("NOUN", {"inan", "femn", "plur", "nomn"})};
  const std::vector<ReadingFeatures> none;
  const std::uint8_t locativeOrAccusative = 32 | 8;
  const struct {
    const char* name;
    const std::vector<ReadingFeatures>& previous;
    const std::vector<ReadingFeatures>& word;
    const std::vector<ReadingFeatures>& next;
    std::uint8_t governed;
    std::uint64_t allowed;
  } cases[] = {
      {"в его душе: the possessive, in a case of the preposition", preposition, his, soul,
       locativeOrAccusative, 0b1000},
      {"after a preposition of unknown government: the possessive, in the noun's cases",
       preposition, his, soul, 0, 0b1100},
      {"продать его: no noun after it, the pronoun", verb, his, none, 0, 0b0011},
      {"его душе: both, the possessive in the noun's cases", none, his, soul, 0, 0b1111},
      {"слизистой оболочки: the adjective that agrees", none, mucous, membrane, 0, 0b010},
      {"слизистой.: nothing to agree with", none, mucous, none, 0, 0b111},
      {"в душе: the case the preposition governs", preposition, soul, none, locativeOrAccusative,
       0b10},
      {"a rule that leaves nothing says nothing", preposition, soul, none, 8, 0b11},
  };
  for (const auto& c : cases)
    EXPECT_EQ(allowedInContext(c.previous, c.word, c.next, c.governed), c.allowed) << c.name;
}

TEST(ContextRules, GovernmentIsTheCasesSeenAfterThePreposition) {
  Government g;
  for (int i = 0; i < 60; ++i) g.add(1, 32);     // locative
  for (int i = 0; i < 38; ++i) g.add(1, 8);      // accusative
  for (int i = 0; i < 2; ++i) g.add(1, 4);       // dative, 2 in 100: a misreading
  for (int i = 0; i < 50; ++i) g.add(1, 2 | 8);  // two cases: no evidence
  for (int i = 0; i < 10; ++i) g.add(2, 2);      // too few to tell
  EXPECT_EQ(g.cases(1), 32 | 8);
  EXPECT_EQ(g.cases(2), 0);
  EXPECT_EQ(g.cases(7), 0);
}

TEST(DictionaryBuilder, LettersRunCyrillicThenLatinThenOthers) {
  const Dictionary d = dictionaryOf(AmbiguousAnalyzer(), "zebra Apple яма абв ёж ель жук Їжак эхо");
  std::string letters;
  for (const std::string& l : d.data.letters) letters += cp1251ToUtf8(l);
  EXPECT_EQ(letters, "АЕЁЖЭЯЇAZ");
  EXPECT_EQ(cp1251ToUtf8(d.data.headwords.front()), "АБВ");
}

TEST(DictionaryBuilder, HeadwordOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {
      {"ЯМА", "ABC", true}, {"ABC", "ЯМА", false},   {"ЕЛЬ", "ЁЖ", true},
      {"ЁЖ", "ЖУК", true},  {"ЯМА", "ЇЖАК", true},   {"ЇЖАК", "ABC", true},
      {"ZOO", "№1", true},  {"КОТЁЛ", "КОТА", true},  // one pair: byte order
      {"ЕЯ", "ЁА", true},   {"И", "ИВА", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headwordBefore(w(c.a), w(c.b)), c.before) << c.a << " " << c.b;
  }
}

TEST(DictionaryBuilder, SummaryAgreesEachNounWithItsNumber) {
  const struct {
    std::uint64_t headwords;
    std::uint64_t usages;
    const char* text;
  } cases[] = {
      {0, 0, "Словарь: 0 заглавных слов, 0 словоупотреблений"},
      {1, 1, "Словарь: 1 заглавное слово, 1 словоупотребление"},
      {2, 3, "Словарь: 2 заглавных слова, 3 словоупотребления"},
      {11, 14, "Словарь: 11 заглавных слов, 14 словоупотреблений"},
      {21, 22, "Словарь: 21 заглавное слово, 22 словоупотребления"},
      {18949, 240532, "Словарь: 18 949 заглавных слов, 240 532 словоупотребления"},
      {1001, 240451, "Словарь: 1 001 заглавное слово, 240 451 словоупотребление"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cp1251ToUtf8(dictionarySummary(c.headwords, c.usages)), c.text) << c.headwords;
}

TEST(DictionaryBuilder, EntryNamesTheLexemeAndFoldsLetterCase) {
  const Dictionary d =
      dictionaryOf(dictionary(), "Взвешивать взвешивать взвешивает взвешивает взвешивает");
  ASSERT_EQ(d.data.headwords.size(), 1u);
  const std::string entry = cp1251ToUtf8(d.data.entryBodies[0]);
  EXPECT_NE(entry.find("ВЗВЕШИВАТЬ (глагол), 5 употр."), std::string::npos) << entry;
  EXPECT_NE(entry.find("Словоформы: 2"), std::string::npos) << entry;
  EXPECT_NE(entry.find("взвешивает — 3"), std::string::npos) << entry;
  EXPECT_NE(entry.find("взвешивать — 2"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("Взвешивать"), std::string::npos) << entry;
}

}  // namespace
}  // namespace zirna::halvik
