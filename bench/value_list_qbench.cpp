// The value list of the concordance page from reply bytes: a page of 60 values handled and
// shown (the three columns filled and the value taken), and a full list of 50,000 values
// written into the buffer window's memo, with the page's own reply handler.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <string>

#include "concordance/query/ConcPage.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/results/T_Unit2.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/cp1251.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

class NoSender final : public RequestSender {
 public:
  void SendToServer(std::string_view, std::string_view) override {}
};

// Values "ЛЮБОВЬ" + n with a count text on every other one and their item references.
std::string valuesBody(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += "ЛЮБОВЬ"_cp1251 + std::to_string(i);
    if (i % 2 == 0) body += " /" + std::to_string(i % 13);
    body += "\x04$(" + std::to_string(i) + "," + std::to_string(i % 97 + 1) + "," +
            std::to_string(i) + "\x04)$";
  }
  return body + ";";
}

struct Page {
  QueryState state;
  NoSender sender;
  ConcPage page{state, sender};
  TT_F2 buffer;
  Page() {
    page.SetConc(ListFont{}, false);
    page.setBufferWindow(&buffer);
    state.ConcPos->Level = 1;
    page.resize(1000, 700);
    page.show();
  }
};

void BM_ValuePage(benchmark::State& bench) {
  Page page;
  const std::string body = valuesBody(60);
  for (auto _ : bench) {
    ReplyContext reply;
    reply.code = "CN_W";
    reply.body = body;
    page.page.queryPanel().CN_WReply(reply);
    QApplication::processEvents();
    benchmark::DoNotOptimize(page.page.queryPanel().LBC_W->count());
  }
  if (page.page.queryPanel().LBC_W->count() != 60) bench.SkipWithError("not every value shown");
}

void BM_FullListIntoBuffer(benchmark::State& bench) {
  Page page;
  const std::string body = valuesBody(50000);
  for (auto _ : bench) {
    bench.PauseTiming();
    page.buffer.clearMemo();
    page.state.Params->setValue("ListPos", "FILL");
    bench.ResumeTiming();
    ReplyContext reply;
    reply.code = "CN_W";
    reply.body = body;
    page.page.queryPanel().CN_WReply(reply);
    QApplication::processEvents();
    benchmark::DoNotOptimize(page.buffer.memo()->blockCount());
  }
  if (page.buffer.memo()->blockCount() < 50000) bench.SkipWithError("the list is incomplete");
}

BENCHMARK(BM_ValuePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullListIntoBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zirna
