// The remote-mode carrier: one TCP client socket, non-blocking and event-driven.
#pragma once

#include <QTcpSocket>

#include "link/LinkCarrier.h"

namespace zirna {

// The user's text for a socket error on the connection to host and port.
QString socketErrorText(QAbstractSocket::SocketError error, const QString& host, quint16 port);

class TcpCarrier final : public LinkCarrier {
  Q_OBJECT

 public:
  explicit TcpCarrier(QObject* parent = nullptr);
  ~TcpCarrier() override;

  bool open(const std::string& address, std::uint16_t port) override;
  void close() override;
  bool isActive() const override;
  void write(std::string_view requestLine) override;
  std::string readAll() override;
  std::string host() const override { return m_host; }

 private:
  void onError(QAbstractSocket::SocketError error);

  QTcpSocket m_socket;
  std::string m_host;
  quint16 m_port = 0;
};

}  // namespace zirna
