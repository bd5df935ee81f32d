// The main window's window-wide handlers: resizing, keys and clicks, the lock while a request
// is out, help, closing, the test trace, and the window's place between runs.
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

// "             C=хар.      CA=фильтр   CN=словарь      CQ=частота X=тек.ф."
const QString kTraceLegend =
    QStringLiteral("             C=хар.      CA=фильтр   CN=словарь      CQ=частота X=тек.ф.");

bool isInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TForm1::FormResize() {
  if (!m_state.Params) return;
  try {
    m_state.Params->setValue("LBC_W_Max", toDecimal(m_conc->valueListRows()));
    m_state.Params->setValue("LBC_L_Max", toDecimal(m_conc->lineListRows()));
  } catch (const std::exception&) {
    // Row counts are a hint for the server; a failure leaves the old ones.
  }
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

bool TForm1::FormKeyDown(int key) {
  if (!m_state.PendingNote.empty()) {
    showRequestWindowModal();
    return true;
  }
  if (key == Qt::Key_F1) {
    M_HelpClick();
    return true;
  }
  // The full text pages with its keys wherever the focus is on the window.
  if (m_conc->textSheetVisible()) return m_conc->textSheet().P_TextKeyDown(key);
  return false;
}

void TForm1::FormMouseDown() {
  if (!m_state.PendingNote.empty()) showRequestWindowModal();
}

void TForm1::mousePressEvent(QMouseEvent* event) {
  QMainWindow::mousePressEvent(event);
  FormMouseDown();
}

void TForm1::showRequestWindowModal() {
  if (m_requestWindow == nullptr || m_requestWindow->isVisible()) return;
  m_requestWindow->showModal();
}

bool TForm1::belongsHere(QObject* object) const {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget != nullptr && widget->window() == this;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // F1 over the program's other windows (the dialogs, the buffer) opens their own page.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
      !belongsHere(watched)) {
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* first = QApplication::focusWidget();
    if (widget != nullptr && (first == nullptr || first->window() != widget->window()))
      first = widget->window();
    const QString page = widget != nullptr ? HelpWindow::pageOf(widget) : QString();
    if (widget == first && !page.isEmpty()) {
      showHelpPage(page);
      return true;
    }
  }
  if (!isInputEvent(event->type()) || !belongsHere(watched)) {
    return QMainWindow::eventFilter(watched, event);
  }
  // A button let go reaches the control that took its press, locked or not: a scroll bar
  // pressed just before a request locked the window would otherwise go on repeating.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    if (!m_locked) m_heldButtons |= static_cast<QMouseEvent*>(event)->button();
  } else if (event->type() == QEvent::MouseButtonRelease) {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    const bool held = (m_heldButtons & button) != 0;
    m_heldButtons &= ~button;
    if (held) return QMainWindow::eventFilter(watched, event);
  } else if (event->type() == QEvent::KeyRelease) {
    return QMainWindow::eventFilter(watched, event);
  }
  // A locked window takes no input, as a disabled window would not.
  if (m_locked) return true;
  if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
  // The window sees every key before the focused control does; the key reaches the filter
  // once for each widget it travels up to, and only the first counts.
  QWidget* first = QApplication::focusWidget();
  if (first == nullptr || first->window() != this) first = this;
  if (watched != first) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // Ctrl+Tab and Ctrl+PgDn go to the next sheet, Ctrl+Shift+Tab and Ctrl+PgUp to the one
  // before: the concordance's sheets on its page, the window's pages elsewhere.
  if (key->modifiers() & Qt::ControlModifier) {
    const bool back = key->key() == Qt::Key_Backtab || key->key() == Qt::Key_PageUp ||
                      (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    const bool forward = !back && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_PageDown);
    if (back || forward) {
      if (!m_state.PendingNote.empty()) {
        showRequestWindowModal();
        return true;
      }
      QTabWidget* tabs = m_PageC->currentWidget() == m_conc ? m_conc->sheets() : m_PageC;
      stepToShownTab(tabs, back ? -1 : 1);
      return true;
    }
  }
  if (FormKeyDown(key->key())) return true;
  // Typing on the dictionary page searches the dictionary; a character at a time, as typed.
  const QString typed = key->text();
  if (m_PageC->currentWidget() != m_dict || typed.size() != 1 || key->key() == Qt::Key_Tab ||
      key->key() == Qt::Key_Backtab) {
    return false;
  }
  return m_dict->FormKeyPress(codePointToCp1251(typed.at(0).unicode()));
}

