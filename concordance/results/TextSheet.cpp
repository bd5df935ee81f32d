// The text sheet: its controls and layout, its set-up and its hiding.
#include "concordance/results/TextSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/Widgets.h"
#include "platform/stringlist.h"
#include "state/QueryState.h"

namespace zirna {

TextSheet::TextSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_T"));
  P_Text = named<QScrollArea>("P_Text", this);
  P_Text->setWidgetResizable(true);
  P_Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_words = new QWidget;
  m_words->setAutoFillBackground(true);
  setBackground(m_words, QPalette::Window, Qt::white);
  P_Text->setWidget(m_words);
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
}

TextSheet::~TextSheet() = default;

void TextSheet::SetConc() {
  B_BufC_Text->setText(QStringLiteral("Очистить"));
  B_BufC_Text->setToolTip(QStringLiteral("Очистить временный файл"));
  B_Buf2_Text->setText(QStringLiteral("Сохранить текст"));
  B_Buf2_Text->setToolTip(QStringLiteral("Копирование текста во временный файл"));
  B_BufShow_Text->setText(QStringLiteral("Просмотр"));
  B_BufShow_Text->setToolTip(QStringLiteral("Показать временный файл"));
  CB_FullText->setText(QStringLiteral("Полный текст"));
  CB_FullText->setChecked(false);
  CB_FullText->hide();
}

void TextSheet::TS_Conc_THide() {
  if (!m_textPieces) return;
  for (QLabel* word : m_words->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    delete word;
  m_textPieces.reset();
  P_Text->verticalScrollBar()->setValue(0);
}

}  // namespace zirna
