// TT_F2, the buffer window: a memo that collects lines, texts and lists until the user saves
// them to a text file, and the last printed concordance, statistics grid and value list, kept
// as tables to be saved for a spreadsheet.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace zirna {

class TT_F2 final : public QWidget {
  Q_OBJECT

 public:
  using Table = std::vector<std::vector<std::string>>;

  explicit TT_F2(QWidget* parent = nullptr);

  // The collected text, one memo line per buffer line; its font follows the list font.
  QPlainTextEdit* memo() const { return LB; }
  // Empties the memo (the concordance set-up does this).
  void clearMemo();
  // Whether the memo holds at least one line.
  bool hasLines() const;
  // The memo's lines.
  QStringList lines() const;
  // Adds lines at the end of the memo in one step, however many there are.
  void appendLines(const QStringList& lines);
  // The same for lines in Windows-1251, as the server's replies hold them.
  void appendCp1251Lines(const std::vector<std::string>& lines);

  // The tables "Сохранить таблицу…" offers: the last printed concordance, the last statistics
  // grid and the last value list. Each replaces the one of its kind.
  void setConcordanceTable(Table table) { m_concordance = std::move(table); }
  void setStatisticsTable(Table table) { m_statistics = std::move(table); }
  void setValueListTable(Table table) { m_valueList = std::move(table); }
  void setCollocationsTable(Table table) { m_collocations = std::move(table); }
  void setDistributionTable(Table table) { m_distribution = std::move(table); }

  // FormShow: the captions and whether saving is possible.
  void FormShow();
  // B_SaveClick: the memo into a file, with the merge question for an existing one.
  void B_SaveClick();
  // B_ClearClick: the memo emptied after the question, when it holds lines.
  void B_ClearClick();
  // B_HideClick: the window hidden.
  void B_HideClick();
  // "Сохранить таблицу…": one of the kept tables into a TSV or CSV file.
  void B_SaveTableClick();

  // The file chooser: the default runs the save dialog; tests answer in its place. An empty
  // name means cancelled. The second argument tells a table from a text.
  std::function<QString(QWidget* parent, bool table)> chooseFile;
  // Which kept table to save when there are several (index into the offered names); -1 cancels.
  std::function<int(QWidget* parent, const QStringList& offered)> chooseTable;

 Q_SIGNALS:
  // The window's clear command ran, whether or not the memo was emptied.
  void cleared();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPlainTextEdit* LB = nullptr;
  QPushButton* B_Save = nullptr;
  QPushButton* B_SaveTable = nullptr;
  QPushButton* B_Clear = nullptr;
  QPushButton* B_Hide = nullptr;
  // Names of the files saved during this run: they are written without the merge question.
  std::set<std::string> SavedFileNames;
  Table m_concordance;
  Table m_statistics;
  Table m_valueList;
  Table m_collocations;
  Table m_distribution;
};

}  // namespace zirna
