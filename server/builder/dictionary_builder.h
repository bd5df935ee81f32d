// Builds the dictionary from the corpus tables: headwords in the order the client's typing
// search needs, letters and letter pairs, and the ready reply bodies of every list and entry.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/index/corpus_index.h"

namespace zirna::halvik {

// Thesaurus relations of a lemma (lower case, Windows-1251), grouped by kind in this order:
// synonyms, similar terms, antonyms, related terms.
using RelationLookup = std::function<std::vector<std::pair<int, std::string>>(std::string_view)>;

// The Russian heading of each relation kind of RelationLookup.
inline constexpr int kRelationKinds = 4;

// Fills the dictionary members of data from its token, lemma and tag tables and its word form
// characteristic. tagPosNames gives the readable part of speech of each tag (by tag id); a
// headword shows the one most of its usages have.
void buildDictionary(CorpusData& data, const std::vector<std::string>& tagPosNames,
                     const RelationLookup& relations);

// The order of headwords: by letter pair alphabetically (the Russian alphabet with Ё right
// after Е, the other Cyrillic letters, then Latin, then other signs), and within one pair in
// byte order, which the client's typing search relies on.
bool headwordBefore(std::string_view a, std::string_view b);

// The letter pair a headword belongs to: its first two letters, or the single letter of a
// one-letter word.
std::string pairOf(std::string_view headword);

}  // namespace zirna::halvik
