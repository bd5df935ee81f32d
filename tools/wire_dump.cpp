// Takes replies and request lines apart with the protocol core and writes them as JSON.
#include "tools/wire_dump.h"

#include "link/reply_frame.h"
#include "link/request_line.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "tools/json_out.h"

namespace zirna {
namespace {

// Decodes replies and request lines and renders the result as JSON together with an error or note
// for the user. A reply passes through the accumulator, is split into flag, code and body, and
// then has its state records decoded; a request is parsed and its argument goes through the same
// record decoder. Failed input still yields an object with the same keys, with null for what could
// not be decoded. The JSON is built in step with the decoding, because the text left after the
// records is written last.
std::string dictJson(const tCDictPos& pos) {
  return JsonObject()
      .number("Letter", pos.Letter)
      .number("Pair", pos.Pair)
      .raw("Mode", jsonChar(pos.Mode))
      .number("Word", pos.Word)
      .str();
}

std::string concJson(const tCConcPos& pos) {
  std::vector<std::string> slots;
  slots.reserve(tCConcPos::kSlots);
  // The slot's fields lie in parallel arrays, so one index gathers them into one object per slot.
  for (int i = 0; i < tCConcPos::kSlots; ++i) {
    slots.push_back(JsonObject()
                        .raw("State", jsonChar(pos.State[i]))
                        .number("CharCode", pos.CharCode[i])
                        .number("ValueCode", pos.ValueCode[i])
                        .number("Distance", pos.Distance[i])
                        .text("SearchText", pos.SearchText[i])
                        .number("Occurrences", pos.Occurrences[i])
                        .raw("Mark", jsonChar(pos.Mark[i]))
                        .str());
  }
  return JsonObject()
      .number("Level", pos.Level)
      .number("FirstLine", pos.FirstLine)
      .number("CurrentLine", pos.CurrentLine)
      .text("ServerNote", pos.ServerNote)
      .raw("slots", jsonArray(slots))
      .str();
}

// Decodes the state records at the front of text into fresh positions and adds them to out.
void addStateRecords(JsonObject& out, std::string& text) {
  tCDictPos dict;
  tCConcPos conc;
  std::unique_ptr<StringList> params;
  const RecordsSeen seen = decodeStateRecords(text, conc, dict, params);
  if (seen.dictionary) {
    out.raw("dict_pos", dictJson(dict));
  } else {
    // Null tells an absent record from one that is present with zero fields.
    out.null("dict_pos");
  }
  if (seen.concordance) {
    out.raw("conc_pos", concJson(conc));
  } else {
    out.null("conc_pos");
  }
  // The list may be read only when the decoder reports it, so this return also guards the
  // dereference of params below.
  if (!seen.parameters) {
    out.null("params");
    return;
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < params->size(); ++i) lines.push_back(jsonString((*params)[i]));
  out.raw("params", jsonArray(lines));
}

// Writes the same three keys as addStateRecords, which keeps the shape of the object equal on the
// failure paths.
void addNoRecords(JsonObject& out) { out.null("dict_pos").null("conc_pos").null("params"); }

}  // namespace

Inspection inspectReply(std::string_view input) {
  ReplyAccumulator accumulator;
  accumulator.feed(input);
  JsonObject out;
  out.boolean("framed", accumulator.framed());
  const auto expected = accumulator.expected();
  if (accumulator.framed() && expected) {
    out.number("expected", static_cast<std::int64_t>(*expected));
  } else {
    out.null("expected");
  }

  Inspection result;
  // Taken before takeReply, since the accumulator is asked for its status again afterwards and
  // then answers for what is left.
  const auto status = accumulator.status();
  if (status != ReplyAccumulator::Status::Complete) {
    out.text("flag", "").null("code");
    addNoRecords(out);
    out.null("body");
    result.json = out.str();
    if (status == ReplyAccumulator::Status::Error) {
      result.error = cp1251ToUtf8(accumulator.error());
    } else if (status == ReplyAccumulator::Status::Empty) {
      result.error = "пустой ввод: ответа нет";
    } else {
      // The expected length can be unknown here, in which case a question mark stands in its
      // place.
      result.error = "ответ оборван: получено " + toDecimal(accumulator.received()) + " из " +
                     (expected ? toDecimal(*expected) : std::string("?")) + " байт";
    }
    return result;
  }

  const std::string text = accumulator.takeReply();
  // With the complete reply taken out, any status but Empty means that more input followed it.
  // This is a note and not an error, so the reply is still decoded.
  if (accumulator.status() != ReplyAccumulator::Status::Empty) {
    result.note = "после ответа пришли ещё байты: они начинают следующий ответ";
  }
  SplitResult split = SplitReply(text, kReplyCodeList);
  out.text("flag", split.flag);
  if (!split.found) {
    out.null("code");
    addNoRecords(out);
    out.null("body");
    result.json = out.str();
    result.error = "в тексте нет ни одного кода ответа";
    return result;
  }
  out.text("code", split.code);
  // The body is passed by reference and written out only after this call, so the order of these
  // two lines matters.
  addStateRecords(out, split.body);
  out.text("body", split.body);
  result.json = out.str();
  return result;
}

Inspection inspectRequest(std::string_view input) {
  Inspection result;
  const auto request = parseRequestLine(input);
  if (!request) {
    result.json = JsonObject().null("code").null("argument_records").null("rest").str();
    result.error = "это не строка запроса: нужно \"$\", код, \"=\" и аргумент";
    return result;
  }
  std::string argument = request->argument;
  // The prefix is matched in any letter case and dropped before decoding, so "newABC" leaves
  // "ABC". The size test makes shorter arguments pass untouched.
  if (argument.size() >= 3 && equalsIgnoreCase1251(std::string_view(argument).substr(0, 3), "New"))
    argument.erase(0, 3);
  JsonObject records;
  addStateRecords(records, argument);
  result.json = JsonObject()
                    .text("code", request->code)
                    .raw("argument_records", records.str())
                    .text("rest", argument)
                    .str();
  return result;
}

}  // namespace zirna
