// The main window: its menu, top panel, pages and front page, and the reply steps it registers.
// Its start-up (WindowStartup.cpp), window-wide handlers (WindowHandlers.cpp) and connection,
// registration and request-window wiring (WindowLink.cpp) are in files of their own.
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
#include "shell/window_parts.h"
#include "state/CS_Clss.h"
#include "update/SelfUpdate.h"

namespace zirna {
namespace {

// Builds the main window and ties its parts to one server link. The constructor picks a carrier,
// hands it to the ServerLink, and then creates the menu, the top panel and the pages, which take
// that link and the shared m_state. createPages() also registers the reply steps, through which a
// server reply reaches the window, the updater, the concordance and the dictionary. This order is
// needed: the pages need the link, and the reply steps need the pages and the front page's label
// and button.
constexpr int kMinimumWidth = 780;
constexpr int kMinimumHeight = 580;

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
  // Held as a callable, so another way of asking can be put in its place. host and port change
  // only when the dialog was accepted; after a cancel they keep their old values and the result is
  // false.
  chooseServer = [](QWidget* parent, QString& host, QString& port) {
    ServerDialog dialog(host, port, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    host = dialog.host();
    port = dialog.port();
    return true;
  };
  // A carrier passed in by the caller wins over the start-up mode. In local mode without one, the
  // window makes its own.
  if (!carrier && localMode()) {
    auto local = std::make_unique<LocalLinkCarrier>();
    // A plain pointer taken before the move below: the ServerLink gets the ownership, and
    // m_localLink is valid only as long as that carrier lives.
    m_localLink = local.get();
    m_localLink->conversation().setServiceApplication(m_startup.LocalServerApp);
    carrier = std::move(local);
  }
  if (!carrier) carrier = std::make_unique<TcpCarrier>();
  // Must exist before createPages(), which dereferences it for both pages and for the reply steps.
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

  // The starting size is 20 pixels above the minimum in both directions.
  resize(800, 600);
  // The smallest window in which every page's controls fit side by side on an 800 x 600 screen.
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  // Installed on the application, so eventFilter() sees the events of its other windows and
  // dialogs too, not just those of this window.
  qApp->installEventFilter(this);
}

// Taken out before the members and child widgets go, so that events raised during their
// destruction no longer reach a half-destroyed window.
TForm1::~TForm1() { qApp->removeEventFilter(this); }

void TForm1::createMenu() {
  m_fileMenu = menuBar()->addMenu(QStringLiteral("&Файл"));
  m_fileMenu->setObjectName("N1");
  m_N2 = m_fileMenu->addAction(QStringLiteral("&Завершить"));
  m_N2->setObjectName("N2");
  connect(m_N2, &QAction::triggered, this, &TForm1::B_CloseClick);

  m_M_Link = menuBar()->addMenu(QStringLiteral("&Связь"));
  m_M_Link->setObjectName("M_Link");
  // The menu item and B_Connect start with the same text from window_parts; a change to one
  // wording belongs there.
  m_M_Connect = m_M_Link->addAction(window_parts::connectFirst());
  m_M_Connect->setObjectName("M_Connect");
  connect(m_M_Connect, &QAction::triggered, this, &TForm1::M_ConnectClick);
  m_M_Server = m_M_Link->addAction(QStringLiteral("&Сервер…"));
  m_M_Server->setObjectName("M_Server");
  connect(m_M_Server, &QAction::triggered, this, &TForm1::M_ServerClick);

  // An action placed directly on the menu bar, so one click opens the help without a menu in
  // between.
  m_M_Help = menuBar()->addAction(QStringLiteral("&Помощь"));
  m_M_Help->setObjectName("M_Help");
  connect(m_M_Help, &QAction::triggered, this, &TForm1::M_HelpClick);
}

QWidget* TForm1::createTopPanel() {
  m_Panel1 = new Panel("Panel1", this);
  auto* layout = new QHBoxLayout(m_Panel1);
  layout->setContentsMargins(6, 4, 6, 4);
  m_B_Close = button("B_Close", QStringLiteral("&Завершить"), m_Panel1);
  m_B_Connect = button("B_Connect", window_parts::connectFirst(), m_Panel1);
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
  // takeScreenshots() and its helpers look the tab widget up by this name; with another name they
  // find null and skip the pages.
  m_PageC->setObjectName("PageC");
  m_TS_ServLog = createFrontPage();
  m_dict = new DictPage(m_state, *m_link, m_PageC);
  m_conc = new ConcPage(m_state, *m_link, m_PageC);
  // Sets the name only if the page has not named itself. The screenshot code looks for "TS_Conc".
  if (m_conc->objectName().isEmpty()) m_conc->setObjectName("TS_Conc");
  m_dict->setPages(m_PageC, m_conc, localMode());
  // Comes after createFrontPage() and both page constructors, because the steps use m_L1, m_B_Upd,
  // m_conc and m_dict.
  registerReplySteps();
  // The pointer is read at each call, not now, so the request window may be set or replaced later;
  // without one the answer is false.
  m_conc->resultRequest().query.progressShown = [this] {
    return m_requestWindow != nullptr && m_requestWindow->showing();
  };
  m_conc->queryPanel().neighbours.showRequestWindow = [this] { showRequestWindowModal(); };
  m_TS_Chat = new QWidget(m_PageC);
  m_TS_Chat->setObjectName("TS_Chat");
  // The order of these calls fixes the tab indexes: the front page is 0, the index the screenshot
  // code goes back to.
  m_PageC->addTab(m_TS_ServLog, QStringLiteral("Общая информация"));
  m_PageC->addTab(m_dict, QStringLiteral("Путеводитель по Ксарину"));
  m_PageC->addTab(m_conc, QStringLiteral("Конкорданс"));
  m_PageC->addTab(m_TS_Chat, QStringLiteral("Связь с дежурным"));
  // Connected after the tabs are added, because adding the first tab already emits currentChanged
  // and would run onPageChanged() while the window is still being built.
  connect(m_PageC, &QTabWidget::currentChanged, this, &TForm1::onPageChanged);
}

void TForm1::setListDialog(TF_ListSel* dialog) { m_conc->queryPanel().setListDialog(dialog); }

// The dialog is kept twice: here for the order that replies carry, and in the lines sheet. Setting
// only one of them would leave the other with an old pointer.
void TForm1::setSortDialog(TF_SortSeq* dialog) {
  m_sortDialog = dialog;
  m_conc->linesSheet().setSortDialog(dialog);
}

void TForm1::registerReplySteps() {
  ServerLink& link = *m_link;
  link.setHandler("RG", [this](ReplyContext& reply) { RGReply(reply); });
  link.setHandler("NM", [this](ReplyContext& reply) { NMReply(reply); });
  link.setHandler("INFO", [this](ReplyContext& reply) { INFOReply(reply); });
  // History lines arrive by a signal of the link and not by a reply step; the window only passes
  // them on to the filter sets.
  connect(&link, &ServerLink::historyAdded, this, [this](const std::string& line, int number) {
    m_conc->filterSets().addHistoryLine(line, number);
  });
  // The window's own steps come first: the sort-order dialog keeps the order a reply carried,
  // and the update button and the status colour follow every reply.
  ReplySteps window;
  window.stateDecoded = [this](std::string_view) {
    // Replies can arrive before a sort dialog is set or while no parameters exist, so both are
    // checked.
    if (m_sortDialog != nullptr && m_state.Params) {
      m_sortDialog->setSortSequence(m_state.Params->value("SortSeq"));
    }
    return true;
  };
  window.handled = [this](ReplyContext& reply) {
    // Set anew by each reply that gets here: flag "U" enables the button, and a later reply with
    // another flag disables it again.
    m_B_Upd->setEnabled(reply.flag == "U");
    if (!localMode()) resetStatusColour();
    return true;
  };
  link.addReplySteps(std::move(window));
  // The update key is read through a lambda, so it comes from the settings files at the moment it
  // is asked for. m_L1 and m_B_Upd are the front page's own widgets, and close() lets the updater
  // end the program's window.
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
  // Plain text, so that a "<" in a message is shown as it is and not taken as markup.
  m_L1->setTextFormat(Qt::PlainText);
  m_L1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_L1->setMinimumHeight(64);
  QFont large = m_L1->font();
  // Five points above the default font: 9 becomes 14.
  large.setPointSize(large.pointSize() + 5);
  m_L1->setFont(large);

  auto* userLabel = label("Label1", QStringLiteral("&Имя пользователя для подключения"), page);
  m_E_User = new QLineEdit(page);
  m_E_User->setObjectName("E_User");
  userLabel->setBuddy(m_E_User);
  m_E_User->setMaximumWidth(320);
  m_B_Upd = button("B_Upd", QStringLiteral("О&бновить"), page);
  m_B_Upd->setMaximumWidth(160);

  m_serverGroup = new QGroupBox(QStringLiteral("Управление сервером"), page);
  m_serverGroup->setObjectName("GroupBox1");
  auto* groupLayout = new QVBoxLayout(m_serverGroup);
  m_B_UpdServer = button("B_UpdServer", QStringLiteral("Обновить се&рвер"), m_serverGroup);
  m_B_UpdServer->setVisible(false);
  m_B_SaveTest = button("B_SaveTest", QStringLiteral("Сохранить &трассу"), m_serverGroup);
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
  // Stretch 1 against 0 for the left column gives extra width to the front panel. The panel was
  // created as a child of the window; the layout moves it onto the page.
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
  // A hidden widget takes no room in the layout, so the title and the loading label fill the panel
  // until Panel2 or MP is shown.
  m_Panel2->setVisible(false);
  m_MP = new QWidget(m_P_Front);
  m_MP->setObjectName("MP");
  m_MP->setVisible(false);

  m_Label13 = label("Label13", QString(), m_P_Front);
  m_Label13->setAlignment(Qt::AlignCenter);

  auto* layout = new QVBoxLayout(m_P_Front);
  // Stretch 3 against the 1 of the empty space below: of the height to share out, the title gets
  // about three quarters.
  layout->addWidget(title, 3);
  layout->addWidget(m_Panel2, 0, Qt::AlignCenter);
  layout->addWidget(m_MP, 0, Qt::AlignCenter);
  layout->addStretch(1);
  // The loading label sits at the panel's bottom edge.
  layout->addWidget(m_Label13);
  return m_P_Front;
}

// Switches the link's two timers and the window's own together, so that they do not run in
// different modes.
void TForm1::setManualTimers(bool manual) {
  m_link->waitTimer().setManual(manual);
  m_link->receiveTimer().setManual(manual);
  m_serverTimer.setManual(manual);
}

}  // namespace zirna
