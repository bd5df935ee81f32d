// Forward-backward over pairs of classes, with scaling per position, and the transition
// estimates it gives.
#include "server/builder/tagger.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace zirna::halvik {
namespace {

// Weights of the trigram, bigram and unigram estimates in a transition.
constexpr double kTrigramWeight = 0.6;
// The three weights sum to 1. With trigram share 0.8, bigram share 0.5 and unigram share 0.2,
// estimate() gives 0.48 + 0.15 + 0.02 = 0.65.
constexpr double kBigramWeight = 0.3;
constexpr double kUnigramWeight = 0.1;

}  // namespace

// The working arrays of one sequence: for position i, the pairs (class at i - 1, class at i)
// from `pairBegin[i]`, in the order of the lists' choices.
struct ContextTagger::Sequence {
  // Has one entry more than there are positions, so position i owns [pairBegin[i], pairBegin[i +
  // 1]). Inside it the pair (ia, ib) sits at ia * (choices at i) + ib, and every loop in pass()
  // relies on that layout.
  std::vector<std::uint32_t> pairBegin;
  // scale has an extra last element, scale[n], for the step from the last word to the closing
  // edge.
  std::vector<double> alpha, beta, emission, scale;
  std::vector<double> posterior;  // per position and choice
  // Offsets of each position's choices, shared by emission and posterior.
  std::vector<std::uint32_t> choiceBegin;
};

// Training starts from uniform transitions and priors, so in the first pass only the dictionary
// weights tell the choices of a word apart. The table takes classes^3 floats, which bounds how
// many classes are practical.
ContextTagger::ContextTagger(std::uint32_t classes, std::vector<std::vector<Choice>> lists)
    : m_classes(classes), m_lists(std::move(lists)) {
  const std::size_t k = m_classes;
  m_transitions.assign(k * k * k, static_cast<float>(1.0 / static_cast<double>(k)));
  m_classPrior.assign(k, 1.0 / static_cast<double>(k));
}

