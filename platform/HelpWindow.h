// The help window: our own Russian HTML help from the Help folder under the root directory,
// opened at a help context.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace zirna {

// Names the help page (a file of the Help folder) that F1 opens over the widget and its
// children.
void setHelpPage(QWidget* widget, const QString& page);

class HelpWindow final : public QWidget {
  Q_OBJECT

 public:
  // A top-level window owned by parent.
  explicit HelpWindow(QWidget* parent = nullptr);

  // The page of a context: rootDir + "Help/context-" + number + ".html".
  static QString pageFile(const QString& rootDir, int context);

  // Shows the page of the context, or a notice naming the missing file.
  void showContext(const QString& rootDir, int context);

  // Shows a page of the Help folder by its file name ("sort-order.html"), or the notice.
  void showPage(const QString& rootDir, const QString& page);

  // The help page of a control: the page set on it or on the nearest of its parents that has
  // one; empty when none has.
  static QString pageOf(const QWidget* widget);

  // The file shown last; empty when it was missing.
  QString currentFile() const { return m_file; }

 private:
  QTextBrowser* m_browser = nullptr;
  QString m_file;
};

}  // namespace zirna
