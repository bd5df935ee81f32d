// The tree sheet TS_Conc_Tr of the concordance page: a concordance as a tree, expanded to the
// level of its edit, with the switches of its columns.
#pragma once

#include <QWidget>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zirna {

struct QueryState;
struct ReplyContext;
class RequestSender;

class TreeSheet final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the sheet.
  TreeSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // E_LevelChange: the tree is expanded to the level the edit holds, when it holds a number.
  void E_LevelChange();
  // The "CT_R" reply: the tree of indented items, expanded to the level.
  void CT_R(ReplyContext& reply);
  // Tree2Click: the clicked node's line becomes the current line.
  void Tree2Click();
  // The expansion level in use.
  int expandLevel() const { return m_expandLevel; }

  QTreeWidget* Tree2 = nullptr;
  QLineEdit* E_Level = nullptr;
  QLabel* Label7 = nullptr;
  std::array<QCheckBox*, 8> CB{};  // CB0 to CB7

 private:
  QueryState& m_state;
  RequestSender& m_sender;
  int m_expandLevel = 1;
};

}  // namespace zirna
