// Positions, state records, their text forms and list elements with item references.
#include "state/CS_Clss.h"

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/protocol_codes.h"

namespace zirna {
namespace {

// Turns the query state into framed text records and back, and takes apart lists whose elements
// carry item references. Outgoing, buildStateArgument picks the records by request code, the text
// writers render positions as comma-separated groups, and frameRecord puts type and length in
// front. Incoming, decodeStateRecords walks the front of a body, hands each payload to its reader
// and erases what it consumed, so the caller finds the remaining body at the start. The readers
// fill the position in place and keep the fields parsed before an unreadable one.
constexpr std::string_view kOpen = "$(";
constexpr std::string_view kClose = ")$";
// The leading byte is kItemReferenceMarker. Both markers are three bytes long, which the steps
// open + 3 and close + 3 below rely on.
constexpr std::string_view kRefOpen = "\x04$(";
constexpr std::string_view kRefClose = "\x04)$";
// The marks that reading accepts. The fresh mark 'P' is not among them, so a slot written with 'P'
// reads back with the blank set by readConcPosText.
constexpr std::string_view kMarkChars = "-+BECUD";
constexpr unsigned char kLongLengthEscape = 255;

// The part from from up to, but not including, to. An empty or reversed range gives an empty view,
// where a plain substr would wrap the length or throw.
std::string_view slice(std::string_view text, std::size_t from, std::size_t to) {
  if (from >= to || from >= text.size()) return {};
  return text.substr(from, to - from);
}

// Finds the group markers of the position texts; false when they are missing or too close.
bool findMarkers(std::string_view text, std::size_t& open, std::size_t& close) {
  open = text.find(kOpen);
  close = text.find(kClose);
  // Both searches take the first hit, so a ")$" ahead of the "$(" fails the test. "$()$" passes as
  // an empty group.
  return open != std::string_view::npos && close != std::string_view::npos && close >= open + 2;
}

// The commas of one concordance group, found one after the other.
struct GroupCommas {
  static constexpr std::size_t kMissing = std::string_view::npos;
  std::array<std::size_t, 7> at{};

