// What the link needs of a carrier of request lines and reply bytes: open, close, write, read,
// and the events of the connection. The TCP carrier serves remote mode.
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

  // Starts connecting; the result comes as connected() or failed(). False when the connection
  // cannot even be started.
  virtual bool open(const std::string& host, std::uint16_t port) = 0;
  // Drops the connection and everything not yet read; no event follows.
  virtual void close() = 0;
  // Whether requests can be written: the connection stood and was not closed by the client
  // or by an error.
  virtual bool isActive() const = 0;
  // Writes the bytes in one call. A write on a connection the peer has closed reports failed()
  // afterwards.
  virtual void write(std::string_view bytes) = 0;
  // Every byte received and not yet read.
  virtual std::string readAll() = 0;
  // The host of the last open().
  virtual std::string host() const = 0;

 Q_SIGNALS:
  void connected();
  // Bytes are waiting to be read.
  void dataArrived();
  // The connection could not be made or broke; the system's text for the error.
  void failed(const QString& message);
};

}  // namespace zirna
