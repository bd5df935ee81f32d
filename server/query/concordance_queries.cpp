// Concordance requests answered from the index: every request carries its whole state, which
// comes back changed with the reply.
#include "server/query/concordance_queries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <unordered_map>

#include "platform/cp1251.h"
#include "platform/numbers.h"

namespace zirna::halvik {
namespace {

// "Индекс ещё проверяется, повторите запрос через секунду"
constexpr std::string_view kNotChecked =
    "\xC8\xED\xE4\xE5\xEA\xF1 \xE5\xF9\xB8 \xEF\xF0\xEE\xE2\xE5\xF0\xFF\xE5\xF2\xF1\xFF, "
    "\xEF\xEE\xE2\xF2\xEE\xF0\xE8\xF2\xE5 \xE7\xE0\xEF\xF0\xEE\xF1 \xF7\xE5\xF0\xE5\xE7 "
    "\xF1\xE5\xEA\xF3\xED\xE4\xF3";
// "Неверное состояние запроса"
constexpr std::string_view kBadState =
    "\xCD\xE5\xE2\xE5\xF0\xED\xEE\xE5 \xF1\xEE\xF1\xF2\xEE\xFF\xED\xE8\xE5 "
    "\xE7\xE0\xEF\xF0\xEE\xF1\xE0";
// "Словоупотребления с таким набором значений не найдены"
constexpr std::string_view kNoUsages =
    "\xD1\xEB\xEE\xE2\xEE\xF3\xEF\xEE\xF2\xF0\xE5\xE1\xEB\xE5\xED\xE8\xFF \xF1 \xF2\xE0\xEA\xE8"
    "\xEC \xED\xE0\xE1\xEE\xF0\xEE\xEC \xE7\xED\xE0\xF7\xE5\xED\xE8\xE9 \xED\xE5 "
    "\xED\xE0\xE9\xE4\xE5\xED\xFB";
// "Цитата", "Строка"
constexpr std::string_view kQuoteName = "\xD6\xE8\xF2\xE0\xF2\xE0";
constexpr std::string_view kLineName = "\xD1\xF2\xF0\xEE\xEA\xE0";
// Group names: "Уровни фильтра", "Основа", "Статистика", "Печать"
constexpr std::array<std::string_view, 4> kGroupNames = {
    "\xD3\xF0\xEE\xE2\xED\xE8 \xF4\xE8\xEB\xFC\xF2\xF0\xE0", "\xCE\xF1\xED\xEE\xE2\xE0",
    "\xD1\xF2\xE0\xF2\xE8\xF1\xF2\xE8\xEA\xE0", "\xCF\xE5\xF7\xE0\xF2\xFC"};

constexpr int kDefaultWidth = 5;
constexpr int kMaxWidth = 50;
constexpr int kDefaultRows = 10;
constexpr int kMaxRows = 1000;

// Runs fn(begin, end) over the chunks of [0, n) at once, one on the calling thread.
template <class Fn>
void inChunks(std::size_t n, std::size_t chunks, const Fn& fn) {
  const std::size_t per = (n + chunks - 1) / chunks;
  std::vector<std::jthread> threads;
  for (std::size_t c = 1; c < chunks; ++c) {
    const std::size_t b = c * per;
    const std::size_t e = std::min(n, b + per);
    if (b < e) threads.emplace_back([&fn, b, e] { fn(b, e); });
  }
  fn(0, std::min(n, per));
}

// Threads that key the lines of a long concordance at once: reading lines spread over the
// whole token stream is bound by memory, which several cores read faster than one.
std::size_t chunksFor(std::size_t lines) {
  constexpr std::size_t kLinesPerChunk = 16384;
  constexpr std::size_t kMaxChunks = 8;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(lines / kLinesPerChunk, 1, std::min(kMaxChunks, cores));
}

std::string zeroReply(std::string_view message) { return "$ZERO=" + std::string(message); }

// ё and Ё read as е and Е, so that a typed е finds both.
std::string foldYoKey(std::string_view text) {
  std::string out = lowerCase1251(text);
  for (char& c : out) {
    if (c == '\xB8') c = '\xE5';
  }
  return out;
}

// Corpus text made safe inside the reply grammar: '$' would start markers, a grave accent
// would read as a verse-line break, byte 4 as an item reference.
void appendSafe(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '$')
      c = '\xA7';
    else if (c == '`')
      c = '\'';
    else if (c == '\x04')
      c = ' ';
    out += c;
  }
}

std::int64_t paramNumber(const StringList& p, std::string_view name, std::int64_t fallback,
                         std::int64_t low, std::int64_t high) {
  const auto v = parseInt32(p.value(name));
  if (!v) return fallback;
  return std::clamp<std::int64_t>(*v, low, high);
}

}  // namespace

struct ConcordanceQueries::Request {
  std::string code;
  tCConcPos pos;
  std::unique_ptr<StringList> params;
};

// The orders of one characteristic's values that carry usages: alphabetical, reverse (read from
// the end), by frequency; with the rank of each value in each order and the sort keys.
struct ConcordanceQueries::Orders {
  // Each order's values with their usages, as the unfiltered lists send them.
  std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, 3> entries;
  std::array<std::vector<std::uint32_t>, 3> rank;  // kNone for a value without usages
  std::vector<std::string> key;                    // folded, lower case, per value
  std::int64_t usages = 0;
};

// A whole sort running beside the requests.
struct ConcordanceQueries::Job {
  std::string signature;
  std::atomic<bool> done{false};
  std::jthread thread;
};

ConcordanceQueries::ConcordanceQueries(const CorpusIndex& index, std::size_t cachedFrom,
                                       bool background)
    : m_index(index)
    , m_quoteCode(static_cast<std::int32_t>(index.characteristics.size()))
    , m_cachedFrom(cachedFrom)
    , m_background(background) {
  m_orders.resize(index.characteristics.size());
  prepare();
}

void ConcordanceQueries::prepare() const {
  if (!m_index.fullyChecked()) return;
  wordCodes();
  surfaces();
  headwordOfLemma(0);
}

ConcordanceQueries::~ConcordanceQueries() {
  // The sorts still running use this object: wait for them.
  std::vector<std::unique_ptr<Job>> jobs;
  {
    std::lock_guard lock(m_cacheMutex);
    jobs.swap(m_jobs);
  }
  jobs.clear();
}

bool ConcordanceQueries::handles(std::string_view code) {
  return code == "CN_C" || code == "CN_Cx" || code == "CN_W" || code == "CT_N" || code == "CT_W" ||
         code == "CT_D" || code == "CT_R";
}

std::string ConcordanceQueries::answer(std::string_view code, std::string_view argument) const {
  if (!handles(code)) return zeroReply(kBadState);
  if (!m_index.fullyChecked()) return zeroReply(kNotChecked);
  Request r;
  r.code = std::string(code);
  std::string rest(argument);
  tCDictPos dict;
  decodeReplayState(rest, r.pos, dict, r.params);
  if (!r.params) r.params = std::make_unique<StringList>();
  // The server note holds for the request right after the reply that left it: a text's
  // passage ("T…") for a click on one of its words, which asks for a value list; a text key's
  // paging mark ("P…") for the text request after that list. Any other request drops it.
  const std::string& note = r.pos.ServerNote;
  if ((note.starts_with('P') && code != "CT_W") || (note.starts_with('T') && code != "CN_W"))
    r.pos.ServerNote.clear();
  if (code == "CN_C") return answerCharacteristics();
  if (code == "CN_Cx") return answerGroups(r);
  if (r.pos.Level < 1 || r.pos.Level > 5) return zeroReply(kBadState);
  if (code == "CN_W") return answerValues(r);
  if (code == "CT_N") return answerLines(r);
  if (code == "CT_W") return answerText(r);
  if (code == "CT_D") return answerGrid(r);
  return answerTree(r);
}

bool ConcordanceQueries::isWord(std::uint32_t token) const {
  return tokenflags::kind(m_index.tokenFlags[token]) == tokenflags::kWord;
}

std::uint32_t ConcordanceQueries::quoteOf(std::uint32_t token) const {
  const auto& b = m_index.quoteBegin;
  const auto it = std::upper_bound(b.begin(), b.end(), token);
  return static_cast<std::uint32_t>(it - b.begin() - 1);
}

std::uint32_t ConcordanceQueries::valueAt(std::int32_t code, std::uint32_t token) const {
  const CorpusIndex& x = m_index;
  if (token >= x.tokenFlags.size() || !isWord(token)) return kNone;
  const auto categories = static_cast<std::int32_t>(x.categoryCount);
  if (code == static_cast<std::int32_t>(kCharForm)) return x.surfaceForm[x.tokenSurface[token]];
  if (code == static_cast<std::int32_t>(kCharLemma)) return x.tokenLemma[token];
  if (code < static_cast<std::int32_t>(kFirstCategory) + categories)
    return tagValue(code, x.tokenTag[token]);
  const std::uint32_t quote = quoteOf(token);
  if (code == m_quoteCode - 2) return x.quoteAuthor[quote];
  if (code == m_quoteCode - 1) return x.quoteText[quote];
  if (code == m_quoteCode) return quote;
  return kNone;
}

