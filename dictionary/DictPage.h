// The dictionary page TS_Dict: letters, letter pairs and headwords with their counts, the
// display switches, and the entry tree with its link to the concordance. Its controls carry
// the object names of the system; their behaviours grow with later work.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QTreeWidget;

namespace zirna {

class ListBox;
class RequestSender;
struct QueryState;

class DictPage final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the page.
  DictPage(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // SetDict: a new dictionary position, the summary labels and the concordance link reset.
  void SetDict();

  // Gives the list font to the three lists and the entry tree: the family when not empty,
  // the size in any case.
  void applyListFont(const QString& family, int pointSize);

  // The controls that other parts of the window read.
  ListBox* LB_C = nullptr;
  ListBox* LB_CC = nullptr;
  ListBox* LB_W = nullptr;
  QTreeWidget* TreeView1 = nullptr;
  QCheckBox* CB_ConcRef = nullptr;

 private:
  QWidget* createListColumn(QLabel* heading, ListBox* list, QLabel* count);
  QWidget* createTreeColumn();

  QueryState& m_state;
  RequestSender& m_sender;
  QLabel* m_L_Wx = nullptr;
  QLabel* m_L_DD = nullptr;
  QLabel* m_L_SN = nullptr;
  QLabel* m_L_CN = nullptr;
  QLabel* m_L_CCN = nullptr;
  QLabel* m_L_WN = nullptr;
  QCheckBox* m_CB_ShowCnt = nullptr;
  QCheckBox* m_CB_ShowRef = nullptr;
};

}  // namespace zirna
