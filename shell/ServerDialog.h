// The dialog «Сервер…» of the connection menu: the address and port of the server to connect to.
#pragma once

#include <QDialog>

class QLineEdit;

namespace zirna {

class ServerDialog final : public QDialog {
  Q_OBJECT

 public:
  ServerDialog(const QString& host, const QString& port, QWidget* parent = nullptr);

  QString host() const;
  QString port() const;

  // Why the address or the port cannot be used (Russian), empty when both can.
  static QString problem(const QString& host, const QString& port);

  void accept() override;

 private:
  QLineEdit* m_host = nullptr;
  QLineEdit* m_port = nullptr;
};

}  // namespace zirna
