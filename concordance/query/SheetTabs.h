// The tab widget of the concordance's result sheets. Its first sheets keep their captions
// whole; when the window is too narrow for every caption side by side, the captions of the
// later sheets are shortened (their full names stay in the tool tips), so that no tab is
// scrolled half out of sight.
#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace zirna {

class SheetTabBar final : public QTabBar {
 public:
  explicit SheetTabBar(QWidget* parent = nullptr);
  // Tabs before this one never shorten their captions; those from it on carry their full
  // names in their tool tips.
  void setFirstShortened(int index);

 protected:
  QSize minimumTabSizeHint(int index) const override;

 private:
  int m_firstShortened = 0;
};

class SheetTabs final : public QTabWidget {
 public:
  explicit SheetTabs(QWidget* parent = nullptr);
  SheetTabBar* sheetBar() const { return m_bar; }

 private:
  SheetTabBar* m_bar;
};

}  // namespace zirna
