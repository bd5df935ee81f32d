// The query state: dictionary and concordance positions, item references, the typed state
// records that carry them, their text forms, and list elements with item references.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stringlist.h"

namespace zirna {

// The client version text carried in the base slot and in the version record. A build may set
// another one (the update test builds a client that reports a newer version).
#ifndef ZIRNA_CLIENT_VERSION
#define ZIRNA_CLIENT_VERSION "1.2.019."
#endif
inline constexpr std::string_view kClientVersion = ZIRNA_CLIENT_VERSION;

// Record type bytes at the front of request arguments and reply bodies.
enum RecordType : unsigned char {
  kFillerRecord = 0,
  kVersionRecordType = 1,
  kDictionaryRecord = 2,
  kConcordanceRecord = 3,
  kItemReferenceMarker = 4,
  kParameterRecord = 5,
};

// Longest payload a state record can frame: up to 254 bytes take one length byte; longer ones
// take the escape byte 255 and two length bytes, high byte first.
inline constexpr std::size_t kMaxRecordPayload = 0xFFFF;

// The record of type 1 with the client version, sent before the user name on registration.
std::string VersionRecord();

// The front of one state record: its type byte and the payload length it announces.
struct RecordHeader {
  unsigned char type = 0;
  // Bytes of the header: 2, or 4 with the long length.
  std::size_t size = 0;
  std::size_t length = 0;
};

// Reads the header of the record that starts at pos; nothing while its bytes are not all there.
std::optional<RecordHeader> readRecordHeader(std::string_view text, std::size_t pos = 0);
// Appends the header of a record of this type for a payload of length bytes (at most
// kMaxRecordPayload).
void appendRecordHeader(std::string& out, unsigned char type, std::size_t length);

// Frames a payload as a state record; nothing when the payload is longer than kMaxRecordPayload.
std::optional<std::string> frameRecord(unsigned char type, std::string_view payload);

// Takes one record of the given type off the front of text when the text starts with that type
// byte and a length. The payload is as much of it as the text holds; the record is removed
// (at most the whole text). Nothing when the text does not start with such a record.
std::optional<std::string> takeRecord(unsigned char type, std::string& text);

// Which letter, letter pair and headword the dictionary page shows.
struct tCDictPos {
  std::int32_t Letter = 0;
  std::int32_t Pair = 0;
  std::int32_t Word = 0;
  char Mode = 0;
};

// The base slot (0) and the five filter levels (1 to 5) of a concordance query.
struct tCConcPos {
  static constexpr int kSlots = 6;

  std::array<std::int32_t, kSlots> CharCode{};
  std::array<char, kSlots> State{};
  std::array<std::int32_t, kSlots> ValueCode{};
  std::array<std::int32_t, kSlots> Distance{};
  std::array<std::string, kSlots> SearchText{};
  std::array<std::int32_t, kSlots> Occurrences{};
  std::int32_t Level = 0;
  std::int32_t FirstLine = 0;
  std::int32_t CurrentLine = 0;
  std::string ServerNote;
  std::array<char, kSlots> Mark{};

  // A freshly initialised position: every slot off, never filled ('P').
  tCConcPos();
};

// The three numbers the server attaches to one list element.
struct tRefC final : ListObject {
  tRefC() = default;
  tRefC(std::int32_t reference, std::int32_t volume, std::int32_t ordinal)
      : Reference(reference), Volume(volume), Ordinal(ordinal) {}
  std::int32_t Reference = -1;
  std::int32_t Volume = 0;
  std::int32_t Ordinal = 0;
};

// The request history: request texts with their sequence numbers attached.
using tFHistory = StringList;

// Text forms of the positions (record payloads).
std::string dictPosText(const tCDictPos& pos);
void readDictPosText(tCDictPos& pos, std::string_view text);
// Replaces commas in the search texts by full stops in the position itself, then writes it.
std::string concPosText(tCConcPos& pos);
void readConcPosText(tCConcPos& pos, std::string_view text);

// State records of the positions and of the parameter list. The writers give nothing when the
// payload cannot be framed; the parameter writer gives an empty text for a missing or empty list.
std::optional<std::string> writeDictRecord(const tCDictPos& pos);
std::optional<std::string> writeConcRecord(tCConcPos& pos);
std::optional<std::string> writeParamRecord(const StringList* params);
// Readers do nothing unless the text starts with their record; they remove the record read.
bool readDictRecord(tCDictPos& pos, std::string& text);
bool readConcRecord(tCConcPos& pos, std::string& text);
std::unique_ptr<StringList> readParamRecord(std::string& text);

// Which kinds of state record a decoding met.
struct RecordsSeen {
  bool dictionary = false;
  bool concordance = false;
  bool parameters = false;
};

// Takes the state records (types 0, 2, 3, 5) off the front of body into the positions and
// the parameter list, which a type-5 record replaces by a new list.
RecordsSeen decodeStateRecords(std::string& body, tCConcPos& conc, tCDictPos& dict,
                               std::unique_ptr<StringList>& params);
// The same for a reply body; afterwards the base slot carries the client version again.
RecordsSeen decodeReplyState(std::string& body, tCConcPos& conc, tCDictPos& dict,
                             std::unique_ptr<StringList>& params);
// The same for a stored request argument: a leading "New" in any letter case goes first.
RecordsSeen decodeReplayState(std::string& argument, tCConcPos& conc, tCDictPos& dict,
                              std::unique_ptr<StringList>& params);

// Which position record a request's state argument carries after "New".
enum class StateRecords { DictionaryAndParams, ConcordanceAndParams, ParamsOnly, None };
std::optional<StateRecords> stateRecordsFor(std::string_view requestCode);

// "New", the position record the request carries and the parameter record. Nothing for a
// code that carries no state argument, or when a record cannot be framed.
std::optional<std::string> buildStateArgument(std::string_view requestCode, const tCDictPos& dict,
                                              tCConcPos& conc, const StringList* params);

// List elements with item references.
std::unique_ptr<tRefC> parseItemReference(std::string_view element);
// Appends the item reference of a list element: marker, the three numbers, marker.
void appendItemReference(std::string& out, std::int64_t reference, std::int64_t volume,
                         std::int64_t ordinal);
// The element starting at pos (0-based); pos moves past it. Nothing when no element is left.
std::optional<std::string> nextListElement(std::string_view list, std::size_t& pos);
std::vector<std::string> splitListElements(std::string_view list);
// The text before the element's item reference; the whole element without valid markers.
std::string elementText(std::string_view element);

}  // namespace zirna
