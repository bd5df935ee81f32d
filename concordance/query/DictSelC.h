// TF_ListSel, the modal dialog in which the user picks and orders the characteristics of one
// characteristic group: the excluded ones on the left, the group's list on the right.
#pragma once

#include <QDialog>
#include <QStringList>

#include "concordance/query/list_selection.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace zirna {

class TF_ListSel final : public QDialog {
  Q_OBJECT

 public:
  explicit TF_ListSel(QWidget* parent = nullptr);

  // Before showing: the title L_Cap, the characteristic names (index order) and the
  // selection the dialog edits.
  void prepare(const QString& title, const QStringList& names, const ListSelection& selection);
  // The selection as the dialog left it.
  const ListSelection& selection() const { return m_selection; }

  // FormShow: both lists filled, the left one focused; the selection remembered for Cancel.
  void FormShow();
  // The operations of the two lists.
  void B_SelClick();
  void B_DelClick();
  void B_UpClick();
  void B_DnClick();
  void B_AllClick();
  void B_ClrClick();
  // The selection as it was at opening; both lists emptied; the dialog ends with Cancel.
  void B_CancelClick();

  // Closing by Escape or the title bar cancels as "Отменить" does.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Both lists rebuilt from the state, with these rows selected (-1: none).
  void rebuild(int offeredRow, int selectedRow);
  // The focus to one list and the headings coloured after it.
  void focusList(QListWidget* list);
  void colourHeadings();
  static int rowOf(const QListWidget* list);

  QLabel* L_Cap = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QListWidget* LBC = nullptr;
  QListWidget* LBS = nullptr;
  QPushButton* B_Sel = nullptr;
  QPushButton* B_Del = nullptr;
  QPushButton* B_Up = nullptr;
  QPushButton* B_Dn = nullptr;
  QPushButton* B_All = nullptr;
  QPushButton* B_Clr = nullptr;
  QPushButton* B_Close = nullptr;
  QPushButton* B_Cancel = nullptr;

  QStringList m_names;
  ListSelection m_selection;
  // The list whose heading is red.
  QListWidget* m_focused = nullptr;
};

}  // namespace zirna
