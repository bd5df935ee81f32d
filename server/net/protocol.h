// One connection's side of the protocol as a state machine over bytes, independent of sockets:
// the registration prompt, registration, rights, and the framing of every reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "server/net/policy.h"
#include "server/net/request_scanner.h"
#include "server/net/service.h"

namespace zirna::halvik {

// The frame of a reply text: "##", its length in decimal digits, "###", the text.
std::string frameReply(std::string_view replyText);

// Appends the frame of a reply text, with the reply flag in front of it when there is one.
void appendFramed(std::string& output, std::string_view replyText, std::string_view flag = {});

// Appends the framed reply "$" + code + "=" + body, with the reply flag before the "$" when
// there is one (a blank flag otherwise).
void appendReply(std::string& output, std::string_view code, std::string_view body,
                 std::string_view flag = {});

// The flag of replies that offer a newer client.
inline constexpr std::string_view kUpdateFlag = "U";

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
  ConnectionProtocol(const Service& service, const ServerPolicy& policy);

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

 private:
  void answerPending(std::string& output);
  void answer(std::string_view line, std::string& output);
  void registerUser(std::string_view argument, std::string& output);
  void fail(std::string_view message, std::string& output);
  // The reply flag of this connection: "U" once it registered with a version older than the
  // offered one, else none.
  std::string_view flag() const;

  const Service& m_service;
  const ServerPolicy& m_policy;
  Session m_session;
  // Received bytes; those before m_begin have been answered.
  std::string m_input;
  std::size_t m_begin = 0;
  ScanProgress m_progress;
  std::size_t m_outputLimit = std::numeric_limits<std::size_t>::max();
  std::uint64_t m_answered = 0;
  bool m_close = false;
};

}  // namespace zirna::halvik
