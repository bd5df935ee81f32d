// Writing the corpus index files and mapping them back with every cross-reference checked.
#include "server/index/corpus_index.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <utility>

#include "server/index/mapped_files.h"

namespace zirna::halvik {
namespace {

// Turns a filled CorpusData into a pair of container files and maps such a pair back as a
// CorpusIndex. The writer gives both files the same random identity and renames them into place
// under the directory's exclusive lock; open() holds the shared lock and refuses a pair whose
// identities differ. Loading follows the dependencies between sections, because the size of one
// table is the bound for ids or offsets in another. The ids of the token arrays and postings are
// checked by finishChecks(), which open() runs itself unless the caller asked for LargeLater, and
// waitChecked() lets other threads wait for its outcome.
constexpr const char* kCorpusFile = "corpus.zidx";
constexpr const char* kDictionaryFile = "dictionary.zidx";
// The section both files of one build carry with the same bytes.
constexpr const char* kBuildSection = "build.identity";

// Sixteen bytes from the system's random source, as hexadecimal digits.
std::string buildIdentity() {
  std::random_device random;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    // Eight digits and the terminating zero. The padding in %08x keeps leading zeros, so 0x2a
    // becomes 0000002a and the identity has 32 characters whatever the numbers are.
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    out += part;
  }
  return out;
}

// The number is the characteristic's position in the list, so charKey(2, "postings") gives
// "char2.postings". Writing and opening both build their names here and must agree on that order.
std::string charKey(std::size_t i, const char* part) {
  return "char" + std::to_string(i) + "." + part;
}

// Every id is below limit, or kNone where that is allowed.
bool idsBelow(std::span<const std::uint32_t> ids, std::size_t limit, bool noneAllowed) {
  // A limit above 0xFFFFFFFF admits every 32-bit id. The cast below would cut such a limit short:
  // 2^32 would become 0 and every id would be refused.
  if (limit > kNone) return true;
  const auto below = static_cast<std::uint32_t>(limit);
  const std::uint32_t allowNone = noneAllowed ? 1 : 0;
  // Without a branch per id, so that the loop runs on vectors; a block with a bad id ends it.
  constexpr std::size_t kBlock = 4096;
  // An empty array never enters the loop and passes, even with a limit of 0.
  for (std::size_t b = 0; b < ids.size(); b += kBlock) {
    const std::size_t e = std::min(ids.size(), b + kBlock);
    std::uint32_t bad = 0;
    for (std::size_t i = b; i < e; ++i) {
      const std::uint32_t id = ids[i];
      // With limit 10, id 7 gives 0 and id 12 gives 1. For kNone the comparison gives 1, which the
      // mask clears if kNone is allowed (1 & ~1 = 0) and keeps if it is not (1 & ~0 = 1).
      bad |= static_cast<std::uint32_t>(id >= below) &
             ~(allowNone & static_cast<std::uint32_t>(id == kNone));
    }
    if (bad != 0) return false;
  }
  return true;
}

// Reads the sections of one container and turns a failure into false plus a message naming the
// file, so that open() can chain calls with || and stop at the first one. It holds references
// only, so the container and the error string must outlive it.
class Loader {
 public:
  Loader(const Container& c, std::string& error) : m_c(c), m_error(error) {}

  template <class T>
  bool array(const std::string& name, std::span<const T>& out, std::size_t expectedSize) {
    if (!m_c.array(name, out)) return fail("нет раздела «" + name + "»");
    if (expectedSize != kAnySize && out.size() != expectedSize)
      return fail("раздел «" + name + "» не той длины");
    return true;
  }
  bool strings(const std::string& name, StringTable& out) {
    return m_c.strings(name, out) || fail("испорчена таблица строк «" + name + "»");
  }
  bool check(bool ok, const std::string& what) { return ok || fail(what); }
  bool has(const std::string& name) const { return m_c.has(name); }

