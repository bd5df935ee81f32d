// TT_F2, the buffer window: a memo that collects lines, texts and lists until the user saves
// them to a text file, and the last printed concordance, statistics grid and value list, kept
// as tables to be saved for a spreadsheet.
#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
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
  // grid and the last value list. Each replaces the one of its kind and is named after the
  // query in force when it came (queryName).
  void setConcordanceTable(Table table) { keep(Kept::Concordance, std::move(table)); }
  void setStatisticsTable(Table table) { keep(Kept::Statistics, std::move(table)); }
  void setValueListTable(Table table) { keep(Kept::ValueList, std::move(table)); }
  void setCollocationsTable(Table table) { keep(Kept::Collocations, std::move(table)); }
  void setDistributionTable(Table table) { keep(Kept::Distribution, std::move(table)); }
  void setKeywordsTable(Table table) { keep(Kept::Keywords, std::move(table)); }
  void setClustersTable(Table table) { keep(Kept::Clusters, std::move(table)); }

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

  // The file chooser: the default runs the save dialog, which opens in the folder of the last
  // save and proposes proposedName(); tests answer in its place. The name it returns carries
  // the suffix of the chosen file type unless one was typed. An empty name means cancelled.
  // The second argument tells a table from a text.
  std::function<QString(QWidget* parent, bool table)> chooseFile;
  // The file name the next save dialog proposes, made from the query ("любовь — конкорданс.tsv").
  QString proposedName() const { return m_proposedName; }
  // The folder the next save dialog opens in: that of the last save, at first the home folder.
  QString lastFolder() const { return m_lastFolder; }
  // The value of the query in force (the base row's value), for the proposed file names.
  std::function<QString()> queryName;
  // Which kept table to save when there are several (index into the offered names); -1 cancels.
  std::function<int(QWidget* parent, const QStringList& offered)> chooseTable;

 Q_SIGNALS:
  // The window's clear command ran, whether or not the memo was emptied.
  void cleared();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  enum class Kept {
    Concordance,
    Statistics,
    ValueList,
    Collocations,
    Distribution,
    Keywords,
    Clusters,
    Count
  };
  struct KeptTable {
    Table rows;
    QString query;
  };
  void keep(Kept kind, Table table);
  QString runSaveDialog(QWidget* parent, bool table);
  // Records the folder of a saved file for the next dialog.
  void saved(const std::string& path);

  QPlainTextEdit* LB = nullptr;
  QPushButton* B_Save = nullptr;
  QPushButton* B_SaveTable = nullptr;
  QPushButton* B_Clear = nullptr;
  QPushButton* B_Hide = nullptr;
  // Names of the files saved during this run: they are written without the merge question.
  std::set<std::string> SavedFileNames;
  std::array<KeptTable, static_cast<std::size_t>(Kept::Count)> m_tables;
  QString m_proposedName;
  QString m_tableSuffix = QStringLiteral(".tsv");
  QString m_lastFolder;
};

}  // namespace zirna
