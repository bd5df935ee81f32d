// The corpus index: token stream with per-token attributes, quotation, line and text
// boundaries, characteristics with an inverted list per value, and the dictionary with its
// ready reply bodies. CorpusData is what the builder fills; CorpusIndex is the mapped result.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "server/index/container.h"

namespace zirna::halvik {

inline constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Per-token flags: kind in the low two bits, a blank before the token, line breaks before it.
namespace tokenflags {
inline constexpr std::uint8_t kWord = 0;
inline constexpr std::uint8_t kNumber = 1;
inline constexpr std::uint8_t kPunct = 2;
inline constexpr std::uint8_t kKindMask = 0x03;
inline constexpr std::uint8_t kSpaceBefore = 0x04;
inline constexpr int kBreaksShift = 3;
inline constexpr std::uint8_t kMaxBreaks = 31;
inline std::uint8_t make(std::uint8_t kind, bool space, unsigned breaks) {
  return static_cast<std::uint8_t>(kind | (space ? kSpaceBefore : 0) |
                                   ((breaks > kMaxBreaks ? kMaxBreaks : breaks) << kBreaksShift));
}
inline std::uint8_t kind(std::uint8_t f) { return f & kKindMask; }
inline bool space(std::uint8_t f) { return (f & kSpaceBefore) != 0; }
inline unsigned breaks(std::uint8_t f) { return f >> kBreaksShift; }
}  // namespace tokenflags

// Fixed characteristic codes; grammeme categories follow kFirstCategory, then author and text,
// then the word form as written (letter case kept), which an index may lack, then «Разбор»
// (how each usage's reading was chosen) when the index has tag.certainty. Any after those is a
// characteristic of whole texts (genre, year): every word of a text has the text's value.
inline constexpr std::uint32_t kCharForm = 0;
inline constexpr std::uint32_t kCharLemma = 1;
inline constexpr std::uint32_t kCharPos = 2;
inline constexpr std::uint32_t kFirstCategory = 3;
// The position of the word form as written among the characteristics of an index.
inline constexpr std::uint32_t casedFormIndex(std::uint32_t categoryCount) {
  return kFirstCategory + categoryCount + 2;
}

// Corpus figures, shown in the greeting and the dictionary summary.
struct CorpusSummary {
  std::uint64_t texts = 0;
  std::uint64_t quotes = 0;
  std::uint64_t tokens = 0;
  std::uint64_t words = 0;
  std::uint64_t forms = 0;
  std::uint64_t lemmas = 0;
  std::uint64_t headwords = 0;
  std::uint64_t knownWords = 0;
};

struct CharacteristicData {
  std::string name;                           // Russian, Windows-1251
  std::vector<std::string> values;            // value texts; the value code is the index
  std::vector<std::uint32_t> postingOffsets;  // values + 1
  std::vector<std::uint32_t> postings;        // token positions, ascending per value
};

// What a corpus built by parts keeps on disk instead of in memory: its token arrays and the
// postings of its characteristics, handed to the writer piece by piece in order.
class LargeSections {
 public:
  virtual ~LargeSections() = default;
  // "token.surface", "token.lemma", "token.tag" or "token.flags".
  virtual bool tokens(std::string_view section, const ContainerWriter::Write& write,
                      std::string& error) = 0;
  virtual bool postings(std::size_t characteristic, const ContainerWriter::Write& write,
                        std::string& error) = 0;
  // The writer has taken the section and reads it no more: its disk space may go.
  virtual void release(std::string_view section) = 0;
};

// Everything the builder hands to the writer. Strings are Windows-1251.
struct CorpusData {
  // Tokens.
  std::vector<std::uint32_t> tokenSurface;  // into surfaces
  std::vector<std::uint32_t> tokenLemma;    // into lemmas; kNone for numbers and punctuation
  std::vector<std::uint32_t> tokenTag;      // into tags; kNone for numbers and punctuation
  std::vector<std::uint8_t> tokenFlags;
  std::vector<std::string> surfaces;        // exact token texts
  std::vector<std::uint32_t> surfaceForm;   // surface -> word form value (lower case)
  std::vector<std::uint32_t> surfaceCased;  // surface -> word form as written; kNone if no word
  std::vector<std::string> lemmas;          // lower case
  std::vector<std::string> tags;            // OpenCorpora tags; "?" for unknown words
  std::vector<std::uint32_t> tagPos;        // tag -> part of speech value
  std::vector<std::uint32_t> tagValues;     // tags x categories: value code or kNone
  // tag -> value of «Разбор»; kNone for unknown words. Tags are told apart by it too, so one
  // tag text may stand for several tags.
  std::vector<std::uint32_t> tagCertainty;
  // Quotations and texts.
  std::vector<std::uint32_t> quoteBegin;  // quotes + 1, token positions
  std::vector<std::uint32_t> quoteText;
  std::vector<std::uint32_t> quoteAuthor;  // kNone when unattributed
  std::vector<std::string> textNames;
  std::vector<std::uint32_t> textFirstQuote;  // texts + 1
  std::vector<std::string> authors;
  // Characteristics: form, lemma, part of speech, categories, author, text, form as written,
  // then those of whole texts (genre and year) when the sources gave them.
  std::vector<CharacteristicData> characteristics;
  std::uint32_t categoryCount = 0;
  // Set for a corpus built by parts: the token arrays above and the characteristics' postings
  // are then empty and written from here.
  std::shared_ptr<LargeSections> large;
  // Dictionary.
  std::vector<std::string> headwords;  // capitals, in absolute order
  std::vector<std::uint32_t> headwordLemma;
  std::vector<std::string> letters;
  std::vector<std::uint32_t> letterFirstPair;  // letters + 1
  std::vector<std::string> pairs;
  std::vector<std::uint32_t> pairFirstHeadword;  // pairs + 1
  std::string lettersBody;                       // summary element and letter elements
  std::vector<std::string> pairBodies;           // per letter
  std::vector<std::string> headwordBodies;       // per pair
  std::vector<std::string> entryBodies;          // per headword
  CorpusSummary summary;
};

// Writes the index files beside those in dir and renames them into place together; a server
// that maps the old ones keeps them until it reloads.
bool writeCorpusIndex(const std::string& dir, const CorpusData& data, std::string& error);

// Whether a running server maps the index files in dir.
bool indexIsServed(const std::string& dir);

struct CharacteristicView {
  std::string_view name;
  StringTable values;
  std::span<const std::uint32_t> postingOffsets;
  std::span<const std::uint32_t> postings;

