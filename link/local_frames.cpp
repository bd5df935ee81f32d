// Frames and the socket location of the local conversation.
#include "link/local_frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zirna {

// Builds and parses the frames of the local conversation and settles where its socket lives. A
// receiver feeds raw bytes to LocalFrameReader, takes whole frames with next, and splits item
// payloads into name and text. The directory check vets the place that the socket path points
// into.
std::string encodeLocalFrame(char kind, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 5);
  out += kind;
  // Shifting makes the byte order independent of the machine: 300 becomes 0, 0, 1, 44.
  const auto n = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>(n >> 24);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
  out += payload;
  return out;
}

std::string itemPayload(std::string_view item, std::string_view text) {
  std::string out(item);
  out += '\0';
  // Without a zero byte, find gives npos and substr keeps the whole text.
  out += text.substr(0, text.find('\0'));
  return out;
}

ItemText splitItemPayload(std::string_view payload) {
  const std::size_t zero = payload.find('\0');
  if (zero == std::string_view::npos) return {std::string(payload), std::string()};
  std::string_view text = payload.substr(zero + 1);
  text = text.substr(0, text.find('\0'));
  return {std::string(payload.substr(0, zero)), std::string(text)};
}

std::optional<LocalFrame> LocalFrameReader::next() {
  if (m_failed || m_buffer.size() - m_begin < 5) return std::nullopt;
  const char kind = m_buffer[m_begin];
  // Frames have no delimiter to search for, so after a bad kind byte the reader stays failed for
  // good.
  if (kind != kLocalWatch && kind != kLocalPoke && kind != kLocalAnswer && kind != kLocalValue) {
    m_failed = true;
    return std::nullopt;
  }
  std::size_t length = 0;
  // The cast matters where char is signed: a byte of 200 would otherwise sign-extend and spoil the
  // higher bits.
  for (int i = 1; i <= 4; ++i)
    length = (length << 8) | static_cast<unsigned char>(m_buffer[m_begin + i]);
  // Tested before the payload is awaited, so five header bytes are enough to reject an oversized
  // frame.
  if (length > kMaxLocalPayload) {
    m_failed = true;
    return std::nullopt;
  }
  // Nothing is consumed yet; the next call reads the same header again.
  if (m_buffer.size() - m_begin - 5 < length) return std::nullopt;
  LocalFrame frame{kind, m_buffer.substr(m_begin + 5, length)};
  m_begin += 5 + length;
  // Drop what was handed out once it is half the buffer: linear in the stream's length.
  if (m_begin == m_buffer.size()) {
    m_buffer.clear();
    m_begin = 0;
  } else if (m_begin > m_buffer.size() / 2) {
    // Fewer bytes move than are dropped: with 60 of 100 consumed, 40 move.
    m_buffer.erase(0, m_begin);
    m_begin = 0;
  }
  return frame;
}

std::string localSocketDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/zirna";
  return "/tmp/zirna-" + std::to_string(::getuid());
}

bool prepareLocalSocketDirectory(const std::string& dir, std::string& error) {
  // An existing directory is accepted here and judged by the checks below. Missing parents are not
  // created.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "не удаётся создать каталог " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link is refused even when it leads to a directory.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir + " не является каталогом";
    return false;
  }
  if (st.st_uid != ::getuid()) {
    error = "каталог " + dir + " принадлежит другому пользователю";
    return false;
  }
  // Any group or other permission bit refuses it: 0750 leaves 0050, while 0700 leaves 0.
  if ((st.st_mode & 0077) != 0) {
    error = "каталог " + dir + " открыт другим пользователям (нужны права 0700)";
    return false;
  }
  return true;
}

std::string localSocketPath(std::string_view service, std::string_view topic) {
  return localSocketDirectory() + "/" + std::string(service) + "." + std::string(topic);
}

}  // namespace zirna
