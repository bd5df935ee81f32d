// The link to the server: the send path with the request history and its replay, the wait
// timer, the connection over a carrier with its three states, reception with the reply
// accumulator, and the dispatch of every reply to the handler of its code.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "link/RequestSender.h"
#include "link/reply_frame.h"
#include "platform/TickTimer.h"

namespace zirna {

class LinkCarrier;
class LinkWindow;
class LocalCarrier;

// What one call of the dispatch hands to the code handlers.
struct ReplyContext {
  std::string flag;
  // A handler may change it so that the tests after it do not match.
  std::string code;
  // Without its state records.
  std::string body;
  // Length of the body, taken after the "INFO" handler.
  std::size_t bodyLength = 0;
  // A handler that sends a follow-up request clears it.
  bool reenableWindow = true;
  // A handler that ran RollBack sets it; the call then ends with its last step.
  bool ended = false;
};

// Connect states, kept where the original kept them in the connect button's tag.
enum ConnectState : int { kNotConnected = 0, kConnecting = 1, kConnected = 2 };

class ServerLink final : public QObject, public RequestSender {
  Q_OBJECT

 public:
  using Handler = std::function<void(ReplyContext&)>;

  // The reply codes that have a handler slot, in the order the dispatch tests them.
  static constexpr std::array<std::string_view, 16> kDispatchOrder = {
      "RG",    "NM",   "INFO", "DC_C", "DC_CC", "DC_W", "DC_S", "CN_C",
      "CN_Cx", "CN_W", "CT_N", "CT_W", "CT_D",  "CT_R", "CL_E", "CL_B"};

  // Ticks of the wait timer after which a window still locked is released.
  static constexpr int kReleaseTicks = 300;
  // Milliseconds without a byte after which an incomplete reply is abandoned.
  static constexpr int kReceiveTimeoutMs = 30000;

  ServerLink(LinkWindow& window, std::unique_ptr<LinkCarrier> carrier, QObject* parent = nullptr);
  ~ServerLink() override;

  // The send path.
  void SendToServer(std::string_view code, std::string_view argument) override;
  bool SendRequest(std::string_view code, std::string_view argument);
  bool AddToHistory(std::string_view code, std::string_view argument);
  // Tick of the wait timer.
  void TimerTimer();
  TickTimer& waitTimer() { return m_waitTimer; }
  int waitTicks() const { return m_waitTicks; }

  // The connection.
  int connectState() const { return m_connectState; }
  // Starts connecting; false for an empty host, a port that is no number in 1 to 65535, or a
  // socket that cannot start. Nothing changes then.
  bool OpenConnection(const std::string& host, const std::string& port);
  // State 1 after a successful OpenConnection.
  void markConnecting();
  // The user's disconnect: state 0, socket closed.
  void closeConnection(const QString& status);
  void CSocketConnect();
  void CSocketError(const QString& systemText);
  const std::string& host() const { return m_host; }

  // Reception: handles every whole reply that has arrived; keeps an incomplete one.
  void receiveBytes(std::string_view bytes);
  // Tick of the reception time-out: abandons an incomplete reply.
  void receiveTimeout();
  TickTimer& receiveTimer() { return m_receiveTimer; }
  const ReplyAccumulator& accumulator() const { return m_accumulator; }

  // One whole reply text: every step of the dispatch in order.
  void CSocketRead(std::string replyText);

  // Shows the roll-back message and steps back in the filter sets.
  void RollBack();

  // Installs the handler of a reply code of kDispatchOrder (others are ignored). "RG", "NM"
  // and "INFO" are the link's own.
  void setHandler(std::string_view code, Handler handler);

  // Local mode: the conversation with the server program on this machine.
  LocalCarrier& localCarrier() { return *m_local; }
  // Service and topic of the local conversation; false when they cannot be set.
  bool setLocalService(const std::string& service);
  // Opens the local conversation and watches its item, with item changes ignored meanwhile.
  // True when it stands.
  bool openLocalLink();
  // Change event of the watched item: one message of the local server.
  void DDECIChange();
  // Acts on one decoded message of the local server.
  void HandleLocalMessage(const std::string& text);
  // Pokes a text to the local server's item, with item changes ignored meanwhile.
  bool pokeLocal(std::string_view text);
  // The close notice: "CLOSE" to the local server, when it has spoken, and the link closed.
  void sendCloseNotice();
  bool localPokeBusy() const { return m_localPokeBusy; }
  // Empty until the server's first non-empty message; "IS", or "Server is Ready" once that came.
  const std::string& localServerState() const { return m_localServerState; }
  // The server's last decoded message without trailing blanks.
  const std::string& localReplyText() const { return m_localReplyText; }

 Q_SIGNALS:
  // The local server asked the client to end: the main window closes.
  void closeRequested();

 private:
  void onDataArrived();
  void pumpReplies();
  void abandonReply(const QString& message);
  // Ends a call early: the window is released when no request went out during the call.
  void endEarly();
  void setConnectState(int state, const QString& status);

  void handleRG(ReplyContext& reply);
  void handleNM(ReplyContext& reply);
  void handleINFO(ReplyContext& reply);

  LinkWindow& m_window;
  std::unique_ptr<LinkCarrier> m_carrier;
  std::unique_ptr<LocalCarrier> m_local;
  bool m_localPokeBusy = false;
  std::string m_localServerState;
  std::string m_localReplyText;
  ReplyAccumulator m_accumulator;
  TickTimer m_waitTimer;
  TickTimer m_receiveTimer;
  int m_waitTicks = 0;
  int m_connectState = kNotConnected;
  std::string m_host;
  bool m_pumping = false;
  std::array<Handler, kDispatchOrder.size()> m_handlers;
};

}  // namespace zirna
