// A client's whole dictionary walk over TCP against the real server on loopback: the
// registration prompt, registration, letters, pairs, headwords, an entry and a jump, each
// reply checked byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "link/reply_frame.h"
#include "link/request_line.h"
#include "platform/cp1251.h"
#include "server/net/tcp_server.h"
#include "server/query/halvik_service.h"
#include "tests/server/query/loopback_client.h"
#include "tests/server/query/loopback_server.h"
#include "tests/server/query/tiny_corpus.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;

// Each request is one send followed by one read of the reply, so an unread reply would be taken
// for the answer to the next request.
class Client final : public LoopbackClient {
 public:
  using LoopbackClient::LoopbackClient;
  void send(const std::string& code, const std::string& argument) { sendRaw(code, argument); }

  // The dictionary position travels with each request beside a default concordance position, so a
  // step is chosen by the pos passed here.
  std::string ask(const std::string& code, tCDictPos pos) {
    tCConcPos conc;
    StringList params{"1=2"};
    send(code, *buildStateArgument(code, pos, conc, &params));
    return reply();
  }
};

class WalkTest : public testing::Test {
 protected:
  // The index is rebuilt for each test and moved into the server; later checks reach it through
  // the server's service.
  void SetUp() override {
    std::string error;
    auto index = buildTinyIndex(testTempDir() + "walk_index", error);
    ASSERT_NE(index, nullptr) << error;
    ASSERT_TRUE(m_server.start(std::move(index), error)) << error;
  }

  LoopbackServer m_server;
};

TEST_F(WalkTest, WalksTheDictionaryFromRegistrationToAJump) {
  Client client(m_server.port());
  // The server speaks first: the RG prompt must be read before NM is sent.
  ASSERT_TRUE(client.connected());
  const SplitResult prompt = SplitReply(client.reply(), kReplyCodeList);
  EXPECT_EQ(prompt.code, "RG");

  client.send("NM", VersionRecord() + w("Пользователь"));
  EXPECT_EQ(client.reply(),
            "$NM=DICT,CONC,MES=" + m_server.service().welcomeMessage(w("Пользователь")));
  // The quotations are two in the first text and one in the second.
  EXPECT_NE(m_server.service().welcomeMessage("x").find(w("3 цитат")), std::string::npos);

  // Each letter carries its headwords, its usages and its number from 1: К has КОТ with 3 usages
  // and КОТЁЛ with 1, hence 2, 4, 5.
  EXPECT_EQ(client.ask("DC_C", {1, 1, 0, 'R'}),
            "$DC_C=" + w("Словарь: 7 заглавных слов, 11 словоупотреблений") + ref(7, 11, 0) +
                ",Е"_cp1251 + ref(2, 2, 1) + ",Ё"_cp1251 + ref(1, 2, 2) + ",З"_cp1251 +
                ref(1, 1, 3) + ",И"_cp1251 + ref(1, 2, 4) + ",К"_cp1251 + ref(2, 4, 5) + ";");
  // Letter 2 is Ё, whose one headword gathers "ёж" and "ежи", hence 2 usages.
  EXPECT_EQ(client.ask("DC_CC", {2, 1, 0, 'R'}), "$DC_CC=ЁЖ"_cp1251 + ref(1, 2, 1) + ";");
  EXPECT_EQ(client.ask("DC_W", {2, 1, 0, 'R'}), "$DC_W=ЁЖ"_cp1251 + ref(3, 6, 2) + ";");
  const std::string entry = client.ask("DC_S", {2, 1, 0, 'R'});
  EXPECT_EQ(entry.substr(0, 6), "$DC_S=");
  EXPECT_NE(entry.find("DTCC=1"), std::string::npos);
  EXPECT_NE(entry.find(w("ЁЖ (<NOUN>), 2 употр.")), std::string::npos);

  // The jump from the entry of КОТ to КОТЁЛ, headword 7, and the chain that follows it.
  EXPECT_EQ(client.ask("DC_CC", {0, 0, 6, 'A'}),
            "$DC_CC=\x02\x0A$(5,1,X1)$КО"_cp1251 + ref(2, 4, 1) + ";");
  // The position repeats the 5,1,X1 that opened the jump's reply: letter К, pair КО, and headword
  // 1 counted from zero, which is КОТЁЛ after КОТ.
  EXPECT_EQ(client.ask("DC_W", {5, 1, 1, 'X'}),
            "$DC_W=КОТ"_cp1251 + ref(6, 12, 3) + ",КОТЁЛ"_cp1251 + ref(7, 5, 1) + ";");
  EXPECT_NE(client.ask("DC_S", {5, 1, 1, ' '}).find(w("КОТЁЛ (<NOUN>), 1 употр.")),
            std::string::npos);
}

// The same DC_C request gets ZERO before registration and its own code after it, and an unknown
// code in between ends neither the connection nor the registration.
TEST_F(WalkTest, RefusesRequestsBeforeRegistrationAndUnknownCodes) {
  Client client(m_server.port());
  ASSERT_EQ(SplitReply(client.reply(), kReplyCodeList).code, "RG");
  EXPECT_EQ(SplitReply(client.ask("DC_C", {1, 1, 0, 'R'}), kReplyCodeList).code, "ZERO");
  client.send("NM", VersionRecord() + "x");
  EXPECT_EQ(SplitReply(client.reply(), kReplyCodeList).code, "NM");
  client.send("XX_Q", "New");
  EXPECT_EQ(SplitReply(client.reply(), kReplyCodeList).code, "ZERO");
  EXPECT_EQ(SplitReply(client.ask("DC_C", {1, 1, 0, 'R'}), kReplyCodeList).code, "DC_C");
}

}  // namespace
}  // namespace zirna::halvik
