// The dialog «Сервер…»: the server's address and port, checked before the dialog closes.
#include "shell/ServerDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/MessageBox.h"

namespace zirna {

// Asks for a host and a port and lets OK close the dialog only when both pass the check. OK leads
// to accept(), which runs problem() on the trimmed texts; the caller reads host() and port() after
// exec() has returned Accepted. The validator on the port field only limits typing and lets an
// empty field stand, so problem() tests the range again.
ServerDialog::ServerDialog(const QString& host, const QString& port, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("F_Server"));
  setWindowTitle(QStringLiteral("Сервер"));
  m_host = new QLineEdit(host, this);
  m_host->setObjectName(QStringLiteral("E_ServerHost"));
  m_host->setMinimumWidth(240);
  m_port = new QLineEdit(port, this);
  m_port->setObjectName(QStringLiteral("E_ServerPort"));
  m_port->setValidator(new QIntValidator(1, 65535, m_port));
  auto* form = new QFormLayout;
  auto* hostLabel = new QLabel(QStringLiteral("&Адрес или имя:"), this);
  hostLabel->setBuddy(m_host);
  auto* portLabel = new QLabel(QStringLiteral("&Порт:"), this);
  portLabel->setBuddy(m_port);
  form->addRow(hostLabel, m_host);
  form->addRow(portLabel, m_port);
  auto* note = new QLabel(
      QStringLiteral("Сохраняется в ваших настройках и действует со следующего подключения."),
      this);
  note->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &ServerDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &ServerDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(buttons);
}

// Trimmed here, so the text that is checked and the text the caller gets are the same.
QString ServerDialog::host() const { return m_host->text().trimmed(); }

QString ServerDialog::port() const { return m_port->text().trimmed(); }

// Static, so it can check a pair without a dialog. The host is checked first, and only the first
// fault found is reported.
QString ServerDialog::problem(const QString& host, const QString& port) {
  if (host.isEmpty()) return QStringLiteral("Укажите адрес или имя сервера, например 127.0.0.1.");
  for (const QChar c : host) {
    // Only what a host name or an address can hold goes into the settings file.
    if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
          c == QLatin1Char(':') || c == QLatin1Char('_'))) {
      // Both texts go in with one arg() call, so a "%2" typed in the address is shown as typed and
      // not filled in.
      return QStringLiteral("В адресе сервера «%1» есть знак «%2», которого в адресах не бывает.")
          .arg(host, c);
    }
  }
  bool ok = false;
  // ok is false for an empty text or "80a"; "65536" converts and is then refused by the range
  // test.
  const int number = port.toInt(&ok);
  if (!ok || number < 1 || number > 65535)
    return QStringLiteral("Порт сервера — целое число от 1 до 65535, например 1024.");
  return {};
}

void ServerDialog::accept() {
  const QString wrong = problem(host(), port());
  // Returning without the base call keeps the dialog open with the typed texts.
  if (!wrong.isEmpty()) {
    showMessage(wrong, MessageIcon::Error, this);
    return;
  }
  QDialog::accept();
}

}  // namespace zirna
