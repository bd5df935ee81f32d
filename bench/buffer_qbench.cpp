// The collection buffer from reply bytes: a printed concordance of 100,000 lines with two
// group fields, decoded and appended to the buffer window's memo by the page's own print step,
// and the table of those lines saved as TSV.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <string>

#include "concordance/query/ConcPage.h"
#include "concordance/results/BufferCollector.h"
#include "concordance/results/T_Unit2.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/cp1251.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

constexpr int kLines = 100000;

class NoSender final : public RequestSender {
 public:
  void SendToServer(std::string_view, std::string_view) override {}
};

// Records of a "CT_N" reply read with group fields: author and genre change every 50 lines;
// contexts of about sixty characters (Windows-1251), the key word with its text name.
std::string printedBody(int count) {
  const std::string left = "мороз и солнце; день чудесный! Ещё ты дремлешь, друг"_cp1251;
  const std::string right = "прелестный — пора, красавица, проснись"_cp1251;
  std::string body;
  body.reserve(static_cast<std::size_t>(count) * 180);
  for (int i = 0; i < count; ++i) {
    const int group = i / 50;
    body += "Пушкин"_cp1251 + std::to_string(group % 7) + " $^$ стих"_cp1251 +
            std::to_string(group) + " $^$ ";
    body += left + " $@$ " + std::to_string(i) + ",слово $+$ Онегин $*$ "_cp1251 + right + "$$$";
  }
  return body;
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
    state.ConcPos->Occurrences[1] = kLines;
    state.Params->setValue("Char3", "ИЙ"_cp1251);
    page.resize(1000, 700);
    page.show();
  }
  void print(const std::string& body) {
    state.Params->setValue("PrintConc", "True");
    ReplyContext reply;
    reply.code = "CT_N";
    reply.body = body;
    page.buffer().printConcordance(reply);
  }
};

void BM_PrintedConcordanceIntoMemo(benchmark::State& bench) {
  Page page;
  const std::string body = printedBody(kLines);
  for (auto _ : bench) {
    bench.PauseTiming();
    page.buffer.clearMemo();
    QApplication::processEvents();
    bench.ResumeTiming();
    page.print(body);
    QApplication::processEvents();
    benchmark::DoNotOptimize(page.buffer.memo()->blockCount());
  }
  if (page.buffer.memo()->blockCount() < kLines) bench.SkipWithError("the print is incomplete");
  bench.counters["lines"] = page.buffer.memo()->blockCount();
}

void BM_ConcordanceTableSaved(benchmark::State& bench) {
  Page page;
  page.print(printedBody(kLines));
  QTemporaryDir dir;
  QString file = dir.filePath(QStringLiteral("lines.tsv"));
  page.buffer.chooseFile = [&](QWidget*, bool) { return file; };
  for (auto _ : bench) {
    page.buffer.B_SaveTableClick();
    benchmark::DoNotOptimize(QFileInfo(file).size());
  }
  bench.counters["bytes"] = static_cast<double>(QFileInfo(file).size());
  if (QFileInfo(file).size() < kLines * 50) bench.SkipWithError("the table is incomplete");
}

BENCHMARK(BM_PrintedConcordanceIntoMemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConcordanceTableSaved)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zirna