// The work per position is the product of the choice counts of three neighbouring words, not
// classes^3, because only listed classes are visited. Every list needs at least one choice: an
// empty one leaves no pairs at its position, and the posteriors of the whole sequence come out 0.
// Class numbers index the tables directly, so they must be below m_classes.
void ContextTagger::pass(std::span<const std::uint32_t> lists, Sequence& s,
                         std::vector<double>* counts) const {
  const std::size_t n = lists.size();
  // Choices of position i; position -1 and -2 are the edge class 0.
  static const std::vector<Choice> kEdge{Choice{0, 1.0}};
  // Takes a signed index: for i = 0 the unsigned i - 1 wraps round and converts to -1, which
  // selects the edge list.
  const auto at = [&](std::ptrdiff_t i) -> const std::vector<Choice>& {
    return i < 0 ? kEdge : m_lists[lists[static_cast<std::size_t>(i)]];
  };
  s.pairBegin.assign(n + 1, 0);
  s.choiceBegin.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    s.pairBegin[i + 1] =
        s.pairBegin[i] + static_cast<std::uint32_t>(at(i - 1).size() * at(i).size());
    s.choiceBegin[i + 1] = s.choiceBegin[i] + static_cast<std::uint32_t>(at(i).size());
  }
  s.alpha.assign(s.pairBegin[n], 0);
  s.beta.assign(s.pairBegin[n], 0);
  s.emission.assign(s.choiceBegin[n], 0);
  s.scale.assign(n + 1, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<Choice>& c = at(i);
    double total = 0;
    for (const Choice& x : c) total += x.weight;
    for (std::size_t j = 0; j < c.size(); ++j) {
      // Weights are normalised per word, so counts and shares may be mixed between lists. A list
      // whose weights are all 0 is spread evenly instead of dividing by 0.
      const double share = total > 0 ? c[j].weight / total : 1.0 / static_cast<double>(c.size());
      // The emission P(word | class) is P(class | word) / P(class) up to the word's own
      // share. The dictionary's share is divided by the square root of the class's share of
      // the corpus only: divided by the whole of it, every rare class a word may take would
      // be favoured (the dictionary's shares of rare readings are smoothed upwards).
      s.emission[s.choiceBegin[i] + j] = share / std::sqrt(m_classPrior[c[j].cls]);
    }
  }
  // Forward.
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<Choice>& z = at(static_cast<std::ptrdiff_t>(i) - 2);
    const std::vector<Choice>& a = at(static_cast<std::ptrdiff_t>(i) - 1);
    const std::vector<Choice>& b = at(i);
    double sum = 0;
    for (std::size_t ia = 0; ia < a.size(); ++ia) {
      for (std::size_t ib = 0; ib < b.size(); ++ib) {
        double v = 0;
        for (std::size_t iz = 0; iz < z.size(); ++iz) {
          // At position 0 both earlier classes are the edge, and the empty history has probability
          // 1. Later the pair (z, a) is looked up in the previous position's block, whose row
          // length is a.size().
          const double prev = i == 0 ? 1.0 : s.alpha[s.pairBegin[i - 1] + iz * a.size() + ia];
          v += prev * transition(z[iz].cls, a[ia].cls, b[ib].cls);
        }
        v *= s.emission[s.choiceBegin[i] + ib];
        s.alpha[s.pairBegin[i] + ia * b.size() + ib] = v;
        sum += v;
      }
    }
    // Scaling makes the alphas of a position sum to 1, which keeps long sequences from
    // underflowing. A zero sum is replaced by 1 to avoid dividing by it.
    s.scale[i] = sum > 0 ? sum : 1;
    for (std::uint32_t p = s.pairBegin[i]; p < s.pairBegin[i + 1]; ++p) s.alpha[p] /= s.scale[i];
  }
  // The end of the sequence, then backward.
  if (n == 0) return;
  {
    const std::vector<Choice>& a = at(static_cast<std::ptrdiff_t>(n) - 2);
    const std::vector<Choice>& b = at(static_cast<std::ptrdiff_t>(n) - 1);
    double sum = 0;
    for (std::size_t ia = 0; ia < a.size(); ++ia) {
      for (std::size_t ib = 0; ib < b.size(); ++ib) {
        const std::size_t p = s.pairBegin[n - 1] + ia * b.size() + ib;
        // Class 0 as the third class is the closing edge, so the way a sentence ends also weighs
        // on its last classes.
        sum += s.alpha[p] * transition(a[ia].cls, b[ib].cls, 0);
      }
    }
    s.scale[n] = sum > 0 ? sum : 1;
    for (std::size_t ia = 0; ia < a.size(); ++ia) {
      for (std::size_t ib = 0; ib < b.size(); ++ib) {
        s.beta[s.pairBegin[n - 1] + ia * b.size() + ib] =
            transition(a[ia].cls, b[ib].cls, 0) / s.scale[n];
      }
    }
  }
  // Runs from n - 2 down to 0 and not at all for a single word. The early return for n == 0 is
  // needed before this, since n - 1 would wrap.
  for (std::size_t i = n - 1; i-- > 0;) {
    const std::vector<Choice>& a = at(static_cast<std::ptrdiff_t>(i) - 1);
    const std::vector<Choice>& b = at(i);
    const std::vector<Choice>& c = at(i + 1);
    for (std::size_t ia = 0; ia < a.size(); ++ia) {
      for (std::size_t ib = 0; ib < b.size(); ++ib) {
        double v = 0;
        for (std::size_t ic = 0; ic < c.size(); ++ic) {
          v += transition(a[ia].cls, b[ib].cls, c[ic].cls) * s.emission[s.choiceBegin[i + 1] + ic] *
               s.beta[s.pairBegin[i + 1] + ib * c.size() + ic];
        }
        // Dividing by the scale that the forward pass used at i + 1 makes alpha * beta sum to 1
        // over the pairs of each position.
        s.beta[s.pairBegin[i] + ia * b.size() + ib] = v / s.scale[i + 1];
      }
    }
  }
  // Posteriors of each position's choices.
  s.posterior.assign(s.choiceBegin[n], 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t na = at(static_cast<std::ptrdiff_t>(i) - 1).size();
    const std::size_t nb = at(i).size();
    double total = 0;
    for (std::size_t ia = 0; ia < na; ++ia) {
      for (std::size_t ib = 0; ib < nb; ++ib) {
        const std::size_t p = s.pairBegin[i] + ia * nb + ib;
        // The product is the posterior of the pair; summing it over the class of the previous word
        // leaves that of this word's choice alone.
        const double g = s.alpha[p] * s.beta[p];
        s.posterior[s.choiceBegin[i] + ib] += g;
        total += g;
      }
    }
    if (total > 0) {
      for (std::size_t ib = 0; ib < nb; ++ib) s.posterior[s.choiceBegin[i] + ib] /= total;
    }
  }
  if (counts == nullptr) return;
  // Expected trigrams (z, a, b) ending at each position, the end of the sequence included.
  const std::size_t k = m_classes;
  // Each position adds a total of 1, so a sequence of three words that the model can produce adds
  // 4 to the counts: one per word and one for the closing edge.
  for (std::size_t i = 0; i <= n; ++i) {
    const std::vector<Choice>& z = at(static_cast<std::ptrdiff_t>(i) - 2);
    const std::vector<Choice>& a = at(static_cast<std::ptrdiff_t>(i) - 1);
    const std::vector<Choice>& b = i == n ? kEdge : at(i);
    for (std::size_t iz = 0; iz < z.size(); ++iz) {
      for (std::size_t ia = 0; ia < a.size(); ++ia) {
        const double prev = i == 0 ? 1.0 : s.alpha[s.pairBegin[i - 1] + iz * a.size() + ia];
        if (prev == 0) continue;
        for (std::size_t ib = 0; ib < b.size(); ++ib) {
          const double after = i == n
                                   ? 1.0 / s.scale[n]
                                   : s.emission[s.choiceBegin[i] + ib] *
                                         s.beta[s.pairBegin[i] + ia * b.size() + ib] / s.scale[i];
          // The beta of position i does not contain that position's own emission and scale, so
          // both are applied here. At the end no word is emitted and only the last scale remains.
          const double x = prev * transition(z[iz].cls, a[ia].cls, b[ib].cls) * after;
          (*counts)[(z[iz].cls * k + a[ia].cls) * k + b[ib].cls] += x;
        }
      }
    }
  }
}

