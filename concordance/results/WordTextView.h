// One scrolled widget that shows the full text as words laid out in lines, paints only what is
// in view and tells which word a press hit; word i answers to the name "L" + i and carries
// the tag of its piece.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <cstdint>
#include <vector>

#include "concordance/results/text_words.h"

namespace zirna {

class WordTextView final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // The colours of a word: the highlighted key word and a word marked for the buffer.
  static inline const QColor kKeyWordColour{0, 255, 0};
  static inline const QColor kMarkedColour{255, 0, 255};

  explicit WordTextView(QWidget* parent = nullptr);

  // Lays the pieces out in the widget's font, from `top` down, and scrolls the line of the
  // key word to the top. The pieces are kept for a later layout in another font.
  void showPieces(std::vector<TextPiece> pieces, int top, bool allNewLine);
  // Removes every word; the scroll range and position go back to the start.
  void clearWords();
  // Lays the kept pieces out again, for example after a font change.
  void relayout();

  int wordCount() const { return static_cast<int>(m_words.size()); }
  // "L" followed by the index.
  static QString wordName(int index);
  // The index of a word name, -1 when there is no such word.
  int indexOfName(const QString& name) const;
  QString caption(int index) const;
  std::int32_t tag(int index) const;
  void setTag(int index, std::int32_t tag);
  bool marked(int index) const;
  void setMarked(int index, bool marked);
  // Where word `index` lies in the laid-out text (not scrolled).
  QRect wordRect(int index) const;
  // The word at a point of the viewport; -1 when none.
  int wordAt(const QPoint& viewportPoint) const;
  // The line height in use: the character height of the font plus 4 pixels.
  int lineHeight() const;
  // The laid-out height and the top of the key word's line.
  int scrollRange() const { return m_scrollRange; }
  int scrollTarget() const { return m_scrollTarget; }
  const std::vector<TextPiece>& pieces() const { return m_pieces; }

 Q_SIGNALS:
  // A mouse press, on word `index` (-1: on no word).
  void wordPressed(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Word {
    QString caption;
    QRect rect;
    std::int32_t tag = 0;
    bool marked = false;
  };

  void layOut(bool scrollToTarget);
  void updateScrollBar();

  std::vector<TextPiece> m_pieces;
  std::vector<Word> m_words;
  int m_top = 0;
  bool m_allNewLine = true;
  int m_scrollRange = 1;
  int m_scrollTarget = 0;
  int m_laidOutWidth = -1;
};

}  // namespace zirna