std::uint64_t ConcordanceQueries::lineCount() const {
  std::call_once(m_linesOnce, [this] {
    const CorpusIndex& x = m_index;
    std::uint64_t lines = x.quoteText.size();
    for (std::uint32_t q = 0; q + 1 < x.quoteBegin.size(); ++q) {
      for (std::uint32_t t = x.quoteBegin[q] + 1; t < x.quoteBegin[q + 1]; ++t)
        lines += tokenflags::breaks(x.tokenFlags[t]) > 0 ? 1 : 0;
    }
    m_lineCount = lines;
  });
  return m_lineCount;
}

const std::uint16_t* ConcordanceQueries::wordCodes() const {
  if (!m_index.fullyChecked()) return nullptr;
  std::call_once(m_codesOnce, [this] {
    const CorpusIndex& x = m_index;
    if (x.characteristics.empty() || x.characteristics[kCharForm].values.size() >= 0xFFFF) return;
    m_wordCodes.resize(x.tokenFlags.size());
    inChunks(m_wordCodes.size(), 4, [&](std::size_t b, std::size_t e) {
      for (std::size_t t = b; t < e; ++t) {
        m_wordCodes[t] = tokenflags::kind(x.tokenFlags[t]) == tokenflags::kWord
                             ? static_cast<std::uint16_t>(x.surfaceForm[x.tokenSurface[t]] + 1)
                             : 0;
      }
    });
  });
  return m_wordCodes.empty() ? nullptr : m_wordCodes.data();
}

// The builder analyses each surface once, so all usages of a surface share its lemma and tag;
// a filter on what a surface fixes is then counted surface by surface instead of token by
// token.
struct ConcordanceQueries::Surfaces {
  std::vector<std::uint32_t> usages, lemma, tag;
};

const ConcordanceQueries::Surfaces* ConcordanceQueries::surfaces() const {
  if (!m_index.fullyChecked()) return nullptr;
  std::call_once(m_surfacesOnce, [this] {
    const CorpusIndex& x = m_index;
    const std::size_t n = x.surfaces.size();
    const std::size_t tokens = x.tokenFlags.size();
    constexpr std::uint32_t kUnseen = kNone - 1;
    struct Part {
      Surfaces s;
      bool shared = true;
    };
    const std::size_t chunks = 4;
    const std::size_t per = (tokens + chunks - 1) / chunks;
    std::vector<Part> parts(chunks);
    inChunks(tokens, chunks, [&](std::size_t b, std::size_t e) {
      Part& part = parts[b / per];
      Surfaces& s = part.s;
      s.usages.assign(n, 0);
      s.lemma.assign(n, kUnseen);
      s.tag.assign(n, kUnseen);
      for (std::size_t t = b; t < e; ++t) {
        if (tokenflags::kind(x.tokenFlags[t]) != tokenflags::kWord) continue;
        const std::uint32_t surface = x.tokenSurface[t];
        ++s.usages[surface];
        if (s.lemma[surface] == kUnseen) {
          s.lemma[surface] = x.tokenLemma[t];
          s.tag[surface] = x.tokenTag[t];
        } else if (s.lemma[surface] != x.tokenLemma[t] || s.tag[surface] != x.tokenTag[t]) {
          part.shared = false;
        }
      }
    });
    auto out = std::make_unique<Surfaces>();
    out->usages.assign(n, 0);
    out->lemma.assign(n, kUnseen);
    out->tag.assign(n, kUnseen);
    for (const Part& part : parts) {
      if (part.s.usages.empty()) continue;
      if (!part.shared) return;
      for (std::size_t v = 0; v < n; ++v) {
        if (part.s.usages[v] == 0) continue;
        if (out->usages[v] > 0 &&
            (out->lemma[v] != part.s.lemma[v] || out->tag[v] != part.s.tag[v]))
          return;
        out->usages[v] += part.s.usages[v];
        out->lemma[v] = part.s.lemma[v];
        out->tag[v] = part.s.tag[v];
      }
    }
    m_surfaces = std::move(out);
  });
  return m_surfaces.get();
}

std::uint32_t ConcordanceQueries::surfaceValue(const Surfaces& s, std::int32_t code,
                                               std::uint32_t surface) const {
  const CorpusIndex& x = m_index;
  if (code == static_cast<std::int32_t>(kCharForm)) return x.surfaceForm[surface];
  if (code == static_cast<std::int32_t>(kCharLemma)) return s.lemma[surface];
  return tagValue(code, s.tag[surface]);
}

std::uint32_t ConcordanceQueries::tagValue(std::int32_t code, std::uint32_t tag) const {
  const CorpusIndex& x = m_index;
  if (tag >= x.tagPos.size()) return kNone;
  if (code == static_cast<std::int32_t>(kCharPos)) return x.tagPos[tag];
  const auto categories = static_cast<std::int32_t>(x.categoryCount);
  if (code >= static_cast<std::int32_t>(kFirstCategory) &&
      code < static_cast<std::int32_t>(kFirstCategory) + categories)
    return x.tagValues[static_cast<std::size_t>(tag) * x.categoryCount + code - kFirstCategory];
  return kNone;
}

std::uint32_t ConcordanceQueries::headwordOfLemma(std::uint32_t lemma) const {
  std::call_once(m_headwordOnce, [this] {
    const CorpusIndex& x = m_index;
    m_lemmaHeadword.assign(x.lemmas.size(), 0);
    std::unordered_map<std::string_view, std::uint32_t> byText;
    for (std::uint32_t h = 0; h < x.headwords.size(); ++h) byText.emplace(x.headwords[h], h);
    for (std::uint32_t l = 0; l < x.lemmas.size(); ++l) {
      const auto found = byText.find(upperCase1251(x.lemmas[l]));
      if (found != byText.end()) m_lemmaHeadword[l] = found->second + 1;
    }
    for (std::uint32_t h = 0; h < x.headwordLemma.size(); ++h) {
      const std::uint32_t l = x.headwordLemma[h];
      if (l < m_lemmaHeadword.size() && m_lemmaHeadword[l] == 0) m_lemmaHeadword[l] = h + 1;
    }
  });
  return lemma < m_lemmaHeadword.size() ? m_lemmaHeadword[lemma] : 0;
}

const ConcordanceQueries::Orders& ConcordanceQueries::orders(std::int32_t code) const {
  std::lock_guard lock(m_ordersMutex);
  auto& slot = m_orders[static_cast<std::size_t>(code)];
  if (slot) return *slot;
  const CharacteristicView& c = m_index.characteristics[static_cast<std::size_t>(code)];
  auto o = std::make_unique<Orders>();
  const auto n = static_cast<std::uint32_t>(c.values.size());
  std::vector<std::uint32_t> used;
  std::vector<std::string> reversed(n);
  o->key.resize(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    o->key[v] = foldYoKey(c.values[v]);
    reversed[v].assign(o->key[v].rbegin(), o->key[v].rend());
    if (c.postingOffsets[v + 1] > c.postingOffsets[v]) used.push_back(v);
  }
  auto volume = [&](std::uint32_t v) { return c.postingOffsets[v + 1] - c.postingOffsets[v]; };
  std::array<std::vector<std::uint32_t>, 3> order;
  order[0] = used;
  std::stable_sort(order[0].begin(), order[0].end(),
                   [&](std::uint32_t a, std::uint32_t b) { return o->key[a] < o->key[b]; });
  order[1] = used;
  std::stable_sort(order[1].begin(), order[1].end(),
                   [&](std::uint32_t a, std::uint32_t b) { return reversed[a] < reversed[b]; });
  order[2] = order[0];
  std::stable_sort(order[2].begin(), order[2].end(),
                   [&](std::uint32_t a, std::uint32_t b) { return volume(a) > volume(b); });
  for (int k = 0; k < 3; ++k) {
    o->rank[k].assign(n, kNone);
    for (std::uint32_t i = 0; i < order[k].size(); ++i) o->rank[k][order[k][i]] = i;
    o->entries[k].reserve(order[k].size());
    for (std::uint32_t v : order[k]) o->entries[k].emplace_back(v, volume(v));
  }
  for (std::uint32_t v : used) o->usages += volume(v);
  slot = std::move(o);
  return *slot;
}

std::string ConcordanceQueries::answerCharacteristics() const {
  const CorpusIndex& x = m_index;
  StringList body;
  for (const CharacteristicView& c : x.characteristics) {
    body.add(std::string(c.name));
    body.add(toDecimal(static_cast<std::int64_t>(c.values.size())));
  }
  body.add(std::string(kQuoteName));
  body.add(toDecimal(static_cast<std::int64_t>(x.quoteText.size())));
  body.add(std::string(kLineName));
  body.add(toDecimal(static_cast<std::int64_t>(lineCount())));
  return "$CN_C=" + body.commaText();
}

