// Loading the compiled OpenCorpora dictionary and looking word forms up in it.
#include "server/builder/morph.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

using nlohmann::json;

constexpr std::string_view kErrorHead = "Словарь морфологии: ";
constexpr std::uintmax_t kMaxFileSize = 256u << 20;
// Longer input is no word of the dictionary; the bound keeps lookups cheap on junk.
constexpr std::size_t kMaxWordBytes = 512;
// A word-automaton record is two numbers of two bytes each.
constexpr std::size_t kRecordLength = 4;
constexpr std::size_t kMaxRecords = 4096;
constexpr std::uint8_t kRecordSeparator = 0x01;
constexpr double kProbabilityScale = 1000000.0;

// "е" may stand for "ё" of the dictionary; "ё" only for itself (Windows-1251 bytes).
constexpr std::string_view kPlainE = "е"_cp1251;
constexpr std::string_view kDottedE = "ё"_cp1251;

constexpr std::array<std::string_view, 6> kProperNameGrammemes = {"Name", "Surn", "Patr",
                                                                  "Geox", "Orgn", "Trad"};

std::string fileError(std::string_view file, std::string_view reason) {
  std::string text(kErrorHead);
  text.append("файл ").append(file).append(" повреждён: ").append(reason);
  return text;
}

// Reads a whole file; on failure says whether it is missing or unreadable.
bool readFile(const std::filesystem::path& path, std::string& data, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) {
    error = std::string(kErrorHead) + "нет файла " + path.string();
    return false;
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileSize) {
    error = fileError(path.filename().string(), "слишком большой или недоступный файл");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  data.assign(static_cast<std::size_t>(size), '\0');
  if (!in || !in.read(data.data(), static_cast<std::streamsize>(size))) {
    error = std::string(kErrorHead) + "не удалось прочитать файл " + path.string();
    return false;
  }
  return true;
}

bool readJson(const std::filesystem::path& path, json& value, std::string& error) {
  std::string text;
  if (!readFile(path, text, error)) return false;
  value = json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    error = fileError(path.filename().string(), "неверный JSON");
    return false;
  }
  return true;
}

bool readStringList(const std::filesystem::path& path, std::vector<std::string>& out,
                    std::string& error) {
  json value;
  if (!readJson(path, value, error)) return false;
  if (!value.is_array()) {
    error = fileError(path.filename().string(), "ожидался список строк");
    return false;
  }
  out.clear();
  out.reserve(value.size());
  for (const json& item : value) {
    if (!item.is_string()) {
      error = fileError(path.filename().string(), "ожидался список строк");
      return false;
    }
    out.push_back(item.get<std::string>());
  }
  return true;
}

// The file's records as a name -> value object; a list of [name, value] pairs is accepted too.
bool readMeta(const std::filesystem::path& path, json& meta, std::string& error) {
  json value;
  if (!readJson(path, value, error)) return false;
  if (value.is_object()) {
    meta = std::move(value);
    return true;
  }
  if (!value.is_array()) {
    error = fileError(path.filename().string(), "ожидался список пар");
    return false;
  }
  meta = json::object();
  for (const json& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) {
      error = fileError(path.filename().string(), "ожидался список пар");
      return false;
    }
    meta[pair[0].get<std::string>()] = pair[1];
  }
  return true;
}

std::uint16_t readUint16(std::string_view data, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    static_cast<unsigned char>(data[at + 1]) << 8);
}

// Lower case of a Windows-1251 byte: Latin and Cyrillic capitals fold, other bytes stay.
char lowerCase1251(char c) {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> lower{};
    for (int b = 0; b < 256; ++b) lower[b] = static_cast<char>(b);
    for (int b = 0; b < 256; ++b) {
      const char small = static_cast<char>(b);
      const char capital = upperCase1251(small);
      if (capital != small) lower[static_cast<unsigned char>(capital)] = small;
    }
    return lower;
  }();
  return table[static_cast<unsigned char>(c)];
}

// UTF-8 to Windows-1251; nullopt when some character has no byte there (or the UTF-8 is
// malformed), since no such word can be in the dictionary.
std::optional<std::string> toCp1251(std::string_view utf8) {
  std::string bytes = utf8ToCp1251(utf8);
  // The conversion writes '?' for every character it cannot map, so equal counts mean none.
  if (std::count(bytes.begin(), bytes.end(), '?') != std::count(utf8.begin(), utf8.end(), '?')) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::unique_ptr<Morphology> Morphology::open(const std::string& dictDir, std::string& error) {
  std::unique_ptr<Morphology> morphology(new Morphology());
  if (!morphology->load(dictDir, error)) return nullptr;
  error.clear();
  return morphology;
}

bool Morphology::load(const std::string& dictDir, std::string& error) {
  const std::filesystem::path dir(dictDir);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    error = std::string(kErrorHead) + "нет папки словаря " + dictDir;
    return false;
  }
  return loadMeta(dir, error) && loadGrammemes(dir, error) && loadTables(dir, error) &&
         loadParadigms(dir, error) && loadAutomata(dir, error);
}

