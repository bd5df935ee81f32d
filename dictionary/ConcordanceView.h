// What the dictionary page needs of the concordance page, which the main window hands it: the
// concordance's entry tree, its value list and its pop-up menu.
#pragma once

class QPoint;
class QTreeWidget;
class QWidget;

namespace zirna {

class ConcordanceView {
 public:
  virtual ~ConcordanceView() = default;

  // The concordance page itself, to know whether it is the page shown.
  virtual QWidget* concordancePage() = 0;
  // The tree in which an entry asked for from the concordance page is shown (TreeDOx).
  virtual QTreeWidget* entryTree() = 0;
  // Whether the lines sheet is the concordance page's current sheet.
  virtual bool linesSheetCurrent() const = 0;
  // Items of the value list.
  virtual int valueCount() const = 0;
  // Whether the value list takes input; in the filter mode it does not, nor does typing.
  virtual bool valueListEnabled() const = 0;
  // Readies the value list's pop-up menu for another control: without the command that copies
  // the whole list, its font command aimed at `target`.
  virtual void aimListMenu(QWidget* target) = 0;
  // Opens the value list's pop-up menu at a screen position.
  virtual void popUpListMenu(const QPoint& globalPos) = 0;
  // The entry's value ("DTCR" of characteristic "DTCC") into the current filter level, and the
  // value list there.
  virtual void concordanceLink() = 0;
};

}  // namespace zirna
