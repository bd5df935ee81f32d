// The per-connection protocol: registration, rights checks and reply framing.
#include "server/net/protocol.h"

#include "link/request_line.h"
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
constexpr unsigned char kLongLengthEscape = 255;
// Input buffers above this size are given back once empty.
constexpr std::size_t kKeptInputCapacity = 64 * 1024;

// "Сначала зарегистрируйтесь"
constexpr std::string_view kRegisterFirst =
    "\xD1\xED\xE0\xF7\xE0\xEB\xE0 \xE7\xE0\xF0\xE5\xE3\xE8\xF1\xF2\xF0\xE8\xF0\xF3\xE9\xF2\xE5\xF1"
    "\xFC";
// "Неверный запрос регистрации"
constexpr std::string_view kBadRegistration =
    "\xCD\xE5\xE2\xE5\xF0\xED\xFB\xE9 \xE7\xE0\xEF\xF0\xEE\xF1 \xF0\xE5\xE3\xE8\xF1\xF2\xF0\xE0"
    "\xF6\xE8\xE8";
// "Не указано имя пользователя"
constexpr std::string_view kNoUser =
    "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED\xEE \xE8\xEC\xFF \xEF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5"
    "\xEB\xFF";
// "Нет права на работу со словарём"
constexpr std::string_view kNoDictionaryRight =
    "\xCD\xE5\xF2 \xEF\xF0\xE0\xE2\xE0 \xED\xE0 \xF0\xE0\xE1\xEE\xF2\xF3 \xF1\xEE \xF1\xEB\xEE\xE2"
    "\xE0\xF0\xB8\xEC";
// "Нет права на работу с конкордансом"
constexpr std::string_view kNoConcordanceRight =
    "\xCD\xE5\xF2 \xEF\xF0\xE0\xE2\xE0 \xED\xE0 \xF0\xE0\xE1\xEE\xF2\xF3 \xF1 \xEA\xEE\xED\xEA\xEE"
    "\xF0\xE4\xE0\xED\xF1\xEE\xEC";
// "Неизвестный запрос: "
constexpr std::string_view kUnknownRequest =
    "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xFB\xE9 \xE7\xE0\xEF\xF0\xEE\xF1: ";
// "Внутренняя ошибка сервера"
constexpr std::string_view kInternalError =
    "\xC2\xED\xF3\xF2\xF0\xE5\xED\xED\xFF\xFF \xEE\xF8\xE8\xE1\xEA\xE0 \xF1\xE5\xF0\xE2\xE5\xF0"
    "\xE0";
// "Время ожидания запроса истекло"
constexpr std::string_view kPartialTimeout =
    "\xC2\xF0\xE5\xEC\xFF \xEE\xE6\xE8\xE4\xE0\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0 \xE8\xF1"
    "\xF2\xE5\xEA\xEB\xEE";

// The right a request code needs beyond registration.
enum class Needs { Registration, Dictionary, Concordance };

Needs rightFor(std::string_view code) {
  if (code.starts_with("DC")) return Needs::Dictionary;
  if (code.starts_with("CN") || code.starts_with("CT")) return Needs::Concordance;
  return Needs::Registration;
}

// The payload of the version record that must open a registration argument, and the rest of
// the argument after it; nothing when the argument does not start with a whole record.
bool splitVersionRecord(std::string_view argument, std::string_view& version,
                        std::string_view& rest) {
  if (argument.size() < 2 || static_cast<unsigned char>(argument[0]) != kVersionRecordType) {
    return false;
  }
  std::size_t header = 2;
  std::size_t length = static_cast<unsigned char>(argument[1]);
  if (length == kLongLengthEscape) {
    if (argument.size() < 4) return false;
    header = 4;
    length = (std::size_t{static_cast<unsigned char>(argument[2])} << 8) |
             static_cast<unsigned char>(argument[3]);
  }
  if (argument.size() - header < length) return false;
  version = argument.substr(header, length);
  rest = argument.substr(header + length);
  return true;
}