bool Morphology::loadMeta(const std::filesystem::path& dir, std::string& error) {
  json meta;
  if (!readMeta(dir / "meta.json", meta, error)) return false;
  const auto format = meta.find("format_version");
  if (format == meta.end() || !format->is_string() || format->get<std::string>() != "2.4") {
    error = fileError("meta.json", "версия формата не 2.4");
    return false;
  }
  const auto lexemes = meta.find("source_lexemes_count");
  if (lexemes == meta.end() || !lexemes->is_number_unsigned()) {
    error = fileError("meta.json", "нет числа лексем");
    return false;
  }
  m_lexemeCount = lexemes->get<std::size_t>();

  // The lengths recorded at compile time catch a table cut short or swapped for another one.
  m_expectedLengths.clear();
  for (const char* key : {"gramtab_length", "suffixes_length", "paradigms_length"}) {
    if (const auto it = meta.find(key); it != meta.end()) {
      if (!it->is_number_unsigned()) {
        error = fileError("meta.json", std::string("не число: ") + key);
        return false;
      }
      m_expectedLengths.emplace(key, it->get<std::size_t>());
    }
  }

  std::vector<std::string> prefixes = {"", "по", "наи"};
  if (const auto options = meta.find("compile_options");
      options != meta.end() && options->is_object()) {
    if (const auto list = options->find("paradigm_prefixes"); list != options->end()) {
      if (!list->is_array() ||
          !std::all_of(list->begin(), list->end(), [](const json& p) { return p.is_string(); })) {
        error = fileError("meta.json", "приставки парадигм не список строк");
        return false;
      }
      prefixes.clear();
      for (const json& p : *list) prefixes.push_back(p.get<std::string>());
    }
  }
  m_prefixes.clear();
  for (const std::string& prefix : prefixes) {
    std::optional<std::string> bytes = toCp1251(prefix);
    if (!bytes) {
      error = fileError("meta.json", "приставка парадигмы вне Windows-1251");
      return false;
    }
    m_prefixes.push_back(std::move(*bytes));
  }
  return true;
}

bool Morphology::lengthMatches(const char* key, std::size_t actual) const {
  const auto it = m_expectedLengths.find(key);
  return it == m_expectedLengths.end() || it->second == actual;
}

bool Morphology::loadGrammemes(const std::filesystem::path& dir, std::string& error) {
  json grammemes;
  if (!readJson(dir / "grammemes.json", grammemes, error)) return false;
  if (!grammemes.is_array()) {
    error = fileError("grammemes.json", "ожидался список граммем");
    return false;
  }
  m_grammemes.clear();
  m_grammemeIndex.clear();
  for (const json& item : grammemes) {
    if (!item.is_array() || item.size() != 4 ||
        !std::all_of(item.begin(), item.end(), [](const json& s) { return s.is_string(); })) {
      error = fileError("grammemes.json", "ожидался список граммем");
      return false;
    }
    GrammemeInfo info{item[0].get<std::string>(), item[1].get<std::string>(),
                      item[2].get<std::string>(), item[3].get<std::string>()};
    if (m_grammemeIndex.emplace(info.name, m_grammemes.size()).second) {
      m_grammemes.push_back(std::move(info));
    }
  }
  return true;
}