  // The largest size_t, which no real array can have as its length, so it cannot be mistaken for
  // an expected size.
  static constexpr std::size_t kAnySize = static_cast<std::size_t>(-1);

 private:
  bool fail(const std::string& what) {
    m_error = "файл индекса " + m_c.path() + " повреждён: " + what;
    return false;
  }
  const Container& m_c;
  std::string& m_error;
};

}  // namespace

bool writeCorpusIndex(const std::string& dir, const CorpusData& d, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The error code is tested and not the function's result, which is also false when the directory
  // already exists.
  if (ec) {
    error = "не удаётся создать каталог индекса " + dir + ": " + ec.message();
    return false;
  }

  ContainerWriter corpus;
  // The summary is stored as an array of one element, and open() insists on exactly that length.
  const std::vector<CorpusSummary> summary{d.summary};
  corpus.addArray("summary", summary);
  if (d.large) {
    for (const char* name : {"token.surface", "token.lemma", "token.tag", "token.flags"}) {
      // The name is captured by value because the loop variable changes with each section; it
      // points to a literal, so the pointer stays valid. The data is captured by reference and
      // must live until the writer has finished.
      corpus.addStreamed(name, [&d, name](const ContainerWriter::Write& write, std::string& why) {
        const bool ok = d.large->tokens(name, write, why);
        // The result is held in ok so that the section is released after a failed write as well as
        // after a good one.
        d.large->release(name);
        return ok;
      });
    }
  } else {
    corpus.addArrayInPlace("token.surface", d.tokenSurface);
    corpus.addArrayInPlace("token.lemma", d.tokenLemma);
    corpus.addArrayInPlace("token.tag", d.tokenTag);
    corpus.addArrayInPlace("token.flags", d.tokenFlags);
  }
  corpus.addStrings("surfaces", d.surfaces);
  corpus.addArray("surface.form", d.surfaceForm);
  // The section goes in only when the characteristic it refers to exists. With 12 categories
  // casedFormIndex gives 3 + 12 + 2 = 17, so at least 18 characteristics are needed.
  if (d.characteristics.size() > casedFormIndex(d.categoryCount))
    corpus.addArray("surface.cased", d.surfaceCased);
  corpus.addStrings("lemmas", d.lemmas);
  corpus.addStrings("tags", d.tags);
  corpus.addArray("tag.pos", d.tagPos);
  corpus.addArray("tag.values", d.tagValues);
  // Optional: open() decides by the section's presence, and without it tagCertainty stays empty.
  if (!d.tagCertainty.empty()) corpus.addArray("tag.certainty", d.tagCertainty);
  corpus.addArray("quote.begin", d.quoteBegin);
  corpus.addArray("quote.text", d.quoteText);
  corpus.addArray("quote.author", d.quoteAuthor);
  corpus.addStrings("texts", d.textNames);
  corpus.addArray("text.firstQuote", d.textFirstQuote);
  corpus.addStrings("authors", d.authors);
  // The order is fixed: open() reads the number of characteristics from element 0 and the number
  // of categories from element 1.
  const std::vector<std::uint32_t> counts{static_cast<std::uint32_t>(d.characteristics.size()),
                                          d.categoryCount};
  corpus.addArray("characteristics", counts);
  std::vector<std::string> names;
  for (const CharacteristicData& c : d.characteristics) names.push_back(c.name);
  corpus.addStrings("char.names", names);
  for (std::size_t i = 0; i < d.characteristics.size(); ++i) {
    const CharacteristicData& c = d.characteristics[i];
    corpus.addStrings(charKey(i, "values"), c.values);
    corpus.addArray(charKey(i, "offsets"), c.postingOffsets);
    if (d.large) {
      corpus.addStreamed(charKey(i, "postings"),
                         [&d, i](const ContainerWriter::Write& write, std::string& why) {
                           return d.large->postings(i, write, why);
                         });
    } else {
      corpus.addArrayInPlace(charKey(i, "postings"), c.postings);
    }
  }

  // One identity for the two files of this build, so that a dictionary of another build is
  // never served beside this corpus (nor the reverse).
  const std::string build = buildIdentity();
  corpus.addBytes(kBuildSection, build);
  ContainerWriter dictionary;
  dictionary.addBytes(kBuildSection, build);
  dictionary.addStrings("headwords", d.headwords);
  dictionary.addArray("headword.lemma", d.headwordLemma);
  dictionary.addStrings("letters", d.letters);
  dictionary.addArray("letter.firstPair", d.letterFirstPair);
  dictionary.addStrings("pairs", d.pairs);
  dictionary.addArray("pair.firstHeadword", d.pairFirstHeadword);
  dictionary.addBytes("body.letters", d.lettersBody);
  dictionary.addStrings("body.pairs", d.pairBodies);
  dictionary.addStrings("body.headwords", d.headwordBodies);
  dictionary.addStrings("body.entries", d.entryBodies);

  // Both files are written beside the served ones and renamed into place together, under the
  // directory's lock: a server keeps what it has mapped, and one that reloads meanwhile waits
  // and maps a pair of the same build.
  const std::filesystem::path base(dir);
  const std::string corpusPath = (base / kCorpusFile).string();
  const std::string dictionaryPath = (base / kDictionaryFile).string();
  FileLock lock;
  // Taken before the temporary files are written and held until the function returns, so two
  // builds for one directory run one after the other, and a failure on any path gives the lock up.
  if (!lock.lockExclusive(indexLockPath(dir), error)) return false;
  std::string corpusTemp;
  std::string dictionaryTemp;
  if (!corpus.writeBeside(corpusPath, corpusTemp, error)) return false;
  // A failed build leaves no partial file behind to fill the disk; the served pair stays.
  if (!dictionary.writeBeside(dictionaryPath, dictionaryTemp, error)) {
    std::remove(corpusTemp.c_str());
    return false;
  }
  for (const auto& [temp, path] :
       {std::pair{corpusTemp, corpusPath}, {dictionaryTemp, dictionaryPath}}) {
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      error = "не удаётся переименовать " + temp + " в " + path;
      std::remove(corpusTemp.c_str());
      std::remove(dictionaryTemp.c_str());
      return false;
    }
  }
  return true;
}

