// The full-text widget under the offscreen platform: words named "L" + i with their tags,
// the key word scrolled to the top, hit-testing of presses, marks and a font change.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "concordance/results/WordTextView.h"

namespace zirna {
namespace {

// A text of `lines` screen lines of ten words each, every line ended by a grave accent; the
// word with line number 0 (the key word) is the first of line `keyLine`.
std::vector<TextPiece> versePieces(int lines, int keyLine) {
  std::vector<TextPiece> pieces;
  for (int l = 0; l < lines; ++l) {
    for (int w = 0; w < 10; ++w) {
      std::string text = "w" + std::to_string(l) + "_" + std::to_string(w) + " ";
      if (w == 9) text += '`';
      const std::int32_t number = l == keyLine && w == 0 ? 0 : l * 10 + w + 1;
      pieces.push_back({text, number});
    }
  }
  return pieces;
}

class WordTextViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(600, 300);
    view.show();
  }
  WordTextView view;
};

TEST_F(WordTextViewTest, WordsCarryNamesTagsAndTheKeyWordLineIsOnTop) {
  view.showPieces(versePieces(40, 5), 0, true);
  ASSERT_EQ(view.wordCount(), 400);
  EXPECT_EQ(WordTextView::wordName(7), QStringLiteral("L7"));
  EXPECT_EQ(view.indexOfName(QStringLiteral("L250")), 250);
  EXPECT_EQ(WordTextView::wordName(50), QStringLiteral("L50"));
  EXPECT_EQ(view.indexOfName(QStringLiteral("L400")), -1);
  EXPECT_EQ(view.indexOfName(QStringLiteral("L07")), -1);
  EXPECT_EQ(view.tag(50), -1);
  EXPECT_EQ(view.tag(51), 51);
  EXPECT_EQ(view.caption(9), QStringLiteral("w0_9 "));  // the accent ended the line
  EXPECT_EQ(view.wordRect(10).top(), view.wordRect(0).top() + view.lineHeight());
  EXPECT_EQ(view.wordRect(0).left(), 5);
  // Words follow each other by their measured widths.
  const QFontMetrics metrics(view.font());
  EXPECT_EQ(view.wordRect(1).left(), 5 + metrics.horizontalAdvance(QStringLiteral("w0_0 ")));
  EXPECT_EQ(view.verticalScrollBar()->value(), view.wordRect(50).top());
  // Near the end of the text the bar stops at its end.
  view.showPieces(versePieces(40, 39), 0, true);
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
  EXPECT_LT(view.verticalScrollBar()->value(), view.wordRect(390).top());
  EXPECT_EQ(view.lineHeight(), metrics.height() + 4);
}

TEST_F(WordTextViewTest, PressesNameTheWordUnderTheMouse) {
  view.showPieces(versePieces(3, 1), 0, true);
  QSignalSpy pressed(&view, &WordTextView::wordPressed);
  ASSERT_TRUE(pressed.isValid());
  const QRect second = view.wordRect(11);
  const QPoint inView = second.center() - QPoint(0, view.verticalScrollBar()->value());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, inView);
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.at(0).at(0).toInt(), 11);
  EXPECT_EQ(pressed.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
  // Right of the last word of a line, and below the text, is no word.
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(590, inView.y()));
  EXPECT_EQ(pressed.at(1).at(0).toInt(), -1);
  EXPECT_EQ(pressed.at(1).at(1).value<Qt::MouseButton>(), Qt::RightButton);
}

TEST_F(WordTextViewTest, MarksSurviveAFontChangeAndClearingEmpties) {
  view.showPieces(versePieces(5, 0), 0, true);
  view.setMarked(3, true);
  view.setTag(4, -7);
  QFont bigger = view.font();
  bigger.setPointSize(bigger.pointSize() * 2);
  view.setFont(bigger);
  EXPECT_EQ(view.lineHeight(), QFontMetrics(bigger).height() + 4);
  const int step = view.wordRect(10).top() - view.wordRect(0).top();
  EXPECT_GT(step, 0);
  EXPECT_EQ(step % view.lineHeight(), 0);
  EXPECT_TRUE(view.marked(3));
  EXPECT_FALSE(view.marked(2));
  // The pieces are laid out again, so tags come from them.
  EXPECT_EQ(view.tag(4), 4);
  // Nothing passes the right border after the change.
  for (int i = 0; i < view.wordCount(); ++i) {
    const QRect r = view.wordRect(i);
    EXPECT_TRUE(r.left() == 5 || r.right() < view.viewport()->width()) << i;
  }
  view.clearWords();
  EXPECT_EQ(view.wordCount(), 0);
  EXPECT_EQ(view.verticalScrollBar()->value(), 0);
  EXPECT_EQ(view.scrollRange(), 1);
}

TEST_F(WordTextViewTest, NarrowerWidgetWrapsTheWords) {
  view.showPieces(versePieces(2, 0), 0, true);
  const int lineTwoTop = view.wordRect(10).top();
  view.resize(120, 300);
  QCoreApplication::processEvents();
  EXPECT_GT(view.wordRect(10).top(), lineTwoTop);
  for (int i = 0; i < view.wordCount(); ++i) {
    const QRect r = view.wordRect(i);
    EXPECT_TRUE(r.left() == 5 || r.right() < view.viewport()->width()) << i;
  }
}

}  // namespace
}  // namespace zirna
