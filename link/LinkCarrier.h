// What the link needs of a carrier of request lines and reply bytes: open, close, write, read,
// and the events of the conversation. TcpCarrier serves remote mode, LocalLinkCarrier the local
// conversation; a test can put a scripted peer in their place.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

namespace zirna {

class LinkCarrier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~LinkCarrier() override = default;

  // Starts the conversation: with a host and port over TCP, with the named service (the port
  // unused) locally. The result comes as connected() or failed(). False when the conversation
  // cannot even be started.
  virtual bool open(const std::string& address, std::uint16_t port) = 0;
  // Drops the conversation and everything not yet read; no event follows.
  virtual void close() = 0;
  // Whether requests can be written: the conversation stood and was not closed by the client
  // or by an error.
  virtual bool isActive() const = 0;
  // Writes one request line. A write on a conversation the peer has closed reports failed()
  // afterwards.
  virtual void write(std::string_view requestLine) = 0;
  // Every reply byte received and not yet read: framed or unframed replies, as the
  // accumulator takes them.
  virtual std::string readAll() = 0;
  // The address of the last open().
  virtual std::string host() const = 0;
  // Tells the peer that the client ends the conversation, where the protocol has such a notice.
  virtual void sayGoodbye() {}

 Q_SIGNALS:
  void connected();
  // Bytes are waiting to be read.
  void dataArrived();
  // The conversation could not be made or broke; the system's text for the error.
  void failed(const QString& message);
  // The peer asked the client to end.
  void closeRequested();
};

}  // namespace zirna