std::string ConcordanceQueries::answerGroups(Request& r) const {
  const auto count = static_cast<std::size_t>(characteristicCount());
  const auto author = static_cast<std::size_t>(m_quoteCode - 2);
  const auto text = static_cast<std::size_t>(m_quoteCode - 1);
  const auto quote = static_cast<std::size_t>(m_quoteCode);
  const auto line = quote + 1;
  const std::size_t categories = m_index.categoryCount;
  // One rank digit per characteristic: lower ranks come first, '0' leaves it out.
  std::array<std::string, 4> digits;
  for (std::string& d : digits) d.assign(count, '0');
  digits[0][kCharForm] = '1';
  digits[0][kCharLemma] = '2';
  digits[0][kCharPos] = '3';
  for (std::size_t k = 0; k < categories; ++k) digits[0][kFirstCategory + k] = '4';
  digits[0][author] = '5';
  digits[0][text] = '6';
  digits[1][quote] = '1';
  digits[1][line] = '2';
  digits[1][text] = '3';
  digits[2][kCharForm] = '1';
  digits[2][kCharLemma] = '2';
  digits[2][kCharPos] = '3';
  for (std::size_t k = 0; k < std::min<std::size_t>(categories, 3); ++k)
    digits[2][kFirstCategory + k] = '4';
  digits[2][author] = '5';
  digits[2][text] = '6';
  digits[3][text] = '1';
  digits[3][author] = '2';
  // A characteristic without values is offered nowhere: a level on it could show nothing.
  for (std::size_t i = 0; i < m_index.characteristics.size(); ++i) {
    if (m_index.characteristics[i].values.size() == 0) {
      for (std::string& d : digits) d[i] = '0';
    }
  }
  StringList body;
  for (std::size_t g = 0; g < digits.size(); ++g)
    body.add(std::string(kGroupNames[g]) + " - " + digits[g]);
  std::string reply = "$CN_Cx=";
  reply += writeConcRecord(r.pos).value_or(std::string());
  reply += writeParamRecord(r.params.get()).value_or(std::string());
  return reply + body.commaText();
}

// One constraint of a filtering level: the usage has the value, or (co-occurrence) a word
// within |distance| words after (distance > 0) or before it has the value.
struct ConcordanceQueries::Constraint {
  int slot = 0;
  std::int32_t code = 0;
  std::uint32_t value = 0;
  std::int32_t distance = 0;
};

// The values one characteristic keeps under a set of constraints, in one order.
struct ConcordanceQueries::Counted {
  std::string key;  // the characteristic, the order and the constraints
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // value, usages
  std::size_t admitted = 0;                                      // usages the filters admit
  std::int64_t listed = 0;  // of them, those with a value listed
};

namespace {

// Filtered value lists kept; each holds at most one pair per value of its characteristic.
constexpr std::size_t kCountedEntries = 32;

}  // namespace

std::vector<ConcordanceQueries::Constraint> ConcordanceQueries::constraintsOf(const Request& r,
                                                                              int except) const {
  const CorpusIndex& x = m_index;
  const bool setFilter = r.params->value("SetFilter") == "True";
  std::vector<Constraint> constraints;
  for (int s = 1; s <= 5; ++s) {
    if (s == except) continue;
    const char state = r.pos.State[s];
    if (state != 'Y' && !(state == 'F' && setFilter)) continue;
    const std::int32_t code = r.pos.CharCode[s];
    if (code < 0 || code >= m_quoteCode) continue;
    const std::int32_t value = r.pos.ValueCode[s];
    if (value < 0 || static_cast<std::size_t>(value) >= x.characteristics[code].values.size())
      continue;
    const std::int32_t distance = s == 2 ? std::clamp(r.pos.Distance[s], -50, 50) : 0;
    constraints.push_back({s, code, static_cast<std::uint32_t>(value), distance});
  }
  return constraints;
}

