// The TCP carrier over QTcpSocket.
#include "link/TcpCarrier.h"

#include <QMetaObject>

namespace zirna {

// Carries the link's requests and replies over one QTcpSocket and turns socket errors into Russian
// text for the user. The socket's signals drive it: connection and arriving bytes pass straight on
// as the carrier's own signals, while errors go through onError, which adds the text. The open
// call stores host and port before connecting, because later failure messages are built from them.
QString socketErrorText(QAbstractSocket::SocketError error, const QString& host, quint16 port) {
  const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return QStringLiteral(
                 "Сервер %1 отказал в подключении: по этому адресу и порту сервер не "
                 "запущен. Проверьте ключи IP и Port в Cnfg.ini.")
          .arg(address);
    case QAbstractSocket::HostNotFoundError:
      return QStringLiteral(
                 "Сервер %1 не найден: такого имени или адреса в сети нет. "
                 "Проверьте ключ IP в Cnfg.ini.")
          .arg(address);
    case QAbstractSocket::RemoteHostClosedError:
      return QStringLiteral(
                 "Сервер %1 закрыл соединение. Подключитесь снова, когда сервер "
                 "будет доступен.")
          .arg(address);
    case QAbstractSocket::SocketTimeoutError:
      return QStringLiteral("Сервер %1 не ответил вовремя.").arg(address);
    case QAbstractSocket::NetworkError:
      return QStringLiteral(
                 "Ошибка сети при связи с сервером %1: сеть недоступна или "
                 "соединение оборвалось.")
          .arg(address);
    default:
      return QStringLiteral("Не удалось связаться с сервером %1.").arg(address);
  }
}

TcpCarrier::TcpCarrier(QObject* parent) : LinkCarrier(parent) {
  m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  connect(&m_socket, &QTcpSocket::connected, this, &LinkCarrier::connected);
  connect(&m_socket, &QTcpSocket::readyRead, this, &LinkCarrier::dataArrived);
  connect(&m_socket, &QTcpSocket::errorOccurred, this, &TcpCarrier::onError);
}

TcpCarrier::~TcpCarrier() {
  // Cut first, so that nothing the abort emits reaches a carrier that is already being destroyed.
  m_socket.disconnect(this);
  m_socket.abort();
}

bool TcpCarrier::open(const std::string& address, std::uint16_t port) {
  // Refused before the abort, so a bad address leaves the current connection and the stored host
  // and port untouched.
  if (address.empty() || port == 0) return false;
  m_socket.abort();
  m_host = address;
  m_port = port;
  m_socket.connectToHost(QString::fromStdString(address), port);
  // True means only that the attempt began; its outcome comes later as connected or failed.
  return true;
}

// Closes at once and discards unsent bytes, where disconnectFromHost would first wait to write
// them.
void TcpCarrier::close() { m_socket.abort(); }

bool TcpCarrier::isActive() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

void TcpCarrier::write(std::string_view requestLine) {
  if (m_socket.state() != QAbstractSocket::ConnectedState) {
    // The request is dropped, not kept for a later connection. With this as context, the queued
    // call is discarded if the carrier is destroyed first.
    const QString text = socketErrorText(QAbstractSocket::RemoteHostClosedError,
                                         QString::fromStdString(m_host), m_port);
    // Reported after the send returns, as a socket's error event would be.
    QMetaObject::invokeMethod(
        this, [this, text] { Q_EMIT failed(text); }, Qt::QueuedConnection);
    return;
  }
  m_socket.write(requestLine.data(), static_cast<qint64>(requestLine.size()));
  // Hands the socket as much as it takes now without blocking; a remainder stays buffered for the
  // event loop.
  m_socket.flush();
}

// Returns whatever has arrived, which may be part of a reply or several; finding the boundaries is
// left to the caller.
std::string TcpCarrier::readAll() {
  const QByteArray bytes = m_socket.readAll();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TcpCarrier::onError(QAbstractSocket::SocketError error) {
  // Bytes that came before the peer closed are still a reply.
  if (m_socket.bytesAvailable() > 0) Q_EMIT dataArrived();
  Q_EMIT failed(socketErrorText(error, QString::fromStdString(m_host), m_port));
}

}  // namespace zirna
