// TF_SortSeq, the modal dialog that chooses the order in which the concordance lines are
// sorted, and holds the line order code it shows.
#pragma once

#include <QDialog>
#include <string>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;

namespace zirna {

class TF_SortSeq final : public QDialog {
  Q_OBJECT

 public:
  explicit TF_SortSeq(QWidget* parent = nullptr);

  // The current line order code ("CLR" and the like, Windows-1251); empty before first use.
  const std::string& sortSequence() const { return m_sortSequence; }
  // Takes the order a reply carried in "SortSeq".
  void setSortSequence(std::string code) { m_sortSequence = std::move(code); }

 protected:
  // FormShow: the captions, and the item of the current code selected.
  void showEvent(QShowEvent* event) override;

 private:
  // CB_SeqChange: the code becomes the three characters of the item ending at the remembered
  // length of the item text.
  void CB_SeqChange();

  QLabel* Label1 = nullptr;
  QComboBox* CB_Seq = nullptr;
  QPushButton* B_SSeq_OK = nullptr;
  QPushButton* B_Canc = nullptr;
  std::string m_sortSequence;
  int m_itemLength = 0;
};

}  // namespace zirna