void ConcordanceQueries::admittedUsages(const std::vector<Constraint>& constraints,
                                        std::vector<std::uint32_t>& out) const {
  const CorpusIndex& x = m_index;
  auto admits = [&](const Constraint& c, std::uint32_t t) {
    if (c.distance == 0) return valueAt(c.code, t) == c.value;
    const std::uint32_t q = quoteOf(t);
    const std::uint32_t qb = x.quoteBegin[q];
    const std::uint32_t qe = x.quoteBegin[q + 1];
    int words = 0;
    const int wanted = c.distance > 0 ? c.distance : -c.distance;
    std::int64_t u = t;
    while (words < wanted) {
      u += c.distance > 0 ? 1 : -1;
      if (u < qb || u >= qe) return false;
      const auto ut = static_cast<std::uint32_t>(u);
      if (!isWord(ut)) continue;
      ++words;
      if (valueAt(c.code, ut) == c.value) return true;
    }
    return false;
  };

  // Seed with the smallest plain constraint; with co-occurrence alone, with the words near
  // the partner value's usages.
  int seed = -1;
  std::size_t seedSize = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].distance != 0) continue;
    const auto size =
        x.characteristics[constraints[i].code].postingsOf(constraints[i].value).size();
    if (seed < 0 || size < seedSize) {
      seed = static_cast<int>(i);
      seedSize = size;
    }
  }
  out.clear();
  if (seed >= 0) {
    const Constraint& c = constraints[static_cast<std::size_t>(seed)];
    const auto p = x.characteristics[c.code].postingsOf(c.value);
    out.assign(p.begin(), p.end());
  } else {
    const Constraint& c = constraints.front();
    for (std::uint32_t p : x.characteristics[c.code].postingsOf(c.value)) {
      const std::uint32_t q = quoteOf(p);
      const std::uint32_t qb = x.quoteBegin[q];
      const std::uint32_t qe = x.quoteBegin[q + 1];
      const int wanted = c.distance > 0 ? c.distance : -c.distance;
      int words = 0;
      std::int64_t u = p;
      while (words < wanted) {
        u += c.distance > 0 ? -1 : 1;  // the usage lies on the other side of its partner
        if (u < qb || u >= qe) break;
        const auto ut = static_cast<std::uint32_t>(u);
        if (!isWord(ut)) continue;
        ++words;
        out.push_back(ut);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (static_cast<int>(i) == seed) continue;
    const Constraint& c = constraints[i];
    std::erase_if(out, [&](std::uint32_t t) { return !admits(c, t); });
  }
}

bool ConcordanceQueries::filteredUsages(Request& r, int except,
                                        std::vector<std::uint32_t>& out) const {
  const std::vector<Constraint> constraints = constraintsOf(r, except);
  if (constraints.empty()) return false;
  admittedUsages(constraints, out);
  for (const Constraint& c : constraints)
    r.pos.Occurrences[c.slot] = static_cast<std::int32_t>(out.size());
  return true;
}

void ConcordanceQueries::countValues(std::int32_t code, const std::uint32_t* usages, std::size_t n,
                                     std::vector<std::uint32_t>& counts) const {
  const std::uint16_t* forms = code == static_cast<std::int32_t>(kCharForm) ? wordCodes() : nullptr;
  auto countRange = [&](std::size_t b, std::size_t e, std::vector<std::uint32_t>& into) {
    if (forms) {
      for (std::size_t i = b; i < e; ++i) {
        const std::uint16_t f = forms[usages[i]];
        if (f != 0 && f <= into.size()) ++into[f - 1u];
      }
      return;
    }
    for (std::size_t i = b; i < e; ++i) {
      const std::uint32_t v = valueAt(code, usages[i]);
      if (v < into.size()) ++into[v];
    }
  };
  const std::size_t chunks = chunksFor(n);
  if (chunks == 1) {
    countRange(0, n, counts);
    return;
  }
  // Each thread counts into a table of its own; the tables are added up after.
  const std::size_t per = (n + chunks - 1) / chunks;
  std::vector<std::vector<std::uint32_t>> parts(chunks);
  inChunks(n, chunks, [&](std::size_t b, std::size_t e) {
    std::vector<std::uint32_t>& mine = parts[b / per];
    mine.assign(counts.size(), 0);
    countRange(b, e, mine);
  });
  for (const auto& part : parts) {
    for (std::size_t v = 0; v < part.size(); ++v) counts[v] += part[v];
  }
}

std::shared_ptr<const ConcordanceQueries::Counted> ConcordanceQueries::counted(
    std::int32_t code, int kind, const std::vector<Constraint>& constraints) const {
  std::string key = toDecimal(code) + ':' + toDecimal(kind);
  for (const Constraint& c : constraints) {
    key += ';' + toDecimal(c.slot) + ',' + toDecimal(c.code) + ',' + toDecimal(c.value) + ',' +
           toDecimal(c.distance);
  }
  {
    std::lock_guard lock(m_countedMutex);
    for (std::size_t i = 0; i < m_counted.size(); ++i) {
      if (m_counted[i]->key != key) continue;
      std::shared_ptr<const Counted> found = m_counted[i];
      m_counted.erase(m_counted.begin() + static_cast<std::ptrdiff_t>(i));
      m_counted.insert(m_counted.begin(), found);
      return found;
    }
  }
  const CorpusIndex& x = m_index;
  auto out = std::make_shared<Counted>();
  out->key = std::move(key);
  std::vector<std::uint32_t> counts(x.characteristics[code].values.size(), 0);
  // What the surfaces fix is counted over the surfaces, each with its number of usages.
  const auto fixed = [&](std::int32_t c) {
    return c >= 0 && c < static_cast<std::int32_t>(kFirstCategory + x.categoryCount);
  };
  const Surfaces* bySurface = fixed(code) ? surfaces() : nullptr;
  for (const Constraint& c : constraints) {
    if (c.distance != 0 || !fixed(c.code)) bySurface = nullptr;
  }
  if (bySurface) {
    for (std::uint32_t s = 0; s < bySurface->usages.size(); ++s) {
      const std::uint32_t n = bySurface->usages[s];
      if (n == 0) continue;
      bool admitted = true;
      for (const Constraint& c : constraints)
        admitted = admitted && surfaceValue(*bySurface, c.code, s) == c.value;
      if (!admitted) continue;
      out->admitted += n;
      const std::uint32_t v = surfaceValue(*bySurface, code, s);
      if (v < counts.size()) counts[v] += n;
    }
  } else if (constraints.size() == 1 && constraints.front().distance == 0) {
    // One plain level: its postings are the admitted usages, read in place.
    const Constraint& c = constraints.front();
    const auto p = x.characteristics[c.code].postingsOf(c.value);
    countValues(code, p.data(), p.size(), counts);
    out->admitted = p.size();
  } else {
    std::vector<std::uint32_t> usages;
    admittedUsages(constraints, usages);
    countValues(code, usages.data(), usages.size(), counts);
    out->admitted = usages.size();
  }
  for (const auto& [v, all] : orders(code).entries[kind]) {
    if (counts[v] > 0) out->entries.emplace_back(v, counts[v]);
  }
  if (kind == 2) {
    std::stable_sort(out->entries.begin(), out->entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  for (const auto& e : out->entries) out->listed += e.second;
  std::lock_guard lock(m_countedMutex);
  m_counted.insert(m_counted.begin(), out);
  if (m_counted.size() > kCountedEntries) m_counted.resize(kCountedEntries);
  return out;
}

bool ConcordanceQueries::concordanceUsages(Request& r, std::vector<std::uint32_t>& out) const {
  const CorpusIndex& x = m_index;
  const int level = r.pos.Level;
  const std::int32_t code = r.pos.CharCode[level];
  const std::int32_t value = r.pos.ValueCode[level];
  out.clear();
  if (code < 0 || code >= m_quoteCode || value < 0 ||
      static_cast<std::size_t>(value) >= x.characteristics[code].values.size())
    return false;
  const auto own = x.characteristics[code].postingsOf(static_cast<std::uint32_t>(value));
  std::vector<std::uint32_t> filter;
  if (filteredUsages(r, level, filter)) {
    std::set_intersection(own.begin(), own.end(), filter.begin(), filter.end(),
                          std::back_inserter(out));
  } else {
    out.assign(own.begin(), own.end());
  }
  r.pos.Occurrences[level] = static_cast<std::int32_t>(out.size());
  return true;
}

std::string ConcordanceQueries::answerValues(Request& r) const {
  const CorpusIndex& x = m_index;
  const int level = r.pos.Level;
  const std::int32_t code = r.pos.CharCode[level];
  StringList& p = *r.params;
  const std::string listPos = p.value("ListPos");
  p.setValue("ListPos", "");
  const bool full = listPos == "FULL";
  static const std::vector<std::pair<std::uint32_t, std::uint32_t>> kNoEntries;
  const Orders* unfiltered = nullptr;
  std::shared_ptr<const Counted> filtered;
  std::int64_t usages = 0;
  const std::string sort = p.value("SortD");
  const int kind = sort == "B" ? 1 : sort == "Q" ? 2 : 0;
  if (code >= 0 && code < m_quoteCode) {
    const std::vector<Constraint> constraints = constraintsOf(r, level);
    if (!constraints.empty()) {
      filtered = counted(code, kind, constraints);
      for (const Constraint& c : constraints)
        r.pos.Occurrences[c.slot] = static_cast<std::int32_t>(filtered->admitted);
      usages = filtered->listed;
    } else {
      unfiltered = &orders(code);
      usages = unfiltered->usages;
    }
  }
  // Value and usages by place in the list.
  const auto& entries = filtered     ? filtered->entries
                        : unfiltered ? unfiltered->entries[kind]
                                     : kNoEntries;
  const auto total = static_cast<std::int64_t>(entries.size());
  const std::int64_t rows = paramNumber(p, "LBC_W_Max", kDefaultRows, 1, kMaxRows);
  const std::int64_t lastStart = std::max<std::int64_t>(0, total - rows);
  auto indexOf = [&](std::int32_t value) -> std::int64_t {
    if (unfiltered) {
      if (value < 0 || static_cast<std::size_t>(value) >= unfiltered->rank[kind].size()) return -1;
      const std::uint32_t rank = unfiltered->rank[kind][static_cast<std::size_t>(value)];
      return rank == kNone ? -1 : static_cast<std::int64_t>(rank);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (static_cast<std::int32_t>(entries[i].first) == value) return static_cast<std::int64_t>(i);
    }
    return -1;
  };
  const std::int32_t current = r.pos.ValueCode[level];
  const char mark = r.pos.Mark[level];
  std::int64_t start = 0;
  const auto bar = parseInt32(p.value("ConcSBarW"));
  const std::string& search = r.pos.SearchText[level];
  const std::optional<std::uint32_t> clicked = clickedWord(r);
  const std::uint32_t clickedValue = clicked ? valueAt(code, *clicked) : kNone;
  const std::int64_t clickedAt =
      clickedValue == kNone ? -1 : indexOf(static_cast<std::int32_t>(clickedValue));
  if (clickedAt < 0 && r.pos.ServerNote.starts_with('T')) r.pos.ServerNote.clear();
  if (clickedAt >= 0) {
    // The clicked word's value heads the page, and the position names that very usage as
    // the current line of the value's concordance.
    start = clickedAt;
    r.pos.ValueCode[level] = static_cast<std::int32_t>(clickedValue);
    std::vector<std::uint32_t> lines;
    bool sorted = false;
    concordance(r, lines, sorted);
    const std::int64_t rank = rankOf(r, lines, sorted, *clicked);
    r.pos.FirstLine = static_cast<std::int32_t>(rank);
    r.pos.CurrentLine = static_cast<std::int32_t>(rank);
    r.pos.SearchText[level] = std::string(x.characteristics[code].values[clickedValue]);
    // The text keys click the first or the last word shown with a paging mark; the text
    // request that follows the list moves from the clicked word's passage by that mark.
    const char paging = r.pos.Mark[0];
    r.pos.ServerNote = std::string_view("BE+-").find(paging) == std::string_view::npos
                           ? std::string()
                           : std::string("P") + paging;
    r.pos.Mark[0] = ' ';
  } else if (full) {
    start = 0;
  } else if (listPos == "TOP") {
    start = 0;
  } else if (listPos == "END") {
    start = lastStart;
  } else if (listPos == "PREV") {
    start = std::max<std::int64_t>(0, indexOf(current) - rows);
  } else if (listPos == "NEXT") {
    const std::int64_t i = indexOf(current);
    start = std::min(lastStart, i < 0 ? 0 : i + 1);
  } else if (bar) {
    start = lastStart * std::clamp(*bar, 0, 100) / 100;
  } else if (!search.empty() && code >= 0 && code < m_quoteCode) {
    // The first value not below the typed text; in the reverse order the text is read as an
    // ending, in the frequency order the first value that begins with it. The alphabetical
    // and reverse lists are in their keys' order, so the first two are found by halving.
    const Orders& o = orders(code);
    const std::string typed = foldYoKey(search);
    auto below = [&](const auto& e) {
      const std::string& k = o.key[e.first];
      if (kind == 0) return k < typed;
      return std::lexicographical_compare(
          k.rbegin(), k.rend(), typed.rbegin(), typed.rend(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
          });
    };
    start = -1;
    if (kind == 2) {
      for (std::size_t i = 0; i < entries.size() && start < 0; ++i) {
        if (o.key[entries[i].first].starts_with(typed)) start = static_cast<std::int64_t>(i);
      }
    } else {
      const auto found = std::partition_point(entries.begin(), entries.end(), below);
      if (found != entries.end()) start = found - entries.begin();
    }
    if (start < 0) start = kind == 2 ? 0 : lastStart;
  } else if (mark == '+') {
    const std::int64_t i = indexOf(current);
    start = std::min(lastStart, i < 0 ? 0 : i + rows);
  } else if (mark == '-') {
    start = std::max<std::int64_t>(0, indexOf(current) - rows);
  } else {
    start = std::max<std::int64_t>(0, indexOf(current));
  }
  start = std::clamp<std::int64_t>(start, 0, std::max<std::int64_t>(0, total - 1));
  const std::int64_t end = full ? total : std::min(total, start + rows);

  r.pos.ValueCode[0] = static_cast<std::int32_t>(total);
  r.pos.Mark[level] = ' ';
  r.pos.Occurrences[level] = static_cast<std::int32_t>(std::min<std::int64_t>(usages, INT32_MAX));
  if (full) {
    p.setValue("ListPos", "FILL");
  } else {
    p.setValue(
        "ConcSBarW",
        toDecimal(lastStart == 0 ? 0 : std::min<std::int64_t>(100, start * 100 / lastStart)));
  }
  std::string reply = "$CN_W=";
  reply += writeConcRecord(r.pos).value_or(std::string());
  reply += writeParamRecord(r.params.get()).value_or(std::string());
  for (std::int64_t i = start; i < end; ++i) {
    const auto& [value, count] = entries[static_cast<std::size_t>(i)];
    if (i > start) reply += ',';
    appendSafe(reply, x.characteristics[code].values[value]);
    reply += "\x04$(" + toDecimal(value) + "," + toDecimal(count) + "," + toDecimal(i) + "\x04)$";
  }
  if (end > start) reply += ';';
  return reply;
}

std::pair<std::uint32_t, std::uint32_t> ConcordanceQueries::unitAround(ContextUnit unit,
                                                                       std::uint32_t token) const {
  const CorpusIndex& x = m_index;
  const std::uint32_t q = quoteOf(token);
  const std::uint32_t qb = x.quoteBegin[q];
  const std::uint32_t qe = x.quoteBegin[q + 1];
  if (unit == ContextUnit::Text) {
    const std::uint32_t text = x.quoteText[q];
    return {x.quoteBegin[x.textFirstQuote[text]], x.quoteBegin[x.textFirstQuote[text + 1]]};
  }
  if (unit == ContextUnit::Quote) return {qb, qe};
  std::uint32_t b = token;
  while (b > qb && tokenflags::breaks(x.tokenFlags[b]) == 0) --b;
  std::uint32_t e = token + 1;
  while (e < qe && tokenflags::breaks(x.tokenFlags[e]) == 0) ++e;
  return {b, e};
}

namespace {

// Concordances from this many lines have a page selected through buckets of their first codes.
constexpr std::size_t kSelectFrom = 4096;
// A page's selection keys its lines in full once this few are left.
constexpr std::size_t kRefineTo = 2048;

ContextUnit unitFor(std::int32_t baseCode, std::int32_t quoteCode) {
  if (baseCode == quoteCode + 1) return ContextUnit::Line;
  if (baseCode == quoteCode - 1) return ContextUnit::Text;
  return ContextUnit::Quote;
}

}  // namespace

// The order of concordance lines that "SortSeq" asks for: key word, left context read
// outward, right context, compared by word form codes (which follow byte order).
struct ConcordanceQueries::LineOrder {
  const ConcordanceQueries& q;
  std::string seq;
  int width = kDefaultWidth;
  ContextUnit unit = ContextUnit::Quote;
  bool sameKey = false;  // every line has the same word form as key

  const std::uint16_t* codes = nullptr;  // the engine's word codes, when it has them

  LineOrder(const ConcordanceQueries& queries, const Request& r)
      : q(queries), codes(queries.wordCodes()) {
    seq = r.params->value("SortSeq");
    std::string sorted = seq;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != "CLR") seq = "CLR";
    width = static_cast<int>(paramNumber(*r.params, "ConcWidth", kDefaultWidth, 0, kMaxWidth));
    unit = unitFor(r.pos.CharCode[0], q.m_quoteCode);
  }
  // The word form of a word token.
  std::uint32_t form(std::uint32_t t) const {
    if (codes) return codes[t] - 1u;
    return q.m_index.surfaceForm[q.m_index.tokenSurface[t]];
  }
  bool word(std::uint32_t t) const { return codes ? codes[t] != 0 : q.isWord(t); }
  // Compares the words of two contexts read outward from the key within their units [b, e).
  int side(std::uint32_t a, std::uint32_t ab, std::uint32_t ae, std::uint32_t b, std::uint32_t bb,
           std::uint32_t be, int step) const {
    std::int64_t i = a;
    std::int64_t j = b;
    for (int n = 0; n < width; ++n) {
      do i += step;
      while (i >= ab && i < ae && !word(static_cast<std::uint32_t>(i)));
      do j += step;
      while (j >= bb && j < be && !word(static_cast<std::uint32_t>(j)));
      const bool endA = i < ab || i >= ae;
      const bool endB = j < bb || j >= be;
      if (endA || endB) return endA == endB ? 0 : endA ? -1 : 1;
      const std::uint32_t fa = form(static_cast<std::uint32_t>(i));
      const std::uint32_t fb = form(static_cast<std::uint32_t>(j));
      if (fa != fb) return fa < fb ? -1 : 1;
    }
    return 0;
  }
  // The k-th word (from 0) read outward from the key: its form + 1, or 0 past the context.
  std::uint32_t word(std::uint32_t t, std::uint32_t b, std::uint32_t e, int step, int k) const {
    std::int64_t i = t;
    for (int n = 0; n <= k; ++n) {
      do i += step;
      while (i >= b && i < e && !word(static_cast<std::uint32_t>(i)));
      if (i < b || i >= e) return 0;
    }
    return form(static_cast<std::uint32_t>(i)) + 1;
  }
  // The first twelve codes of the comparison, 21 bits each (larger ones clamped, which keeps
  // their order up to ties), packed so that they compare as the full order does. The key word
  // is left out when every line has the same one.
  using Prefix = std::array<std::uint64_t, 4>;
  static constexpr int kPrefixCodes = 12;
  // Whether the prefix holds the whole comparison, so that equal prefixes are equal lines.
  bool exactPrefix(int wanted) const { return (sameKey ? 0 : 1) + 2 * width <= wanted; }
  static constexpr std::uint32_t kMaxCode = (1u << 21) - 1;
  // The first `wanted` codes of the comparison (at most kPrefixCodes) into `codes`.
  void fill(std::uint32_t t, std::uint32_t b, std::uint32_t e, int wanted,
            std::uint32_t* codes) const {
    constexpr std::uint32_t kMax = kMaxCode;
    int filled = 0;
    for (char c : seq) {
      if (c == 'C') {
        if (!sameKey && filled < wanted) codes[filled++] = std::min(form(t) + 1, kMax);
        continue;
      }
      const int step = c == 'L' ? -1 : 1;
      std::int64_t i = t;
      for (int k = 0; k < width && filled < wanted; ++k) {
        if (i >= b && i < e) {
          do i += step;
          while (i >= b && i < e && !word(static_cast<std::uint32_t>(i)));
        }
        codes[filled++] =
            i < b || i >= e ? 0 : std::min(form(static_cast<std::uint32_t>(i)) + 1, kMax);
      }
    }
    for (; filled < wanted; ++filled) codes[filled] = 0;
  }
  // Code `depth` of the comparison alone, as fill gives it, read from its part of the order.
  std::uint32_t codeAt(std::uint32_t t, std::uint32_t b, std::uint32_t e, int depth) const {
    for (char c : seq) {
      const int size = c == 'C' ? (sameKey ? 0 : 1) : width;
      if (depth >= size) {
        depth -= size;
        continue;
      }
      if (c == 'C') return std::min(form(t) + 1, kMaxCode);
      const int step = c == 'L' ? -1 : 1;
      std::int64_t i = t;
      for (int k = 0; k <= depth; ++k) {
        do i += step;
        while (i >= b && i < e && !word(static_cast<std::uint32_t>(i)));
        if (i < b || i >= e) return 0;
      }
      return std::min(form(static_cast<std::uint32_t>(i)) + 1, kMaxCode);
    }
    return 0;
  }
  Prefix prefix(std::uint32_t t, std::uint32_t b, std::uint32_t e, int wanted) const {
    std::array<std::uint32_t, kPrefixCodes> codes{};
    fill(t, b, e, wanted, codes.data());
    Prefix out{};
    for (int k = 0; k < 4; ++k) {
      out[k] = std::uint64_t{codes[3 * k]} << 42 | std::uint64_t{codes[3 * k + 1]} << 21 |
               codes[3 * k + 2];
    }
    return out;
  }
  int compare(std::uint32_t a, std::uint32_t ab, std::uint32_t ae, std::uint32_t b,
              std::uint32_t bb, std::uint32_t be) const {
    for (char c : seq) {
      int d = 0;
      if (c == 'C') {
        const std::uint32_t fa = form(a);
        const std::uint32_t fb = form(b);
        d = fa == fb ? 0 : fa < fb ? -1 : 1;
      } else {
        d = side(a, ab, ae, b, bb, be, c == 'L' ? -1 : 1);
      }
      if (d != 0) return d;
    }
    return a == b ? 0 : a < b ? -1 : 1;
  }
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    const auto [ab, ae] = q.unitAround(unit, a);
    const auto [bb, be] = q.unitAround(unit, b);
    return compare(a, ab, ae, b, bb, be) < 0;
  }
};

void ConcordanceQueries::orderRange(Request& r, std::vector<std::uint32_t>& lines, std::size_t from,
                                    std::size_t to) const {
  to = std::min(to, lines.size());
  if (from >= to) return;
  LineOrder order(*this, r);
  order.sameKey = r.pos.CharCode[r.pos.Level] == static_cast<std::int32_t>(kCharForm);
  const CorpusIndex& x = m_index;
  // Each line with its unit and the packed first codes of the order, so that most comparisons
  // are one integer comparison.
  struct Line {
    LineOrder::Prefix prefix;
    std::uint32_t token, begin, end;
  };
  const bool exact = order.exactPrefix(LineOrder::kPrefixCodes);
  auto less = [&](const Line& a, const Line& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (exact) return a.token < b.token;
    return order.compare(a.token, a.begin, a.end, b.token, b.begin, b.end) < 0;
  };
  // The units of lines in token order, as the postings give them, come from a merge over the
  // quotations that gallops on from the last line's quotation.
  struct Units {
    const ConcordanceQueries& q;
    ContextUnit unit;
    bool merge;
    std::uint32_t quote = 0;
    Units(const ConcordanceQueries& queries, ContextUnit u, bool m, std::uint32_t first)
        : q(queries), unit(u), merge(m), quote(m ? queries.quoteOf(first) : 0) {}
    std::pair<std::uint32_t, std::uint32_t> of(std::uint32_t t) {
      if (!merge) return q.unitAround(unit, t);
      const auto& qb = q.m_index.quoteBegin;
      if (qb[quote + 1] <= t) {
        std::size_t lo = quote + 1;
        std::size_t step = 1;
        std::size_t hi = lo + 1;
        while (hi < qb.size() && qb[hi] <= t) {
          lo = hi;
          step *= 2;
          hi = lo + step;
        }
        hi = std::min(hi, qb.size());
        const auto next = std::upper_bound(qb.begin() + static_cast<std::ptrdiff_t>(lo),
                                           qb.begin() + static_cast<std::ptrdiff_t>(hi), t);
        quote = static_cast<std::uint32_t>(next - qb.begin() - 1);
      }
      return {qb[quote], qb[quote + 1]};
    }
  };
  // Brings the tokens around a line into the cache ahead of their reading: the lines lie far
  // apart in the token stream, and waiting for each in turn costs more than reading them.
  auto prefetch = [&](std::uint32_t t, bool wide) {
    const std::size_t reach = wide ? 16 : 1;
    const std::size_t lo = t >= reach ? t - reach : 0;
    const std::size_t hi = std::min<std::size_t>(x.tokenSurface.size() - 1, t + reach);
    if (order.codes) {
      __builtin_prefetch(order.codes + lo);
      __builtin_prefetch(order.codes + hi);
      return;
    }
    __builtin_prefetch(x.tokenSurface.data() + lo);
    __builtin_prefetch(x.tokenFlags.data() + lo);
    __builtin_prefetch(x.tokenSurface.data() + hi);
    __builtin_prefetch(x.tokenFlags.data() + hi);
    if (wide) __builtin_prefetch(x.tokenSurface.data() + t);
  };
  constexpr std::size_t kAhead = 16;
  // Keys tokens[i] into out[i] for every i, the long lists in chunks at once.
  auto keyAll = [&](const std::vector<std::uint32_t>& tokens, std::vector<Line>& out) {
    const bool merge =
        order.unit == ContextUnit::Quote && std::is_sorted(tokens.begin(), tokens.end());
    out.resize(tokens.size());
    inChunks(tokens.size(), chunksFor(tokens.size()), [&](std::size_t b, std::size_t e) {
      Units units(*this, order.unit, merge, tokens[b]);
      for (std::size_t i = b; i < e; ++i) {
        if (i + kAhead < e) prefetch(tokens[i + kAhead], true);
        const std::uint32_t t = tokens[i];
        const auto [ub, ue] = units.of(t);
        out[i] = Line{order.prefix(t, ub, ue, LineOrder::kPrefixCodes), t, ub, ue};
      }
    });
  };
  const std::size_t n = lines.size();
  std::vector<Line> keyed;
  if ((from == 0 && to == n) || n < kSelectFrom) {
    keyAll(lines, keyed);
    if (from == 0 && to == n) {
      std::sort(keyed.begin(), keyed.end(), less);
    } else {
      const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(from);
      if (from > 0) std::nth_element(keyed.begin(), first, keyed.end(), less);
      std::partial_sort(first, keyed.begin() + static_cast<std::ptrdiff_t>(to), keyed.end(), less);
    }
    for (std::size_t i = 0; i < n; ++i) lines[i] = keyed[i].token;
    return;
  }
  // A page of a long concordance, selected code by code: the lines whose first code is below
  // that of the page's first line come before the page, those above that of its last line
  // after it; when the page's lines all share the code, the next code splits them again. Only
  // the lines left are keyed in full and ordered.
  const std::uint32_t largest = std::min<std::uint32_t>(
      LineOrder::kMaxCode,
      static_cast<std::uint32_t>(x.characteristics[kCharForm].values.size()) + 1);
  // Where each part of the order starts among the codes, so that a context found ended skips
  // the rest of its part, whose codes are all 0.
  std::vector<int> partEnd;
  int codesInOrder = 0;
  for (char c : order.seq) {
    codesInOrder += c == 'C' ? (order.sameKey ? 0 : 1) : order.width;
    partEnd.push_back(codesInOrder);
  }
  codesInOrder = std::min(codesInOrder, LineOrder::kPrefixCodes);
  // The first code of the part after the first: a line whose first part is an ended
  // context goes on with it, and the first pass reads it from the same place in the stream.
  int secondPart = codesInOrder;
  for (int end : partEnd) {
    if (end > 0 && end < codesInOrder) {
      secondPart = end;
      break;
    }
  }
  std::vector<std::uint32_t> chosen = lines;
  std::vector<std::uint32_t> code;
  std::vector<std::uint32_t> second;  // code secondPart of each chosen line, from the first pass
  std::vector<std::uint32_t> count;
  std::size_t below = 0;
  for (int depth = 0; depth < codesInOrder;) {
    const std::size_t m = chosen.size();
    const bool merge =
        order.unit == ContextUnit::Quote && std::is_sorted(chosen.begin(), chosen.end());
    const std::size_t chunks = chunksFor(m);
    const std::size_t per = (m + chunks - 1) / chunks;
    std::vector<std::vector<std::uint32_t>> counts(chunks);
    const bool stored = depth == secondPart && second.size() == m;
    const bool keepSecond = depth == 0 && secondPart < codesInOrder;
    code.resize(m);
    if (keepSecond) second.resize(m);
    inChunks(m, chunks, [&](std::size_t b, std::size_t e) {
      std::vector<std::uint32_t>& mine = counts[b / per];
      mine.assign(largest + 1, 0);
      Units units(*this, order.unit, merge, chosen[b]);
      for (std::size_t i = b; i < e; ++i) {
        if (stored) {
          code[i] = second[i];
        } else {
          if (i + kAhead < e) prefetch(chosen[i + kAhead], false);
          const auto [ub, ue] = units.of(chosen[i]);
          code[i] = std::min(order.codeAt(chosen[i], ub, ue, depth), largest);
          if (keepSecond)
            second[i] = std::min(order.codeAt(chosen[i], ub, ue, secondPart), largest);
        }
        ++mine[code[i]];
      }
    });
    count.assign(largest + 1, 0);
    for (const auto& mine : counts) {
      for (std::size_t k = 0; k < mine.size(); ++k) count[k] += mine[k];
    }
    std::size_t seen = below;
    std::uint32_t low = largest + 1;
    std::uint32_t high = largest;
    std::size_t lowSeen = below;
    for (std::uint32_t k = 0; k <= largest; ++k) {
      const std::size_t next = seen + count[k];
      if (low > largest && next > from) {
        low = k;
        lowSeen = seen;
      }
      if (next >= to) {
        high = k;
        break;
      }
      seen = next;
    }
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> keptSecond;
    for (std::size_t i = 0; i < m; ++i) {
      if (code[i] < low || code[i] > high) continue;
      kept.push_back(chosen[i]);
      if (!second.empty()) keptSecond.push_back(second[i]);
    }
    below = lowSeen;
    chosen.swap(kept);
    second.swap(keptSecond);
    if (low != high || chosen.size() <= kRefineTo) break;
    ++depth;
    if (low == 0) {
      // An ended context: its part's remaining codes are 0 as well.
      for (int end : partEnd) {
        if (end >= depth) {
          depth = end;
          break;
        }
      }
    }
  }
  keyAll(chosen, keyed);
  const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(from - below);
  const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(to - below);
  if (first != keyed.begin()) std::nth_element(keyed.begin(), first, keyed.end(), less);
  std::partial_sort(first, last, keyed.end(), less);
  for (auto it = first; it != last; ++it)
    lines[below + static_cast<std::size_t>(it - keyed.begin())] = it->token;
}

namespace {

// Bounds of what is kept: entries and lines over all entries.
constexpr std::size_t kCacheEntries = 256;
constexpr std::size_t kCacheLines = 32u << 20;
// Whole sorts running beside the requests at most.
constexpr std::size_t kMaxJobs = 4;

}  // namespace

// A whole concordance in its order, with the usage counts its computation set.
struct ConcordanceQueries::Sorted {
  std::string signature;
  std::vector<std::uint32_t> lines;
  std::array<std::int32_t, 6> occurrences{};
};

bool ConcordanceQueries::concordance(Request& r, std::vector<std::uint32_t>& lines,
                                     bool& sorted) const {
  // Everything the lines and their order depend on.
  std::string signature;
  for (int s = 0; s < 6; ++s) {
    signature += r.pos.State[s];
    signature += toDecimal(r.pos.CharCode[s]) + ":" + toDecimal(r.pos.ValueCode[s]) + ":" +
                 toDecimal(r.pos.Distance[s]) + ";";
  }
  const LineOrder order(*this, r);
  signature += toDecimal(r.pos.Level) + (r.params->value("SetFilter") == "True" ? "T" : "F") +
               order.seq + toDecimal(order.width);
  sorted = false;
  std::shared_ptr<const Sorted> hit;
  {
    std::lock_guard lock(m_cacheMutex);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
      if ((*it)->signature != signature) continue;
      hit = *it;
      m_cache.erase(it);
      m_cache.insert(m_cache.begin(), hit);
      break;
    }
  }
  if (hit) {
    // Copied outside the lock: the other requests need not wait for it.
    lines = hit->lines;
    r.pos.Occurrences = hit->occurrences;
    sorted = true;
    return true;
  }
  if (!concordanceUsages(r, lines)) return false;
  if (lines.size() < m_cachedFrom) return true;
  auto entry = std::make_shared<Sorted>();
  entry->signature = std::move(signature);
  entry->lines = lines;
  entry->occurrences = r.pos.Occurrences;
  if (m_background) {
    // This page is selected on its own; the whole sort runs beside it for the pages after.
    std::lock_guard lock(m_cacheMutex);
    std::erase_if(m_jobs, [](const std::unique_ptr<Job>& j) { return j->done.load(); });
    const bool pending = std::any_of(m_jobs.begin(), m_jobs.end(), [&](const auto& j) {
      return j->signature == entry->signature;
    });
    if (pending || m_jobs.size() >= kMaxJobs) return true;
    auto job = std::make_unique<Job>();
    job->signature = entry->signature;
    Job* raw = job.get();
    auto copy = std::make_shared<Request>();
    copy->code = r.code;
    copy->pos = r.pos;
    copy->params = std::make_unique<StringList>(StringList::fromCommaText(r.params->commaText()));
    job->thread = std::jthread([this, raw, copy, entry]() mutable {
      orderRange(*copy, entry->lines, 0, entry->lines.size());
      keep(std::move(entry));
      raw->done.store(true);
    });
    m_jobs.push_back(std::move(job));
    return true;
  }
  orderRange(r, entry->lines, 0, entry->lines.size());
  lines = entry->lines;
  sorted = true;
  keep(std::move(entry));
  return true;
}