// The re-estimation step: bigrams and unigrams are summed out of the trigram counts by their last
// class. Each word is thus counted once, and the edge class once per sequence, at its end.
void ContextTagger::estimate(const std::vector<double>& trigrams) {
  const std::size_t k = m_classes;
  std::vector<double> bigrams(k * k, 0), unigrams(k, 0);
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b < k; ++b) {
      for (std::size_t c = 0; c < k; ++c) {
        const double x = trigrams[(a * k + b) * k + c];
        bigrams[b * k + c] += x;
        unigrams[c] += x;
      }
    }
  }
  const double all = std::accumulate(unigrams.begin(), unigrams.end(), 0.0);
  // With nothing counted, the current transitions and priors stay as they are.
  if (all <= 0) return;
  // A class never seen keeps a small share, so that no reading becomes impossible.
  const double floor = 0.5 / all;
  std::vector<double> unigram(k), bigramOut(k, 0);
  // Half a count is added to every class, so no prior is 0 and pass() can divide by its square
  // root. With 8 counts and 4 classes, an unseen class gets 0.5 / 10 = 0.05.
  for (std::size_t c = 0; c < k; ++c) unigram[c] = (unigrams[c] + 0.5) / (all + 0.5 * k);
  for (std::size_t b = 0; b < k; ++b) {
    for (std::size_t c = 0; c < k; ++c) bigramOut[b] += bigrams[b * k + c];
  }
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b < k; ++b) {
      double pairTotal = 0;
      for (std::size_t c = 0; c < k; ++c) pairTotal += trigrams[(a * k + b) * k + c];
      for (std::size_t c = 0; c < k; ++c) {
        // A pair of classes without counts contributes nothing here, and its transitions rest on
        // the bigram and unigram parts.
        const double tri = pairTotal > 0 ? trigrams[(a * k + b) * k + c] / pairTotal : 0;
        const double bi = bigramOut[b] > 0 ? bigrams[b * k + c] / bigramOut[b] : 0;
        const double v = kTrigramWeight * tri + kBigramWeight * bi + kUnigramWeight * unigram[c];
        m_transitions[(a * k + b) * k + c] = static_cast<float>(std::max(v, floor));
      }
    }
  }
  // The next pass() uses these priors in its emissions, so they change together with the
  // transitions.
  for (std::size_t c = 0; c < k; ++c) m_classPrior[c] = unigram[c];
}

// Each iteration collects expected counts over all the sequences read under fixed transitions and
// only then re-estimates. A further call continues from the current model.
void ContextTagger::train(std::span<const std::uint32_t> tokenList,
                          std::span<const std::uint32_t> begin, int iterations,
                          std::size_t tokenLimit) {
  const std::size_t k = m_classes;
  Sequence s;
  for (int it = 0; it < iterations; ++it) {
    std::vector<double> trigrams(k * k * k, 0);
    // `begin` holds one bound more than there are sequences and must ascend, because the loop
    // stops at the first start at or past the limit. A sequence that starts before the limit is
    // read to its end.
    for (std::size_t q = 0; q + 1 < begin.size() && begin[q] < tokenLimit; ++q)
      pass(tokenList.subspan(begin[q], begin[q + 1] - begin[q]), s, &trigrams);
    estimate(trigrams);
  }
}

