// The result sheets filled from reply bytes with their own reply handlers, under the
// offscreen platform: a "CT_N" page of 60 lines with its fit, a "CT_W" passage of 5,000 words
// laid out and painted (and scrolled), a "CT_D" grid of 60 rows by 16 columns and a "CT_R"
// tree of 20,000 items.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <string>

#include "concordance/query/ConcPage.h"
#include "concordance/results/GridSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/TreeSheet.h"
#include "concordance/results/WordTextView.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/cp1251.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

class NoSender final : public RequestSender {
 public:
  void SendToServer(std::string_view, std::string_view) override {}
};

// Cyrillic words of varying length, in Windows-1251.
std::string word(int i) {
  static const char* const kWords[] = {"мороз"_cp1251, "и"_cp1251,        "солнце"_cp1251,
                                       "день"_cp1251,  "чудесный"_cp1251, "ещё"_cp1251,
                                       "ты"_cp1251,    "дремлешь"_cp1251};
  return kWords[i % 8];
}

std::string words(int from, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i > 0 ? " " : "") + word(from + i);
  return out;
}

// 60 lines whose left contexts are too long for their column, with headwords and text names.
std::string linesBody() {
  std::string body;
  for (int i = 0; i < 60; ++i) {
    body += words(i, 14) + " $@$ " + std::to_string(i) + "$$+" + std::to_string(i % 5) + "," +
            word(i + 3) + " $+$ Текст "_cp1251 + std::to_string(i) + " $*$ " + words(i + 7, 12) +
            "`$$$";
  }
  return body;
}

// 5,000 words, a line break every twelve, the key word in the middle.
std::string textBody() {
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    body += word(i) + (i % 12 == 11 ? "`" : " ") + "$@$" + std::to_string(i == 2500 ? 0 : i + 1) +
            "$$$";
  }
  return body + "Сказка$$$"_cp1251;
}

// A heading row and 60 rows of 16 cells, one marked.
std::string gridBody() {
  std::string body = "\xB9$$*";
  for (int c = 1; c < 16; ++c) body += "C" + std::to_string(c) + "$$*";
  body += "$$$";
  for (int r = 0; r < 60; ++r) {
    body += std::to_string(r + 1) + "$$," + std::to_string(r) + "$$*";
    for (int c = 1; c < 16; ++c) body += word(r + c) + (r == 30 && c == 1 ? "$$+7+" : "$$*");
    body += "$$$";
  }
  return body;
}

// 20,000 items: lemmas, their forms and the texts of each form.
std::string treeBody() {
  std::string body;
  for (int i = 0; i < 20000; ++i) {
    const int level = i % 4 == 0 ? 0 : (i % 4 == 1 ? 1 : 2);
    body += std::to_string(i) + ",," + std::string(static_cast<std::size_t>(level), '\t') +
            word(i) + " (" + std::to_string(i % 17 + 1) + ")$$*";
  }
  return body;
}

struct Page {
  QueryState state;
  NoSender sender;
  ConcPage page{state, sender};
  Page() {
    state.DictPos = std::make_unique<tCDictPos>();
    page.resize(1024, 700);
    page.SetConc({}, false);
    page.show();
    state.ConcPos->Level = 1;
    state.ConcPos->CurrentLine = 30;
    QApplication::processEvents();
  }
};

// The sheet is brought into view, so that its painting is measured too.
void showSheet(Page& page, QWidget& sheet) {
  page.page.findChild<QTabWidget*>("PageCC")->setCurrentWidget(&sheet);
  QApplication::processEvents();
}

ReplyContext replyOf(const char* code, const std::string& body) {
  ReplyContext reply;
  reply.code = code;
  reply.body = body;
  return reply;
}

// The handler alone (decoding, fit, filling the columns), and with the columns painted.
void linesPage(benchmark::State& bench, bool paint) {
  Page page;
  const std::string body = linesBody();
  LinesSheet& sheet = page.page.linesSheet();
  for (auto _ : bench) {
    ReplyContext reply = replyOf("CT_N", body);
    sheet.CT_N(reply);
    if (!paint) continue;
    sheet.LBC_L->repaint();
    sheet.LBC_Wx->repaint();
    sheet.LBC_R->repaint();
  }
  if (sheet.LBC_Wx->count() != 60) bench.SkipWithError("not every line was shown");
}
void BM_LinesPage(benchmark::State& bench) { linesPage(bench, false); }
void BM_LinesPagePainted(benchmark::State& bench) { linesPage(bench, true); }

void BM_TextPassage(benchmark::State& bench) {
  Page page;
  const std::string body = textBody();
  TextSheet& sheet = page.page.textSheet();
  showSheet(page, sheet);
  for (auto _ : bench) {
    ReplyContext reply = replyOf("CT_W", body);
    sheet.CT_W(reply);
    // The words in view are painted as part of showing them.
    sheet.P_Text->viewport()->repaint();
  }
  if (sheet.P_Text->wordCount() != 5000) bench.SkipWithError("not every word was laid out");
}

void BM_TextScrollPage(benchmark::State& bench) {
  Page page;
  TextSheet& sheet = page.page.textSheet();
  showSheet(page, sheet);
  ReplyContext reply = replyOf("CT_W", textBody());
  sheet.CT_W(reply);
  QScrollBar* bar = sheet.P_Text->verticalScrollBar();
  for (auto _ : bench) {
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
    sheet.P_Text->viewport()->repaint();
  }
}

void gridReply(benchmark::State& bench, bool paint) {
  Page page;
  const std::string body = gridBody();
  GridSheet& sheet = page.page.gridSheet();
  showSheet(page, sheet);
  for (auto _ : bench) {
    ReplyContext reply = replyOf("CT_D", body);
    sheet.CT_D(reply);
    if (paint) sheet.SG->viewport()->repaint();
  }
  if (sheet.SG->rowCount() != 61 || sheet.SG->columnCount() != 16)
    bench.SkipWithError("grid incomplete");
}

void BM_GridReply(benchmark::State& bench) { gridReply(bench, false); }
void BM_GridReplyPainted(benchmark::State& bench) { gridReply(bench, true); }

void BM_TreeReply(benchmark::State& bench) {
  Page page;
  const std::string body = treeBody();
  TreeSheet& sheet = page.page.treeSheet();
  showSheet(page, sheet);
  for (auto _ : bench) {
    ReplyContext reply = replyOf("CT_R", body);
    sheet.CT_R(reply);
    sheet.Tree2->viewport()->repaint();
  }
  if (sheet.Tree2->topLevelItemCount() != 5000) bench.SkipWithError("tree incomplete");
}

BENCHMARK(BM_LinesPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinesPagePainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPassage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextScrollPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridReplyPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeReply)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zirna
