// The dictionary page's controls and set-up.
#include "dictionary/DictPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Controls.h"
#include "shell/QueryState.h"

namespace zirna {
namespace {

QLabel* namedLabel(const char* name, const QString& caption, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  return label;
}

QCheckBox* namedCheckBox(const char* name, const QString& caption, QWidget* parent) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  return box;
}

}  // namespace

DictPage::DictPage(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName("TS_Dict");

  auto* top = new QHBoxLayout;
  top->addWidget(namedLabel("Label5", QStringLiteral("Показывать"), this));
  m_CB_ShowCnt = namedCheckBox("CB_ShowCnt", QStringLiteral("объём \"гнезда\""), this);
  m_CB_ShowRef = namedCheckBox("CB_ShowRef", QStringLiteral("ссылку на \"гнездо\""), this);
  top->addWidget(m_CB_ShowCnt);
  top->addWidget(m_CB_ShowRef);
  top->addSpacing(24);
  m_L_DD = namedLabel("L_DD", QString(), this);
  top->addWidget(m_L_DD, 1);
  m_L_Wx = namedLabel("L_Wx", QString(), this);
  top->addWidget(m_L_Wx);

  LB_C = new ListBox("LB_C", this);
  LB_CC = new ListBox("LB_CC", this);
  LB_W = new ListBox("LB_W", this);
  LB_W->setScrollWidth(500);
  m_L_CN = namedLabel("L_CN", QString(), this);
  m_L_CCN = namedLabel("L_CCN", QString(), this);
  m_L_WN = namedLabel("L_WN", QString(), this);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("DictSplitter");
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(
      createListColumn(namedLabel("Label2", QStringLiteral("Буква"), this), LB_C, m_L_CN));
  splitter->addWidget(
      createListColumn(namedLabel("Label3", QStringLiteral("Сочетание"), this), LB_CC, m_L_CCN));
  splitter->addWidget(createListColumn(
      namedLabel("Label4", QStringLiteral("Заглавные слова"), this), LB_W, m_L_WN));
  splitter->addWidget(createTreeColumn());
  // Letters and pairs are short; the headwords and the entry get the room.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 3);
  splitter->setStretchFactor(3, 5);
  splitter->setSizes({90, 110, 300, 500});

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(splitter, 1);
}

QWidget* DictPage::createListColumn(QLabel* heading, ListBox* list, QLabel* count) {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  list->setParent(column);
  heading->setParent(column);
  count->setParent(column);
  layout->addWidget(heading);
  layout->addWidget(list, 1);
  layout->addWidget(count);
  column->setMinimumWidth(60);
  return column;
}

QWidget* DictPage::createTreeColumn() {
  auto* column = new QWidget(this);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QHBoxLayout;
  heading->addWidget(namedLabel("Label6", QStringLiteral("Словарное \"гнездо\" "), column));
  heading->addStretch(1);
  CB_ConcRef = namedCheckBox("CB_ConcRef", QString(), column);
  heading->addWidget(CB_ConcRef);
  TreeView1 = new QTreeWidget(column);
  TreeView1->setObjectName("TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setColumnCount(1);
  m_L_SN = namedLabel("L_SN", QString(), column);
  layout->addLayout(heading);
  layout->addWidget(TreeView1, 1);
  layout->addWidget(m_L_SN);
  column->setMinimumWidth(200);
  return column;
}

void DictPage::SetDict() {
  m_state.DictPos = std::make_unique<tCDictPos>();
  m_L_Wx->clear();
  CB_ConcRef->setText(QStringLiteral("Связать с конкордансом"));
  CB_ConcRef->setEnabled(false);
  CB_ConcRef->setVisible(false);
  CB_ConcRef->setChecked(false);
  m_state.EntryShown = false;
}

void DictPage::applyListFont(const QString& family, int pointSize) {
  for (QWidget* widget : std::initializer_list<QWidget*>{LB_C, LB_CC, LB_W, TreeView1}) {
    QFont font = widget->font();
    if (!family.isEmpty()) font.setFamily(family);
    if (pointSize > 0) font.setPointSize(pointSize);
    widget->setFont(font);
  }
}

}  // namespace zirna
