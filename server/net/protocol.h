// One connection's side of the protocol as a state machine over bytes, independent of sockets:
// the registration prompt, registration, rights, and the framing of every reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/reply_frame.h"
#include "platform/cp1251.h"
#include "server/net/policy.h"
#include "server/net/request_scanner.h"
#include "server/net/service.h"

namespace zirna::halvik {

// Texts of the "ZERO" replies that the front ends send of their own accord (Windows-1251).
inline constexpr std::string_view kOverloadedText =
    "Сервер перегружен, повторите запрос позже"_cp1251;
inline constexpr std::string_view kTooManyConnectionsText =
    "Слишком много подключений, повторите попытку позже"_cp1251;
inline constexpr std::string_view kRegistrationTimeoutText =
    "Время ожидания регистрации истекло"_cp1251;
inline constexpr std::string_view kReplyTooLargeText =
    "Ответ слишком велик для отправки, сузьте запрос"_cp1251;

inline constexpr std::string_view kInternalErrorText = "Внутренняя ошибка сервера"_cp1251;

// The flag of replies that offer a newer client.
inline constexpr std::string_view kUpdateFlag = "U";

// A request that waits to be answered off the connection's thread.
struct DeferredCall {
  std::string code;
  std::string argument;
};

// What a connection has established by registering.
struct Session {
  bool registered = false;
  // The user name as given, without surrounding blanks (Windows-1251).
  std::string user;
  // The version text of the client's version record.
  std::string clientVersion;
  Rights rights;
};

// Turns the bytes a client sends into the framed replies it gets. The service and the policy
// must outlive the object. Not thread-safe; the service is called on the caller's thread.
class ConnectionProtocol final {
 public:
  // The peer's address, when known, selects the rights of its range.
  ConnectionProtocol(const Service& service, const ServerPolicy& policy,
                     std::optional<PeerAddress> peer = std::nullopt);

  // The peer's address learnt after the connection stood (from a balancer's header); it
  // chooses the rights of registrations from then on.
  void setPeer(const PeerAddress& peer) { m_peer = peer; }

  // The framed "RG" prompt, sent as soon as the connection stands.
  std::string start() const;

  // Takes bytes from the client and appends the framed replies to every request they complete.
  // After a request that cannot be read the connection is to be closed: its reply says why,
  // and from then on nothing more is read.
  void feed(std::string_view bytes, std::string& output);

  // The client stopped in the middle of a request: appends a "ZERO" reply saying so and asks
  // for the connection to be closed. Nothing happens when no partial request is held.
  void expirePartial(std::string& output);

  // Whether the connection should be closed once the output has been sent.
  bool wantsClose() const { return m_close; }

  const Session& session() const { return m_session; }

  // Bytes received and not yet answered: the start of a request, or whole requests held back by
  // the output limit.
  std::size_t pendingInput() const { return m_input.size() - m_begin; }

  // Requests answered so far, the prompt not counted.
  std::uint64_t requestsAnswered() const { return m_answered; }

  // Once output holds at least this many bytes, feed stops answering and keeps the remaining
  // requests; a later feed (with no new bytes, if need be) goes on with them. Unlimited unless
  // set, so that feed answers everything it can.
  void setOutputLimit(std::size_t bytes) { m_outputLimit = bytes; }

  // With deferral on, a checked request that the service calls heavy is not answered by feed:
  // feed stops before it and the caller takes it with takeDeferred(), has it answered elsewhere
  // and hands the reply to complete(). Nothing further is answered in between.
  void setDeferHeavy(bool on) { m_deferHeavy = on; }
  // The request feed stopped at, once; nothing when none waits.
  std::optional<DeferredCall> takeDeferred();
  // Whether a deferred request has been taken and its reply not yet completed.
  bool awaitingReply() const { return m_awaiting; }
  // Frames the reply of the deferred request into output. A streamed reply gets its frame
  // header here and is handed back for its text to follow; a whole text above the reply cap
  // becomes a "ZERO" reply and the connection is to be closed.
  std::unique_ptr<ReplyStream> complete(ServiceReply reply, std::string& output);
  // Frames the reply of the deferred request whole into output, a stream copied in, for a
  // front end that sends replies whole; a failure to make it becomes a "ZERO" reply.
  void completeWhole(ServiceReply reply, std::string& output);
  // Answers the deferred request with a "ZERO" reply instead (the server is too busy for it).
  void refuse(std::string_view message, std::string& output);

 private:
  void answerPending(std::string& output);
  void answer(std::string_view line, std::string& output);
  void registerUser(std::string_view argument, std::string& output);
  void fail(std::string_view message, std::string& output);
  // The reply flag of this connection: "U" once it registered with a version older than the
  // offered one, else none.
  std::string_view flag() const;
  void appendWhole(ServiceReply reply, std::string& output);

  const Service& m_service;
  const ServerPolicy& m_policy;
  std::optional<PeerAddress> m_peer;
  Session m_session;
  std::optional<DeferredCall> m_deferred;
  bool m_awaiting = false;
  bool m_deferHeavy = false;
  // Received bytes; those before m_begin have been answered.
  std::string m_input;
  std::size_t m_begin = 0;
  ScanProgress m_progress;
  std::size_t m_outputLimit = std::numeric_limits<std::size_t>::max();
  std::uint64_t m_answered = 0;
  bool m_close = false;
};

}  // namespace zirna::halvik
