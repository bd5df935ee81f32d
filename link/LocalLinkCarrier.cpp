// The local-mode carrier over the local conversation.
#include "link/LocalLinkCarrier.h"

#include <utility>

#include "link/local_codec.h"
#include "link/local_frames.h"
#include "link/reply_frame.h"

namespace zirna {

// The conversation's events become the link's here: a changed item runs through DDECIChange and
// leaves as a framed reply, while the end of the conversation becomes failed(). This class never
// emits connected().
LocalLinkCarrier::LocalLinkCarrier(QObject* parent) : LinkCarrier(parent) {
  connect(&m_conversation, &LocalCarrier::itemChanged, this, &LocalLinkCarrier::DDECIChange);
  connect(&m_conversation, &LocalCarrier::ended, this, [this] {
    // Replies not yet read belong to the ended conversation and must not be taken for answers of
    // the next one.
    m_replies.clear();
    Q_EMIT failed(
        QStringLiteral("Связь с сервером на этом компьютере прервана: программа "
                       "сервера завершилась. Сервер запускается заново, и вход "
                       "выполняется снова."));
  });
}

// The member is destroyed only after this body, so its signals are cut off first and none reaches
// a half-destroyed carrier.
LocalLinkCarrier::~LocalLinkCarrier() { m_conversation.disconnect(this); }

bool LocalLinkCarrier::open(const std::string& address, std::uint16_t /*port*/) {
  if (!m_conversation.setServiceTopic(address, kLocalTopic)) return false;
  m_service = address;
  m_pokeBusy = true;
  if (m_conversation.open()) m_conversation.watch(kLocalItem);
  m_pokeBusy = false;
  return true;
}

void LocalLinkCarrier::close() {
  m_conversation.close();
  m_replies.clear();
}

void LocalLinkCarrier::write(std::string_view requestLine) { poke(EncodeLocal(requestLine)); }

// Hands the replies over and empties the store in one step, so no reply is read twice.
std::string LocalLinkCarrier::readAll() { return std::exchange(m_replies, std::string()); }

void LocalLinkCarrier::sayGoodbye() {
  // A server that has not spoken yet gets no notice, and its conversation is not closed here.
  if (m_serverState.empty()) return;
  poke(EncodeLocal("CLOSE"));
  m_conversation.close();
}

void LocalLinkCarrier::DDECIChange() {
  // Values that arrive during a poke are not lost: LocalCarrier queues them and emits
  // itemChanged() from the event loop, when the flag is down again.
  if (m_pokeBusy) return;
  m_replyText = DecodeLocal(m_conversation.itemText());
  while (!m_replyText.empty() && m_replyText.back() == ' ') m_replyText.pop_back();
  HandleLocalMessage(m_replyText);
}

void LocalLinkCarrier::HandleLocalMessage(const std::string& text) {
  // With an empty state, a first message such as "CLOSE" sets "IS"; a later greeting still
  // replaces it.
  if (!text.empty() && m_serverState.empty()) m_serverState = "IS";
  if (text == "Server is Ready") {
    m_serverState = text;
    // The answer to the greeting goes as it is, not encoded.
    poke("RegisterMe");
  } else if (text == "CLOSE") {
    Q_EMIT closeRequested();
  } else if (!text.empty()) {
    // A message is one whole reply text; the frame keeps it whole whatever bytes it holds.
    m_replies += frameReply(text);
    Q_EMIT dataArrived();
  }
}

bool LocalLinkCarrier::poke(std::string_view text) {
  m_pokeBusy = true;
  const bool accepted = m_conversation.poke(kLocalItem, text);
  m_pokeBusy = false;
  return accepted;
}

}  // namespace zirna
