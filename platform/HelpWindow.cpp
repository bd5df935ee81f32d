// The help window over a text browser.
#include "platform/HelpWindow.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace zirna {

// Shows local HTML help pages in a text browser that fills a top-level window. showContext turns a
// number into a file name and hands it to showPage, which loads the file or writes a notice.
// setHelpPage and pageOf meet in one dynamic property on the widgets.
HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("HelpWindow");
  setWindowTitle(QStringLiteral("Справка"));
  m_browser = new QTextBrowser(this);
  m_browser->setObjectName("HelpBrowser");
  m_browser->setOpenLinks(true);
  m_browser->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser);
  resize(720, 560);
}

QString HelpWindow::pageFile(const QString& rootDir, int context) {
  return rootDir + QStringLiteral("Help/context-%1.html").arg(context);
}

namespace {
const char* const kHelpPage = "helpPage";
}  // namespace

void setHelpPage(QWidget* widget, const QString& page) { widget->setProperty(kHelpPage, page); }

QString HelpWindow::pageOf(const QWidget* widget) {
  // The widget itself is asked first, so its own page wins over a parent's; a null widget gives an
  // empty result.
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    QString page = w->property(kHelpPage).toString();
    if (!page.isEmpty()) return page;
  }
  return {};
}

void HelpWindow::showContext(const QString& rootDir, int context) {
  showPage(rootDir, QFileInfo(pageFile(rootDir, context)).fileName());
}

void HelpWindow::showPage(const QString& rootDir, const QString& page) {
  const QString file = rootDir + QStringLiteral("Help/") + page;
  if (QFileInfo(file).isFile()) {
    m_file = file;
    m_browser->setSource(QUrl::fromLocalFile(file));
  } else {
    m_file.clear();
    // The path is escaped because setHtml would read a '<' or '&' in it as markup.
    m_browser->setHtml(QStringLiteral("<h3>Раздел справки не найден</h3><p>Нет файла %1.</p>")
                           .arg(file.toHtmlEscaped()));
  }
  show();
  raise();
  activateWindow();
}

}  // namespace zirna
