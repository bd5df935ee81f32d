// The local conversation between client and local server: frames of one kind byte, four
// length bytes (high byte first) and the payload, over a Unix domain socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zirna {

// Frame kinds.
inline constexpr char kLocalWatch = 'W';   // client: start watching an item; payload: item name
inline constexpr char kLocalPoke = 'P';    // client: item name, byte 0, text
inline constexpr char kLocalAnswer = 'A';  // server: "1" accepted, "0" refused
inline constexpr char kLocalValue = 'V';   // server: item name, byte 0, new text

// The item through which client and server talk.
inline constexpr std::string_view kLocalTopic = "DDES";
inline constexpr std::string_view kLocalItem = "DDESI";

// Longest payload a reader accepts.
inline constexpr std::size_t kMaxLocalPayload = std::size_t{64} << 20;

std::string encodeLocalFrame(char kind, std::string_view payload);

// Item name, byte 0, text; the text ends at its first zero byte, as a poked text does.
std::string itemPayload(std::string_view item, std::string_view text);

struct ItemText {
  std::string item;
  std::string text;
};
// Splits an item payload; a payload without byte 0 is an item name with an empty text.
ItemText splitItemPayload(std::string_view payload);

struct LocalFrame {
  char kind = 0;
  std::string payload;
};

// Gathers frames from the bytes of successive reads.
class LocalFrameReader final {
 public:
  void feed(std::string_view bytes) { m_buffer.append(bytes); }
  // The next whole frame; nothing while it is incomplete or after an error.
  std::optional<LocalFrame> next();
  // An unknown kind or a payload above kMaxLocalPayload: the stream cannot go on.
  bool failed() const { return m_failed; }
  std::size_t buffered() const { return m_buffer.size() - m_begin; }

 private:
  std::string m_buffer;
  std::size_t m_begin = 0;
  bool m_failed = false;
};

// Where the conversation's socket lives: $XDG_RUNTIME_DIR/zirna, else /tmp/zirna-<uid>.
std::string localSocketDirectory();

// Creates the directory with mode 0700 when missing, and refuses one that belongs to another
// user or that others may enter; false and a Russian message (UTF-8) then.
bool prepareLocalSocketDirectory(const std::string& dir, std::string& error);

// The socket of a service and topic: directory + "/" + service + "." + topic.
std::string localSocketPath(std::string_view service, std::string_view topic = kLocalTopic);

}  // namespace zirna