void ConcordanceQueries::keep(std::shared_ptr<Sorted> entry) const {
  std::lock_guard lock(m_cacheMutex);
  m_cache.insert(m_cache.begin(), std::move(entry));
  std::size_t total = 0;
  for (std::size_t i = 0; i < m_cache.size(); ++i) {
    total += m_cache[i]->lines.size();
    if (i >= kCacheEntries || (i > 0 && total > kCacheLines)) {
      m_cache.resize(i);
      break;
    }
  }
}

std::int64_t ConcordanceQueries::rankOf(Request& r, const std::vector<std::uint32_t>& lines,
                                        bool sorted, std::uint32_t token) const {
  if (sorted) {
    const auto at = std::find(lines.begin(), lines.end(), token);
    return at - lines.begin();
  }
  const LineOrder less(*this, r);
  std::int64_t rank = 0;
  for (std::uint32_t t : lines) rank += less(t, token) ? 1 : 0;
  return rank;
}

std::string ConcordanceQueries::lineRecord(Request& r, std::uint32_t token, std::int64_t number,
                                           bool printed) const {
  const CorpusIndex& x = m_index;
  const int width =
      static_cast<int>(paramNumber(*r.params, "ConcWidth", kDefaultWidth, 0, kMaxWidth));
  const auto [ub, ue] = unitAround(unitFor(r.pos.CharCode[0], m_quoteCode), token);
  std::uint32_t ls = token;
  for (int words = 0; ls > ub && words < width;) {
    --ls;
    if (isWord(ls)) ++words;
  }
  std::uint32_t re = token + 1;
  for (int words = 0; re < ue && words < width; ++re) {
    if (isWord(re)) ++words;
  }
  while (re < ue && !isWord(re) && !tokenflags::space(x.tokenFlags[re])) ++re;
  auto separator = [&](std::string& out, std::uint32_t t) {
    const unsigned breaks = tokenflags::breaks(x.tokenFlags[t]);
    if (breaks > 0)
      out.append(breaks, '`');
    else if (tokenflags::space(x.tokenFlags[t]))
      out += ' ';
  };
  std::string out;
  if (printed) {
    const std::string codes = r.params->value("Char3");
    for (char ch : codes) {
      const int code = static_cast<unsigned char>(ch) - 200;
      const std::uint32_t v = valueAt(code, token);
      if (code >= 0 && code < m_quoteCode && v != kNone)
        appendSafe(out, x.characteristics[code].values[v]);
      else if (code == m_quoteCode && v != kNone)
        out += toDecimal(v + 1);
      out += " $^$ ";
    }
  }
  for (std::uint32_t t = ls; t < token; ++t) {
    if (t > ls) separator(out, t);
    appendSafe(out, x.surfaces[x.tokenSurface[t]]);
  }
  if (ls < token && tokenflags::breaks(x.tokenFlags[token]) > 0) separator(out, token);
  out += " $@$ ";
  out += toDecimal(number);
  const std::uint32_t lemma = x.tokenLemma[token];
  const std::uint32_t headword = lemma == kNone ? 0 : headwordOfLemma(lemma);
  if (headword > 0) out += "$$+" + toDecimal(headword);
  out += ',';
  appendSafe(out, x.surfaces[x.tokenSurface[token]]);
  out += " $+$ ";
  appendSafe(out, x.textNames[x.quoteText[quoteOf(token)]]);
  out += " $*$ ";
  for (std::uint32_t t = token + 1; t < re; ++t) {
    if (t > token + 1)
      separator(out, t);
    else if (tokenflags::breaks(x.tokenFlags[t]) > 0)
      separator(out, t);
    appendSafe(out, x.surfaces[x.tokenSurface[t]]);
  }
  out += "$$$";
  return out;
}