// Sequences are independent of each other, and tokens are visited in order by their index in the
// whole of `tokenList`.
void ContextTagger::decode(std::span<const std::uint32_t> tokenList,
                           std::span<const std::uint32_t> begin, const Visit& visit) const {
  Sequence s;
  for (std::size_t q = 0; q + 1 < begin.size(); ++q) {
    const std::size_t n = begin[q + 1] - begin[q];
    pass(tokenList.subspan(begin[q], n), s, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
      // The span views a buffer that the next sequence overwrites, so a visitor must copy what it
      // wants to keep. Its values follow the order of the token's choice list.
      visit(begin[q] + i, std::span<const double>(s.posterior)
                              .subspan(s.choiceBegin[i], s.choiceBegin[i + 1] - s.choiceBegin[i]));
    }
  }
}

ReadingFeatures readingFeatures(std::string_view pos, const std::vector<std::string>& grammemes) {
  ReadingFeatures f;
  if (pos == "NOUN") f.pos = ReadingFeatures::kNoun;
  if (pos == "ADJF") f.pos = ReadingFeatures::kAdjective;
  if (pos == "PRTF") f.pos = ReadingFeatures::kParticiple;
  if (pos == "NUMR") f.pos = ReadingFeatures::kNumeral;
  if (pos == "NPRO") f.pos = ReadingFeatures::kPronoun;
  if (pos == "PREP") f.pos = ReadingFeatures::kPreposition;
  bool fixed = false;
  bool pronominal = false;
  for (const std::string& g : grammemes) {
    // Variant cases share the bit of their main case, so that agreement and government compare
    // them as one: gen1 and gen2 both give 2.
    static const std::array<std::pair<const char*, std::uint8_t>, 12> kCases = {{{"nomn", 1},
                                                                                 {"gent", 2},
                                                                                 {"gen1", 2},
                                                                                 {"gen2", 2},
                                                                                 {"datv", 4},
                                                                                 {"accs", 8},
                                                                                 {"acc2", 8},
                                                                                 {"ablt", 16},
                                                                                 {"loct", 32},
                                                                                 {"loc1", 32},
                                                                                 {"loc2", 32},
                                                                                 {"voct", 64}}};
    for (const auto& [name, bit] : kCases) {
      if (g == name) f.gcase = bit;
    }
    if (g == "sing") f.number = 1;
    if (g == "plur") f.number = 2;
    // Genders accumulate as bits, while a later case or number replaces an earlier one. Common
    // gender sets all three bits, whatever order the grammemes come in.
    if (g == "masc") f.gender |= 1;
    if (g == "femn") f.gender |= 2;
    if (g == "neut") f.gender |= 4;
    if (g == "GNdr" || g == "Ms-f") f.gender = 7;
    if (g == "anim") f.animacy = 1;
    if (g == "inan") f.animacy = 2;
    if (g == "Fixd") fixed = true;
    if (g == "Apro") pronominal = true;
    if (g == "3per") f.thirdPerson = true;
    if (g == "Af-p") f.afterPreposition = true;
  }
  // Decided after the loop because the two grammemes may come in any order.
  f.possessive = f.pos == ReadingFeatures::kAdjective && fixed && pronominal;
  return f;
}

namespace {

// Genders are compared as bit sets and only in the singular: masculine (1) agrees with common
// gender (7) but not with feminine (2). A gender or animacy that either side leaves unstated does
// not prevent agreement.
bool agrees(const ReadingFeatures& adjective, const ReadingFeatures& noun) {
  if (adjective.gcase != noun.gcase || adjective.number != noun.number) return false;
  if (adjective.number == 1 && adjective.gender != 0 && noun.gender != 0 &&
      (adjective.gender & noun.gender) == 0)
    return false;
  return adjective.animacy == 0 || noun.animacy == 0 || adjective.animacy == noun.animacy;
}

// The indeclinable possessives are left out because allowedInContext() has a rule of their own for
// them.
bool declines(const ReadingFeatures& f) {
  return (f.pos == ReadingFeatures::kAdjective || f.pos == ReadingFeatures::kParticiple) &&
         !f.possessive && f.gcase != 0;
}

}  // namespace

