// The concordance flows of a client over TCP against the real server on loopback: first
// opening from the characteristics to the first line's dictionary entry, value list paging,
// filters and co-occurrence, the printed concordance, the full text with a word click, and the
// grid and tree. The client's state travels as the client keeps it: every reply's records
// replace the position and the parameters before the next request is built.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "concordance/results/records.h"
#include "link/reply_frame.h"
#include "link/request_line.h"
#include "platform/cp1251.h"
#include "server/net/tcp_server.h"
#include "server/query/halvik_service.h"
#include "tests/server/query/concordance_fixture.h"
#include "tests/server/query/flow_client.h"
#include "tests/server/query/loopback_server.h"

namespace zirna::halvik {
namespace {

class ConcordanceFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto index = buildPoemIndex(testTempDir() + "flow_index", error);
    ASSERT_NE(index, nullptr) << error;
    ASSERT_TRUE(m_server.start(std::move(index), error)) << error;
    m_client = std::make_unique<FlowClient>(m_server.port());
    ASSERT_NO_FATAL_FAILURE(m_client->registerAs("user"));
    openConcordance();
  }
  void TearDown() override {
    m_client.reset();
    m_server.stop();
  }

  // First opening: characteristics, groups, the first value list and its first page of lines.
  void openConcordance() {
    FlowClient& c = *m_client;
    c.params->setValue("SortSeq", "CLR");
    c.params->setValue("SortD", "A");
    c.params->setValue("LBC_W_Max", "3");
    c.params->setValue("LBC_L_Max", "3");
    ASSERT_EQ(c.ask("CN_C"), "CN_C");
    const StringList chars = StringList::fromCommaText(c.body);
    ASSERT_EQ(chars.size(), 40u);
    EXPECT_EQ(chars[38], w("Разбор"));
    EXPECT_EQ(chars[0], w("Словоформа"));
    EXPECT_EQ(chars[34], w("Строка"));
    EXPECT_EQ(chars[36], w("Словоформа (с учётом регистра)"));
    ASSERT_EQ(c.ask("CN_Cx"), "CN_Cx");
    ASSERT_NO_FATAL_FAILURE(c.takeGroups());
    EXPECT_EQ(c.pos.CharCode[1], 0);
    // As in the client, the first value list goes out before anything chose a base; the
    // reply names the base group's first (the quotation).
    EXPECT_EQ(c.pos.CharCode[0], 0);
    ASSERT_EQ(c.ask("CN_W"), "CN_W");
    EXPECT_EQ(c.pos.CharCode[0], 16);
    takeFirstValue();
  }
  // The value list reply's first row taken as the client takes it, then the lines fetched.
  void takeFirstValue() {
    FlowClient& c = *m_client;
    m_values = splitListElements(c.body);
    ASSERT_FALSE(m_values.empty());
    c.pos.ValueCode[c.pos.Level] = parseItemReference(m_values[0])->Reference;
    c.params->setValue("TabType", "CONC2");
    ASSERT_EQ(c.ask("CT_N"), "CT_N");
    m_lines = decodeRecords(c.body, RecordVariant::LinesView);
  }

  LoopbackServer m_server;
  std::unique_ptr<FlowClient> m_client;
  std::vector<std::string> m_values;
  std::vector<ConcordanceRecord> m_lines;
};

TEST_F(ConcordanceFlowTest, FirstOpeningEndsWithTheFirstLinesEntry) {
  FlowClient& c = *m_client;
  ASSERT_EQ(m_lines.size(), 3u);
  EXPECT_EQ(elementText(m_values[0]), w("видит"));
  EXPECT_EQ(c.pos.Occurrences[1], 5);
  EXPECT_EQ(c.params->value("ConcCount"), "(1-3)");
  // Part of the lines view: headword reference + 1 >= 2 asks for the entry in mode 'A'.
  const std::int32_t h = m_lines[0].headwordRef + 1;
  ASSERT_GE(h, 2);
  c.dict = {0, 0, h - 2, 'A'};
  ASSERT_EQ(c.ask("DC_S"), "DC_S");
  EXPECT_NE(c.body.find(w("ВИДЕТЬ")), std::string::npos);
  EXPECT_EQ(c.params->value("DTCC"), "1");
}

TEST_F(ConcordanceFlowTest, ValueListPagingSearchAndFullList) {
  FlowClient& c = *m_client;
  auto page = [&] {
    std::vector<std::string> texts;
    for (const std::string& e : splitListElements(c.body))
      texts.push_back(cp1251ToUtf8(elementText(e)));
    return texts;
  };
  c.pos.Mark[1] = '+';
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  EXPECT_EQ(page(), (std::vector<std::string>{"и", "кот", "кота"}));
  EXPECT_EQ(c.valueBar, "100");
  c.params->setValue("ListPos", "TOP");
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  EXPECT_EQ(page(), (std::vector<std::string>{"видит", "ёж", "ежа"}));
  c.pos.SearchText[1] = w("ко");
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  EXPECT_EQ(page(), (std::vector<std::string>{"кот", "кота"}));
  c.pos.SearchText[1].clear();
  c.params->setValue("ListPos", "FULL");
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  EXPECT_EQ(c.params->value("ListPos"), "FILL");
  EXPECT_EQ(page().size(), 6u);
}