bool ConcordanceQueries::pageLines(Request& r, std::vector<std::uint32_t>& lines,
                                   std::int64_t& first, std::int64_t& end) const {
  bool sorted = false;
  if (!concordance(r, lines, sorted) || lines.empty()) return false;
  StringList& p = *r.params;
  p.setValue("ListPos", "");
  const auto n = static_cast<std::int64_t>(lines.size());
  const bool print = r.code == "CT_N" && p.value("PrintConc") == "True";
  const std::int64_t rows = print ? n : paramNumber(p, "LBC_L_Max", kDefaultRows, 1, kMaxRows);
  const std::int64_t lastStart = std::max<std::int64_t>(0, n - rows);
  first = r.pos.FirstLine;
  std::int64_t current = r.pos.CurrentLine;
  const auto bar = parseInt32(p.value("ConcSBar"));
  switch (r.pos.Mark[0]) {
    case 'C':
    case 'B':
      first = 0;
      break;
    case 'E':
      first = lastStart;
      break;
    case '+':
      first += rows;
      break;
    case '-':
      first -= rows;
      break;
    default:
      if (bar) first = lastStart * std::clamp(*bar, 0, 100) / 100;
      break;
  }
  if (print) first = 0;
  first = std::clamp<std::int64_t>(first, 0, lastStart);
  end = std::min(n, first + rows);
  if (current < first || current >= end) current = first;
  if (!sorted) orderRange(r, lines, static_cast<std::size_t>(first), static_cast<std::size_t>(end));
  r.pos.FirstLine = static_cast<std::int32_t>(first);
  r.pos.CurrentLine = static_cast<std::int32_t>(current);
  r.pos.Mark[0] = ' ';
  r.pos.ServerNote.clear();
  p.setValue("ConcCount", "(" + toDecimal(first + 1) + "-" + toDecimal(end) + ")");
  p.setValue("ConcSBar", toDecimal(lastStart == 0 ? 0 : first * 100 / lastStart));
  return true;
}

