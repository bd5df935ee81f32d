// The text sheet TS_Conc_T of the concordance page: the full text around a line, as words in
// one text widget, with its name and the buttons of the temporary file.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

class QCheckBox;
class QFont;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace zirna {

struct QueryState;
struct ReplyContext;
class RequestSender;
class WordTextView;

class TextSheet final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the sheet.
  TextSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);
  ~TextSheet() override;

  // The sheet's part of the concordance set-up: captions and the full-text switch.
  void SetConc();
  // TS_Conc_THide: the words of the text shown are dropped.
  void TS_Conc_THide();
  // Whether the sheet holds a text.
  bool holdsText() const { return m_holdsText; }

  // Each further grave accent of a run adds a blank line (the configuration's "AllNewLine").
  void setAllNewLine(bool on) { m_allNewLine = on; }
  // The entry tree beside the filters, hidden when a text is shown or clicked.
  void setEntryTree(QTreeWidget* tree) { m_entryTree = tree; }

  // The "CT_W" reply: the text (unless it is printed to the buffer).
  void CT_W(ReplyContext& reply);
  // A press on word `index` (-1: none): a plain left click builds the concordance of that
  // word at that place, Shift+left marks or unmarks it.
  void P_TextMouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  // Home, Page Up, Page Down and End page the text; true when the key was one of them.
  bool P_TextKeyDown(int key);
  // The text's font command: the text takes the font and is laid out again.
  void applyFont(const QFont& font);

  WordTextView* P_Text = nullptr;
  QLabel* L_TextName = nullptr;
  QPushButton* B_BufC_Text = nullptr;
  QPushButton* B_Buf2_Text = nullptr;
  QPushButton* B_BufShow_Text = nullptr;
  QCheckBox* CB_FullText = nullptr;

  // A word was clicked: the value list is to be rebuilt for it ("В начало" off, then the
  // characteristic's change step), and its reply asks for the active sheet.
  std::function<void()> rebuildValueList;
  // The control the shared pop-up menu's font command applies to (null: the text).
  std::function<void(QWidget*)> aimMenu;

 Q_SIGNALS:
  // A word marked or unmarked for the buffer.
  void wordMarkToggled(int index, bool marked);
  // A new text is shown: the buffer's marks of the old one are void.
  void textShown();
  // The shared pop-up menu is asked for at a point of the screen.
  void menuWanted(const QPoint& globalPos);

 private:
  QueryState& m_state;
  RequestSender& m_sender;
  QTreeWidget* m_entryTree = nullptr;
  bool m_allNewLine = true;
  bool m_holdsText = false;
};

}  // namespace zirna
