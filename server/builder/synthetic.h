// A corpus generated to the measure of real ones, for building and serving at sizes no real
// corpus at hand reaches: the vocabulary grows with the corpus as in the real corpora (Heaps'
// law), word frequencies follow their rank as there (Zipf–Mandelbrot), every word form is one
// the morphological dictionary knows, and texts, authors, genres and years have sizes of their
// own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/builder/sources.h"

namespace zirna::halvik {

// The laws fitted on a real corpus.
struct VocabularyFit {
  // Heaps: distinct forms V(N) = K N^beta after N word usages.
  double heapsK = 0, heapsBeta = 0;
  // Zipf–Mandelbrot: the usages of the form of rank r (from 1) f(r) = C / (r + b)^a.
  double zipfC = 0, zipfA = 0, zipfB = 0;
  // Text sizes in words: the mean and deviation of their natural logarithm.
  double textLogMean = 0, textLogDeviation = 0;
};

// What a corpus looks like, to compare the generated one with the real ones.
struct VocabularyFigures {
  std::uint64_t usages = 0;
  std::uint64_t forms = 0;
  double formsPerMillion = 0;  // distinct forms per million usages
  double hapaxShare = 0;       // share of the forms met once
  double topHundredShare = 0;  // share of the usages of the hundred most frequent forms
};

// The word usages of a corpus in order, lower case, Windows-1251.
using UsageStream = std::vector<std::string>;

// The word usages of the sources' texts, and each text's size in words.
UsageStream usagesOf(const std::vector<SourceCorpus>& sources, std::vector<std::uint64_t>& sizes);

// Fits the laws on the usages and text sizes.
VocabularyFit fitVocabulary(const UsageStream& usages, const std::vector<std::uint64_t>& sizes);

// The figures of a frequency list (any order).
VocabularyFigures figuresOf(const std::vector<std::uint64_t>& counts);

// Least squares for y = p + q x over the points; {p, q}.
std::pair<double, double> lineThrough(const std::vector<std::pair<double, double>>& points);

struct SyntheticPlan {
  std::uint64_t usages = 0;  // word usages to generate
  std::uint64_t seed = 1;
};

// Generates texts with `plan.usages` word usages in all and hands each to `take` as it is made,
// so that no more than one text is held at once. The forms of the real corpus, most frequent
// first, stand for the first ranks; the forms of the dictionary (`lexicon`, known to it, in any
// order) for the ranks beyond. Returns the frequency list of the generated forms.
std::vector<std::uint64_t> generateCorpus(const SyntheticPlan& plan, const VocabularyFit& fit,
                                          const std::vector<std::string>& realRanked,
                                          const std::vector<std::string>& lexicon,
                                          const std::function<void(SourceText&&)>& take);

}  // namespace zirna::halvik