std::string ConcordanceQueries::answerLines(Request& r) const {
  std::vector<std::uint32_t> lines;
  std::int64_t first = 0;
  std::int64_t end = 0;
  if (!pageLines(r, lines, first, end)) return zeroReply(kNoUsages);
  const bool print = r.params->value("PrintConc") == "True";
  std::string reply = "$CT_N=";
  reply += writeConcRecord(r.pos).value_or(std::string());
  reply += writeParamRecord(r.params.get()).value_or(std::string());
  for (std::int64_t i = first; i < end; ++i)
    reply += lineRecord(r, lines[static_cast<std::size_t>(i)], i, print);
  return reply;
}

std::optional<std::uint32_t> ConcordanceQueries::clickedWord(const Request& r) const {
  // A text reply leaves "T<first>-<end>" in the server note; a click on one of its words
  // sends that word's token as CurrentLine with "TabType" ending in '4'.
  const std::string tab = r.params->value("TabType");
  if (tab.size() < 5 || tab[4] != '4') return std::nullopt;
  const std::string& note = r.pos.ServerNote;
  const auto dash = note.find('-');
  if (note.size() < 4 || note[0] != 'T' || dash == std::string::npos) return std::nullopt;
  const auto from = parseInt32(note.substr(1, dash - 1));
  const auto to = parseInt32(note.substr(dash + 1));
  const std::int32_t token = r.pos.CurrentLine;
  if (!from || !to || token < *from || token >= *to) return std::nullopt;
  if (static_cast<std::size_t>(token) >= m_index.tokenFlags.size()) return std::nullopt;
  if (!isWord(static_cast<std::uint32_t>(token))) return std::nullopt;
  return static_cast<std::uint32_t>(token);
}