void TForm1::M_HelpClick() {
  // The page of the part that has the focus, else of the concordance sheet in front, else the
  // page of the window's help context.
  QString page;
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && focus->window() == this) page = HelpWindow::pageOf(focus);
  if (page.isEmpty() && m_PageC->currentWidget() == m_conc && m_state.ConcRight)
    page = m_conc->currentSheetHelpPage();
  if (!page.isEmpty()) {
    showHelpPage(page);
    return;
  }
  if (m_help == nullptr) m_help = new HelpWindow(this);
  m_help->showContext(QString::fromStdString(m_startup.RootDir), m_helpContext);
}

void TForm1::showHelpPage(const QString& page) {
  if (m_help == nullptr) m_help = new HelpWindow(this);
  m_help->showPage(QString::fromStdString(m_startup.RootDir), page);
}

void TForm1::B_CloseClick() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (m_closing) {
    event->accept();
    return;
  }
  m_closing = true;
  saveWindowPlace();
  if (m_link->connectState() > kNotConnected) B_ConnectClick();
  // Each release on its own: one that fails does not keep the others.
  const auto release = [](auto& object) {
    try {
      object.reset();
    } catch (...) {
    }
  };
  release(m_state.ConcPos);
  release(m_state.DictPos);
  release(m_state.Params);
  m_link->sendCloseNotice();
  m_link->waitTimer().stop();
  m_serverTimer.stop();
  if (m_help != nullptr) m_help->close();
  event->accept();
  Q_EMIT closed();
}

void TForm1::B_SaveTestClick() {
  m_testTrace.insert(0, cpText(kTraceLegend));
  QFile file(QDir::current().filePath(QStringLiteral("TestTrace.txt")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    showMessage(QStringLiteral("Не удалось записать файл TestTrace.txt"), MessageIcon::Error, this);
    return;
  }
  for (std::size_t i = 0; i < m_testTrace.size(); ++i) {
    const std::string& line = m_testTrace[i];
    file.write(line.data(), static_cast<qint64>(line.size()));
    file.write("\r\n", 2);
  }
}

// --- the window's place

bool TForm1::restoreWindowPlace() {
  const StringList place = StringList::fromCommaText(m_config.value("Window", ""));
  if (place.size() != 4) return false;
  std::array<int, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<std::int32_t> v = parseInt32(place[i]);
    if (!v) return false;
    n[i] = *v;
  }
  const QRect wanted(n[0], n[1], n[2], n[3]);
  // A place on no screen of this machine (another monitor, another resolution) is not taken.
  const QScreen* screen = QGuiApplication::screenAt(wanted.center());
  if (screen == nullptr || wanted.width() < minimumWidth() || wanted.height() < minimumHeight())
    return false;
  setGeometry(wanted.intersected(screen->availableGeometry()));
  if (m_config.value("WindowMaximized", "NO") == "YES")
    setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void TForm1::saveWindowPlace() {
  if (m_config.userPath().empty() || !m_shownOnce) return;
  const QRect r = normalGeometry();
  const std::string place = toDecimal(r.x()) + "," + toDecimal(r.y()) + "," + toDecimal(r.width()) +
                            "," + toDecimal(r.height());
  // A place that cannot be kept costs the user nothing but the place: no message at closing.
  if (m_config.setUserValue("Window", place).empty())
    m_config.setUserValue("WindowMaximized", isMaximized() ? "YES" : "NO");
}

}  // namespace zirna