  std::span<const std::uint32_t> postingsOf(std::uint32_t value) const {
    return postings.subspan(postingOffsets[value],
                            postingOffsets[value + 1] - postingOffsets[value]);
  }
};

// The mapped index. Every array has been checked against the others at open, so ids read
// from it index within their tables.
class CorpusIndex final {
 public:
  // How much open() checks before it returns.
  enum class Checks {
    // Everything: checksums of every section and every id of every array.
    Full,
    // The dictionary file and the small sections of the corpus file in full; the checksums
    // and ids of the large corpus arrays wait for finishChecks(), and until it has succeeded
    // those arrays (tokens, postings) must not be read.
    LargeLater,
  };

  static std::unique_ptr<CorpusIndex> open(const std::string& dir, std::string& error,
                                           Checks checks = Checks::Full);

  // The checks that open() left for later; false and a message when the index is damaged.
  bool finishChecks(std::string& error);
  // True once every check has passed; the token arrays and postings may then be read.
  bool fullyChecked() const { return m_fullyChecked.load(); }
  // Waits, at most `limit`, until the checks left for later have ended; whether they passed.
  bool waitChecked(std::chrono::milliseconds limit) const;

  const CorpusSummary& summary() const { return m_summary; }

  std::span<const std::uint32_t> tokenSurface, tokenLemma, tokenTag;
  std::span<const std::uint8_t> tokenFlags;
  StringTable surfaces, lemmas, tags;
  std::span<const std::uint32_t> surfaceForm, tagPos, tagValues;
  // Tag -> value of «Разбор», which follows the word form as written; empty in an index
  // without it.
  std::span<const std::uint32_t> tagCertainty;
  // Surface -> value of the word form as written; empty in an index without that
  // characteristic.
  std::span<const std::uint32_t> surfaceCased;
  std::span<const std::uint32_t> quoteBegin, quoteText, quoteAuthor, textFirstQuote;
  StringTable textNames, authors;
  std::vector<CharacteristicView> characteristics;
  std::uint32_t categoryCount = 0;

  StringTable headwords, letters, pairs;
  std::span<const std::uint32_t> headwordLemma, letterFirstPair, pairFirstHeadword;
  std::string_view lettersBody;
  StringTable pairBodies, headwordBodies, entryBodies;

 private:
  CorpusIndex() = default;
  // The ids of the large corpus arrays, as checks to run beside the checksums.
  void largeArrayChecks(std::vector<IndexCheck>& out) const;

  std::unique_ptr<Container> m_corpus;
  std::unique_ptr<Container> m_dictionary;
  CorpusSummary m_summary;
  std::atomic<bool> m_fullyChecked{false};
  mutable std::mutex m_checkMutex;
  mutable std::condition_variable m_checkDone;
  bool m_checkEnded = false;  // finishChecks() has ended, passed or failed
};

}  // namespace zirna::halvik
