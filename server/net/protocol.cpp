// The per-connection protocol: registration, rights checks and reply framing.
#include "server/net/protocol.h"

#include <stdexcept>

#include "link/request_line.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "update/versions.h"

namespace zirna::halvik {
namespace {

constexpr std::string_view kPrompt = "RG";
constexpr std::string_view kRegistration = "NM";
constexpr std::string_view kFailure = "ZERO";
constexpr std::string_view kNotice = "INFO";
constexpr std::string_view kMessageMarker = "MES=";
// Input buffers above this size are given back once empty.
constexpr std::size_t kKeptInputCapacity = 64 * 1024;

constexpr std::string_view kRegisterFirst = "Сначала зарегистрируйтесь"_cp1251;
constexpr std::string_view kBadRegistration = "Неверный запрос регистрации"_cp1251;
constexpr std::string_view kNoUser = "Не указано имя пользователя"_cp1251;
constexpr std::string_view kNoDictionaryRight = "Нет права на работу со словарём"_cp1251;
constexpr std::string_view kNoConcordanceRight = "Нет права на работу с конкордансом"_cp1251;
constexpr std::string_view kUnknownRequest = "Неизвестный запрос: "_cp1251;
constexpr std::string_view kInternalError = kInternalErrorText;
constexpr std::string_view kPartialTimeout = "Время ожидания запроса истекло"_cp1251;

constexpr std::string_view kNameNotAllowed =
    "Этому имени пользователя вход с вашего адреса не разрешён"_cp1251;
// Pieces in which a streamed reply is copied into the output when nothing else sends it.
constexpr std::size_t kStreamPiece = 256 * 1024;

// The right a request code needs beyond registration.
// The update files go only to users who may use the dictionary or the concordance.
const std::string& noUpdateRight() {
  // Converted on the first call and kept for the life of the program, so the returned reference
  // stays valid.
  static const std::string text = utf8ToCp1251(
      "Обновление программы получают только пользователи с правом на словарь или конкорданс");
  return text;
}

enum class Needs { Registration, Dictionary, Concordance, DictionaryOrConcordance };

// Codes are sorted by prefix, except for the two matched in full. A code that fits no case needs
// registration alone, so a new family of requests with a right of its own must be added here.
Needs rightFor(std::string_view code) {
  if (code.starts_with("DC")) return Needs::Dictionary;
  if (code.starts_with("CN") || code.starts_with("CT")) return Needs::Concordance;
  if (code == "CL_E" || code == "CL_B") return Needs::DictionaryOrConcordance;
  return Needs::Registration;
}

// The payload of the version record that must open a registration argument, and the rest of
// the argument after it; nothing when the argument does not start with a whole record.
bool splitVersionRecord(std::string_view argument, std::string_view& version,
                        std::string_view& rest) {
  const std::optional<RecordHeader> header = readRecordHeader(argument);
  if (!header || header->type != kVersionRecordType) return false;
  // Compares the announced length with what remains after the header instead of adding to it, so a
  // huge length cannot overflow the sum.
  if (argument.size() - header->size < header->length) return false;
  version = argument.substr(header->size, header->length);
  rest = argument.substr(header->size + header->length);
  return true;
}

// A user name without the blanks and control bytes around it.
std::string_view trimName(std::string_view name) {
  // The cast matters: Cyrillic letters in Windows-1251 lie above 0x7F and would be negative as
  // signed char, so they would be trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

}  // namespace

ConnectionProtocol::ConnectionProtocol(const Service& service, const ServerPolicy& policy,
                                       std::optional<PeerAddress> peer)
    : m_service(service), m_policy(policy), m_peer(peer) {}

std::string ConnectionProtocol::start() const {
  std::string out;
  appendReply(out, kPrompt, {});
  return out;
}

// Bytes that arrive while a deferred request is open are only stored. Answering them at once would
// put their replies ahead of the deferred one, and the client would get replies out of order.
void ConnectionProtocol::feed(std::string_view bytes, std::string& output) {
  if (m_close) return;
  m_input.append(bytes);
  if (m_deferred || m_awaiting) return;
  answerPending(output);
}

std::optional<DeferredCall> ConnectionProtocol::takeDeferred() {
  if (!m_deferred) return std::nullopt;
  // Keeps feed from answering once m_deferred is empty; complete, completeWhole or refuse clears
  // it.
  m_awaiting = true;
  std::optional<DeferredCall> call = std::move(m_deferred);
  // A moved-from optional still holds a value, so without the reset the same request could be
  // taken again.
  m_deferred.reset();
  return call;
}

// Does not go on with stored requests itself; they wait for the next feed, which may bring no
// bytes. With a returned stream, the caller must send all its text before any other reply, as the
// header has already announced the length.
std::unique_ptr<ReplyStream> ConnectionProtocol::complete(ServiceReply reply, std::string& output) {
  m_awaiting = false;
  ++m_answered;
  if (reply.stream) {
    // The announced length covers the flag as well as the text: the flag "U" and a stream of 1000
    // bytes give 1001.
    appendFrameHeader(output, flag().size() + reply.stream->size());
    output += flag();
    return std::move(reply.stream);
  }
  appendWhole(std::move(reply), output);
  return nullptr;
}

void ConnectionProtocol::completeWhole(ServiceReply reply, std::string& output) {
  m_awaiting = false;
  ++m_answered;
  const std::size_t mark = output.size();
  try {
    appendWhole(std::move(reply), output);
  } catch (...) {
    // Drops whatever was framed before the failure, such as a header with part of a stream, so
    // that the client reads the failure as a reply of its own. Earlier replies in output stay.
    output.resize(mark);
    appendReply(output, kFailure, kInternalError, flag());
  }
}

// Unlike fail, leaves the connection open and the stored input in place, so the client may go on
// with other requests.
void ConnectionProtocol::refuse(std::string_view message, std::string& output) {
  m_awaiting = false;
  ++m_answered;
  appendReply(output, kFailure, message, flag());
}

void ConnectionProtocol::appendWhole(ServiceReply reply, std::string& output) {
  if (reply.stream) {
    // Nothing here sends the output as it grows: the stream is copied in whole.
    const std::size_t size = reply.stream->size();
    appendFrameHeader(output, flag().size() + size);
    output += flag();
    output.reserve(output.size() + size);
    for (std::size_t left = size; left > 0;) {
      const std::size_t before = output.size();
      reply.stream->next(output, std::min(left, kStreamPiece));
      const std::size_t got = output.size() - before;
      // An empty piece would make this loop endless, and too long a one would overrun the
      // announced length and wrap left around. The callers catch this and roll the output back.
      if (got == 0 || got > left) throw std::logic_error("reply stream out of step with its size");
      left -= got;
    }
    return;
  }
  // The cap applies to whole texts only, since a stream has returned above. A text of exactly the
  // cap still passes.
  if (reply.text.size() > m_policy.maxReplyBytes) {
    fail(kReplyTooLargeText, output);
    return;
  }
  appendFramed(output, reply.text, flag());
}

void ConnectionProtocol::expirePartial(std::string& output) {
  if (m_close || pendingInput() == 0) return;
  fail(kPartialTimeout, output);
}

// Answers the whole requests in m_input in order, moving m_begin past each, and removes the
// answered bytes once at the end rather than per request. It stops at a partial request, a
// deferred one, a failure or the output limit.
void ConnectionProtocol::answerPending(std::string& output) {
  // The limit is tested before each request, not within a reply, so the last reply may carry
  // output past it.
  while (!m_close && !m_deferred && m_begin < m_input.size() && output.size() < m_outputLimit) {
    const std::string_view rest = std::string_view(m_input).substr(m_begin);
    const ScanResult scan = scanRequest(rest, m_policy.maxRequestBytes, m_progress);
    if (scan.status == ScanStatus::NeedMore) break;
    if (scan.status == ScanStatus::Bad) {
      // fail has emptied the input and reset m_begin, so the clean-up below is not needed.
      fail(scan.error, output);
      return;
    }
    answer(rest.substr(0, scan.length), output);
    // answer may have called fail, which empties m_input; m_begin then points past its end for a
    // moment. The loop ends on m_close, and the erase branch below sets m_begin back to 0.
    m_begin += scan.length;
    // Progress belongs to a single request. It is kept when the scan needs more bytes, so that the
    // next feed can resume, and must start afresh for the next request.
    m_progress = ScanProgress{};
    // A deferred request is counted when its reply is completed or refused.
    if (!m_deferred) ++m_answered;
  }
  if (m_begin == m_input.size()) {
    m_input.clear();
    m_begin = 0;
    if (m_input.capacity() > kKeptInputCapacity) std::string().swap(m_input);
  } else if (m_begin > 0) {
    m_input.erase(0, m_begin);
    m_begin = 0;
  }
}

// Worked out anew for each reply, so it follows the session: empty before registration, and
// possibly different after a client registers again with another version or name.
std::string_view ConnectionProtocol::flag() const {
  if (!m_session.registered || m_policy.offeredVersion.empty()) return {};
  // A user without any right gets no update, so none is offered.
  if (!m_session.rights.dictionary && !m_session.rights.concordance) return {};
  const auto order = update::compareVersions(m_session.clientVersion, m_policy.offeredVersion);
  // A version that cannot be read is taken as older: that client is offered the update too.
  return !order || *order < 0 ? kUpdateFlag : std::string_view{};
}

// The one place that sets m_close. The swap frees the buffer, so views into m_input, such as the
// line being answered, must not be used after this call.
void ConnectionProtocol::fail(std::string_view message, std::string& output) {
  appendReply(output, kFailure, message, flag());
  m_close = true;
  std::string().swap(m_input);
  m_begin = 0;
}

// Sends one reply, or leaves the request in m_deferred with nothing appended. The checks run from
// general to specific: registration, known code, right, then deferral, so a deferred call has
// already passed its rights check.
void ConnectionProtocol::answer(std::string_view line, std::string& output) {
  // The scanner has checked the "$", the code and the "=".
  const auto request = parseRequestLine(line);
  if (!request) {
    fail(kInternalError, output);
    return;
  }
  const std::string& code = request->code;
  const std::size_t mark = output.size();
  try {
    // Handled before the registration check, as it is the only request open to a new client. A
    // registered client may send it again to change its name and rights.
    if (code == kRegistration) {
      registerUser(request->argument, output);
      return;
    }
    if (!m_session.registered) {
      appendReply(output, kFailure, kRegisterFirst, flag());
      return;
    }
    if (!m_service.knows(code)) {
      appendReply(output, kFailure, std::string(kUnknownRequest) + code, flag());
      return;
    }
    switch (rightFor(code)) {
      case Needs::Dictionary:
        if (!m_session.rights.dictionary) {
          appendReply(output, kFailure, kNoDictionaryRight, flag());
          return;
        }
        break;
      case Needs::Concordance:
        if (!m_session.rights.concordance) {
          appendReply(output, kFailure, kNoConcordanceRight, flag());
          return;
        }
        break;
      case Needs::DictionaryOrConcordance:
        if (!m_session.rights.dictionary && !m_session.rights.concordance) {
          appendReply(output, kFailure, noUpdateRight(), flag());
          return;
        }
        break;
      case Needs::Registration:
        break;
    }
    if (m_deferHeavy && m_service.heavy(code)) {
      // The argument is copied because its bytes in m_input are erased before the call is answered
      // elsewhere.
      m_deferred = DeferredCall{code, std::string(request->argument)};
      return;
    }
    appendWhole(m_service.reply(code, request->argument), output);
  } catch (...) {
    // Removes a half-written reply so that the error reply starts on a frame boundary. The
    // connection stays open.
    output.resize(mark);
    appendReply(output, kFailure, kInternalError, flag());
  }
}

// All checks come before the session is touched, so a refused attempt leaves an earlier
// registration and its rights in force.
void ConnectionProtocol::registerUser(std::string_view argument, std::string& output) {
  std::string_view version;
  std::string_view rest;
  if (!splitVersionRecord(argument, version, rest)) {
    appendReply(output, kFailure, kBadRegistration, flag());
    return;
  }
  const std::string_view user = trimName(rest);
  if (user.empty()) {
    appendReply(output, kFailure, kNoUser, flag());
    return;
  }
  // Without a peer address only the name decides. An empty result means the name may not register
  // from this address; a result with neither right still registers.
  const std::optional<Rights> allowed =
      m_peer ? m_policy.rights.lookup(user, *m_peer) : m_policy.rights.lookup(user);
  if (!allowed) {
    appendReply(output, kFailure, kNameNotAllowed, flag());
    return;
  }
  const Rights rights = *allowed;
  // With both rights the body reads "DICT,CONC,MES=" followed by the welcome text; with none it
  // starts at "MES=".
  std::string body;
  if (rights.dictionary) body += "DICT,";
  if (rights.concordance) body += "CONC,";
  body += kMessageMarker;
  body += m_service.welcomeMessage(user);

  // Set only after welcomeMessage has returned, so an exception there leaves the session as it
  // was. It must precede the reply, because flag() reads the new version and rights to decide on
  // the update offer.
  m_session.registered = true;
  m_session.user = std::string(user);
  m_session.clientVersion = std::string(version);
  m_session.rights = rights;
  appendReply(output, kRegistration, body, flag());
  if (!m_policy.notice.empty()) appendReply(output, kNotice, m_policy.notice, flag());
}

}  // namespace zirna::halvik
