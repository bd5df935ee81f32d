// The link to the server: the send path with the request history and its replay, the wait
// timer, the connection over a carrier with its three states, reception with the reply
// accumulator, and the dispatch of every reply to the handler of its code and to the reply
// steps the pages registered. The link knows reply codes, not pages: a part of the window that
// takes a reply code installs its handler once, when the window is built,
//   link.setHandler("CL_E", [this](ReplyContext& reply) { ... });
// and a part that must see every reply adds its ReplySteps with addReplySteps().
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/RequestSender.h"
#include "link/reply_frame.h"
#include "platform/TickTimer.h"

namespace zirna {

class LinkCarrier;
class LinkWindow;
struct QueryState;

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

// What a page adds to the dispatch of every reply that carries a known reply code, besides the
// handlers of its codes. Steps run in the order they were added; an empty one is skipped.
struct ReplySteps {
  // Runs once the reply's state records are decoded, before any code handler. False ends the
  // reply there: the page has rolled back.
  std::function<bool(std::string_view code)> stateDecoded;
  // Runs after the code handlers. False ends the reply there; the window stays locked while a
  // request is out.
  std::function<bool(ReplyContext& reply)> handled;
};

// Connect states, kept where the original kept them in the connect button's tag.
enum ConnectState : int { kNotConnected = 0, kConnecting = 1, kConnected = 2 };

class ServerLink final : public QObject, public RequestSender {
  Q_OBJECT

 public:
  using Handler = std::function<void(ReplyContext&)>;

  // The reply codes that have a handler slot, in the order the dispatch tests them. A page
  // installs the handlers of the codes it takes with setHandler().
  static constexpr auto kDispatchOrder = kHandledReplyCodes;

  // Ticks of the wait timer after which a window still locked is released.
  static constexpr int kReleaseTicks = 300;
  // Milliseconds without a byte, from the sending of a request or from the last byte of its
  // reply, after which the reply is given up.
  static constexpr int kReceiveTimeoutMs = 30000;

  // state is the window's shared query state; both outlive the link.
  ServerLink(LinkWindow& window, QueryState& state, std::unique_ptr<LinkCarrier> carrier,
             QObject* parent = nullptr);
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
  // Opens the carrier at an address and port as they are; false when it cannot start.
  bool openCarrier(const std::string& address, std::uint16_t port);
  // State 1 after a successful OpenConnection.
  void markConnecting();
  // The user's disconnect: state 0, socket closed.
  void closeConnection(const QString& status);
  void CSocketConnect();
  // The carrier failed or the conversation ended: the window is released, the state is 0,
  // the window's disconnect handling runs, and the message (the user's text) is shown.
  void CSocketError(const QString& message);
  const std::string& host() const { return m_host; }

  // Reception: handles every whole reply that has arrived; keeps an incomplete one.
  void receiveBytes(std::string_view bytes);
  // Tick of the reception time-out: abandons an incomplete reply, or a request that got no
  // byte of a reply at all.
  void receiveTimeout();
  TickTimer& receiveTimer() { return m_receiveTimer; }
  // The time-out in milliseconds; kReceiveTimeoutMs unless changed.
  void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
  // Requests given up before any byte of their reply came; that many replies, when they arrive,
  // are dropped.
  int repliesOwed() const { return m_repliesOwed; }
  const ReplyAccumulator& accumulator() const { return m_accumulator; }

  // One whole reply text: every step of the dispatch in order.
  void CSocketRead(const std::string& replyText);

  // Installs the handler of a reply code of kDispatchOrder (others are ignored), replacing
  // the one installed before. A handler that sends a follow-up request clears
  // ReplyContext::reenableWindow; one that ends the reply sets ReplyContext::ended.
  void setHandler(std::string_view code, Handler handler);
  // The handler installed for a reply code; empty when there is none.
  Handler handler(std::string_view code) const;
  // Adds a page's steps to the dispatch of every reply.
  void addReplySteps(ReplySteps steps);

  // The close notice to the peer, where the carrier has one.
  void sendCloseNotice();
  LinkCarrier& carrier() { return *m_carrier; }

 Q_SIGNALS:
  // The peer asked the client to end: the main window closes.
  void closeRequested();
  // A request went into the history: its line "number code=argument" and its number.
  void historyAdded(const std::string& line, int number);
  // The first tick of the wait timer after the window was shown in remote mode.
  void postShowDue();

 private:
  void onDataArrived();
  void pumpReplies();
  void abandonReply(const QString& message);
  // Ends a call early: the window is released when no request went out during the call.
  void endEarly();
  void setConnectState(int state, const QString& status);

  LinkWindow& m_window;
  QueryState& m_state;
  std::unique_ptr<LinkCarrier> m_carrier;
  ReplyAccumulator m_accumulator;
  TickTimer m_waitTimer;
  TickTimer m_receiveTimer;
  int m_waitTicks = 0;
  int m_replyTimeoutMs = kReceiveTimeoutMs;
  int m_repliesOwed = 0;
  bool m_silent = false;
  int m_connectState = kNotConnected;
  std::string m_host;
  bool m_pumping = false;
  // The last request of a replay went out; while its reply is handled, the requests that reply
  // sends on its own (the entry of the first line) belong to the restored state and are not
  // recorded, so that the history after it stays for a step forward.
  bool m_replayEnded = false;
  bool m_replayTail = false;
  std::array<Handler, kDispatchOrder.size()> m_handlers;
  std::vector<ReplySteps> m_steps;
};

}  // namespace zirna
