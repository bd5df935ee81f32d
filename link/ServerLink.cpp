// The send path, the wait timer, the connection, reception and the reply dispatch.
#include "link/ServerLink.h"

#include <QCoreApplication>
#include <exception>
#include <optional>
#include <utility>

#include "link/LinkCarrier.h"
#include "link/LinkWindow.h"
#include "link/request_line.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// One tick of the wait. TimerTimer releases the window once the count exceeds kReleaseTicks, so a
// full wait lasts (kReleaseTicks + 1) * 100 ms.
constexpr int kWaitIntervalMs = 100;

// Converted once, at the first call. Being non-empty is what counts: CSocketRead and endEarly read
// a set PendingNote as a request still out.
const std::string& pendingNote() {
  static const std::string note = cpText(QStringLiteral("Запрос не завершён"));
  return note;
}

std::size_t slotOf(std::string_view code) {
  for (std::size_t i = 0; i < ServerLink::kDispatchOrder.size(); ++i) {
    if (ServerLink::kDispatchOrder[i] == code) return i;
  }
  // One past the last slot stands for an unknown code; setHandler then ignores the handler and
  // handler() returns an empty one.
  return ServerLink::kDispatchOrder.size();
}

}  // namespace

ServerLink::ServerLink(LinkWindow& window, QueryState& state, std::unique_ptr<LinkCarrier> carrier,
                       QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_state(state)
    , m_carrier(std::move(carrier))
    , m_waitTimer([this] { TimerTimer(); })
    , m_receiveTimer([this] { receiveTimeout(); }) {
  m_waitTimer.setInterval(kWaitIntervalMs);
  m_receiveTimer.setInterval(m_replyTimeoutMs);
  connect(m_carrier.get(), &LinkCarrier::connected, this, &ServerLink::CSocketConnect);
  connect(m_carrier.get(), &LinkCarrier::dataArrived, this, &ServerLink::onDataArrived);
  connect(m_carrier.get(), &LinkCarrier::failed, this, &ServerLink::CSocketError);
  connect(m_carrier.get(), &LinkCarrier::closeRequested, this, &ServerLink::closeRequested);
}

// The carrier is a member and outlives this body, so its signals are cut off before the link's
// other members go.
ServerLink::~ServerLink() { m_carrier->disconnect(this); }

void ServerLink::setHandler(std::string_view code, Handler handler) {
  const std::size_t slot = slotOf(code);
  if (slot < m_handlers.size()) m_handlers[slot] = std::move(handler);
}

ServerLink::Handler ServerLink::handler(std::string_view code) const {
  const std::size_t slot = slotOf(code);
  return slot < m_handlers.size() ? m_handlers[slot] : Handler{};
}

// Steps run in the order they were added, and the first one that returns false ends the reply for
// those after it.
void ServerLink::addReplySteps(ReplySteps steps) { m_steps.push_back(std::move(steps)); }

// --- the send path

void ServerLink::SendToServer(std::string_view code, std::string_view argument) {
  QueryState& state = m_state;
  // Without a conversation nothing could go out, and the window would wait for nothing.
  if (!m_carrier->isActive()) {
    showMessage(QStringLiteral("Нет связи с сервером: запрос не отправлен. Подключитесь к серверу "
                               "кнопкой «Подключиться»."),
                MessageIcon::Warning);
    return;
  }
  // The lock must come before the wait: a tick that finds the window enabled takes the wait as
  // over and stops the timer.
  m_window.lockWindow();
  if (state.ReplayIndex < 0) {
    // During the reply to the last replayed request ReplayFlag stays set, so the follow-up
    // requests its handlers send are not recorded again. The next request outside that reply
    // clears it.
    if (!m_replayTail) {
      state.ReplayFlag = false;
      m_replayEnded = false;
    }
    if (!SendRequest(code, argument)) return;
    if (AddToHistory(code, argument)) {
      // AddToHistory has already raised RequestCount, so the first request, made at count 0, is
      // announced as "1 CODE=argument".
      std::string line = toDecimal(state.RequestCount);
      line += ' ';
      line += code;
      line += '=';
      line += argument;
      Q_EMIT historyAdded(line, state.RequestCount);
    }
  } else {
    // A replay re-sends the stored request named by the next replay item, whatever was asked.
    if (static_cast<std::size_t>(state.ReplayIndex) >= state.ReplayList.size()) return;
    // The replay item's number is an index into RequestHistory, checked before use because the
    // history may be shorter.
    const std::int64_t entry = state.ReplayList.number(static_cast<std::size_t>(state.ReplayIndex));
    if (entry < 0 || static_cast<std::size_t>(entry) >= state.RequestHistory.size()) return;
    const std::string stored = state.RequestHistory[static_cast<std::size_t>(entry)];
    // Only the first '=' separates, so a stored "DC_W=a=b" goes out as code "DC_W" with argument
    // "a=b".
    const std::size_t equals = stored.find('=');
    if (equals == std::string::npos) return;
    if (!SendRequest(std::string_view(stored).substr(0, equals),
                     std::string_view(stored).substr(equals + 1))) {
      return;
    }
    // The replay runs from the highest item down to item 0: three items are sent as 2, 1, 0. The
    // index then turns -1, and m_replayEnded marks the reply still to come as the replay's last.
    --state.ReplayIndex;
    m_replayEnded = state.ReplayIndex < 0;
  }
  // Item 0 was the last one sent, so its history entry becomes the current position before the
  // list is emptied.
  if (state.ReplayIndex < 0 && !state.ReplayList.empty()) {
    state.HistoryIndex = static_cast<int>(state.ReplayList.number(0));
    state.ReplayList.clear();
  }
  // Reached only when a request was written; the early returns above leave the note as it was.
  state.PendingNote = pendingNote();
}

bool ServerLink::SendRequest(std::string_view code, std::string_view argument) {
  m_waitTimer.start(kWaitIntervalMs);
  m_waitTicks = 0;
  if (!m_carrier->isActive()) return false;
  m_carrier->write(requestLine(code, argument));
  // The wait for the reply is bounded from here, not from its first byte: a server that takes
  // the request and says nothing is given up as well.
  m_receiveTimer.start(m_replyTimeoutMs);
  return true;
}

bool ServerLink::AddToHistory(std::string_view code, std::string_view argument) {
  QueryState& state = m_state;
  if (state.ReplayFlag) return false;
  tFHistory& history = state.RequestHistory;
  // A new request cuts off the entries after the current position. With five entries and
  // HistoryIndex 2, three are kept and the new one gets index 3; with HistoryIndex -1 the whole
  // history is dropped.
  const std::size_t keep =
      state.HistoryIndex < 0 ? 0 : static_cast<std::size_t>(state.HistoryIndex) + 1;
  if (keep < history.size()) history.truncate(keep);
  std::string entry(code);
  entry += '=';
  entry += argument;
  history.add(std::move(entry), state.RequestCount);
  state.HistoryIndex = static_cast<int>(history.size()) - 1;
  ++state.RequestCount;
  return true;
}

void ServerLink::TimerTimer() {
  QueryState& state = m_state;
  ++m_waitTicks;
  // The wait has run out without a reply, so the user gets the window back. Nothing is cancelled
  // at the carrier, and a reply that comes later is still read.
  if (m_waitTicks > kReleaseTicks) {
    m_waitTicks = 0;
    m_waitTimer.stop();
    m_window.enableWindow();
    QCoreApplication::processEvents();
    return;
  }
  // The same timer also serves as a one-shot delay after showing. The flag is cleared before the
  // signal, so a slot that starts the timer again does not repeat it.
  if (state.PostShowPending) {
    state.PostShowPending = false;
    m_waitTimer.stop();
    Q_EMIT postShowDue();
    return;
  }
  if (m_window.windowEnabled()) {
    m_waitTimer.stop();
    return;
  }
  QCoreApplication::processEvents();
  if (m_window.localMode()) return;
  // Remote mode keeps ticking too, so that a request that never left the client or a link
  // that failed after the send still ends in the release above.
  if (m_window.requestWindowShowing() && m_window.requestWindowResult() != 0) {
    m_window.closeRequestWindow();
  }
}

// --- the connection

bool ServerLink::OpenConnection(const std::string& host, const std::string& port) {
  if (host.empty() || port.empty()) return false;
  const std::optional<std::int32_t> number = parseInt32(port);
  // The range is checked before the cast to 16 bits, which would otherwise turn 70000 into port
  // 4464.
  if (!number || *number < 1 || *number > 65535) return false;
  return openCarrier(host, static_cast<std::uint16_t>(*number));
}

bool ServerLink::openCarrier(const std::string& address, std::uint16_t port) {
  // m_host changes only after a successful start, so a refused address leaves the previous one in
  // place.
  if (!m_carrier->open(address, port)) return false;
  m_host = address;
  return true;
}

void ServerLink::markConnecting() {
  setConnectState(kConnecting, QStringLiteral("Идет соединение"));
}

void ServerLink::closeConnection(const QString& status) {
  setConnectState(kNotConnected, status);
  m_carrier->close();
  m_accumulator.reset();
  m_receiveTimer.stop();
  m_repliesOwed = 0;
  m_silent = false;
}

void ServerLink::CSocketConnect() {
  setConnectState(kConnected, QStringLiteral("Сервер на связи"));
}

void ServerLink::CSocketError(const QString& message) {
  // The carrier is closed too, so that the next connect starts clean; a request that was out
  // gets no answer now, so the window is free at once.
  m_carrier->close();
  m_accumulator.reset();
  m_receiveTimer.stop();
  m_repliesOwed = 0;
  m_silent = false;
  m_waitTimer.stop();
  m_waitTicks = 0;
  m_replayEnded = false;
  m_state.PendingNote.clear();
  m_window.closeRequestWindow();
  m_window.releaseWindow();
  setConnectState(kNotConnected, QStringLiteral("Ошибка подключения"));
  m_window.connectionClosed();
  showMessage(message, MessageIcon::Error);
}

void ServerLink::setConnectState(int state, const QString& status) {
  m_connectState = state;
  m_window.showConnectState(state, status);
}

// --- reception

void ServerLink::onDataArrived() { receiveBytes(m_carrier->readAll()); }

void ServerLink::receiveBytes(std::string_view bytes) {
  if (!bytes.empty()) {
    if (m_silent) {
      // The server speaks again.
      m_silent = false;
      if (m_connectState == kConnected) m_window.showStatus(QStringLiteral("Сервер на связи"));
    }
    m_accumulator.feed(bytes);
    // Every byte shows that the reply is coming: the bounded wait starts again.
    if (m_accumulator.status() == ReplyAccumulator::Status::Waiting || !m_state.PendingNote.empty())
      m_receiveTimer.start(m_replyTimeoutMs);
  }
  pumpReplies();
}

void ServerLink::pumpReplies() {
  // A message box of a handler runs an event loop; bytes that arrive meanwhile are only
  // gathered, and the loop below takes them up when the handler returns.
  if (m_pumping) return;
  m_pumping = true;
  for (;;) {
    const ReplyAccumulator::Status status = m_accumulator.status();
    if (status == ReplyAccumulator::Status::Error) {
      const QString message = qText(m_accumulator.error());
      m_accumulator.reset();
      m_receiveTimer.stop();
      abandonReply(message);
      break;
    }
    if (status == ReplyAccumulator::Status::Complete) {
      m_receiveTimer.stop();
      if (m_repliesOwed > 0) {
        // The late answer to a request given up: the request now out is another one.
        --m_repliesOwed;
        m_accumulator.takeReply();
        if (!m_state.PendingNote.empty()) m_receiveTimer.start(m_replyTimeoutMs);
      } else {
        if (m_accumulator.framed()) m_window.showProgress(100);
        CSocketRead(m_accumulator.takeReply());
      }
      const std::string more = m_carrier->readAll();
      if (!more.empty()) m_accumulator.feed(more);
      continue;
    }
    if (status == ReplyAccumulator::Status::Waiting) {
      if (m_accumulator.framed() && m_repliesOwed == 0)
        m_window.showProgress(m_accumulator.percent());
      if (!m_receiveTimer.isOn()) m_receiveTimer.start(m_replyTimeoutMs);
    } else if (m_state.PendingNote.empty()) {
      // A request sent by the reply just handled keeps its own wait running.
      m_receiveTimer.stop();
    }
    break;
  }
  m_pumping = false;
}

void ServerLink::receiveTimeout() {
  m_receiveTimer.stop();
  const int seconds = m_replyTimeoutMs / 1000;
  if (m_accumulator.status() == ReplyAccumulator::Status::Waiting) {
    m_accumulator.reset();
    abandonReply(QStringLiteral("Ответ сервера не получен полностью: за %1 с не пришло ни одного "
                                "байта. Ответ отброшен.")
                     .arg(seconds));
    return;
  }
  if (m_state.PendingNote.empty() || m_accumulator.status() != ReplyAccumulator::Status::Empty)
    return;
  // Replies come in the order of the requests: the answer to this one, should it still come,
  // is the next reply to arrive and is dropped, so that it is not taken for a later request's.
  ++m_repliesOwed;
  m_silent = true;
  m_window.showStatus(QStringLiteral("Сервер не отвечает"));
  abandonReply(QStringLiteral("Сервер не отвечает: за %1 с на запрос не пришло ни одного байта "
                              "ответа. Запрос отменён; можно повторить его или отключиться.")
                   .arg(seconds));
}

void ServerLink::abandonReply(const QString& message) {
  // If this was the replay's last reply, a later one must not be treated as its tail.
  m_replayEnded = false;
  m_state.PendingNote.clear();
  m_waitTimer.stop();
  m_window.closeRequestWindow();
  m_window.releaseWindow();
  showMessage(message, MessageIcon::Error);
  m_window.finishReply();
}

// --- the dispatch

void ServerLink::CSocketRead(const std::string& replyText) {
  QueryState& state = m_state;
  // The mark moves from "last replayed request sent" to "its reply is being handled", which
  // SendToServer checks. The guard below clears it on every way out of this function.
  m_replayTail = m_replayEnded;
  m_replayEnded = false;
  struct TailEnd {
    bool& tail;
    ~TailEnd() { tail = false; }
  } tailEnd{m_replayTail};
  // Cleared before any handler runs, so a note found later can only come from a request sent
  // during this reply.
  state.PendingNote.clear();
  state.LocalLinkPending = false;
  ReplyContext reply;

  // The wait of this reply ends here; a request sent while the reply is handled starts its own.
  m_waitTimer.stop();
  SplitResult split = SplitReply(replyText, kReplyCodeList);
  if (split.found) {
    reply.flag = std::move(split.flag);
    reply.code = std::move(split.code);
    reply.body = std::move(split.body);
    // Positions freed by a disconnect take nothing from a late reply.
    tCConcPos spareConc;
    tCDictPos spareDict;
    decodeReplyState(reply.body, state.ConcPos ? *state.ConcPos : spareConc,
                     state.DictPos ? *state.DictPos : spareDict, state.Params);

    for (const ReplySteps& steps : m_steps) {
      // A step that returns false stops the reply before the request window is closed and before
      // any handler runs.
      if (steps.stateDecoded && !steps.stateDecoded(reply.code)) {
        endEarly();
        return;
      }
    }

    m_window.closeRequestWindow();

    // The loop does not stop at a match, and the code is compared anew at each slot. A handler
    // that changes reply.code can therefore pass the reply on to a later slot, but not to an
    // earlier one.
    for (std::size_t slot = 0; slot < kDispatchOrder.size(); ++slot) {
      // Measured when the loop gets to this slot, whatever the reply's code, so changes made to
      // the body by earlier handlers are included.
      if (kDispatchOrder[slot] == "DC_C") reply.bodyLength = reply.body.size();
      if (reply.code != kDispatchOrder[slot] || !m_handlers[slot]) continue;
      try {
        m_handlers[slot](reply);
      } catch (const std::exception&) {
        showMessage(QStringLiteral("Ошибка при обработке ответа сервера"), MessageIcon::Error);
        // A failed handler ends only the dispatch; the steps after it and the release of the
        // window still run.
        break;
      }
      if (reply.ended) {
        endEarly();
        return;
      }
    }

    for (const ReplySteps& steps : m_steps) {
      // Unlike endEarly, this exit does not release the window; it stays locked or free as the
      // step left it.
      if (steps.handled && !steps.handled(reply)) {
        m_window.finishReply();
        return;
      }
    }
  }

  if (reply.code == "ZERO") {
    m_window.closeRequestWindow();
    showMessage(qText(reply.body));
  }
  // A call that leaves a request out keeps the window locked until that reply.
  if (reply.reenableWindow && state.PendingNote.empty()) m_window.releaseWindow();
  m_window.finishReply();
}

void ServerLink::endEarly() {
  // A request sent before the early end keeps the window locked until its own reply.
  if (m_state.PendingNote.empty()) m_window.releaseWindow();
  m_window.finishReply();
}

void ServerLink::sendCloseNotice() { m_carrier->sayGoodbye(); }

}  // namespace zirna
