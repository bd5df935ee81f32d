// Reply frames, the reply accumulator and the split of a reply text at its reply code.
#include "link/reply_frame.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/cp1251.h"
#include "platform/numbers.h"

namespace zirna {
namespace {

constexpr char kMarker = '#';
constexpr std::string_view kLengthEnd = "###";
// The longest reply text a frame may announce.
constexpr std::uint64_t kMaxLength = 0x7FFFFFFF;

constexpr std::string_view kNotANumber = "Ошибка протокола: длина ответа не является числом"_cp1251;
constexpr std::string_view kTooLong = "Ошибка протокола: длина ответа слишком велика"_cp1251;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a length field, or the message that rejects it. Only ASCII digits are taken;
// leading zeros are allowed.
std::pair<std::size_t, std::string_view> parseLength(std::string_view field) {
  std::uint64_t value = 0;
  bool tooLong = false;
  for (const char c : field) {
    if (!isDigit(c)) return {0, kNotANumber};
    if (!tooLong) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      tooLong = value > kMaxLength;
    }
  }
  if (field.empty()) return {0, kNotANumber};
  if (tooLong) return {0, kTooLong};
  return {static_cast<std::size_t>(value), {}};
}

}  // namespace

std::string frameReply(std::string_view replyText) {
  std::string out;
  appendFramed(out, replyText);
  return out;
}

void appendFramed(std::string& output, std::string_view replyText, std::string_view flag) {
  output.reserve(output.size() + flag.size() + replyText.size() + 16);
  appendFrameHeader(output, flag.size() + replyText.size());
  output += flag;
  output += replyText;
}

void appendFrameHeader(std::string& output, std::size_t length) {
  output += "##";
  output += toDecimal(static_cast<std::int64_t>(length));
  output += kLengthEnd;
}

std::string replyKey(std::string_view code) {
  std::string key;
  key.reserve(code.size() + 2);
  key += '$';
  key += code;
  key += '=';
  return key;
}

void appendReply(std::string& output, std::string_view code, std::string_view body,
                 std::string_view flag) {
  const std::string key = replyKey(code);
  const std::size_t length = flag.size() + key.size() + body.size();
  output.reserve(output.size() + length + 16);
  appendFrameHeader(output, length);
  output += flag;
  output += key;
  output += body;
}

SplitResult SplitReply(std::string_view replyText, std::string_view codeList) {
  SplitResult result;
  if (codeList.empty() || replyText.empty()) return result;
  std::string list(codeList);
  if (list.back() != ';' && list.back() != ',') list += ',';
  list.back() = ',';
  std::string_view rest = list;
  std::string key;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    if (name.empty()) continue;
    key = replyKey(name);
    const std::size_t at = replyText.find(key);
    if (at == std::string_view::npos) continue;
    result.found = true;
    result.flag = at == 0 ? std::string(1, ' ') : std::string(1, replyText[at - 1]);
    result.code = std::string(name);
    result.body = std::string(replyText.substr(at + key.size()));
    return result;
  }
  return result;
}

ReplyAccumulator::Status ReplyAccumulator::feed(std::string_view bytes) {
  if (m_status == Status::Error) return m_status;
  m_buffer.append(bytes);
  if (m_status == Status::Complete) return m_status;
  update();
  return m_status;
}

std::optional<std::size_t> ReplyAccumulator::expected() const {
  if (!m_decided) return std::nullopt;
  return m_expected;
}

std::size_t ReplyAccumulator::received() const {
  if (!m_decided) return 0;
  return std::min(m_buffer.size() - m_textBegin, m_expected);
}

int ReplyAccumulator::percent() const {
  if (!m_decided) return 0;
  if (m_expected == 0) return 100;
  return static_cast<int>(std::min<std::size_t>(received() * 100 / m_expected, 100));
}

std::string ReplyAccumulator::takeReply() {
  if (m_status != Status::Complete) return {};
  std::string reply = m_buffer.substr(m_textBegin, m_expected);
  m_begin = m_textBegin + m_expected;
  m_textBegin = 0;
  m_expected = 0;
  m_decided = false;
  m_framed = false;
  m_headerScanned = 0;
  // Drop the bytes handed out once they are at least half of the buffer, so that a long run of
  // replies in one chunk costs time linear in its length.
  if (m_begin == m_buffer.size()) {
    m_buffer.clear();
    m_begin = 0;
  } else if (m_begin >= m_buffer.size() / 2) {
    m_buffer.erase(0, m_begin);
    m_begin = 0;
  }
  update();
  return reply;
}

void ReplyAccumulator::reset() {
  m_buffer.clear();
  m_begin = 0;
  m_textBegin = 0;
  m_headerScanned = 0;
  m_expected = 0;
  m_decided = false;
  m_framed = false;
  m_status = Status::Empty;
  m_error.clear();
}

void ReplyAccumulator::update() {
  if (!m_decided) {
    decide();
    if (!m_decided) return;
  }
  m_status = received() >= m_expected ? Status::Complete : Status::Waiting;
}

// Looks at the bytes of the current reply while it is not known whether they carry a frame.
void ReplyAccumulator::decide() {
  const std::string_view bytes = pending();
  if (bytes.empty()) {
    m_status = Status::Empty;
    return;
  }
  if (headerPrefix()) {
    m_status = Status::Waiting;
    return;
  }
  m_headerScanned = 0;
  if (bytes.size() > 2 && bytes[0] == kMarker && bytes[1] == kMarker) {
    const std::size_t end = bytes.find(kLengthEnd);
    // A run of three markers that starts at the first byte is no frame.
    if (end != std::string_view::npos && end >= 3) {
      const auto [length, problem] = parseLength(bytes.substr(2, end - 2));
      if (!problem.empty()) {
        fail(std::string(problem));
        return;
      }
      m_decided = true;
      m_framed = true;
      m_expected = length;
      m_textBegin = m_begin + end + kLengthEnd.size();
      return;
    }
  }
  m_decided = true;
  m_framed = false;
  m_expected = bytes.size();
  m_textBegin = m_begin;
}

// True while the bytes so far can still grow into a frame header: "#", "##", or "##" with one
// or more digits and at most two markers after them. Each call goes on from the digits that
// an earlier call has already checked.
bool ReplyAccumulator::headerPrefix() {
  const std::string_view bytes = pending();
  const std::size_t lead = std::min<std::size_t>(bytes.size(), 2);
  for (std::size_t i = 0; i < lead; ++i) {
    if (bytes[i] != kMarker) return false;
  }
  if (bytes.size() <= 2) return true;
  std::size_t i = std::max<std::size_t>(m_headerScanned, 2);
  while (i < bytes.size() && isDigit(bytes[i])) ++i;
  if (i == 2) return false;
  m_headerScanned = i;
  std::size_t markers = 0;
  while (i < bytes.size() && bytes[i] == kMarker && markers < kLengthEnd.size()) {
    ++markers;
    ++i;
  }
  return i == bytes.size() && markers < kLengthEnd.size();
}

void ReplyAccumulator::fail(std::string message) {
  reset();
  m_status = Status::Error;
  m_error = std::move(message);
}

std::string_view ReplyAccumulator::pending() const {
  return std::string_view(m_buffer).substr(m_begin);
}

}  // namespace zirna