TEST_F(ConcordanceFlowTest, FiltersPrintAndTextClick) {
  FlowClient& c = *m_client;
  // Level 1 on the word form кот, ticked; level 2 on the lemma, co-occurring 3 words after.
  c.pos.ValueCode[1] = 4;
  c.pos.State[1] = 'Y';
  c.pos.Level = 2;
  c.pos.CharCode[2] = kCharLemma;
  c.pos.ValueCode[2] = -1;
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  const auto lemmas = splitListElements(c.body);
  ASSERT_EQ(lemmas.size(), 1u);
  EXPECT_EQ(elementText(lemmas[0]), w("кот"));
  // Back to level 1 with level 2 as the co-occurring ёж at distance 3.
  c.pos.Level = 1;
  c.pos.State[1] = 'N';
  c.pos.State[2] = 'Y';
  c.pos.CharCode[2] = kCharForm;
  c.pos.ValueCode[2] = 0;
  c.pos.Distance[2] = 3;
  c.pos.Mark[0] = 'C';
  ASSERT_EQ(c.ask("CT_N"), "CT_N");
  EXPECT_EQ(c.pos.Occurrences[1], 3);
  // The whole concordance printed: as many lines as the level's Occurrences.
  c.params->setValue("PrintConc", "True");
  c.params->setValue("Char3", "Ч"_cp1251);
  ASSERT_EQ(c.ask("CT_N"), "CT_N");
  const auto printed = decodeRecords(c.body, RecordVariant::BufferPrint);
  EXPECT_EQ(static_cast<std::int32_t>(printed.size()), c.pos.Occurrences[1]);
  c.params->setValue("PrintConc", "False");

  // The full text of the current line, and a click on its last word.
  c.pos.State[2] = 'N';
  c.pos.Distance[2] = 0;
  ASSERT_EQ(c.ask("CT_W"), "CT_W");
  const auto last = c.body.rfind("$@$");
  const auto number = std::stoi(c.body.substr(last + 3));
  ASSERT_GT(number, 0);
  c.pos.CurrentLine = number - 1;
  c.pos.FirstLine = number - 1;
  c.params->setValue("TabType", "CONC4");
  c.pos.ValueCode[0] = 6;
  c.pos.ValueCode[1] = -1;
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  takeFirstValue();
  // The clicked occurrence is the current line, on the page shown.
  bool found = false;
  for (const ConcordanceRecord& line : m_lines) found |= line.lineNumber == c.pos.CurrentLine;
  EXPECT_TRUE(found);
}

TEST_F(ConcordanceFlowTest, GridAndTreeOfAPage) {
  FlowClient& c = *m_client;
  ASSERT_EQ(c.ask("CT_D"), "CT_D");
  EXPECT_EQ(std::count(c.body.begin(), c.body.end(), '+'), 2);  // the marked cell
  c.params->setValue("TabType", "TEXT");
  ASSERT_EQ(c.ask("CT_D"), "CT_D");
  ASSERT_EQ(c.ask("CT_R"), "CT_R");
  EXPECT_EQ(c.body.substr(0, 3), "0,,");
}

TEST(FirstSecondsFlowTest, TheFirstRequestsWaitForTheCheckAndTheDictionaryDoesNot) {
  // A server on an index whose large arrays are still to be checked, as a large one is in its
  // first seconds: the client's first characteristics request is answered once the check has
  // passed, and a dictionary request meanwhile at once.
  std::string error;
  ASSERT_NE(buildPoemIndex(testTempDir() + "flow_first", error), nullptr) << error;
  auto index =
      CorpusIndex::open(testTempDir() + "flow_first", error, CorpusIndex::Checks::LargeLater);
  ASSERT_NE(index, nullptr) << error;
  CorpusIndex& checked = *index;
  LoopbackServer server;
  ASSERT_TRUE(server.start(std::move(index), error)) << error;
  FlowClient first(server.port());
  ASSERT_NO_FATAL_FAILURE(first.registerAs("user"));
  first.sendRaw("CN_C", *buildStateArgument("CN_C", first.dict, first.pos, first.params.get()));
  FlowClient other(server.port());
  ASSERT_NO_FATAL_FAILURE(other.registerAs("other"));
  other.dict = {1, 1, 0, 'R'};
  ASSERT_EQ(other.ask("DC_C"), "DC_C");
  EXPECT_FALSE(checked.fullyChecked());
  ASSERT_TRUE(checked.finishChecks(error)) << error;
  ASSERT_EQ(first.take(first.reply()), "CN_C");
  EXPECT_EQ(StringList::fromCommaText(first.body).size(), 40u);
  EXPECT_EQ(first.ask("CN_Cx"), "CN_Cx");
}

}  // namespace
}  // namespace zirna::halvik
