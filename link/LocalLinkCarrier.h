// The local-mode carrier of the link: the conversation with the server program on this machine
// (LocalCarrier), with the request lines encoded for it, the greeting answered, and each
// message of the server handed on as one framed reply.
#pragma once

#include <string>
#include <string_view>

#include "link/LinkCarrier.h"
#include "link/LocalCarrier.h"

namespace zirna {

class LocalLinkCarrier final : public LinkCarrier {
  Q_OBJECT

 public:
  explicit LocalLinkCarrier(QObject* parent = nullptr);
  ~LocalLinkCarrier() override;

  // Sets the service (the topic is the link's) and opens the conversation, watching its item,
  // with item changes ignored meanwhile. False only when the service cannot be set; a
  // conversation that does not stand is noticed by the request's wait.
  bool open(const std::string& address, std::uint16_t port) override;
  void close() override;
  // The local conversation takes every request as sent, whatever the poke answers.
  bool isActive() const override { return true; }
  void write(std::string_view requestLine) override;
  std::string readAll() override;
  std::string host() const override { return m_service; }
  // "CLOSE" to the server, when it has spoken, and the conversation closed.
  void sayGoodbye() override;

  // The conversation itself.
  LocalCarrier& conversation() { return m_conversation; }
  // Empty until the server's first non-empty message; "IS", or "Server is Ready" once that came.
  const std::string& serverState() const { return m_serverState; }
  // The server's last decoded message without trailing blanks.
  const std::string& replyText() const { return m_replyText; }
  // Whether a poke or the opening is under way (item changes are ignored meanwhile).
  bool pokeBusy() const { return m_pokeBusy; }

  // Change event of the watched item: one message of the local server.
  void DDECIChange();
  // Acts on one decoded message of the local server.
  void HandleLocalMessage(const std::string& text);

 private:
  bool poke(std::string_view text);

  LocalCarrier m_conversation;
  std::string m_service;
  std::string m_serverState;
  std::string m_replyText;
  // Framed replies not yet read.
  std::string m_replies;
  bool m_pokeBusy = false;
};

}  // namespace zirna
