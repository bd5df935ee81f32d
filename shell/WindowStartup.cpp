// The main window's start-up: showing the window, the server timer, the pages the rights
// open, and the page switch.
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

// Interval of the server timer while the local service cannot be set.
constexpr int kServiceRetryMs = 1000;
// The product name and the publishing organisation shown in the caption.
const QString kProductCaption = QStringLiteral("Зирна (Лаборатория корпусной лексикографии)");

}  // namespace

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous() || m_shownOnce) return;
  // The window is shown once; it ends the program when it closes.
  m_shownOnce = true;
  FormShow();
}

void TForm1::FormShow() {
  m_state.PendingNote.clear();
  m_state.LocalLinkPending = true;

  m_link->waitTimer().stop();
  m_link->waitTimer().setInterval(window_parts::kTimerIntervalMs);
  m_serverTimer.stop();
  m_serverTimer.setInterval(window_parts::kTimerIntervalMs);

  if (m_startup.LinkMode == kLinkBreak) {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }

  setWindowTitle(kProductCaption);
  m_L1->clear();
  m_SB_Info->clearMessage();

  m_helpContext = 2;
  m_state.FilterSetTabFlag = m_config.value("Test", "False") == "True";

  m_state.DictRight = false;
  m_state.ConcRight = false;
  m_state.ChatRight = false;
  SetRightsTabs();

  m_E_User->setText(QStringLiteral("Пользователь"));
  m_B_Connect->setText(window_parts::connectFirst());
  m_M_Connect->setText(window_parts::connectFirst());
  m_B_Connect->setProperty("Tag", 0);
  m_B_Connect->setVisible(!localMode());
  m_Panel1->setCaption(QString());
  m_PageC->setTabText(m_PageC->indexOf(m_TS_ServLog), QStringLiteral("Общая информация"));
  m_PageC->setTabText(m_PageC->indexOf(m_dict), QStringLiteral("Путеводитель по Ксарину"));
  m_PageC->setTabText(m_PageC->indexOf(m_conc), QStringLiteral("Конкорданс"));
  m_PageC->setTabText(m_PageC->indexOf(m_TS_Chat), QStringLiteral("Связь с дежурным"));

  m_B_Upd->setEnabled(false);

  m_state.Params = newQueryParams();

  m_Label13->setText(QStringLiteral("ВЫПОЛНЯЕТСЯ ЗАГРУЗКА КОРПУСА ТЕКСТОВ..."));

  SetFirstPage();
  SetDict();
  SetConc();
  SetTab();
  repaint();

  m_baseCaption = windowTitle();

  if (localMode()) {
    m_serverTimer.start();
    m_M_Link->menuAction()->setVisible(false);
  } else {
    m_state.PostShowPending = true;
    m_link->waitTimer().start();
    m_Label13->clear();
  }

  if (!restoreWindowPlace()) setWindowState(windowState() | Qt::WindowMaximized);

  m_B_SaveTest->setVisible(m_startup.ShowServerTools);
  // The group holds nothing else the user can use.
  m_serverGroup->setVisible(m_startup.ShowServerTools);
}

void TForm1::FormShowX() {
  if (!localMode()) m_update->cleanUp();
  m_serverTimer.start();
}

void TForm1::ServerTimerTimer() {
  if (!localMode()) return;
  if (m_state.LocalLinkPending) {
    // The animation plays while the link is made, which may include starting the server.
    if (m_startup.PlayAnimation) {
      startAnimation();
    } else {
      m_Panel2->setVisible(false);
    }
    if (!m_link->openCarrier(m_startup.LocalService, 0)) {
      m_serverTimer.setInterval(kServiceRetryMs);
    } else {
      m_state.LocalLinkPending = false;
      // A lost conversation's "Ошибка подключения" no longer holds once the link stands again.
      m_SB_Info->clearMessage();
      // Counted as sent whether or not the link stands; the wait timer releases the window.
      m_link->SendToServer("NM", VersionRecord() + userName());
    }
  }
  if (!m_state.LocalLinkPending) m_serverTimer.stop();
  m_Label13->setVisible(false);
  if (m_startup.PlayAnimation) stopAnimation();
  m_Panel2->setVisible(false);
}

void TForm1::startAnimation() {
  // The client carries no video player, so no film (graphics/Tormek.avi under the root) is
  // playable: opening one fails, the failure is ignored, and the panel stays hidden.
  m_Panel2->setVisible(false);
}

void TForm1::stopAnimation() {
  // Nothing plays (startAnimation); stopping and ejecting have nothing to do.
}

void TForm1::SetFirstPage() {
  m_PageC->setCurrentIndex(0);
  m_PageC->setCurrentWidget(m_TS_ServLog);
}

void TForm1::SetZero() {
  SetFirstPage();
  SetDict();
  SetConc();
}

void TForm1::SetDict() {
  m_dict->SetDict();
  m_P_Front->setCaption(QString());
}

void TForm1::SetConc() {
  const ListFont configured{qText(m_startup.ListFontName), m_startup.ListFontSize};
  m_conc->SetConc(configured, m_state.FilterSetTabFlag);
  m_conc->textSheet().setAllNewLine(m_startup.AllNewLineFlag);
  // The lists of the set-up that live outside the concordance page.
  const ListFont effective = effectiveListFont(configured);
  m_dict->applyListFont(effective.name, effective.size);
  if (m_bufferWindow != nullptr) {
    m_bufferWindow->clearMemo();
    applyListFont(m_bufferWindow->memo(), effective);
  }
  // Read at every set-up; the full-text switch stays off whatever it holds.
  (void)m_config.value("AllowFullText", "NO");
  m_conc->queryPanel().setAllowEmptyValues(m_config.value("AllowEmptySign", "NO") != "NO");
}

void TForm1::setBufferWindow(TT_F2* window) {
  m_bufferWindow = window;
  m_conc->setBufferWindow(window);
}

void TForm1::SetTab() {}

void TForm1::SetRightsTabs() {
  setPageTabVisible(m_PageC, m_dict, m_state.DictRight);
  setPageTabVisible(m_PageC, m_conc, m_state.ConcRight);
  setPageTabVisible(m_PageC, m_TS_Chat, m_state.ChatRight);
  if (!pageTabVisible(m_PageC, m_dict)) m_state.EntryShown = false;

  m_conc->showConfiguredSheets(m_startup.ShowStatPage);
}

void TForm1::onPageChanged(int index) {
  QWidget* page = m_PageC->widget(index);
  if (page == m_TS_ServLog) {
    TS_ServLogShow();
    m_helpContext = 2;
  } else if (page == m_conc) {
    m_conc->TS_ConcShow();
    if (m_state.ConcRight) m_helpContext = 1;
  } else if (page == m_dict) {
    m_dict->TS_DictShow();
    if (m_state.DictRight) m_helpContext = 8;
  }
}

void TForm1::TS_ServLogShow() { resetStatusColour(); }

}  // namespace zirna