std::uint64_t allowedInContext(std::span<const ReadingFeatures> previous,
                               std::span<const ReadingFeatures> word,
                               std::span<const ReadingFeatures> next, std::uint8_t governed) {
  // The result has 64 bits, so readings past the 64th are not judged and have no bit. An empty
  // word gives 0.
  const std::size_t n = std::min<std::size_t>(word.size(), 64);
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. Three readings give
  // binary 111.
  const std::uint64_t all = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  std::uint64_t allowed = all;
  // Rules narrow `allowed` one after another, so where two conflict the earlier one wins. With 011
  // allowed, a rule keeping 110 leaves 010, and one keeping only 100 is ignored.
  const auto keep = [&](auto wanted) {
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (wanted(word[i])) kept |= std::uint64_t{1} << i;
    }
    // A rule that would leave no reading says nothing.
    if ((allowed & kept) != 0) allowed &= kept;
  };
  // Only the most probable reading of the previous word decides whether it counts as a
  // preposition.
  if (!previous.empty() && previous.front().pos == ReadingFeatures::kPreposition) {
    keep([](const ReadingFeatures& f) {
      return f.pos != ReadingFeatures::kPronoun || !f.thirdPerson || f.afterPreposition;
    });
    // Readings without case pass. With accusative and locative governed (8 + 32 = 40), a locative
    // reading stays and a dative one (4) goes.
    if (governed != 0)
      keep([&](const ReadingFeatures& f) { return f.gcase == 0 || (f.gcase & governed) != 0; });
  }
  // The cases the next word can take as (part of) a noun phrase.
  std::uint8_t phraseCases = 0;
  for (const ReadingFeatures& f : next) {
    if ((f.pos == ReadingFeatures::kNoun || f.pos == ReadingFeatures::kNumeral || declines(f)))
      phraseCases |= f.gcase;
  }
  // When the next word offers no case, possessive readings fall away, provided another allowed
  // reading is left.
  keep([&](const ReadingFeatures& f) { return !f.possessive || (f.gcase & phraseCases) != 0; });
  const auto agreesWithNext = [&](const ReadingFeatures& f) {
    return declines(f) && std::any_of(next.begin(), next.end(), [&](const ReadingFeatures& g) {
             return g.pos == ReadingFeatures::kNoun && agrees(f, g);
           });
  };
  // Once one reading agrees with a following noun, noun readings and declined readings that do not
  // agree are dropped. Other parts of speech are kept.
  if (std::any_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(n), agreesWithNext)) {
    keep([&](const ReadingFeatures& f) {
      return f.pos != ReadingFeatures::kNoun && (!declines(f) || agreesWithNext(f));
    });
  }
  return allowed;
}

namespace {

// Usages of a preposition below this tell nothing of its government.
constexpr std::uint32_t kGovernmentUsages = 20;
// Nor does a case seen after it in fewer than this share of them.
constexpr double kGovernedShare = 0.03;

// Turns a single case bit into its position: 1 gives 0, 2 gives 1, 64 gives 6.
int caseIndex(std::uint8_t gcase) {
  int i = 0;
  while (gcase > 1) {
    gcase >>= 1;
    ++i;
  }
  return i;
}

}  // namespace

void Government::add(std::uint32_t preposition, std::uint8_t gcase) {
  // A value with several bits is ambiguous and is ignored: 6 & 5 is 4, not 0.
  if (gcase == 0 || (gcase & (gcase - 1)) != 0) return;
  // The table is indexed by the preposition's number and grows to the largest one seen, so the
  // numbers should be dense.
  if (m_seen.size() <= preposition) m_seen.resize(preposition + 1, {});
  ++m_seen[preposition][static_cast<std::size_t>(caseIndex(gcase))];
  // Slot 7 holds the total of the seven case slots before it, which cases() uses as its
  // denominator.
  ++m_seen[preposition][7];
}

// The 0 returned for an unknown or rare preposition makes allowedInContext() skip its government
// rule.
std::uint8_t Government::cases(std::uint32_t preposition) const {
  if (preposition >= m_seen.size()) return 0;
  const auto& seen = m_seen[preposition];
  if (seen[7] < kGovernmentUsages) return 0;
  std::uint8_t out = 0;
  for (std::size_t c = 0; c < 7; ++c) {
    // Of 200 usages a case needs 6, so one seen 5 times is taken for noise. The minimum number of
    // usages keeps the threshold above 0, so a case never seen cannot pass.
    if (static_cast<double>(seen[c]) >= kGovernedShare * seen[7]) out |= 1U << c;
  }
  return out;
}

}  // namespace zirna::halvik