// A user name without the blanks and control bytes around it.
std::string_view trimName(std::string_view name) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

}  // namespace

std::string frameReply(std::string_view replyText) {
  std::string out;
  appendFramed(out, replyText);
  return out;
}

void appendFramed(std::string& output, std::string_view replyText, std::string_view flag) {
  output.reserve(output.size() + flag.size() + replyText.size() + 16);
  output += "##";
  output += toDecimal(static_cast<std::int64_t>(flag.size() + replyText.size()));
  output += "###";
  output += flag;
  output += replyText;
}

void appendReply(std::string& output, std::string_view code, std::string_view body,
                 std::string_view flag) {
  const std::size_t length = flag.size() + code.size() + body.size() + 2;
  output.reserve(output.size() + length + 16);
  output += "##";
  output += toDecimal(static_cast<std::int64_t>(length));
  output += "###";
  output += flag;
  output += '$';
  output += code;
  output += '=';
  output += body;
}

ConnectionProtocol::ConnectionProtocol(const Service& service, const ServerPolicy& policy)
    : m_service(service), m_policy(policy) {}

std::string ConnectionProtocol::start() const {
  std::string out;
  appendReply(out, kPrompt, {});
  return out;
}

void ConnectionProtocol::feed(std::string_view bytes, std::string& output) {
  if (m_close) return;
  m_input.append(bytes);
  answerPending(output);
}

void ConnectionProtocol::expirePartial(std::string& output) {
  if (m_close || pendingInput() == 0) return;
  fail(kPartialTimeout, output);
}

void ConnectionProtocol::answerPending(std::string& output) {
  while (!m_close && m_begin < m_input.size() && output.size() < m_outputLimit) {
    const std::string_view rest = std::string_view(m_input).substr(m_begin);
    const ScanResult scan = scanRequest(rest, m_policy.maxRequestBytes, m_progress);
    if (scan.status == ScanStatus::NeedMore) break;
    if (scan.status == ScanStatus::Bad) {
      fail(scan.error, output);
      return;
    }
    answer(rest.substr(0, scan.length), output);
    m_begin += scan.length;
    m_progress = ScanProgress{};
    ++m_answered;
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

std::string_view ConnectionProtocol::flag() const {
  if (!m_session.registered || m_policy.offeredVersion.empty()) return {};
  const auto order = update::compareVersions(m_session.clientVersion, m_policy.offeredVersion);
  // A version that cannot be read is taken as older: that client is offered the update too.
  return !order || *order < 0 ? kUpdateFlag : std::string_view{};
}

void ConnectionProtocol::fail(std::string_view message, std::string& output) {
  appendReply(output, kFailure, message, flag());
  m_close = true;
  std::string().swap(m_input);
  m_begin = 0;
}

void ConnectionProtocol::answer(std::string_view line, std::string& output) {
  // The scanner has checked the "$", the code and the "=".
  const auto request = parseRequestLine(line);
  if (!request) {
    fail(kInternalError, output);
    return;
  }
  const std::string& code = request->code;
  try {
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
      case Needs::Registration:
        break;
    }
    appendFramed(output, m_service.handle(code, request->argument), flag());
  } catch (...) {
    appendReply(output, kFailure, kInternalError, flag());
  }
}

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
  const Rights rights = m_policy.rights.lookup(user);
  std::string body;
  if (rights.dictionary) body += "DICT,";
  if (rights.concordance) body += "CONC,";
  body += kMessageMarker;
  body += m_service.welcomeMessage(user);

  m_session.registered = true;
  m_session.user = std::string(user);
  m_session.clientVersion = std::string(version);
  m_session.rights = rights;
  appendReply(output, kRegistration, body, flag());
  if (!m_policy.notice.empty()) appendReply(output, kNotice, m_policy.notice, flag());
}

}  // namespace zirna::halvik
