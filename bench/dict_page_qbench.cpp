// Filling the dictionary page from reply bytes: a headwords reply of 5,000 headwords into
// LB_W and an entry of 2,000 nodes into TreeView1, with the page's own reply handlers.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <QTreeWidget>
#include <string>

#include "dictionary/DictPage.h"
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

// 5,000 headwords of the pair "СЛ" with their item references.
std::string headwordsBody() {
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) body += ',';
    body += "СЛОВО"_cp1251 + std::to_string(i);
    appendItemReference(body, i, i % 97, i);
  }
  return body;
}

// An entry of 2,000 nodes: headwords with senses and cross-references three levels deep.
std::string entryBody() {
  std::string body = "0";
  for (int i = 0; i < 500; ++i) {
    body += ",ДОМ"_cp1251 + std::to_string(i);
    body += ",\"\t`жильё`, "_cp1251 + std::to_string(i) + "\"";
    body += ",\"\t\tсм. ИЗБА$$+"_cp1251 + std::to_string(i + 1) + "\"";
    body += ",\"\t\t\tпример\""_cp1251;
  }
  return body;
}

struct Page {
  QueryState state;
  NoSender sender;
  QTabWidget pages;
  DictPage* page;
  Page() {
    state.DictPos = std::make_unique<tCDictPos>();
    page = new DictPage(state, sender, &pages);
    pages.addTab(page, QStringLiteral("D"));
    page->setPages(&pages, nullptr, false);
    pages.resize(1000, 700);
    pages.show();
  }
};

void BM_HeadwordsReply(benchmark::State& bench) {
  Page page;
  const std::string body = headwordsBody();
  for (auto _ : bench) {
    ReplyContext reply;
    reply.code = "DC_W";
    reply.body = body;
    page.page->DC_W(reply);
    QApplication::processEvents();
    benchmark::DoNotOptimize(page.page->LB_W->count());
  }
  if (page.page->LB_W->count() != 5000) bench.SkipWithError("not every headword was listed");
}

void BM_EntryReply(benchmark::State& bench) {
  Page page;
  const std::string body = entryBody();
  for (auto _ : bench) {
    ReplyContext reply;
    reply.code = "DC_S";
    reply.body = body;
    page.page->DC_S(reply);
    QApplication::processEvents();
    benchmark::DoNotOptimize(page.page->TreeView1->topLevelItemCount());
  }
  if (page.page->TreeView1->topLevelItemCount() != 500) bench.SkipWithError("tree incomplete");
}

BENCHMARK(BM_HeadwordsReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntryReply)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zirna