  explicit GroupCommas(std::string_view group) {
    std::size_t from = 0;
    for (std::size_t& c : at) {
      c = from <= group.size() ? group.find(',', from) : kMissing;
      // After a miss the start lies past the end, so the later commas count as missing too: has(4)
      // implies has(1) to has(3).
      from = c == kMissing ? group.size() + 1 : c + 1;
    }
  }
  // k counts from 1, the array from 0. Ask has(k) before using operator(), which returns npos for
  // a missing comma.
  bool has(int k) const { return at[k - 1] != kMissing; }
  std::size_t operator()(int k) const { return at[k - 1]; }
};

// Reads one slot's group; stops at the first missing comma or unreadable number.
void readConcGroup(tCConcPos& pos, int slot, std::string_view group) {
  // An empty group leaves the slot off, and one that breaks off early leaves the codes not reached
  // at -1. Occurrences keeps its earlier value until its own field has been read.
  pos.State[slot] = 'N';
  pos.CharCode[slot] = -1;
  pos.ValueCode[slot] = -1;
  pos.Distance[slot] = 0;
  pos.SearchText[slot].clear();
  if (group.empty()) return;

  pos.State[slot] = group[0];
  const GroupCommas comma(group);
  if (!comma.has(1)) return;
  const auto charCode = parseInt32(slice(group, 1, comma(1)));
  if (!charCode) return;
  pos.CharCode[slot] = *charCode;

  if (!comma.has(2)) return;
  std::size_t valueEnd = comma(2);
  // The byte before the second comma is the place of the mark, so it is cut off the number even
  // when kMarkChars lacks it: "12B" gives value 12 and mark 'B', "12P" gives 12 and leaves Mark
  // alone.
  if (comma(2) > comma(1) + 1) {
    valueEnd = comma(2) - 1;
    const char mark = group[valueEnd];
    if (kMarkChars.find(mark) != std::string_view::npos) pos.Mark[slot] = mark;
  }
  const auto valueCode = parseInt32(slice(group, comma(1) + 1, valueEnd));
  if (!valueCode) return;
  pos.ValueCode[slot] = *valueCode;

  if (!comma.has(3)) return;
  const auto occurrences = parseInt32(slice(group, comma(2) + 1, comma(3)));
  if (!occurrences) return;
  pos.Occurrences[slot] = *occurrences;

  if (!comma.has(4)) return;
  pos.SearchText[slot] = std::string(slice(group, comma(3) + 1, comma(4)));

  // Groups of slots 1 to 5 are written with four commas, so their distance runs to the end of the
  // group; in slot 0 a fifth comma ends it.
  const std::size_t distanceEnd = comma.has(5) ? comma(5) : group.size();
  const auto distance = parseInt32(slice(group, comma(4) + 1, distanceEnd));
  if (!distance) return;
  pos.Distance[slot] = *distance;

  // The fields shared by the whole position need seven commas, which appendSlot writes for slot 0
  // alone.
  if (!comma.has(5) || !comma.has(7)) return;
  const std::size_t plus = group.find("++", comma(5) + 1);
  // The "++" must stand before the sixth comma; a later one would belong to the server note.
  if (plus == std::string_view::npos || plus > comma(6)) return;
  const auto firstLine = parseInt32(slice(group, comma(5) + 1, plus));
  if (!firstLine) return;
  pos.FirstLine = *firstLine;
  // The second '+' of the separator reads as the level's sign.
  const auto level = parseInt32(slice(group, plus + 1, comma(6)));
  if (!level) return;
  pos.Level = *level;
  pos.ServerNote = std::string(slice(group, comma(6) + 1, comma(7)));
  const auto currentLine = parseInt32(slice(group, comma(7) + 1, group.size()));
  if (!currentLine) return;
  pos.CurrentLine = *currentLine;
}

// The field order and comma count must match readConcGroup. A freshly constructed position gives
// "$(N0,0P,0,,0)$," for slot 1 and "$(N0,0P,0,,0,0++0,,0)$," for slot 0.
void appendSlot(std::string& out, const tCConcPos& pos, int slot) {
  out += kOpen;
  out += pos.State[slot];
  out += toDecimal(pos.CharCode[slot]);
  out += ',';
  out += toDecimal(pos.ValueCode[slot] < 0 ? -1 : pos.ValueCode[slot]);
  out += pos.Mark[slot];
  out += ',';
  out += toDecimal(pos.Occurrences[slot]);
  out += ',';
  out += pos.SearchText[slot];
  out += ',';
  out += toDecimal(pos.Distance[slot]);
  if (slot == 0) {
    out += ',';
    out += toDecimal(pos.FirstLine);
    out += "++";
    out += toDecimal(pos.Level);
    out += ',';
    out += pos.ServerNote;
    out += ',';
    out += toDecimal(pos.CurrentLine);
  }
  out += ")$,";
}

bool startsWithNew(std::string_view text) {
  return text.size() >= 3 && equalsIgnoreCase1251(text.substr(0, 3), "New");
}

}  // namespace

// The dereference relies on the version text fitting into kMaxRecordPayload. The default text has
// 8 characters, so the record is the bytes 1 and 8 followed by the text.
std::string VersionRecord() { return *frameRecord(kVersionRecordType, kClientVersion); }

std::optional<RecordHeader> readRecordHeader(std::string_view text, std::size_t pos) {
  if (text.size() < pos + 2) return std::nullopt;
  RecordHeader header;
  header.type = static_cast<unsigned char>(text[pos]);
  header.size = 2;
  header.length = static_cast<unsigned char>(text[pos + 1]);
  // Up to 254 the byte is the length itself. The bytes 255, 1, 44 announce 1 * 256 + 44 = 300 and
  // make the header 4 bytes long.
  if (header.length != kLongLengthEscape) return header;
  if (text.size() < pos + 4) return std::nullopt;
  header.size = 4;
  header.length = (std::size_t{static_cast<unsigned char>(text[pos + 2])} << 8) |
                  static_cast<unsigned char>(text[pos + 3]);
  return header;
}

void appendRecordHeader(std::string& out, unsigned char type, std::size_t length) {
  out += static_cast<char>(type);
  // A length of exactly 255 already needs the long form, since that byte value is the escape: it
  // becomes 255, 0, 255.
  if (length < kLongLengthEscape) {
    out += static_cast<char>(length);
    return;
  }
  out += static_cast<char>(kLongLengthEscape);
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
}

std::optional<std::string> frameRecord(unsigned char type, std::string_view payload) {
  // Two length bytes cannot express more, and a truncated length would make the reader split the
  // text in the wrong place.
  if (payload.size() > kMaxRecordPayload) return std::nullopt;
  std::string out;
  out.reserve(payload.size() + 4);
  appendRecordHeader(out, type, payload.size());
  out += payload;
  return out;
}

namespace {

// Reads the record of the given type that starts at pos and moves pos past it.
std::optional<std::string_view> takeRecordAt(unsigned char type, std::string_view text,
                                             std::size_t& pos) {
  if (text.size() < pos + 2 || static_cast<unsigned char>(text[pos]) != type) return std::nullopt;
  const std::optional<RecordHeader> header = readRecordHeader(text, pos);
  if (!header) {
    // The long length is cut off: the rest of the text is this record, without a payload.
    pos = text.size();
    return std::string_view();
  }
  const std::size_t start = pos + header->size;
  // A record may announce more than the text holds: with 10 announced and 4 left, the payload is
  // those 4 bytes and pos lands on the end.
  const std::size_t end = std::min(text.size(), start + header->length);
  pos = end;
  return text.substr(start, end - start);
}

}  // namespace

std::optional<std::string> takeRecord(unsigned char type, std::string& text) {
  std::size_t pos = 0;
  const auto payload = takeRecordAt(type, text, pos);
  if (!payload) return std::nullopt;
  // The payload is a view into text, so it must be copied before the erase.
  std::string out(*payload);
  text.erase(0, pos);
  return out;
}

tCConcPos::tCConcPos() {
  State.fill('N');
  Mark.fill('P');
}

// Mode stands directly before the word number without a comma: letter 3, pair 12, mode 'A' and
// word 45 give "$(3,12,A45)$".
std::string dictPosText(const tCDictPos& pos) {
  std::string out(kOpen);
  out += toDecimal(pos.Letter);
  out += ',';
  out += toDecimal(pos.Pair);
  out += ',';
  out += pos.Mode;
  out += toDecimal(pos.Word);
  out += kClose;
  return out;
}

void readDictPosText(tCDictPos& pos, std::string_view text) {
  // -2 marks an unreadable position. It stays when the group or its first comma is missing, and is
  // set again when the pair or the word cannot be read.
  pos.Letter = -2;
  std::size_t open = 0;
  std::size_t close = 0;
  if (!findMarkers(text, open, close)) return;
  std::string_view rest = text.substr(open + 2, close - open - 2);

  const std::size_t letterComma = rest.find(',');
  if (letterComma == std::string_view::npos || letterComma == 0 || letterComma + 1 == rest.size())
    return;
  if (const auto letter = parseInt32(rest.substr(0, letterComma))) {
    pos.Letter = *letter;
    rest = rest.substr(letterComma + 1);
  } else {
    pos.Letter = -1;
  }
  // A text that itself carries -2 as its letter stops here, with Pair, Mode and Word unchanged.
  if (pos.Letter == -2) return;

  const std::size_t pairComma = rest.find(',');
  if (pairComma == std::string_view::npos || pairComma == 0 || pairComma + 1 == rest.size()) return;
  const auto pair = parseInt32(rest.substr(0, pairComma));
  if (!pair) {
    pos.Letter = -2;
    return;
  }
  pos.Pair = *pair;
  pos.Mode = rest[pairComma + 1];
  const auto word = parseInt32(rest.substr(pairComma + 2));
  if (!word) {
    pos.Letter = -2;
    return;
  }
  pos.Word = *word;
}

std::string concPosText(tCConcPos& pos) {
  std::string out;
  for (int slot = 0; slot < tCConcPos::kSlots; ++slot) {
    for (char& c : pos.SearchText[slot]) {
      // The comma separates the fields, so one inside a search text would shift every field after
      // it on reading.
      if (c == ',') c = '.';
    }
    appendSlot(out, pos, slot);
  }
  // Each slot ends in a comma; the last one becomes the semicolon that closes the text.
  out.back() = ';';
  return out;
}

void readConcPosText(tCConcPos& pos, std::string_view text) {
  // Level and the marks are reset even if no group follows. Slots without a group of their own
  // keep their other values.
  pos.Level = -1;
  pos.Mark.fill(' ');
  std::string work(text);
  for (int slot = 0; slot < tCConcPos::kSlots; ++slot) {
    std::size_t open = 0;
    std::size_t close = 0;
    const bool found = findMarkers(work, open, close);
    // Blanking one character of each marker makes the next pass find the following group. The text
    // keeps its length and the group's content is untouched, so the offsets stay valid.
    if (open != std::string::npos) work[open] = ' ';
    if (close != std::string::npos) work[close + 1] = ' ';
    if (!found) return;
    readConcGroup(pos, slot, std::string_view(work).substr(open + 2, close - open - 2));
  }
}

std::optional<std::string> writeDictRecord(const tCDictPos& pos) {
  return frameRecord(kDictionaryRecord, dictPosText(pos));
}

std::optional<std::string> writeConcRecord(tCConcPos& pos) {
  return frameRecord(kConcordanceRecord, concPosText(pos));
}

std::optional<std::string> writeParamRecord(const StringList* params) {
  // An empty text means there is nothing to send, which buildStateArgument must tell apart from a
  // failed framing.
  if (params == nullptr || params->empty()) return std::string();
  return frameRecord(kParameterRecord, params->commaText());
}

bool readDictRecord(tCDictPos& pos, std::string& text) {
  const auto payload = takeRecord(kDictionaryRecord, text);
  if (!payload) return false;
  // The result true says only that the record was there and has been removed; an unreadable
  // payload shows in the position.
  readDictPosText(pos, *payload);
  return true;
}

bool readConcRecord(tCConcPos& pos, std::string& text) {
  const auto payload = takeRecord(kConcordanceRecord, text);
  if (!payload) return false;
  readConcPosText(pos, *payload);
  return true;
}

std::unique_ptr<StringList> readParamRecord(std::string& text) {
  const auto payload = takeRecord(kParameterRecord, text);
  if (!payload) return nullptr;
  auto list = std::make_unique<StringList>();
  list->setCommaText(*payload);
  return list;
}

RecordsSeen decodeStateRecords(std::string& body, tCConcPos& conc, tCDictPos& dict,
                               std::unique_ptr<StringList>& params) {
  RecordsSeen seen;
  std::size_t pos = 0;
  const std::string_view text = body;
  while (pos < text.size()) {
    const auto type = static_cast<unsigned char>(text[pos]);
    if (type == kFillerRecord) {
      // A filler is a single byte without a length.
      ++pos;
      continue;
    }
    // The first byte of another type ends the state part; it and what follows stay in body.
    if (type != kDictionaryRecord && type != kConcordanceRecord && type != kParameterRecord) break;
    const auto payload = takeRecordAt(type, text, pos);
    // Reached when a type byte stands last without its length byte; pos has not moved, so that
    // byte stays in body.
    if (!payload) break;
    if (type == kDictionaryRecord) {
      readDictPosText(dict, *payload);
      seen.dictionary = true;
    } else if (type == kConcordanceRecord) {
      readConcPosText(conc, *payload);
      seen.concordance = true;
    } else {
      params = std::make_unique<StringList>(StringList::fromCommaText(*payload));
      seen.parameters = true;
    }
  }
  // Erased only after the loop, because text and the payloads are views into body. A repeated
  // record type has by then overwritten the earlier one.
  body.erase(0, pos);
  return seen;
}

RecordsSeen decodeReplyState(std::string& body, tCConcPos& conc, tCDictPos& dict,
                             std::unique_ptr<StringList>& params) {
  const RecordsSeen seen = decodeStateRecords(body, conc, dict, params);
  // Reading a concordance record replaces the base slot's search text, so the version is put back
  // for the next request. This happens without such a record too.
  conc.SearchText[0] = std::string(kClientVersion);
  return seen;
}

RecordsSeen decodeReplayState(std::string& argument, tCConcPos& conc, tCDictPos& dict,
                              std::unique_ptr<StringList>& params) {
  // buildStateArgument puts "New" in front. Its 'N' is no record type, so decoding would stop at
  // once if it stayed.
  if (startsWithNew(argument)) argument.erase(0, 3);
  return decodeStateRecords(argument, conc, dict, params);
}

std::optional<StateRecords> stateRecordsFor(std::string_view code) {
  if (isDictionaryRequest(code)) return StateRecords::DictionaryAndParams;
  // Tested before the general concordance test, so this code gets no position record whatever that
  // test says of it.
  if (code == "CN_C") return StateRecords::ParamsOnly;
  if (isConcordanceRequest(code)) return StateRecords::ConcordanceAndParams;
  if (isUpdateRequest(code)) return StateRecords::None;
  return std::nullopt;
}

std::optional<std::string> buildStateArgument(std::string_view code, const tCDictPos& dict,
                                              tCConcPos& conc, const StringList* params) {
  const auto records = stateRecordsFor(code);
  if (!records) return std::nullopt;
  std::string argument = "New";
  if (*records == StateRecords::None) return argument;
  // Starts as an empty text, not as nothing, so that ParamsOnly passes the check below without a
  // position.
  std::optional<std::string> position = std::string();
  if (*records == StateRecords::DictionaryAndParams) position = writeDictRecord(dict);
  // Writing also changes conc: commas in its search texts become full stops.
  if (*records == StateRecords::ConcordanceAndParams) position = writeConcRecord(conc);
  const auto parameters = writeParamRecord(params);
  if (!position || !parameters) return std::nullopt;
  argument += *position;
  argument += *parameters;
  return argument;
}

void appendItemReference(std::string& out, std::int64_t reference, std::int64_t volume,
                         std::int64_t ordinal) {
  out += kRefOpen;
  out += toDecimal(reference);
  out += ',';
  out += toDecimal(volume);
  out += ',';
  out += toDecimal(ordinal);
  out += kRefClose;
}

std::unique_ptr<tRefC> parseItemReference(std::string_view element) {
  const std::size_t open = element.find(kRefOpen);
  const std::size_t close = element.find(kRefClose);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 3)
    return nullptr;
  const std::string_view inner = element.substr(open + 3, close - open - 3);
  const std::size_t first = inner.find(',');
  if (first == std::string_view::npos || first == 0) return nullptr;
  const std::size_t second = inner.find(',', first + 1);
  if (second == std::string_view::npos || second + 1 == inner.size()) return nullptr;
  const auto reference = parseInt32(inner.substr(0, first));
  const auto volume = parseInt32(slice(inner, first + 1, second));
  const auto ordinal = parseInt32(inner.substr(second + 1));
  // -1 is the Reference of a default tRefC, so an element carrying it counts as having no
  // reference.
  if (!reference || !volume || !ordinal || *reference == -1) return nullptr;
  return std::make_unique<tRefC>(*reference, *volume, *ordinal);
}