bool Morphology::loadTables(const std::filesystem::path& dir, std::string& error) {
  std::vector<std::string> texts;
  if (!readStringList(dir / "gramtab-opencorpora-int.json", texts, error)) return false;
  if (!lengthMatches("gramtab_length", texts.size())) {
    error = fileError("gramtab-opencorpora-int.json", "число тегов не сходится с meta.json");
    return false;
  }
  m_tags.clear();
  m_tags.reserve(texts.size());
  for (std::string& text : texts) {
    Tag tag;
    std::optional<std::string> key = toCp1251(text);
    if (!key) {
      error = fileError("gramtab-opencorpora-int.json", "тег вне Windows-1251");
      return false;
    }
    tag.key = std::move(*key);
    // Grammemes are separated by commas, the fixed ones from the changing ones by a space.
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find_first_of(", ", start), text.size());
      const std::string_view name = std::string_view(text).substr(start, end - start);
      start = end + 1;
      if (name.empty()) continue;
      const GrammemeInfo* info = grammeme(name);
      if (tag.pos.empty() && info && info->parent == "POST") {
        tag.pos = name;
      } else {
        tag.grammemes.emplace_back(name);
      }
      if (std::find(kProperNameGrammemes.begin(), kProperNameGrammemes.end(), name) !=
          kProperNameGrammemes.end()) {
        tag.properName = true;
      }
    }
    tag.text = std::move(text);
    m_tags.push_back(std::move(tag));
  }

  std::vector<std::string> suffixes;
  if (!readStringList(dir / "suffixes.json", suffixes, error)) return false;
  if (!lengthMatches("suffixes_length", suffixes.size())) {
    error = fileError("suffixes.json", "число окончаний не сходится с meta.json");
    return false;
  }
  m_suffixes.clear();
  m_suffixes.reserve(suffixes.size());
  for (const std::string& suffix : suffixes) {
    std::optional<std::string> bytes = toCp1251(suffix);
    if (!bytes) {
      error = fileError("suffixes.json", "окончание вне Windows-1251");
      return false;
    }
    m_suffixes.push_back(std::move(*bytes));
  }
  return true;
}

bool Morphology::loadParadigms(const std::filesystem::path& dir, std::string& error) {
  std::string data;
  if (!readFile(dir / "paradigms.array", data, error)) return false;
  // A count, then for each paradigm its length and that many numbers: the suffix ids of its
  // forms, then their tag ids, then their prefix ids (little-endian 16-bit words).
  if (data.size() < 2) {
    error = fileError("paradigms.array", "файл обрезан");
    return false;
  }
  const std::size_t count = readUint16(data, 0);
  m_paradigms.clear();
  m_paradigms.reserve(count);
  std::size_t at = 2;
  const auto below = [](const std::vector<std::uint16_t>& ids, std::size_t limit) {
    return std::all_of(ids.begin(), ids.end(), [&](std::uint16_t id) { return id < limit; });
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (data.size() - at < 2) {
      error = fileError("paradigms.array", "файл обрезан");
      return false;
    }
    const std::size_t length = readUint16(data, at);
    at += 2;
    if (length == 0 || length % 3 != 0) {
      error = fileError("paradigms.array", "длина парадигмы не кратна трём");
      return false;
    }
    if ((data.size() - at) / 2 < length) {
      error = fileError("paradigms.array", "файл обрезан");
      return false;
    }
    const std::size_t forms = length / 3;
    Paradigm paradigm;
    for (std::vector<std::uint16_t>* part :
         {&paradigm.suffixes, &paradigm.tags, &paradigm.prefixes}) {
      part->reserve(forms);
      for (std::size_t f = 0; f < forms; ++f, at += 2) part->push_back(readUint16(data, at));
    }
    if (!below(paradigm.suffixes, m_suffixes.size()) || !below(paradigm.tags, m_tags.size()) ||
        !below(paradigm.prefixes, m_prefixes.size())) {
      error = fileError("paradigms.array", "ссылка за пределы таблиц");
      return false;
    }
    m_paradigms.push_back(std::move(paradigm));
  }
  if (at != data.size()) {
    error = fileError("paradigms.array", "лишние байты в конце файла");
    return false;
  }
  if (!lengthMatches("paradigms_length", m_paradigms.size())) {
    error = fileError("paradigms.array", "число парадигм не сходится с meta.json");
    return false;
  }
  return true;
}

bool Morphology::loadAutomata(const std::filesystem::path& dir, std::string& error) {
  std::string data;
  std::string reason;
  if (!readFile(dir / "words.dawg", data, error)) return false;
  if (!m_words.load(data, reason)) {
    error = fileError("words.dawg", reason);
    return false;
  }
  if (!m_words.hasGuide()) {
    error = fileError("words.dawg", "нет путеводителя автомата");
    return false;
  }
  if (!readFile(dir / "p_t_given_w.intdawg", data, error)) return false;
  if (!m_probabilities.load(data, reason)) {
    error = fileError("p_t_given_w.intdawg", reason);
    return false;
  }
  return true;
}

