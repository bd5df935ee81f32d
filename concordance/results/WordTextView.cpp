// The full-text widget: layout by font metrics, painting of the words in view, hit-testing.
#include "concordance/results/WordTextView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/cp1251.h"

namespace zirna {
namespace {

// Captions reach the view as Windows-1251 bytes; Qt measures and draws QString, so layOut passes
// both the measured text and the stored caption through here, which keeps a word's width in step
// with what is painted.
QString fromCp1251(std::string_view bytes) {
  return QString::fromStdU16String(cp1251ToUtf16(bytes));
}

}  // namespace

WordTextView::WordTextView(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent draws word boxes and text but no ground, so the white behind them comes from the
  // viewport filling itself with this palette. The WindowText colour set here is the pen
  // paintEvent reads back.
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  viewport()->setPalette(palette);
  updateScrollBar();
}

// Takes the pieces over and replaces the former text. Marks do not carry across, because layOut
// builds its words unmarked.
void WordTextView::showPieces(std::vector<TextPiece> pieces, int top, bool allNewLine) {
  m_pieces = std::move(pieces);
  m_top = top;
  m_allNewLine = allNewLine;
  layOut(true);
}

// The pieces go along with the words; otherwise the next resize or font change would lay the
// dropped text out again.
void WordTextView::clearWords() {
  m_pieces.clear();
  m_words.clear();
  m_scrollRange = 1;
  m_scrollTarget = 0;
  updateScrollBar();
  verticalScrollBar()->setValue(0);
  viewport()->update();
}

void WordTextView::relayout() {
  if (m_pieces.empty()) return;
  // The word at the top of the view stays at the top.
  const int value = verticalScrollBar()->value();
  int anchor = -1;
  for (std::size_t i = 0; i < m_words.size(); ++i) {
    if (m_words[i].rect.bottom() >= value) {
      anchor = static_cast<int>(i);
      break;
    }
  }
  const int offset = anchor >= 0 ? value - m_words[static_cast<std::size_t>(anchor)].rect.top() : 0;
  // layOut rebuilds m_words with the marks off, so they are saved by index and put back after it.
  std::vector<bool> marks;
  marks.reserve(m_words.size());
  for (const Word& w : m_words) marks.push_back(w.marked);
  layOut(false);
  for (std::size_t i = 0; i < m_words.size() && i < marks.size(); ++i) m_words[i].marked = marks[i];
  // The anchor index comes from the former layout, so it is checked against the new word count
  // before use.
  if (anchor >= 0 && anchor < wordCount())
    verticalScrollBar()->setValue(m_words[static_cast<std::size_t>(anchor)].rect.top() + offset);
}

// Rebuilds m_words from m_pieces for the current font and viewport width. Indexes and rectangles
// obtained earlier describe the former layout.
void WordTextView::layOut(bool scrollToTarget) {
  const QFontMetrics metrics(font());
  const int h = lineHeight();
  // Words repeat throughout a text: each distinct caption is measured once.
  std::unordered_map<std::string, int> widths;
  widths.reserve(m_pieces.size());
  const auto measure = [&metrics, &widths](std::string_view text) {
    const auto [it, added] = widths.try_emplace(std::string(text), 0);
    if (added) it->second = metrics.horizontalAdvance(fromCp1251(text));
    return it->second;
  };
  // Remembered so that resizeEvent can tell a change of width, which moves words, from a change of
  // height alone.
  m_laidOutWidth = viewport()->width();
  const TextLayout layout =
      layoutTextWords(m_pieces, measure, {m_laidOutWidth, m_top, h, m_allNewLine});
  m_words.clear();
  m_words.reserve(layout.words.size());
  for (const PlacedWord& placed : layout.words)
    m_words.push_back({fromCp1251(placed.caption), QRect(placed.x, placed.y, placed.width, h),
                       placed.tag, false});
  m_scrollRange = layout.scrollRange;
  m_scrollTarget = layout.scrollTarget;
  // The range has to be set before the value: a scroll bar clamps its value to the range it has,
  // so a target further down would be cut to the former text's end.
  updateScrollBar();
  if (scrollToTarget) verticalScrollBar()->setValue(m_scrollTarget);
  viewport()->update();
}

void WordTextView::updateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const int page = viewport()->height();
  bar->setPageStep(std::max(page, 1));
  bar->setSingleStep(std::max(lineHeight(), 1));
  // The bar counts pixels of text above the view. A text 1000 high in a viewport of 300 gives 0 to
  // 700; one that fits gives 0 to 0, and the bar hides under the as-needed policy.
  bar->setRange(0, std::max(m_scrollRange - page, 0));
}

