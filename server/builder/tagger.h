// A second-order hidden Markov model over word classes, trained on the corpus itself by EM
// with the dictionary's readings as the only classes a word may take.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik {

class ContextTagger final {
 public:
  // One class a token may take and the weight the dictionary gives it: its readings' counts
  // in the dictionary's annotated corpus, or shares where it counted none.
  struct Choice {
    std::uint32_t cls = 0;
    double weight = 0;
  };
  // Called once per token of the decoded range with the posterior of each choice of its list.
  using Visit = std::function<void(std::size_t token, std::span<const double> posterior)>;

  // `classes` counts the word classes; class 0 is reserved for the sequence's edges.
  ContextTagger(std::uint32_t classes, std::vector<std::vector<Choice>> lists);

  // Re-estimates the transitions from the tokens' lists (token -> list) in the sequences
  // that `begin` bounds (sequence i is [begin[i], begin[i + 1])), `iterations` times; only
  // the sequences that start before `tokenLimit` are read.
  void train(std::span<const std::uint32_t> tokenList, std::span<const std::uint32_t> begin,
             int iterations, std::size_t tokenLimit);
  // The posteriors of every token's choices under the trained model.
  void decode(std::span<const std::uint32_t> tokenList, std::span<const std::uint32_t> begin,
              const Visit& visit) const;

 private:
  struct Sequence;
  // Forward-backward over one sequence; adds expected trigram counts when `counts` is set.
  void pass(std::span<const std::uint32_t> lists, Sequence& s, std::vector<double>* counts) const;
  void estimate(const std::vector<double>& trigrams);
  double transition(std::uint32_t a, std::uint32_t b, std::uint32_t c) const {
    return m_transitions[(static_cast<std::size_t>(a) * m_classes + b) * m_classes + c];
  }

  std::uint32_t m_classes;
  std::vector<std::vector<Choice>> m_lists;
  std::vector<float> m_transitions;  // classes^3: P(c | a, b)
  std::vector<double> m_classPrior;  // P(c), to turn P(c | word) into an emission
};

// What the rules of agreement and government read of one reading of a word.
struct ReadingFeatures {
  enum Pos : std::uint8_t {
    kOther,
    kNoun,
    kAdjective,
    kParticiple,
    kNumeral,
    kPronoun,
    kPreposition
  };
  Pos pos = kOther;
  std::uint8_t gcase = 0;    // one bit per case (nominative 1 ... vocative 64), 0 without case
  std::uint8_t number = 0;   // 1 singular, 2 plural, 0 not stated
  std::uint8_t gender = 0;   // 1 masculine, 2 feminine, 4 neuter, 7 common gender, 0 not stated
  std::uint8_t animacy = 0;  // 1 animate, 2 inanimate, 0 not stated
  bool possessive = false;   // the indeclinable possessive его, её, их
  bool thirdPerson = false;  // a pronoun of the third person
  bool afterPreposition = false;  // the pronoun's form after a preposition (него, ней, них)
};
ReadingFeatures readingFeatures(std::string_view pos, const std::vector<std::string>& grammemes);

// The readings of a word (bit i for word[i]) that its neighbours leave possible, by a few
// rules of Russian grammar; every bit is set where the rules say nothing. `previous` and
// `next` are the neighbouring words' readings, most probable first, empty for no word.
// - After a preposition a third-person pronoun takes its н-form: «в его доме» is the
//   possessive.
// - The possessive его, её, их stands before the noun phrase it qualifies and takes its case.
// - An adjective or participle before a noun it agrees with (case, number, gender in the
//   singular, animacy where both state it) qualifies it: «слизистой оболочки» is the
//   adjective, not the noun слизистая.
// - A word after a preposition takes a case the preposition governs (`governed`, case bits;
//   0 when not known): «в его душе» is locative, not dative.
std::uint64_t allowedInContext(std::span<const ReadingFeatures> previous,
                               std::span<const ReadingFeatures> word,
                               std::span<const ReadingFeatures> next, std::uint8_t governed);

// The cases a preposition governs, from the cases of the words that follow it where their
// readings give one case only: those seen at least this share of the time.
class Government {
 public:
  // One usage of the preposition before a word whose readings with case give one case.
  void add(std::uint32_t preposition, std::uint8_t gcase);
  // Case bits, 0 for a preposition seen too rarely to tell.
  std::uint8_t cases(std::uint32_t preposition) const;

 private:
  std::vector<std::array<std::uint32_t, 8>> m_seen;  // per preposition: per case, then all
};

}  // namespace zirna::halvik
