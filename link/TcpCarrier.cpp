// The TCP carrier over QTcpSocket.
#include "link/TcpCarrier.h"

#include <QMetaObject>

namespace zirna {

TcpCarrier::TcpCarrier(QObject* parent) : LinkCarrier(parent) {
  m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  connect(&m_socket, &QTcpSocket::connected, this, &LinkCarrier::connected);
  connect(&m_socket, &QTcpSocket::readyRead, this, &LinkCarrier::dataArrived);
  connect(&m_socket, &QTcpSocket::errorOccurred, this, &TcpCarrier::onError);
}

TcpCarrier::~TcpCarrier() {
  m_socket.disconnect(this);
  m_socket.abort();
}

bool TcpCarrier::open(const std::string& address, std::uint16_t port) {
  if (address.empty() || port == 0) return false;
  m_socket.abort();
  m_host = address;
  m_peerClosed = false;
  m_socket.connectToHost(QString::fromStdString(address), port);
  return true;
}

void TcpCarrier::close() {
  m_peerClosed = false;
  m_socket.abort();
}

bool TcpCarrier::isActive() const {
  return m_peerClosed || m_socket.state() == QAbstractSocket::ConnectedState;
}

void TcpCarrier::write(std::string_view requestLine) {
  if (m_peerClosed || m_socket.state() != QAbstractSocket::ConnectedState) {
    const QString text = m_peerClosed ? m_peerClosedText : m_socket.errorString();
    m_peerClosed = false;
    // Reported after the send returns, as a socket's error event would be.
    QMetaObject::invokeMethod(
        this, [this, text] { Q_EMIT failed(text); }, Qt::QueuedConnection);
    return;
  }
  m_socket.write(requestLine.data(), static_cast<qint64>(requestLine.size()));
  m_socket.flush();
}

std::string TcpCarrier::readAll() {
  const QByteArray bytes = m_socket.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TcpCarrier::onError(QAbstractSocket::SocketError error) {
  if (error == QAbstractSocket::RemoteHostClosedError &&
      m_socket.state() != QAbstractSocket::ConnectingState) {
    m_peerClosed = true;
    m_peerClosedText = m_socket.errorString();
    return;
  }
  const QString text = m_socket.errorString();
  Q_EMIT failed(text);
}

}  // namespace zirna