std::vector<std::string> Morphology::wordForms(std::size_t maxForms) const {
  std::vector<std::string> out;
  // Each key is a form, the record separator and one reading; a form's readings follow it.
  // The keys are walked one first byte at a time, so that only one letter's keys are held at
  // once rather than the whole dictionary's.
  for (int first = 1; first < 256 && out.size() < maxForms; ++first) {
    std::uint32_t at = Dawg::kRoot;
    if (first == kRecordSeparator || !m_words.follow(static_cast<std::uint8_t>(first), at))
      continue;
    const std::vector<std::string> tails = m_words.completions(
        at, std::numeric_limits<std::size_t>::max(), kMaxWordBytes + kRecordLength);
    std::string form(1, static_cast<char>(first));
    for (const std::string& tail : tails) {
      const std::size_t end = tail.find(static_cast<char>(kRecordSeparator));
      if (end == std::string::npos) continue;
      form.resize(1);
      form.append(tail, 0, end);
      if (!out.empty() && out.back() == form) continue;
      if (out.size() == maxForms) break;
      out.push_back(form);
    }
  }
  return out;
}

std::vector<std::string> Morphology::lexemeForms(std::size_t paradigmId, std::size_t form,
                                                 std::string_view word) const {
  std::vector<std::string> out;
  if (paradigmId >= m_paradigms.size()) return out;
  const Paradigm& paradigm = m_paradigms[paradigmId];
  if (form >= paradigm.tags.size()) return out;
  const std::string& prefix = m_prefixes[paradigm.prefixes[form]];
  const std::string& suffix = m_suffixes[paradigm.suffixes[form]];
  if (prefix.size() + suffix.size() > word.size() || !word.starts_with(prefix) ||
      !word.ends_with(suffix))
    return out;
  const std::string_view stem =
      word.substr(prefix.size(), word.size() - prefix.size() - suffix.size());
  for (std::size_t i = 0; i < paradigm.tags.size(); ++i) {
    std::string f = m_prefixes[paradigm.prefixes[i]];
    f.append(stem);
    f.append(m_suffixes[paradigm.suffixes[i]]);
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  return out;
}

namespace {

// The paradigm number and the form's place in it of a word key's record; false when malformed.
bool decodeRecord(std::string_view record, std::size_t& paradigmId, std::size_t& form) {
  if (record.size() != kRecordLength) return false;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(record[i]); };
  if ((b(0) & b(1) & b(2) & b(3) & 1) == 0) return false;
  paradigmId = (b(0) >> 1) << 7 | b(1) >> 1;
  form = (b(2) >> 1) << 7 | b(3) >> 1;
  return true;
}

}  // namespace

void Morphology::forEachLexeme(const std::function<void(std::vector<std::string>&& forms,
                                                        const std::string& pos)>& take) const {
  // Each lexeme once: at the key of its form 0. The keys are walked one first byte at a time,
  // as wordForms does.
  for (int first = 1; first < 256; ++first) {
    std::uint32_t at = Dawg::kRoot;
    if (first == kRecordSeparator || !m_words.follow(static_cast<std::uint8_t>(first), at))
      continue;
    const std::vector<std::string> tails = m_words.completions(
        at, std::numeric_limits<std::size_t>::max(), kMaxWordBytes + kRecordLength);
    std::string word(1, static_cast<char>(first));
    for (const std::string& tail : tails) {
      const std::size_t end = tail.find(static_cast<char>(kRecordSeparator));
      if (end == std::string::npos) continue;
      std::size_t paradigmId = 0, form = 0;
      if (!decodeRecord(std::string_view(tail).substr(end + 1), paradigmId, form) || form != 0)
        continue;
      word.resize(1);
      word.append(tail, 0, end);
      std::vector<std::string> forms = lexemeForms(paradigmId, 0, word);
      if (forms.empty()) continue;
      take(std::move(forms), m_tags[m_paradigms[paradigmId].tags[0]].pos);
    }
  }
}

std::vector<std::string> Morphology::paradigmOf(std::string_view form,
                                                std::string_view lemma) const {
  std::uint32_t at = Dawg::kRoot;
  if (form.empty() || !m_words.follow(form, at) || !m_words.follow(kRecordSeparator, at)) return {};
  for (const std::string& record : m_words.completions(at, kMaxRecords, kRecordLength)) {
    std::size_t paradigmId = 0, place = 0;
    if (!decodeRecord(record, paradigmId, place)) continue;
    std::vector<std::string> forms = lexemeForms(paradigmId, place, form);
    if (!forms.empty() && forms.front() == lemma) return forms;
  }
  return {};
}

