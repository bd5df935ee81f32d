// The text sheet: its controls and layout, the "CT_W" reply, the word clicks and the paging
// keys of the text.
#include "concordance/results/TextSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "concordance/results/TitleProgress.h"
#include "concordance/results/WordTextView.h"
#include "concordance/results/result_rules.h"
#include "concordance/results/text_words.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {

// Lays out the text sheet and handles its reply, clicks and paging keys. CT_W decodes a reply into
// words and hands them to the text view, where each word carries a tag. A plain left click stores
// that tag as the line in the shared query state, drops the text and asks for the value list to be
// rebuilt. The paging keys pick a word by its tag and then go through the same click path, so both
// ways of moving leave the state alike.
TextSheet::TextSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_T"));
  P_Text = named<WordTextView>("P_Text", this);
  L_TextName = label("L_TextName", QString(), this);
  allowClipping(L_TextName);
  B_BufC_Text = button("B_BufC_Text", QString(), this);
  B_Buf2_Text = button("B_Buf2_Text", QString(), this);
  B_BufShow_Text = button("B_BufShow_Text", QString(), this);
  CB_FullText = checkBox("CB_FullText", QString(), this);
  CB_FullText->hide();

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(B_BufC_Text);
  buttons->addWidget(B_Buf2_Text);
  buttons->addWidget(B_BufShow_Text);
  buttons->addWidget(CB_FullText);
  buttons->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(P_Text, 1);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addLayout(body, 1);
  layout->addWidget(L_TextName);

  connect(P_Text, &WordTextView::wordPressed, this, &TextSheet::P_TextMouseDown);
  P_Text->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(P_Text, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The null control aims the shared menu at the text, and must be set before the menu is asked
    // for, or its font command would go to the control aimed at last.
    if (aimMenu) aimMenu(nullptr);
    Q_EMIT menuWanted(P_Text->viewport()->mapToGlobal(at));
  });
}

TextSheet::~TextSheet() = default;

void TextSheet::SetConc() {
  B_BufC_Text->setText(QStringLiteral("&Очистить"));
  B_BufC_Text->setToolTip(QStringLiteral("Очистить временный файл"));
  B_Buf2_Text->setText(QStringLiteral("Со&хранить текст"));
  B_Buf2_Text->setToolTip(QStringLiteral("Копирование текста во временный файл"));
  B_BufShow_Text->setText(QStringLiteral("Прос&мотр"));
  B_BufShow_Text->setToolTip(QStringLiteral("Показать временный файл"));
  CB_FullText->setText(QStringLiteral("Полн&ый текст"));
  CB_FullText->setChecked(false);
  CB_FullText->hide();
}

void TextSheet::TS_Conc_THide() {
  // The flag spares a second clearing when the sheet is hidden again or a click has already
  // dropped the text.
  if (!m_holdsText) return;
  P_Text->clearWords();
  m_holdsText = false;
}

void TextSheet::CT_W(ReplyContext& reply) {
  StringList* params = m_state.Params.get();
  // A text asked for the buffer is the buffer's.
  if (params != nullptr && params->value("PrintText") == "1F") return;
  L_TextName->clear();
  TextReply text;
  {
    // The title shows how far a long text has been read.
    TitleProgress progress(window(), reply.body.size());
    // Each step may run pending window events, so other handlers can run before the reading ends.
    // The enclosing block ends the progress, and so restores the title, before the text is shown.
    text = readTextReply(reply.body, [&](std::size_t at) { progress.step(at); });
  }
  L_TextName->setText(qText(text.textName));
  if (m_entryTree != nullptr) m_entryTree->hide();
  P_Text->showPieces(std::move(text.pieces), 0, m_allNewLine);
  // Set before textShown goes out, so that a receiver asking holdsText() gets true.
  m_holdsText = true;
  Q_EMIT textShown();
  B_Buf2_Text->setText(QStringLiteral("Со&хранить текст"));
  CB_FullText->hide();
  if (params != nullptr) {
    // Resets the buffer request, so the next text reply is not taken for one to be printed.
    params->setValue("PrintText", "False");
    params->setValue("TabType", tabTypeHead(params->value("TabType")));
  }
}

void TextSheet::P_TextMouseDown(int index, Qt::MouseButton button,
                                Qt::KeyboardModifiers modifiers) {
  if (m_entryTree != nullptr) m_entryTree->hide();
  // Covers both the -1 of a press beside the words and an index past the end of the present text.
  if (index < 0 || index >= P_Text->wordCount()) return;
  if (button == Qt::RightButton) {
    if (aimMenu) aimMenu(nullptr);
    return;
  }
  if (button != Qt::LeftButton) return;
  // Shift+click only flips the mark and reports the new state; the line, the parameters and the
  // shown text stay untouched.
  if ((modifiers & Qt::ShiftModifier) != 0) {
    const bool marked = !P_Text->marked(index);
    P_Text->setMarked(index, marked);
    Q_EMIT wordMarkToggled(index, marked);
    return;
  }
  const std::int32_t tag = P_Text->tag(index);
  // A word with a negative tag leads to no line, so the click ends before any state changes.
  if (tag < 0) return;
  if (m_state.ConcPos) {
    m_state.ConcPos->CurrentLine = tag;
    m_state.ConcPos->FirstLine = tag;
  }
  if (m_state.Params)
    m_state.Params->setValue("TabType", textClickTabType(m_state.Params->value("TabType")));
  // This clears the words, so the index means nothing from here on; the tag was copied beforehand.
  TS_Conc_THide();
  // Both flags are set before the rebuild is started, so that whatever it triggers already finds
  // them.
  m_state.LinesStale = true;
  m_state.WordClickedInText = true;
  if (rebuildValueList) rebuildValueList();
}

// Collects the tags of all words, lets textKeyStep choose a target word and a paging mark, then
// clicks that word in code.
bool TextSheet::P_TextKeyDown(int key) {
  TextKey textKey{};
  switch (key) {
    case Qt::Key_Home:
      textKey = TextKey::Home;
      break;
    case Qt::Key_PageUp:
      textKey = TextKey::PageUp;
      break;
    case Qt::Key_PageDown:
      textKey = TextKey::PageDown;
      break;
    case Qt::Key_End:
      textKey = TextKey::End;
      break;
    default:
      return false;
  }
  std::vector<std::int32_t> tags;
  tags.reserve(static_cast<std::size_t>(P_Text->wordCount()));
  for (int i = 0; i < P_Text->wordCount(); ++i) tags.push_back(P_Text->tag(i));
  const TextKeyStep step = textKeyStep(textKey, tags);
  // With no word to go to, the key still counts as handled, so the caller does not pass it on.
  if (step.target < 0) return true;
  const std::int32_t tag = tags[static_cast<std::size_t>(step.target)];
  // P_TextMouseDown reads the tag from the view and not from this list, so the view must hold the
  // same value before the click.
  P_Text->setTag(step.target, tag);
  // The mark travels only with the click that asks for the page: a word the click ignores
  // must not leave it for a later request.
  if (tag >= 0 && step.mark != 0 && m_state.ConcPos) m_state.ConcPos->Mark[0] = step.mark;
  // No modifier is passed on, because Shift would mark the word instead of moving the text.
  P_TextMouseDown(step.target, Qt::LeftButton, Qt::NoModifier);
  return true;
}

void TextSheet::applyFont(const QFont& font) { P_Text->setFont(font); }

}  // namespace zirna