// One served file is enough for true. fileIsServed() tries an exclusive lock without waiting, and
// a file that cannot be opened counts as not served. The answer describes only the moment of the
// call.
bool indexIsServed(const std::string& dir) {
  const std::filesystem::path base(dir);
  return fileIsServed((base / kCorpusFile).string()) ||
         fileIsServed((base / kDictionaryFile).string());
}

// Corpus sections above this size are checked after start-up when asked to.
constexpr std::size_t kLargeSection = std::size_t{4} << 20;

// Gives null and a message at the first failed check, and the partly filled index goes with its
// unique_ptr. Moving a step is risky: most of them use a count that an earlier one has
// established.
std::unique_ptr<CorpusIndex> CorpusIndex::open(const std::string& dir, std::string& error,
                                               Checks checks) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<CorpusIndex> index(new CorpusIndex());
  const std::filesystem::path base(dir);
  const bool later = checks == Checks::LargeLater;
  // A build that is renaming its files is waited for (an index without the lock file has
  // never been written by one that takes it).
  FileLock building;
  // Held until open() returns, so that a builder, which needs the same lock exclusively, cannot
  // rename its files between the two openings below.
  building.lockShared(indexLockPath(dir));
  // With full checks the threshold is the largest size_t, which no section can exceed, so none is
  // put off.
  index->m_corpus = Container::open((base / kCorpusFile).string(), error,
                                    later ? kLargeSection : static_cast<std::size_t>(-1));
  if (!index->m_corpus) return nullptr;
  index->m_dictionary = Container::open((base / kDictionaryFile).string(), error);
  if (!index->m_dictionary) return nullptr;
  // An index written before the identity existed has it in neither file.
  if (index->m_corpus->has(kBuildSection) != index->m_dictionary->has(kBuildSection) ||
      index->m_corpus->bytes(kBuildSection) != index->m_dictionary->bytes(kBuildSection)) {
    error = "файлы индекса в " + dir + " из разных сборок: " + kDictionaryFile + " собран не с " +
            kCorpusFile + " (соберите индекс заново: Halvik build)";
    return nullptr;
  }

  CorpusIndex& x = *index;
  Loader c(*x.m_corpus, error);
  constexpr std::size_t any = Loader::kAnySize;

  std::span<const CorpusSummary> summary;
  // The expected length of 1 is what makes reading summary[0] valid.
  if (!c.array("summary", summary, 1)) return nullptr;
  x.m_summary = summary[0];

  // This array sets the number of tokens. The three other token arrays must have the same length,
  // since one position is used in all four.
  if (!c.array("token.surface", x.tokenSurface, any)) return nullptr;
  const std::size_t tokens = x.tokenSurface.size();
  if (!c.array("token.lemma", x.tokenLemma, tokens) || !c.array("token.tag", x.tokenTag, tokens) ||
      !c.array("token.flags", x.tokenFlags, tokens) || !c.strings("surfaces", x.surfaces) ||
      !c.array("surface.form", x.surfaceForm, x.surfaces.size()) ||
      !c.strings("lemmas", x.lemmas) || !c.strings("tags", x.tags))
    return nullptr;

  std::span<const std::uint32_t> counts;
  if (!c.array("characteristics", counts, 2)) return nullptr;
  x.categoryCount = counts[1];
  const std::size_t charCount = counts[0];
  // With 12 categories this is 17, and the check below accepts 17 characteristics, when the
  // written form is missing, or 18 to 25.
  const std::size_t cased = casedFormIndex(x.categoryCount);
  // The word form as written may be missing; the characteristics of whole texts (genre and
  // year) follow it.
  if (!c.check(
          (charCount == cased || (charCount > cased && charCount <= cased + 8)) && charCount < 1000,
          "неверное число характеристик"))
    return nullptr;
  if (!c.array("tag.values", x.tagValues, x.tags.size() * x.categoryCount) ||
      !c.array("tag.pos", x.tagPos, x.tags.size()))
    return nullptr;
  if (!c.array("quote.begin", x.quoteBegin, any) ||
      !c.check(!x.quoteBegin.empty() && isOffsetArray(x.quoteBegin, tokens, true), "границы цитат"))
    return nullptr;
  // The last offset is an end and begins no quotation: four offsets bound three quotations. An
  // empty array has been refused above, so the subtraction cannot wrap.
  const std::size_t quotes = x.quoteBegin.size() - 1;
  if (!c.array("quote.text", x.quoteText, quotes) ||
      !c.array("quote.author", x.quoteAuthor, quotes) || !c.strings("texts", x.textNames) ||
      !c.array("text.firstQuote", x.textFirstQuote, x.textNames.size() + 1) ||
      !c.check(isOffsetArray(x.textFirstQuote, quotes, true), "границы текстов") ||
      !c.strings("authors", x.authors))
    return nullptr;

  StringTable names;
  // The equal count lets the loop below read names[i] for every characteristic.
  if (!c.strings("char.names", names) || !c.check(names.size() == charCount, "имена характеристик"))
    return nullptr;
  for (std::size_t i = 0; i < charCount; ++i) {
    CharacteristicView v;
    v.name = names[i];
    // The offsets are one longer than the values because postingsOf() reads the entry after the
    // value's own: offsets 0, 2, 5 give value 1 three postings starting at 2. The postings
    // themselves are not checked here but in largeArrayChecks().
    if (!c.strings(charKey(i, "values"), v.values) ||
        !c.array(charKey(i, "offsets"), v.postingOffsets, v.values.size() + 1) ||
        !c.array(charKey(i, "postings"), v.postings, any) ||
        !c.check(isOffsetArray(v.postingOffsets, v.postings.size(), true),
                 "словник характеристики " + std::to_string(i)))
      return nullptr;
    x.characteristics.push_back(v);
  }
  // The count is tested first, so characteristics[cased] is touched only when it exists. kNone is
  // allowed for surfaces that are not words.
  if (charCount > cased &&
      (!c.array("surface.cased", x.surfaceCased, x.surfaces.size()) ||
       !c.check(idsBelow(x.surfaceCased, x.characteristics[cased].values.size(), true),
                "словоформы с учётом регистра")))
    return nullptr;
  // The section's presence gives position cased + 1 its meaning; without it, a characteristic
  // there belongs to whole texts. With cased at 17, at least 19 characteristics are therefore
  // required.
  if (c.has("tag.certainty") &&
      (!c.check(charCount > cased + 1, "нет характеристики разбора") ||
       !c.array("tag.certainty", x.tagCertainty, x.tags.size()) ||
       !c.check(idsBelow(x.tagCertainty, x.characteristics[cased + 1].values.size(), true),
                "разбор тегов")))
    return nullptr;
  const std::size_t lemmaValues = x.characteristics[kCharLemma].values.size();
  // These checks come after the loop because the value counts it loaded are their limits. Only the
  // author may be kNone, for a quotation without attribution. Lemma ids and lemma values must be
  // equal in number, so one bound holds for both.
  if (!c.check(idsBelow(x.surfaceForm, x.characteristics[kCharForm].values.size(), false) &&
                   idsBelow(x.quoteText, x.textNames.size(), false) &&
                   idsBelow(x.quoteAuthor, x.authors.size(), true) &&
                   idsBelow(x.tagPos, x.characteristics[kCharPos].values.size(), false) &&
                   lemmaValues == x.lemmas.size(),
               "ссылки токенов"))
    return nullptr;
  // Each category has its own value table and so its own limit, which is why a single idsBelow()
  // over the whole array would not do.
  for (std::size_t cat = 0; cat < x.categoryCount; ++cat) {
    const std::size_t limit = x.characteristics[kFirstCategory + cat].values.size();
    for (std::size_t t = 0; t < x.tags.size(); ++t) {
      // One row per tag, one column per category: with 12 categories, tag 2 and category 1 are at
      // 2 * 12 + 1 = 25.
      const std::uint32_t v = x.tagValues[t * x.categoryCount + cat];
      if (v != kNone && v >= limit) {
        c.check(false, "значения тегов");
        return nullptr;
      }
    }
  }

  // A second loader, so that messages name the dictionary file. Letters lead to pairs and pairs to
  // headwords through offset arrays: first pairs 0, 3, 7 give the second letter pairs 3 to 6.
  // Ready replies are counted by the level above their content: pair bodies per letter, headword
  // bodies per pair, and entry bodies per headword. The lemma check needs the corpus file's
  // lemmas, loaded earlier.
  Loader d(*x.m_dictionary, error);
  if (!d.strings("headwords", x.headwords) ||
      !d.array("headword.lemma", x.headwordLemma, x.headwords.size()) ||
      !d.check(idsBelow(x.headwordLemma, x.lemmas.size(), false), "леммы заглавных слов") ||
      !d.strings("letters", x.letters) ||
      !d.array("letter.firstPair", x.letterFirstPair, x.letters.size() + 1) ||
      !d.strings("pairs", x.pairs) ||
      !d.check(isOffsetArray(x.letterFirstPair, x.pairs.size(), true), "пары букв") ||
      !d.array("pair.firstHeadword", x.pairFirstHeadword, x.pairs.size() + 1) ||
      !d.check(isOffsetArray(x.pairFirstHeadword, x.headwords.size(), true), "заглавные слова") ||
      !d.strings("body.pairs", x.pairBodies) ||
      !d.check(x.pairBodies.size() == x.letters.size(), "ответы о парах букв") ||
      !d.strings("body.headwords", x.headwordBodies) ||
      !d.check(x.headwordBodies.size() == x.pairs.size(), "ответы о словах") ||
      !d.strings("body.entries", x.entryBodies) ||
      !d.check(x.entryBodies.size() == x.headwords.size(), "словарные статьи"))
    return nullptr;
  x.lettersBody = x.m_dictionary->bytes("body.letters");
  // Presence is tested and not length, so an empty body is accepted while an absent section is
  // not.
  if (!d.check(x.m_dictionary->has("body.letters"), "ответ о буквах")) return nullptr;
  // With LargeLater the index is returned while fullyChecked() is still false, and the caller has
  // to run finishChecks() before tokens or postings are read.
  if (!later && !index->finishChecks(error)) return nullptr;
  return index;
}

