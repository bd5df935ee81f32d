// The main window towards the link: the connection menu and button, the status, the lock and
// the request window, and the registration replies.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <array>
#include <exception>
#include <optional>

#include "concordance/query/ConcPage.h"
#include "concordance/query/FilterSets.h"
#include "concordance/query/ListFontUse.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/U_SotrS.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "concordance/results/TextSheet.h"
#include "dictionary/DictPage.h"
#include "link/LocalLinkCarrier.h"
#include "link/ServerLink.h"
#include "link/TcpCarrier.h"
#include "platform/Controls.h"
#include "platform/HelpWindow.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "shell/ServerDialog.h"
#include "shell/U_Inform.h"
#include "shell/VelmorU.h"
#include "shell/window_parts.h"
#include "state/CS_Clss.h"
#include "update/SelfUpdate.h"

namespace zirna {
namespace {

// What is wrong with the server address of Cnfg.ini, for the user; empty when it can be used.
QString addressProblem(const std::string& host, const std::string& port) {
  if (host.empty()) {
    return QStringLiteral(
        "В файле Cnfg.ini ключ IP пуст, а нужен адрес или имя сервера, "
        "например IP=127.0.0.1.");
  }
  const std::optional<std::int32_t> number = parseInt32(port);
  if (number && *number >= 1 && *number <= 65535) return QString();
  return QStringLiteral(
             "В файле Cnfg.ini ключ Port имеет значение «%1», а нужен номер порта "
             "сервера: целое число от 1 до 65535, например Port=1024.")
      .arg(qText(port));
}

}  // namespace

void TForm1::M_ServerClick() {
  QString host = qText(m_config.value("IP", kDefaultServerAddress));
  if (host == QLatin1String(kLinkLocal)) host = QString::fromLatin1(kDefaultServerAddress);
  QString port = qText(m_config.value("Port", kDefaultServerPort));
  const bool chosen = chooseServer ? chooseServer(this, host, port) : false;
  if (!chosen) return;
  for (const auto& [key, value] : {std::pair{"IP", host}, std::pair{"Port", port}}) {
    const std::string error = m_config.setUserValue(key, cpText(value));
    if (!error.empty()) {
      showMessage(QStringLiteral("Адрес сервера не сохранён: ") + QString::fromStdString(error),
                  MessageIcon::Error, this);
      return;
    }
  }
  m_SB_Info->showMessage(
      QStringLiteral("Сервер %1, порт %2: действует со следующего подключения").arg(host, port));
}

void TForm1::B_ConnectClick() {
  if (localMode()) return;
  m_L1->clear();
  const std::string host = m_config.value("IP", kDefaultServerAddress);
  const std::string port = m_config.value("Port", kDefaultServerPort);
  if (m_link->connectState() == kNotConnected) {
    const QString wrong = addressProblem(host, port);
    if (!wrong.isEmpty()) {
      showMessage(wrong, MessageIcon::Error, this);
      return;
    }
    if (m_link->OpenConnection(host, port)) {
      m_link->markConnecting();
      m_E_User->setEnabled(false);
      if (!m_state.DictPos) SetZero();
    }
  }
  if (m_link->connectState() != kConnected) return;
  m_link->closeConnection(QStringLiteral("Связь прервана пользователем"));
  dropSession();
}

void TForm1::connectionClosed() {
  dropSession();
  if (!localMode()) return;
  // The local server is started again and the user registered anew, as at start-up.
  SetZero();
  m_state.LocalLinkPending = true;
  m_serverTimer.setInterval(window_parts::kTimerIntervalMs);
  m_serverTimer.start();
}

void TForm1::dropSession() {
  m_B_Upd->setEnabled(false);
  if (m_update) m_update->abandon();
  m_state.DictRight = false;
  m_state.ConcRight = false;
  m_state.ChatRight = false;
  SetRightsTabs();
  m_conc->TS_Conc_THide();
  if (m_state.DictPos) {
    m_state.DictPos.reset();
    m_state.ConcPos.reset();
  }
}

void TForm1::showConnectState(int state, const QString& status) {
  QString caption = QStringLiteral("Подключиться");
  if (state == kConnecting) caption = QStringLiteral("...ждите");
  if (state == kConnected) caption = QStringLiteral("Отк&лючиться");
  m_B_Connect->setProperty("Tag", state);
  // A connection that is gone offers no update.
  if (state == kNotConnected) m_B_Upd->setEnabled(false);
  m_B_Connect->setText(caption);
  m_M_Connect->setText(caption);
  m_SB_Info->showMessage(status);
  if (state != kConnected) m_E_User->setEnabled(state == kNotConnected);
}

void TForm1::showStatus(const QString& status) { m_SB_Info->showMessage(status); }

// --- the window's face towards the link

void TForm1::setBusyCursors(bool busy) {
  QList<QWidget*> widgets = m_conc->busyWidgets();
  widgets.prepend(this);
  for (QWidget* widget : widgets) {
    if (widget == nullptr) continue;
    if (busy) {
      widget->setCursor(Qt::WaitCursor);
    } else {
      widget->unsetCursor();
    }
  }
}

void TForm1::lockWindow() {
  m_locked = true;
  setBusyCursors(true);
}

void TForm1::enableWindow() { m_locked = false; }

void TForm1::releaseWindow() {
  m_locked = false;
  setBusyCursors(false);
}

void TForm1::finishReply() {
  if (!isVisible() || !windowEnabled()) return;
  try {
    // The focus comes back from the program's own windows, not from other programs.
    if (QApplication::activeWindow() != nullptr) activateWindow();
    FormResize();
  } catch (...) {
  }
}

bool TForm1::requestWindowShowing() const {
  return m_requestWindow != nullptr && m_requestWindow->showing();
}

int TForm1::requestWindowResult() const {
  return m_requestWindow == nullptr ? 0 : m_requestWindow->modalResult();
}

void TForm1::closeRequestWindow() {
  if (m_requestWindow != nullptr) m_requestWindow->closeWindow();
}

void TForm1::showProgress(int percent) {
  if (m_requestWindow == nullptr) return;
  m_requestWindow->SB_Q->setValue(percent);
  if (m_requestWindow->isVisible()) m_requestWindow->SB_Q->repaint();
}

void TForm1::resetStatusColour() {
  QPalette palette = m_SB_Info->palette();
  palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  m_SB_Info->setPalette(palette);
}

std::string TForm1::userName() const { return cpText(m_E_User->text()); }

// --- registration

void TForm1::RGReply(ReplyContext& reply) {
  m_link->SendToServer("NM", VersionRecord() + userName());
  reply.reenableWindow = false;
}

void TForm1::NMReply(ReplyContext& reply) {
  // The markers are Latin and found without regard to letter case; folding keeps positions.
  const std::string folded = upperCase1251(reply.body);
  const std::size_t message = folded.find("MES=");
  if (message != std::string::npos) {
    m_L1->setText(qText(std::string_view(reply.body).substr(message + 4)));
  }
  if (folded.find("DICT,") != std::string::npos) m_state.DictRight = true;
  if (folded.find("CONC,") != std::string::npos) m_state.ConcRight = true;
  SetRightsTabs();
  if (!m_state.DictPos) m_state.DictPos = std::make_unique<tCDictPos>();
  m_state.DictPos->Letter = 1;
  m_state.DictPos->Pair = 1;
  m_state.DictPos->Word = 0;
  m_state.DictPos->Mode = 'R';
  // The front page stays in front with the server's message; the concordance page asks for
  // its characteristics now, as its first showing would, so that they are there when opened.
  // It is laid out first, as it will show, so that the page sizes its first lists ask for are
  // those of its lists (a page never shown has the lists' least heights).
  if (m_state.ConcRight && m_PageC->isVisible() && m_PageC->currentWidget() != m_conc) {
    const QSignalBlocker quiet(m_PageC);
    QWidget* front = m_PageC->currentWidget();
    m_PageC->setCurrentWidget(m_conc);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_PageC->setCurrentWidget(front);
  }
  FormResize();
  m_conc->TS_ConcShow();
}

void TForm1::INFOReply(ReplyContext& reply) {
  setWindowTitle(m_baseCaption + QStringLiteral("   +") + qText(reply.body));
  FormResize();
}

}  // namespace zirna
