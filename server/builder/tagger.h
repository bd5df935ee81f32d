// A second-order hidden Markov model over word classes, trained on the corpus itself by EM
// with the dictionary's readings as the only classes a word may take.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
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

}  // namespace zirna::halvik