std::string ConcordanceQueries::answerText(Request& r) const {
  const CorpusIndex& x = m_index;
  std::vector<std::uint32_t> lines;
  bool sorted = false;
  if (!concordance(r, lines, sorted) || lines.empty()) return zeroReply(kNoUsages);
  r.params->setValue("ListPos", "");
  const auto n = static_cast<std::int64_t>(lines.size());
  const std::int64_t current = std::clamp<std::int64_t>(r.pos.CurrentLine, 0, n - 1);
  if (!sorted)
    orderRange(r, lines, static_cast<std::size_t>(current), static_cast<std::size_t>(current + 1));
  const std::uint32_t key = lines[static_cast<std::size_t>(current)];
  const ContextUnit unit = unitFor(r.pos.CharCode[0], m_quoteCode);
  const auto [tb, te] = unitAround(ContextUnit::Text, key);
  auto [b, e] = unitAround(unit, key);
  char paging = r.pos.Mark[0];
  if (paging == ' ' && r.pos.ServerNote.size() == 2 && r.pos.ServerNote[0] == 'P')
    paging = r.pos.ServerNote[1];
  switch (paging) {
    case 'B':
      std::tie(b, e) = unitAround(unit, tb);
      break;
    case 'E':
      std::tie(b, e) = unitAround(unit, te - 1);
      break;
    case '+':
      if (e < te) std::tie(b, e) = unitAround(unit, e);
      break;
    case '-':
      if (b > tb) std::tie(b, e) = unitAround(unit, b - 1);
      break;
    default:
      break;
  }
  r.pos.CurrentLine = static_cast<std::int32_t>(current);
  r.pos.Mark[0] = ' ';
  r.pos.ServerNote = "T" + toDecimal(b) + "-" + toDecimal(e);
  std::string reply = "$CT_W=";
  reply += writeConcRecord(r.pos).value_or(std::string());
  reply += writeParamRecord(r.params.get()).value_or(std::string());
  // One record per word, with the punctuation after it and the separator before the next
  // word; punctuation before the first word goes with it.
  std::uint32_t t = b;
  while (t < e) {
    std::uint32_t word = t;
    while (word < e && !isWord(word)) ++word;
    std::uint32_t next = word + 1;
    while (next < e && !isWord(next)) ++next;
    if (word >= e) next = e;
    std::string piece;
    for (std::uint32_t u = t; u < std::min(next, e); ++u) {
      if (u > t) {
        const unsigned breaks = tokenflags::breaks(x.tokenFlags[u]);
        if (breaks > 0)
          piece.append(breaks, '`');
        else if (tokenflags::space(x.tokenFlags[u]))
          piece += ' ';
      }
      appendSafe(piece, x.surfaces[x.tokenSurface[u]]);
    }
    if (next < e) {
      const unsigned breaks = tokenflags::breaks(x.tokenFlags[next]);
      if (breaks > 0)
        piece.append(breaks, '`');
      else if (tokenflags::space(x.tokenFlags[next]))
        piece += ' ';
    }
    const std::int64_t number = word >= e ? -2 : word == key ? 0 : std::int64_t{word} + 1;
    reply += piece + "$@$" + toDecimal(number) + "$$$";
    t = next;
  }
  appendSafe(reply, x.textNames[x.quoteText[quoteOf(key)]]);
  reply += "$$$";
  return reply;
}

namespace {

// Characteristic codes from a code string; `fallback` when it holds none.
std::vector<std::int32_t> codesOf(std::string_view codeString, std::vector<std::int32_t> fallback) {
  std::vector<std::int32_t> out;
  for (char c : codeString) {
    const int code = static_cast<unsigned char>(c) - 200;
    if (code >= 0) out.push_back(code);
  }
  return out.empty() ? fallback : out;
}

}  // namespace

std::string ConcordanceQueries::answerGrid(Request& r) const {
  const CorpusIndex& x = m_index;
  std::vector<std::uint32_t> lines;
  std::int64_t first = 0;
  std::int64_t end = 0;
  if (!pageLines(r, lines, first, end)) return zeroReply(kNoUsages);
  const std::vector<std::int32_t> codes =
      codesOf(r.params->value("Char2"),
              {static_cast<std::int32_t>(kCharForm), static_cast<std::int32_t>(kCharLemma),
               static_cast<std::int32_t>(kCharPos)});
  const std::uint32_t key = lines[static_cast<std::size_t>(r.pos.CurrentLine)];
  // "№"
  std::string body = "\xB9$$*";
  for (std::int32_t code : codes) {
    if (code >= 0 && code < m_quoteCode)
      appendSafe(body, x.characteristics[code].name);
    else if (code == m_quoteCode)
      body += kQuoteName;
    else if (code == m_quoteCode + 1)
      body += kLineName;
    body += "$$*";
  }
  body += "$$$";
  // One row per word of the current line's context in the "TEXT" modes, else per line.
  std::vector<std::pair<std::uint32_t, std::int64_t>> rows;  // token, line number
  if (r.params->value("TabType").starts_with("TEXT")) {
    const int width =
        static_cast<int>(paramNumber(*r.params, "ConcWidth", kDefaultWidth, 0, kMaxWidth));
    const auto [ub, ue] = unitAround(unitFor(r.pos.CharCode[0], m_quoteCode), key);
    std::uint32_t from = key;
    for (int words = 0; from > ub && words < width;) {
      --from;
      if (isWord(from)) ++words;
    }
    std::uint32_t to = key + 1;
    for (int words = 0; to < ue && words < width; ++to) {
      if (isWord(to)) ++words;
    }
    for (std::uint32_t t = from; t < to; ++t) {
      if (isWord(t)) rows.emplace_back(t, r.pos.CurrentLine);
    }
  } else {
    for (std::int64_t i = first; i < end; ++i)
      rows.emplace_back(lines[static_cast<std::size_t>(i)], i);
  }
  std::int64_t shown = 1;
  for (const auto& [token, number] : rows) {
    body += toDecimal(shown++) + "$$," + toDecimal(number) + "$$*";
    for (std::size_t c = 0; c < codes.size(); ++c) {
      const std::uint32_t v = valueAt(codes[c], token);
      if (codes[c] < m_quoteCode && v != kNone)
        appendSafe(body, x.characteristics[codes[c]].values[v]);
      else if (codes[c] == m_quoteCode && v != kNone)
        body += toDecimal(v + 1);
      if (token == key && c == 0) {
        const std::uint32_t lemma = x.tokenLemma[token];
        const std::uint32_t headword = lemma == kNone ? 0 : headwordOfLemma(lemma);
        body += "$$+" + toDecimal(static_cast<std::int64_t>(headword) - 1) + "+";
      } else {
        body += "$$*";
      }
    }
    body += "$$$";
  }
  std::string reply = "$CT_D=";
  reply += writeConcRecord(r.pos).value_or(std::string());
  reply += writeParamRecord(r.params.get()).value_or(std::string());
  return reply + body;
}

std::string ConcordanceQueries::answerTree(Request& r) const {
  const CorpusIndex& x = m_index;
  std::vector<std::uint32_t> lines;
  bool sorted = false;
  if (!concordance(r, lines, sorted) || lines.empty()) return zeroReply(kNoUsages);
  r.params->setValue("ListPos", "");
  if (!sorted) orderRange(r, lines, 0, lines.size());
  // Lemma, then word form, then text, each node with its number of lines and the number of
  // its first line.
  struct Node {
    std::uint32_t lemma, form, text;
    std::int64_t line;
  };
  std::vector<Node> nodes;
  nodes.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::uint32_t t = lines[i];
    nodes.push_back({x.tokenLemma[t], valueAt(kCharForm, t), x.quoteText[quoteOf(t)],
                     static_cast<std::int64_t>(i)});
  }
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
    return std::tie(a.lemma, a.form, a.text) < std::tie(b.lemma, b.form, b.text);
  });
  auto text = [&](std::int32_t code, std::uint32_t v) -> std::string_view {
    return v == kNone ? std::string_view() : x.characteristics[code].values[v];
  };
  std::string body;
  auto item = [&](int level, std::int64_t line, std::string_view name, std::size_t count) {
    body += toDecimal(line) + ",,";
    body.append(static_cast<std::size_t>(level), '\t');
    appendSafe(body, name);
    body += " (" + toDecimal(static_cast<std::int64_t>(count)) + ")$$*";
  };
  for (std::size_t i = 0; i < nodes.size();) {
    std::size_t j = i;
    while (j < nodes.size() && nodes[j].lemma == nodes[i].lemma) ++j;
    item(0, nodes[i].line, text(kCharLemma, nodes[i].lemma), j - i);
    for (std::size_t k = i; k < j;) {
      std::size_t m = k;
      while (m < j && nodes[m].form == nodes[k].form) ++m;
      item(1, nodes[k].line, text(kCharForm, nodes[k].form), m - k);
      for (std::size_t u = k; u < m;) {
        std::size_t v = u;
        while (v < m && nodes[v].text == nodes[u].text) ++v;
        item(2, nodes[u].line, x.textNames[nodes[u].text], v - u);
        u = v;
      }
      k = m;
    }
    i = j;
  }
  std::string reply = "$CT_R=";
  reply += writeConcRecord(r.pos).value_or(std::string());
  reply += writeParamRecord(r.params.get()).value_or(std::string());
  return reply + body;
}

}  // namespace zirna::halvik
