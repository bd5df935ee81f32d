// The dictionary page TS_Dict: letters, letter pairs and headwords with their counts, the
// display switches, the typing search, and the entry tree with its jumps and its link to the
// concordance. Its controls carry the object names of the system.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace zirna {

class ConcordanceView;
class ListBox;
class RequestSender;
struct QueryState;
struct ReplyContext;
class ServerLink;

class DictPage final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the page.
  DictPage(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The main window's pages, read to know which page an entry reply fills, the concordance
  // page as the dictionary needs it (none in a window without one), and the link mode.
  void setPages(QTabWidget* pages, ConcordanceView* concordance, bool localMode);

  // Installs the handlers of the dictionary's reply codes and its step run for every reply.
  void registerReplySteps(ServerLink& link);

  // SetDict: a new dictionary position, the summary labels and the concordance link reset.
  void SetDict();

  // Gives the list font to the three lists and the entry tree: the family when not empty,
  // the size in any case.
  void applyListFont(const QString& family, int pointSize);

  // TS_DictShow: with the dictionary right, "DC_CC" after an entry was shown, else "DC_C".
  void TS_DictShow();

  // Reply handlers; each clicks into the next level, which sends the next request.
  void DC_C(ReplyContext& reply);
  void DC_CC(ReplyContext& reply);
  void DC_W(ReplyContext& reply);
  // The entry reply: fills TreeView1 or, on the concordance page, TreeDOx.
  void DC_S(ReplyContext& reply);
  // Run for every reply before its handler: the concordance page's entry is no longer in view
  // when a reply arrives while the context sheet is showing.
  void replyArriving();

  // List and tree clicks.
  void LB_CClick();
  void LB_CCClick();
  void LB_WClick();
  void TreeView1Click();
  // The concordance link: acts only while the box is shown and ticked.
  void CB_ConcRefClick();
  void TreeDOxClick();
  // Alt+Left: back to the entry shown before the last jump; false when there is none.
  bool jumpBack();

  // FormKeyPress while this page is active, for one typed character (Windows-1251): true when
  // the key is used up here and goes no further.
  bool FormKeyPress(char key);
  // Selects the letter, pair and headword for a search text, clicking where it changes them.
  void FindInDict(const std::string& text);
  const std::string& searchText() const { return m_searchText; }

  // The controls that other parts of the window read.
  ListBox* LB_C = nullptr;
  ListBox* LB_CC = nullptr;
  ListBox* LB_W = nullptr;
  QTreeWidget* TreeView1 = nullptr;
  QCheckBox* CB_ConcRef = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* createListColumn(QLabel* heading, ListBox* list, QLabel* count);
  QWidget* createTreeColumn();

  // Sends a dictionary request with the current position; nothing without a position.
  bool sendDict(std::string_view code);
  // Refills a list from reply elements; stopAtMissing ends it at the first element without a
  // valid reference. Returns the number of items.
  int fillList(ListBox* list, const std::vector<std::string>& elements, std::size_t first,
               bool stopAtMissing);
  QString displayText(const std::string& element) const;
  void fillTree(QTreeWidget* tree, const std::string& body);
  // A node's place in its tree as child indexes from the top, and the node at such a place.
  static std::vector<int> nodePath(QTreeWidgetItem* node);
  static QTreeWidgetItem* nodeAt(QTreeWidget* tree, const std::vector<int>& path);
  void resetConcRef();
  void treeClick(QTreeWidget* tree);
  void treeMousePress();
  bool arrowKey(QObject* watched, int key);
  bool treeKey(QObject* watched, const QKeyEvent& key);
  bool pageActive(const QWidget* page) const;

  QueryState& m_state;
  RequestSender& m_sender;
  QTabWidget* m_pages = nullptr;
  ConcordanceView* m_conc = nullptr;
  QTreeWidget* m_TreeDOx = nullptr;
  bool m_localMode = false;
  // Where the entries were shown before the jumps that left them, the latest last.
  struct Place {
    int letter = 0;
    int pair = 0;
    int word = 0;
    // The entry tree as it was left: the nodes expanded and the current one, each as the
    // child indexes from the top.
    std::vector<std::vector<int>> expanded;
    std::vector<int> current;
  };
  std::vector<Place> m_jumps;
  // The tree of the place a step back returns to, until its entry arrives.
  std::optional<Place> m_treeToRestore;
  std::string m_searchText;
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