std::vector<MorphParse> Morphology::parse(std::string_view word) const {
  std::vector<MorphParse> parses;
  if (word.empty() || word.size() > kMaxWordBytes) return parses;
  std::optional<std::string> bytes = toCp1251(word);
  // Control bytes are no part of a word; 0x00 and 0x01 would even walk into the automata's
  // end marks and record separators.
  if (!bytes || std::any_of(bytes->begin(), bytes->end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return parses;
  }
  std::string& lower = *bytes;
  const bool capitalised = lowerCase1251(lower[0]) != lower[0];
  for (char& c : lower) c = lowerCase1251(c);

  // Word keys: the form in Windows-1251, byte 0x01, then for each reading four bytes, the
  // paradigm number and the form's place in it, each number as two 7-bit halves shifted up
  // one bit with the low bit set (so no byte is zero).
  std::vector<std::pair<std::string, std::uint16_t>> seen;  // lemma and tag of each reading
  std::vector<const Tag*> tags;
  for (const Dawg::Match& match : m_words.similarKeys(lower, kPlainE, kDottedE, kRecordSeparator)) {
    for (const std::string& record : m_words.completions(match.index, kMaxRecords, kRecordLength)) {
      if (record.size() != kRecordLength) continue;
      const auto b = [&](std::size_t i) { return static_cast<unsigned char>(record[i]); };
      if ((b(0) & b(1) & b(2) & b(3) & 1) == 0) continue;
      const std::size_t paradigmId = (b(0) >> 1) << 7 | b(1) >> 1;
      const std::size_t form = (b(2) >> 1) << 7 | b(3) >> 1;
      if (paradigmId >= m_paradigms.size()) continue;
      const Paradigm& paradigm = m_paradigms[paradigmId];
      if (form >= paradigm.tags.size()) continue;

      // The stem is the form without its paradigm prefix and suffix; the lemma puts the prefix
      // and suffix of form 0 around it.
      const std::string& prefix = m_prefixes[paradigm.prefixes[form]];
      const std::string& suffix = m_suffixes[paradigm.suffixes[form]];
      const std::string_view fixed = match.key;
      if (prefix.size() + suffix.size() > fixed.size() || !fixed.starts_with(prefix) ||
          !fixed.ends_with(suffix)) {
        continue;
      }
      std::string lemma = m_prefixes[paradigm.prefixes[0]];
      lemma.append(fixed.substr(prefix.size(), fixed.size() - prefix.size() - suffix.size()));
      lemma.append(m_suffixes[paradigm.suffixes[0]]);

      const std::uint16_t tagId = paradigm.tags[form];
      if (std::find(seen.begin(), seen.end(), std::pair(lemma, tagId)) != seen.end()) continue;
      seen.emplace_back(lemma, tagId);
      const Tag& tag = m_tags[tagId];
      parses.push_back(MorphParse{cp1251ToUtf8(lemma), tag.pos, tag.grammemes, tag.text, 0.0, false,
                                  tag.properName, paradigm.tags.size()});
      tags.push_back(&tag);
    }
  }
  if (parses.empty()) return parses;

  // P(tag | form) from the annotated corpus, keyed "form:tag" by the lower-cased form as given.
  double total = 0;
  std::uint32_t formNode = Dawg::kRoot;
  const bool counted = m_probabilities.follow(lower, formNode) &&
                       m_probabilities.follow(static_cast<std::uint8_t>(':'), formNode);
  for (std::size_t i = 0; i < parses.size(); ++i) {
    std::uint32_t node = formNode;
    if (counted && m_probabilities.follow(tags[i]->key, node)) {
      if (const auto value = m_probabilities.value(node)) {
        parses[i].score = *value / kProbabilityScale;
      }
    }
    total += parses[i].score;
  }
  std::vector<std::size_t> order(parses.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (total == 0) {
    // Nothing counted for this form: the dictionary order stands, all readings equally likely.
    for (MorphParse& p : parses) p.score = 1.0 / static_cast<double>(parses.size());
  } else {
    for (MorphParse& p : parses) p.counted = true;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return parses[a].score > parses[b].score;
    });
  }
  // Proper names go first for a capitalised word, after the common readings otherwise.
  std::stable_partition(order.begin(), order.end(),
                        [&](std::size_t i) { return tags[i]->properName == capitalised; });

  std::vector<MorphParse> sorted;
  sorted.reserve(parses.size());
  for (const std::size_t i : order) sorted.push_back(std::move(parses[i]));
  return sorted;
}

const GrammemeInfo* Morphology::grammeme(std::string_view name) const {
  const auto it = m_grammemeIndex.find(name);
  return it == m_grammemeIndex.end() ? nullptr : &m_grammemes[it->second];
}

std::string Morphology::category(std::string_view name) const {
  std::string current(name);
  // A parent chain can be no longer than the table; the bound stops a loop in a bad file.
  for (std::size_t step = 0; step < m_grammemes.size(); ++step) {
    const GrammemeInfo* info = grammeme(current);
    if (!info || info->parent.empty()) break;
    current = info->parent;
  }
  return current;
}

}  // namespace zirna::halvik