// Only queues the checks; no id is read until they run. Each one holds a view into the mapped
// file, so the index must stay alive until they have ended.
void CorpusIndex::largeArrayChecks(std::vector<IndexCheck>& out) const {
  const std::string broken =
      "файл индекса " + m_corpus->path() + " повреждён: ссылки токенов или словников";
  // Pieces of a few tens of megabytes, so that the threads share the long arrays.
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  auto add = [&](std::span<const std::uint32_t> ids, std::size_t limit, bool noneAllowed) {
    // A piece is 2^24 ids, or 64 MiB. An array of 40,000,000 ids makes two full pieces and one of
    // 6,445,568; an empty array makes none.
    for (std::size_t at = 0; at < ids.size(); at += kPiece) {
      const auto piece = ids.subspan(at, std::min(kPiece, ids.size() - at));
      // The message is captured by copy, because the local string is gone by the time the check
      // runs.
      out.push_back({piece.size_bytes(), [piece, limit, noneAllowed, broken](std::string& error) {
                       if (idsBelow(piece, limit, noneAllowed)) return true;
                       error = broken;
                       return false;
                     }});
    }
  };
  // Every token must have a surface, while numbers and punctuation have kNone for lemma and tag.
  // The flags are not queued, as they hold bits and not ids.
  add(tokenSurface, surfaces.size(), false);
  add(tokenLemma, lemmas.size(), true);
  add(tokenTag, tags.size(), true);
  // Postings are token positions, so their limit is the number of tokens and not the size of a
  // value table.
  for (const CharacteristicView& v : characteristics) add(v.postings, tokenSurface.size(), false);
}

