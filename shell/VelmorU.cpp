// The main window: pages, start-up state, window-wide handlers and the connect button.
#include "shell/VelmorU.h"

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
#include "state/CS_Clss.h"
#include "update/SelfUpdate.h"

namespace zirna {
namespace {

constexpr int kTimerIntervalMs = 100;
constexpr int kMinimumWidth = 780;
constexpr int kMinimumHeight = 580;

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
// Interval of the server timer while the local service cannot be set.
constexpr int kServiceRetryMs = 1000;
// The product name and the publishing organisation shown in the caption.
const QString kProductCaption = QStringLiteral("Зирна (Лаборатория корпусной лексикографии)");
const QString kConnectFirst = QStringLiteral("Подключиться к серверу");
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

const QString TForm1::kDesignCaption =
    QStringLiteral("Система лексикографических запросов к удалённому серверу");

TForm1::TForm1(const StartupValues& startup, Config config, std::unique_ptr<LinkCarrier> carrier,
               QWidget* parent)
    : QMainWindow(parent)
    , m_startup(startup)
    , m_config(std::move(config))
    , m_serverTimer([this] { ServerTimerTimer(); }) {
  setObjectName("TForm1");
  setWindowTitle(kDesignCaption);
  chooseServer = [](QWidget* parent, QString& host, QString& port) {
    ServerDialog dialog(host, port, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    host = dialog.host();
    port = dialog.port();
    return true;
  };
  if (!carrier && localMode()) {
    auto local = std::make_unique<LocalLinkCarrier>();
    m_localLink = local.get();
    m_localLink->conversation().setServiceApplication(m_startup.LocalServerApp);
    carrier = std::move(local);
  }
  if (!carrier) carrier = std::make_unique<TcpCarrier>();
  m_link = std::make_unique<ServerLink>(*this, m_state, std::move(carrier));
  connect(m_link.get(), &ServerLink::closeRequested, this, &QWidget::close);
  connect(m_link.get(), &ServerLink::postShowDue, this, &TForm1::FormShowX);

  createMenu();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(createTopPanel());
  createPages();
  layout->addWidget(m_PageC, 1);
  setCentralWidget(central);

  m_SB_Info = new QStatusBar(this);
  m_SB_Info->setObjectName("SB_Info");
  m_SB_Info->setSizeGripEnabled(true);
  m_SB_Info->setAutoFillBackground(true);
  setStatusBar(m_SB_Info);

  resize(800, 600);
  // The smallest window in which every page's controls fit side by side on an 800 x 600 screen.
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  qApp->installEventFilter(this);
}

TForm1::~TForm1() { qApp->removeEventFilter(this); }

void TForm1::createMenu() {
  m_fileMenu = menuBar()->addMenu(QStringLiteral("&Файл"));
  m_fileMenu->setObjectName("N1");
  m_N2 = m_fileMenu->addAction(QStringLiteral("&Завершить"));
  m_N2->setObjectName("N2");
  connect(m_N2, &QAction::triggered, this, &TForm1::B_CloseClick);

  m_M_Link = menuBar()->addMenu(QStringLiteral("&Связь"));
  m_M_Link->setObjectName("M_Link");
  m_M_Connect = m_M_Link->addAction(kConnectFirst);
  m_M_Connect->setObjectName("M_Connect");
  connect(m_M_Connect, &QAction::triggered, this, &TForm1::M_ConnectClick);
  m_M_Server = m_M_Link->addAction(QStringLiteral("&Сервер…"));
  m_M_Server->setObjectName("M_Server");
  connect(m_M_Server, &QAction::triggered, this, &TForm1::M_ServerClick);

  m_M_Help = menuBar()->addAction(QStringLiteral("&Помощь"));
  m_M_Help->setObjectName("M_Help");
  connect(m_M_Help, &QAction::triggered, this, &TForm1::M_HelpClick);
}

QWidget* TForm1::createTopPanel() {
  m_Panel1 = new Panel("Panel1", this);
  auto* layout = new QHBoxLayout(m_Panel1);
  layout->setContentsMargins(6, 4, 6, 4);
  m_B_Close = button("B_Close", QStringLiteral("Завершить"), m_Panel1);
  m_B_Connect = button("B_Connect", kConnectFirst, m_Panel1);
  m_B_Connect->setMinimumWidth(200);
  m_B_Connect->setProperty("Tag", 0);
  connect(m_B_Close, &QPushButton::clicked, this, &TForm1::B_CloseClick);
  connect(m_B_Connect, &QPushButton::clicked, this, &TForm1::B_ConnectClick);
  layout->addWidget(m_B_Close);
  layout->addWidget(m_B_Connect);
  layout->addStretch(1);
  return m_Panel1;
}

void TForm1::createPages() {
  m_PageC = new QTabWidget(this);
  m_PageC->setObjectName("PageC");
  m_TS_ServLog = createFrontPage();
  m_dict = new DictPage(m_state, *m_link, m_PageC);
  m_conc = new ConcPage(m_state, *m_link, m_PageC);
  if (m_conc->objectName().isEmpty()) m_conc->setObjectName("TS_Conc");
  m_dict->setPages(m_PageC, m_conc, localMode());
  registerReplySteps();
  m_conc->resultRequest().query.progressShown = [this] {
    return m_requestWindow != nullptr && m_requestWindow->showing();
  };
  m_conc->queryPanel().neighbours.showRequestWindow = [this] { showRequestWindowModal(); };
  m_TS_Chat = new QWidget(m_PageC);
  m_TS_Chat->setObjectName("TS_Chat");
  m_PageC->addTab(m_TS_ServLog, QStringLiteral("Общая информация"));
  m_PageC->addTab(m_dict, QStringLiteral("Путеводитель по Ксарину"));
  m_PageC->addTab(m_conc, QStringLiteral("Конкорданс"));
  m_PageC->addTab(m_TS_Chat, QStringLiteral("Связь с дежурным"));
  connect(m_PageC, &QTabWidget::currentChanged, this, &TForm1::onPageChanged);
}

void TForm1::setListDialog(TF_ListSel* dialog) { m_conc->queryPanel().setListDialog(dialog); }

void TForm1::setSortDialog(TF_SortSeq* dialog) {
  m_sortDialog = dialog;
  m_conc->linesSheet().setSortDialog(dialog);
}

void TForm1::registerReplySteps() {
  ServerLink& link = *m_link;
  link.setHandler("RG", [this](ReplyContext& reply) { RGReply(reply); });
  link.setHandler("NM", [this](ReplyContext& reply) { NMReply(reply); });
  link.setHandler("INFO", [this](ReplyContext& reply) { INFOReply(reply); });
  connect(&link, &ServerLink::historyAdded, this, [this](const std::string& line, int number) {
    m_conc->filterSets().addHistoryLine(line, number);
  });
  // The window's own steps come first: the sort-order dialog keeps the order a reply carried,
  // and the update button and the status colour follow every reply.
  ReplySteps window;
  window.stateDecoded = [this](std::string_view) {
    if (m_sortDialog != nullptr && m_state.Params) {
      m_sortDialog->setSortSequence(m_state.Params->value("SortSeq"));
    }
    return true;
  };
  window.handled = [this](ReplyContext& reply) {
    m_B_Upd->setEnabled(reply.flag == "U");
    if (!localMode()) resetStatusColour();
    return true;
  };
  link.addReplySteps(std::move(window));
  m_update = std::make_unique<SelfUpdate>(
      m_startup.ProgramDir, [this] { return m_config.value("UpdateKey", ""); }, link, m_L1, m_B_Upd,
      this, [this] { close(); });
  m_update->registerReplySteps(link);
  connect(m_B_Upd, &QPushButton::clicked, m_update.get(), &SelfUpdate::B_UpdClick);
  m_conc->registerReplySteps(link);
  m_dict->registerReplySteps(link);
}

QWidget* TForm1::createFrontPage() {
  auto* page = new QWidget(this);
  page->setObjectName("TS_ServLog");

  m_L1 = label("L1", QString(), page);
  m_L1->setWordWrap(true);
  m_L1->setTextFormat(Qt::PlainText);
  m_L1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_L1->setMinimumHeight(64);
  QFont large = m_L1->font();
  large.setPointSize(large.pointSize() + 5);
  m_L1->setFont(large);

  auto* userLabel = label("Label1", QStringLiteral("Имя пользователя для подключения"), page);
  m_E_User = new QLineEdit(page);
  m_E_User->setObjectName("E_User");
  m_E_User->setMaximumWidth(320);
  m_B_Upd = button("B_Upd", QStringLiteral("Обновить"), page);
  m_B_Upd->setMaximumWidth(160);

  m_serverGroup = new QGroupBox(QStringLiteral("Управление сервером"), page);
  m_serverGroup->setObjectName("GroupBox1");
  auto* groupLayout = new QVBoxLayout(m_serverGroup);
  m_B_UpdServer = button("B_UpdServer", QStringLiteral("Обновить сервер"), m_serverGroup);
  m_B_UpdServer->setVisible(false);
  m_B_SaveTest = button("B_SaveTest", QStringLiteral("Сохранить трассу"), m_serverGroup);
  connect(m_B_SaveTest, &QPushButton::clicked, this, &TForm1::B_SaveTestClick);
  groupLayout->addWidget(m_B_UpdServer);
  groupLayout->addWidget(m_B_SaveTest);

  auto* left = new QVBoxLayout;
  left->addWidget(userLabel);
  left->addWidget(m_E_User);
  left->addSpacing(12);
  left->addWidget(m_B_Upd);
  left->addSpacing(12);
  left->addWidget(m_serverGroup);
  left->addStretch(1);

  auto* lower = new QHBoxLayout;
  lower->addLayout(left, 0);
  lower->addWidget(createFrontPanel(), 1);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(m_L1);
  layout->addLayout(lower, 1);
  return page;
}

Panel* TForm1::createFrontPanel() {
  m_P_Front = new Panel("P_Front", this);
  auto* title = label("Image1", QString(), m_P_Front);
  title->setTextFormat(Qt::RichText);
  title->setAlignment(Qt::AlignCenter);
  title->setMinimumHeight(180);
  title->setStyleSheet(QStringLiteral(
      "QLabel#Image1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #20384f,"
      " stop:1 #6f8ea6); color: #f4efe3; border-radius: 6px; }"));
  title->setText(QStringLiteral(
      "<div style='font-size:44pt; font-weight:600; letter-spacing:6px'>Зирна</div>"
      "<div style='font-size:13pt'>Словарь и конкорданс литературного корпуса</div>"));

  m_Panel2 = new Panel("Panel2", m_P_Front);
  m_Panel2->setMinimumSize(160, 120);
  m_Panel2->setVisible(false);
  m_MP = new QWidget(m_P_Front);
  m_MP->setObjectName("MP");
  m_MP->setVisible(false);

  m_Label13 = label("Label13", QString(), m_P_Front);
  m_Label13->setAlignment(Qt::AlignCenter);

  auto* layout = new QVBoxLayout(m_P_Front);
  layout->addWidget(title, 3);
  layout->addWidget(m_Panel2, 0, Qt::AlignCenter);
  layout->addWidget(m_MP, 0, Qt::AlignCenter);
  layout->addStretch(1);
  // The loading label sits at the panel's bottom edge.
  layout->addWidget(m_Label13);
  return m_P_Front;
}

void TForm1::setManualTimers(bool manual) {
  m_link->waitTimer().setManual(manual);
  m_link->receiveTimer().setManual(manual);
  m_serverTimer.setManual(manual);
}

// --- start-up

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
  m_link->waitTimer().setInterval(kTimerIntervalMs);
  m_serverTimer.stop();
  m_serverTimer.setInterval(kTimerIntervalMs);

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
  m_B_Connect->setText(kConnectFirst);
  m_M_Connect->setText(kConnectFirst);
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

// --- window-wide handlers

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

// --- the connection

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
  m_serverTimer.setInterval(kTimerIntervalMs);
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
  if (state == kConnected) caption = QStringLiteral("Отключиться");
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