QString WordTextView::wordName(int index) { return QStringLiteral("L") + QString::number(index); }

int WordTextView::indexOfName(const QString& name) const {
  if (!name.startsWith(QLatin1Char('L'))) return -1;
  bool ok = false;
  const int index = name.mid(1).toInt(&ok);
  // Comparing with the rebuilt name turns away other spellings of a number: "L07" and "L+7" both
  // parse as 7, but the name of word 7 is "L7".
  if (!ok || index < 0 || index >= wordCount() || wordName(index) != name) return -1;
  return index;
}

QString WordTextView::caption(int index) const {
  if (index < 0 || index >= wordCount()) return {};
  return m_words[static_cast<std::size_t>(index)].caption;
}

std::int32_t WordTextView::tag(int index) const {
  // The accessors accept an index outside the words, such as the -1 of wordAt, and answer with a
  // neutral value; the setters then do nothing.
  if (index < 0 || index >= wordCount()) return 0;
  return m_words[static_cast<std::size_t>(index)].tag;
}

void WordTextView::setTag(int index, std::int32_t tag) {
  if (index < 0 || index >= wordCount()) return;
  m_words[static_cast<std::size_t>(index)].tag = tag;
  // The tag affects the picture, since paintEvent fills a word tagged -1, so a change needs a
  // repaint.
  viewport()->update();
}

bool WordTextView::marked(int index) const {
  if (index < 0 || index >= wordCount()) return false;
  return m_words[static_cast<std::size_t>(index)].marked;
}

void WordTextView::setMarked(int index, bool marked) {
  if (index < 0 || index >= wordCount()) return;
  m_words[static_cast<std::size_t>(index)].marked = marked;
  viewport()->update();
}

QRect WordTextView::wordRect(int index) const {
  if (index < 0 || index >= wordCount()) return {};
  return m_words[static_cast<std::size_t>(index)].rect;
}

int WordTextView::wordAt(const QPoint& viewportPoint) const {
  // Word rectangles are in text coordinates, so the scroll position is added to the viewport point
  // first.
  const QPoint point = viewportPoint + QPoint(0, verticalScrollBar()->value());
  // Words are in reading order, so their tops never decrease: find the line, then the word.
  const auto first = std::lower_bound(m_words.begin(), m_words.end(), point.y(),
                                      [](const Word& w, int y) { return w.rect.bottom() < y; });
  for (auto it = first; it != m_words.end() && it->rect.top() <= point.y(); ++it) {
    if (it->rect.contains(point)) return static_cast<int>(it - m_words.begin());
  }
  return -1;
}

int WordTextView::lineHeight() const { return QFontMetrics(font()).height() + 4; }

void WordTextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int value = verticalScrollBar()->value();
  const int bottom = value + viewport()->height();
  // After this shift the words are drawn at their text coordinates, without correcting each
  // rectangle.
  painter.translate(0, -value);
  const QColor text = viewport()->palette().color(QPalette::WindowText);
  const auto first = std::lower_bound(m_words.begin(), m_words.end(), value,
                                      [](const Word& w, int y) { return w.rect.bottom() < y; });
  for (auto it = first; it != m_words.end() && it->rect.top() <= bottom; ++it) {
    // The mark is tested first, so a marked key word shows the mark's colour.
    if (it->marked)
      painter.fillRect(it->rect, kMarkedColour);
    else if (it->tag == -1)
      painter.fillRect(it->rect, kKeyWordColour);
    painter.setPen(text);
    painter.drawText(it->rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, it->caption);
  }
}

void WordTextView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  // A press beside the words is reported too, with index -1, so the receiver must check the index.
  Q_EMIT wordPressed(wordAt(event->position().toPoint()), event->button(), event->modifiers());
}

void WordTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Showing the vertical bar can narrow the viewport and bring control back here from within
  // layOut. layOut stores m_laidOutWidth before it touches the bar, so the nested call compares
  // with the width just used.
  if (viewport()->width() != m_laidOutWidth && !m_pieces.empty())
    relayout();
  else
    updateScrollBar();
}

void WordTextView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // The rectangles were measured in the former font, so they have to be computed again.
  if (event->type() == QEvent::FontChange) relayout();
}

}  // namespace zirna