bool CorpusIndex::finishChecks(std::string& error) {
  // Only success is remembered this way: after a failure, another call runs the checks again.
  if (m_fullyChecked.load()) return true;
  std::vector<IndexCheck> checks;
  // Remaining checksums and id checks go into one list and may run in any order. idsBelow() only
  // compares ids and never indexes with them, so it need not wait for a checksum.
  m_corpus->remainingChecks(checks);
  largeArrayChecks(checks);
  const bool ok = runChecksAtOnce(std::move(checks), error);
  {
    // The flags change under the mutex. Otherwise a waiter that has just found m_checkEnded false,
    // but is not yet asleep, could miss the notification and sleep out its whole limit.
    const std::lock_guard lock(m_checkMutex);
    // Set after a failure too, so that waiters wake at once and do not wait for the limit.
    m_checkEnded = true;
    m_fullyChecked.store(ok);
  }
  // Sent after the mutex is released, so a woken thread can take it straight away.
  m_checkDone.notify_all();
  return ok;
}

bool CorpusIndex::waitChecked(std::chrono::milliseconds limit) const {
  if (m_fullyChecked.load()) return true;
  std::unique_lock lock(m_checkMutex);
  // The predicate covers checks that ended before the wait began as well as spurious wake-ups. A
  // limit of zero makes this a plain query.
  m_checkDone.wait_for(lock, limit, [this] { return m_checkEnded; });
  // The wait's own result would only tell that the checks ended. This is false both when time ran
  // out and when a check failed.
  return m_fullyChecked.load();
}

}  // namespace zirna::halvik
