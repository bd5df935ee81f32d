// Replies as they come off the link: the length frame around a reply text, the accumulation of
// a reply from the chunks of several reads, and the split of a reply text into flag, code, body.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "state/protocol_codes.h"

namespace zirna {

// A reply text cut at the key "$" + code + "=" of its reply code.
struct SplitResult {
  bool found = false;
  // The byte just before the key, a blank when the key starts the text; empty when not found.
  std::string flag;
  std::string code;
  // Every byte after the key to the end of the text.
  std::string body;
};

// Finds the reply code of a text: the first entry of the comma-separated list (which may end
// with ";" or ",") whose key occurs anywhere in the text. The list order decides, not the place
// of the key in the text. Not found for an empty list or an empty text.
SplitResult SplitReply(std::string_view replyText, std::string_view codeList);

// The key that starts a reply text: "$" + code + "=".
std::string replyKey(std::string_view code);

// The frame of a reply text: "##", its length in decimal digits, "###", the text.
std::string frameReply(std::string_view replyText);

// Appends the frame of a reply text, with the reply flag in front of it when there is one.
void appendFramed(std::string& output, std::string_view replyText, std::string_view flag = {});

// Appends the framed reply "$" + code + "=" + body, with the reply flag before the "$" when
// there is one.
void appendReply(std::string& output, std::string_view code, std::string_view body,
                 std::string_view flag = {});

// Appends the frame header of a reply text of `length` bytes, for a text that follows.
void appendFrameHeader(std::string& output, std::size_t length);

// Gathers replies from the byte chunks of successive reads. A reply may be framed: "##", the
// length of the reply text in decimal digits, "###", then the reply text. The first chunk of a
// reply decides: it is framed when it is longer than two bytes, starts with "##" and its first
// "###" begins after its third byte; any other first chunk is one whole reply by itself.
// A first chunk that is still only the start of a frame header waits for the rest of the header.
// Bytes after the end of a reply are kept as the first chunk of the next reply.
class ReplyAccumulator final {
 public:
  enum class Status {
    Empty,     // no byte of the next reply has arrived
    Waiting,   // the header or the reply text is incomplete
    Complete,  // the reply text is whole and can be taken
    Error,     // the frame header is malformed; only reset() leaves this state
  };

  // Adds the bytes of one read. Bytes that arrive after a reply is complete belong to the next
  // reply; bytes that arrive in the Error state are dropped.
  Status feed(std::string_view bytes);

  Status status() const { return m_status; }

  // True when the current reply came with a frame header.
  bool framed() const { return m_framed; }

  // The length of the current reply text: the announced one for a framed reply, the length of
  // the whole first chunk otherwise; nothing while that is not yet known.
  std::optional<std::size_t> expected() const;

  // Bytes of the current reply text that have arrived, never more than expected().
  std::size_t received() const;

  // received() * 100 / expected(), at most 100; 100 for an empty reply text and 0 while the
  // length is not yet known.
  int percent() const;

  // The reply text when Complete (empty otherwise, with nothing changed). The bytes that came
  // after it are then treated as the first chunk of the next reply, so the status can be
  // Complete, Waiting or Error again at once.
  std::string takeReply();

  // Why the state is Error, as a Windows-1251 text the user can be shown; empty otherwise.
  const std::string& error() const { return m_error; }

  // Drops every byte held and returns to Empty.
  void reset();

 private:
  void update();
  void decide();
  bool headerPrefix();
  void fail(std::string message);
  std::string_view pending() const;

  // Bytes received and not yet handed out; the current reply starts at m_begin.
  std::string m_buffer;
  std::size_t m_begin = 0;
  // Where the current reply text starts in m_buffer, once decided.
  std::size_t m_textBegin = 0;
  // End of the digits of a header prefix already checked, counted from m_begin.
  std::size_t m_headerScanned = 0;
  std::size_t m_expected = 0;
  bool m_decided = false;
  bool m_framed = false;
  Status m_status = Status::Empty;
  std::string m_error;
};

}  // namespace zirna