std::optional<std::string> nextListElement(std::string_view list, std::size_t& pos) {
  if (pos >= list.size()) return std::nullopt;
  const std::size_t open = list.find(kRefOpen, pos);
  const std::size_t close = list.find(kRefClose, pos);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 3)
    return std::nullopt;
  // The search starts behind the closing marker, so commas in the element's text or between its
  // three numbers do not split it. The semicolon is looked for only when no comma is left, as
  // after the last element.
  std::size_t separator = list.find(',', close + 3);
  if (separator == std::string_view::npos) separator = list.find(';', close + 3);
  const std::size_t end = separator == std::string_view::npos ? list.size() : separator;
  std::string element(list.substr(pos, end - pos));
  pos = separator == std::string_view::npos ? list.size() : separator + 1;
  return element;
}

// Ends at the first stretch without a valid marker pair, so text after the last reference is not
// returned. Each element found moves pos past its closing marker, which ends the loop.
std::vector<std::string> splitListElements(std::string_view list) {
  std::vector<std::string> elements;
  std::size_t pos = 0;
  while (auto element = nextListElement(list, pos)) elements.push_back(std::move(*element));
  return elements;
}

// Checks the markers but not the numbers, so a reference that parseItemReference rejects for its
// numbers is still cut off.
std::string elementText(std::string_view element) {
  const std::size_t open = element.find(kRefOpen);
  const std::size_t close = element.find(kRefClose);
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 3)
    return std::string(element);
  return std::string(element.substr(0, open));
}

}  // namespace zirna
