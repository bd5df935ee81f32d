// The per-connection protocol with a fake service: prompt, registration, rights, failures,
// notices and the exact frames of the replies.
#include "server/net/protocol.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;

// Feeds bytes to a connection that talks to an echoing service and compares the framed replies
// literally. feed() cuts the input into requests, checks registration and rights, calls the
// service and appends the answers; session, pending input and close flag are then read back.
// Connection and test share the policy, so a test may change it after the connection exists. The
// Russian texts are converted to cp1251 first because frame lengths count bytes, one for a
// Cyrillic letter there.
const std::string kRegisterFirst = "Сначала зарегистрируйтесь"_cp1251;
const std::string kBadRegistration = "Неверный запрос регистрации"_cp1251;
const std::string kNoUser = "Не указано имя пользователя"_cp1251;
const std::string kNoDictionary = "Нет права на работу со словарём"_cp1251;
const std::string kNoConcordance = "Нет права на работу с конкордансом"_cp1251;
const std::string kUnknown = "Неизвестный запрос: "_cp1251;
const std::string kInternal = "Внутренняя ошибка сервера"_cp1251;
const std::string kTimedOut = "Время ожидания запроса истекло"_cp1251;
const std::string kBadCode = "Неверный запрос: недопустимый код запроса"_cp1251;
const std::string kNoDollar = "Неверный запрос: он должен начинаться со знака $"_cp1251;
const std::string kTooLong = "Запрос слишком велик"_cp1251;

// "$NM=" and the version record "1.2.019.", before the user name.
const std::string kRegister =
    "$NM=\x01\x08"
    "1.2.019.";

// Answers every request it knows with its code and argument echoed; "BOOM" throws.
class FakeService final : public Service {
 public:
  std::string welcomeMessage(std::string_view user) const override {
    if (failWelcome) throw std::runtime_error("no greeting");
    return "Hello, " + std::string(user);
  }
  bool knows(std::string_view code) const override {
    // The transparent std::less<> lets count() take a string_view without building a std::string.
    // NM is absent because the connection answers registration itself, and RG, the prompt's code,
    // counts as unknown when a client sends it.
    static const std::set<std::string, std::less<>> known = {"DC_C", "DC_W", "DC_S", "CN_C",
                                                             "CT_N", "CL_E", "CL_B", "BOOM"};
    return known.count(code) > 0;
  }
  std::string handle(std::string_view code, std::string_view argument) const override {
    // handle() is const but writes to calls, so list and lock are mutable; the lock keeps
    // concurrent calls from corrupting the list.
    const std::lock_guard lock(m_mutex);
    // Recorded before the throw below, so a failing request is listed too.
    calls.push_back(std::string(code) + "|" + std::string(argument));
    if (code == "BOOM") throw std::runtime_error("boom");
    return "$" + std::string(code) + "=arg:" + std::string(argument);
  }

  bool failWelcome = false;
  mutable std::vector<std::string> calls;

 private:
  mutable std::mutex m_mutex;
};

// With this untouched policy Ivan gets both rights, as DICT,CONC in the greeting shows, so tests
// about rights first take the default away with setDefault(Rights{}). The connection is declared
// last because it is built from the two members above it.
class ProtocolTest : public ::testing::Test {
 protected:
  // The replies to one feed of bytes.
  std::string feed(std::string_view bytes) {
    std::string out;
    protocol.feed(bytes, out);
    return out;
  }

  FakeService service;
  ServerPolicy policy;
  ConnectionProtocol protocol{service, policy};
};

// The decimal count covers the code and a leading U but not the header itself: U$CL_B= is 7 bytes,
// and two binary bytes make 9. The s suffix keeps the zero byte, where a plain literal would end.
TEST(Framing, WritesLengthHeaderAndText) {
  EXPECT_EQ(frameReply(""), "##0###");
  EXPECT_EQ(frameReply("$RG="), "##4###$RG=");
  EXPECT_EQ(frameReply("U$CL_B=\x00\x01"s), "##9###U$CL_B=\x00\x01"s);
  EXPECT_EQ(frameReply(std::string(1234, 'x')), "##1234###" + std::string(1234, 'x'));
  std::string out = "before";
  appendReply(out, "INFO", "Note");
  EXPECT_EQ(out, "before##10###$INFO=Note");
}

TEST_F(ProtocolTest, StartsWithTheRegistrationPrompt) {
  EXPECT_EQ(protocol.start(), "##4###$RG=");
  EXPECT_FALSE(protocol.session().registered);
  EXPECT_FALSE(protocol.wantsClose());
}

// Registration is $NM=, a version record and the name. The record is type byte 1, a length and
// that many bytes; a length byte of FF announces two length bytes, high one first, so 01 FF 00 02
// is followed by v1. Blanks and line ends around the name are dropped before it is checked for
// being empty. For Ivan the reply has 4 + 10 + 4 + 11 = 29 bytes: $NM=, the rights, MES= and the
// greeting. A record cut short gets no reply, as its rest may still come.
TEST_F(ProtocolTest, RegistersWithTheVersionRecordAndAName) {
  const struct {
    const char* what;
    std::string request;
    std::string reply;
    std::string user;  // empty: not registered
  } cases[] = {
      {"client version", kRegister + "Ivan", "##29###$NM=DICT,CONC,MES=Hello, Ivan", "Ivan"},
      {"other version text",
       "$NM=\x01\x04"
       "2.0.Ivan",
       "##29###$NM=DICT,CONC,MES=Hello, Ivan", "Ivan"},
      {"long record form",
       "$NM=\x01\xFF\x00\x02"
       "v1Ivan"s,
       "##29###$NM=DICT,CONC,MES=Hello, Ivan", "Ivan"},
      {"name trimmed", kRegister + " \tIvan \r\n", "##29###$NM=DICT,CONC,MES=Hello, Ivan", "Ivan"},
      {"Cyrillic name", kRegister + "Иван"_cp1251, "##29###$NM=DICT,CONC,MES=Hello, Иван"_cp1251,
       "Иван"_cp1251},
      {"no version record", "$NM=Ivan", "##33###$ZERO=" + kBadRegistration, ""},
      {"record of another type",
       "$NM=\x02\x08"
       "1.2.019.Ivan",
       "##33###$ZERO=" + kBadRegistration, ""},
      {"version record cut short",
       "$NM=\x01\x08"
       "1.2",
       "", ""},
      {"no name", kRegister, "##33###$ZERO=" + kNoUser, ""},
      {"blank name", kRegister + "  \t ", "##33###$ZERO=" + kNoUser, ""},
  };
  for (const auto& c : cases) {
    ConnectionProtocol p(service, policy);
    std::string out;
    p.feed(c.request, out);
    EXPECT_EQ(out, c.reply) << c.what;
    EXPECT_EQ(p.session().registered, !c.user.empty()) << c.what;
    EXPECT_EQ(p.session().user, c.user) << c.what;
    EXPECT_FALSE(p.wantsClose()) << c.what;
  }
}

TEST_F(ProtocolTest, KeepsTheClientVersion) {
  // The literal is split because the 2 is a hex digit and would otherwise be read as part of the
  // \x04 escape.
  feed(
      "$NM=\x01\x04"
      "2.0.Ivan");
  EXPECT_EQ(protocol.session().clientVersion, "2.0.");
}

// Registration is checked before the code is looked up, so even the unknown XYZ gets this reply
// and nothing reaches the service. The connection stays open and can still register.
TEST_F(ProtocolTest, ServesOnlyRegistrationBeforeRegistering) {
  EXPECT_EQ(feed("$DC_W=New\x02\x01x"), "##31###$ZERO=" + kRegisterFirst);
  EXPECT_EQ(feed("$CL_E=New"), "##31###$ZERO=" + kRegisterFirst);
  EXPECT_EQ(feed("$XYZ=New"), "##31###$ZERO=" + kRegisterFirst);
  EXPECT_TRUE(service.calls.empty());
  EXPECT_EQ(feed(kRegister + "Ivan"), "##29###$NM=DICT,CONC,MES=Hello, Ivan");
  EXPECT_EQ(feed("$CL_E=New"), "##13###$CL_E=arg:New");
}

// The service gets the argument byte for byte. Its 17 bytes are New, a type 2 record of 2 + 10
// bytes and an empty type 5 record; $DC_W=arg: adds 10, hence 27. The $ signs inside the record
// must not start a new request.
TEST_F(ProtocolTest, PassesCodeAndArgumentToTheService) {
  feed(kRegister + "Ivan");
  const std::string argument = "New\x02\x0A$(1,1,R0)$\x05\x00"s;
  EXPECT_EQ(feed("$DC_W=" + argument), "##27###$DC_W=arg:" + argument);
  ASSERT_EQ(service.calls.size(), 1u);
  EXPECT_EQ(service.calls[0], "DC_W|" + argument);
}

// The two flags of Rights, dictionary and concordance, decide both the words in the greeting and
// the requests served later. Names match in any letter case, yet the greeting keeps the client's
// spelling. A user with neither right is still registered.
TEST_F(ProtocolTest, ChecksRightsOnEveryRequest) {
  policy.rights.setDefault(Rights{});
  policy.rights.add("anna", Rights{true, false});
  policy.rights.add("борис"_cp1251, Rights{false, true});
  const struct {
    const char* what;
    std::string user;
    std::string registered;
    std::string dictionary;   // reply to DC_W
    std::string concordance;  // reply to CN_C
    std::string update;       // reply to CL_E
  } cases[] = {
      {"dictionary only, name in other letter case", "ANNA", "##24###$NM=DICT,MES=Hello, ANNA",
       "##13###$DC_W=arg:New", "##40###$ZERO=" + kNoConcordance, "##13###$CL_E=arg:New"},
      {"concordance only, Cyrillic name folded", "Борис"_cp1251,
       "##25###$NM=CONC,MES=Hello, Борис"_cp1251, "##37###$ZERO=" + kNoDictionary,
       "##13###$CN_C=arg:New", "##13###$CL_E=arg:New"},
      // No right at all: no update either.
      {"default NONE", "Vera", "##19###$NM=MES=Hello, Vera", "##37###$ZERO=" + kNoDictionary,
       "##40###$ZERO=" + kNoConcordance,
       frameReply("$ZERO=" + utf8ToCp1251("Обновление программы получают только пользователи с "
                                          "правом на словарь или конкорданс"))},
  };
  for (const auto& c : cases) {
    ConnectionProtocol p(service, policy);
    std::string out;
    p.feed(kRegister + c.user, out);
    EXPECT_EQ(out, c.registered) << c.what;
    // The first element names std::pair so that the list's type can be deduced; the braces after
    // it convert to that type.
    for (const auto& [request, reply] : {std::pair{"$DC_W=New", c.dictionary},
                                         {"$CN_C=New", c.concordance},
                                         {"$CL_E=New", c.update}}) {
      out.clear();
      p.feed(request, out);
      EXPECT_EQ(out, reply) << c.what << ": " << request;
    }
  }
}

TEST_F(ProtocolTest, ThePeerAddressBoundsNamesAndDefaults) {
  policy.rights.setDefault(Rights{});
  policy.rights.addRangeDefault(*parseAddressRange("127.0.0.0/8"), Rights{true, true});
  policy.rights.add("anna", *parseAddressRange("10.0.0.0/8"), Rights{true, true});
  const std::string notAllowed = "Этому имени пользователя вход с вашего адреса не разрешён"_cp1251;
  const struct {
    const char* peer;
    std::string user;
    std::string reply;
    bool registered;
  } cases[] = {
      {"127.0.0.1", "Vera", "##29###$NM=DICT,CONC,MES=Hello, Vera", true},
      {"203.0.113.9", "Vera", "##19###$NM=MES=Hello, Vera", true},
      {"10.1.2.3", "Anna", "##29###$NM=DICT,CONC,MES=Hello, Anna", true},
      {"127.0.0.1", "anna", "##" + std::to_string(6 + notAllowed.size()) + "###$ZERO=" + notAllowed,
       false},
  };
  for (const auto& c : cases) {
    ConnectionProtocol p(service, policy, *parsePeerAddress(c.peer));
    std::string out;
    p.feed(kRegister + c.user, out);
    EXPECT_EQ(out, c.reply) << c.user << " from " << c.peer;
    EXPECT_EQ(p.session().registered, c.registered) << c.user << " from " << c.peer;
  }
}

// The front of the code chooses the right: DC_S is refused like DC_W above, and CT_N falls under
// the concordance just as CN_C does.
TEST_F(ProtocolTest, RightsFollowCodePrefixes) {
  policy.rights.setDefault(Rights{});
  feed(kRegister + "Vera");
  EXPECT_EQ(feed("$DC_S=New"), "##37###$ZERO=" + kNoDictionary);
  EXPECT_EQ(feed("$CT_N=New"), "##40###$ZERO=" + kNoConcordance);
  // The update files need one of the two rights.
  EXPECT_EQ(feed("$CL_B=New"),
            frameReply("$ZERO=" + utf8ToCp1251("Обновление программы получают только "
                                               "пользователи с правом на словарь или конкорданс")));
}

// U marks an offer of a newer version, here 1.2.020. to a client with 1.2.019. Vera, with neither
// right, would be refused the CL_ requests and so gets no U, not even on the refusal of DC_W.
TEST_F(ProtocolTest, AUserWithoutRightsIsOfferedNoUpdate) {
  policy.rights.setDefault(Rights{});
  policy.rights.add("anna", Rights{true, false});
  policy.offeredVersion = "1.2.020.";
  for (const auto& [user, flag] : {std::pair{"Vera", ""}, {"anna", "U"}}) {
    SCOPED_TRACE(user);
    ConnectionProtocol p(service, policy);
    std::string out;
    p.feed(kRegister + user, out);
    EXPECT_NE(out.find("###" + std::string(flag) + "$NM="), std::string::npos) << out;
    out.clear();
    p.feed("$DC_W=New", out);
    EXPECT_NE(out.find("###" + std::string(flag) + "$"), std::string::npos) << out;
  }
}

// Name and rights change together, so the dictionary right of anna is gone once boris registers.
// The failed attempt lacks a version record and must change neither.
TEST_F(ProtocolTest, ASecondRegistrationReplacesTheFirst) {
  policy.rights.setDefault(Rights{});
  policy.rights.add("anna", Rights{true, false});
  policy.rights.add("boris", Rights{false, true});
  feed(kRegister + "anna");
  EXPECT_EQ(feed("$DC_W=New"), "##13###$DC_W=arg:New");
  EXPECT_EQ(feed(kRegister + "boris"), "##25###$NM=CONC,MES=Hello, boris");
  EXPECT_EQ(protocol.session().user, "boris");
  EXPECT_EQ(feed("$DC_W=New"), "##37###$ZERO=" + kNoDictionary);
  // A failed registration leaves the session as it was.
  EXPECT_EQ(feed("$NM=anna"), "##33###$ZERO=" + kBadRegistration);
  EXPECT_EQ(protocol.session().user, "boris");
  EXPECT_EQ(feed("$CN_C=New"), "##13###$CN_C=arg:New");
}

// An unknown request is still well formed, so the scanner knows where it ends and the connection
// can stay open, unlike after unreadable input.
TEST_F(ProtocolTest, UnknownCodesAreNamed) {
  feed(kRegister + "Ivan");
  EXPECT_EQ(feed("$XYZ=New"), "##29###$ZERO=" + kUnknown + "XYZ");
  EXPECT_EQ(feed("$RG=New"), "##28###$ZERO=" + kUnknown + "RG");
  EXPECT_FALSE(protocol.wantsClose());
}

// An exception costs one request: the client gets a general message without the exception's text,
// and the next request is served. If the greeting throws, the session must stay unregistered,
// since the client was told of a failure.
TEST_F(ProtocolTest, ServiceFailuresBecomeZeroAndServingGoesOn) {
  feed(kRegister + "Ivan");
  EXPECT_EQ(feed("$BOOM=New"), "##31###$ZERO=" + kInternal);
  EXPECT_FALSE(protocol.wantsClose());
  EXPECT_EQ(feed("$CL_E=New"), "##13###$CL_E=arg:New");

  service.failWelcome = true;
  ConnectionProtocol other(service, policy);
  std::string out;
  other.feed(kRegister + "Ivan", out);
  EXPECT_EQ(out, "##31###$ZERO=" + kInternal);
  EXPECT_FALSE(other.session().registered);
}

// The notice is a frame of its own behind the greeting; a repeated registration brings it again, a
// refused one doesn't.
TEST_F(ProtocolTest, SendsTheNoticeAfterEachRegistration) {
  policy.notice = "Note";
  EXPECT_EQ(feed(kRegister + "Ivan"), "##29###$NM=DICT,CONC,MES=Hello, Ivan##10###$INFO=Note");
  EXPECT_EQ(feed("$CL_E=New"), "##13###$CL_E=arg:New");
  EXPECT_EQ(feed(kRegister + "Ivan"), "##29###$NM=DICT,CONC,MES=Hello, Ivan##10###$INFO=Note");
  EXPECT_EQ(feed("$NM=Ivan"), "##33###$ZERO=" + kBadRegistration);
}

// Nothing separates the requests; the $ of the next one ends the one before. The registration
// counts as answered too, which makes 4.
TEST_F(ProtocolTest, AnswersPipelinedRequestsInOrder) {
  EXPECT_EQ(feed(kRegister + "Ivan" + "$CL_E=New$DC_C=New\x02\x01x$CL_B=New"),
            "##29###$NM=DICT,CONC,MES=Hello, Ivan##13###$CL_E=arg:New"
            "##16###$DC_C=arg:New\x02\x01x##13###$CL_B=arg:New");
  EXPECT_EQ(protocol.requestsAnswered(), 4u);
  EXPECT_EQ(protocol.pendingInput(), 0u);
}

// Nothing marks the end of a state request, so a read that ends right after "New" or after a
// whole record is a request by itself; every other cut waits for the rest.
TEST_F(ProtocolTest, JoinsARequestFedInSmallPieces) {
  feed(kRegister + "Ivan");
  // Together 19 bytes: $DC_S=New, a type 2 record with abc and a type 5 record with z in the long
  // form. The w and the c share a piece with the type byte after them, because a read ending right
  // behind either would already be a whole request. Without its s suffix the zero byte piece would
  // be an empty string.
  const std::vector<std::string> pieces = {"$",     "D",    "C",     "_",    "S", "=",
                                           "N",     "e",    "w\x02", "\x03", "a", "b",
                                           "c\x05", "\xFF", "\x00"s, "\x01", "z"};
  std::string out;
  std::size_t fed = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    protocol.feed(pieces[i], out);
    fed += pieces[i].size();
    EXPECT_EQ(out, "") << "after piece " << i;
    EXPECT_EQ(protocol.pendingInput(), fed);
  }
  protocol.feed(pieces.back(), out);
  EXPECT_EQ(out,
            "##23###$DC_S=arg:New\x02\x03"
            "abc\x05\xFF\x00\x01z"s);
  EXPECT_EQ(protocol.pendingInput(), 0u);

  out.clear();
  protocol.feed("$DC_S=New", out);
  EXPECT_EQ(out, "##13###$DC_S=arg:New");
}

// Requests before the bad bytes are answered first, then one $ZERO frame follows. After that no
// request boundary can be trusted, so the buffer is dropped, later input is ignored and the
// connection asks to be closed.
TEST_F(ProtocolTest, UnreadableInputIsAnsweredAndEndsTheConnection) {
  const struct {
    const char* what;
    std::string bytes;
    std::string replies;
  } cases[] = {
      {"garbage", "hello", "##54###$ZERO=" + kNoDollar},
      {"garbage after a good request", kRegister + "Ivan$CL_E=New$D-C=x",
       "##29###$NM=DICT,CONC,MES=Hello, Ivan##13###$CL_E=arg:New##47###$ZERO=" + kBadCode},
  };
  for (const auto& c : cases) {
    ConnectionProtocol p(service, policy);
    std::string out;
    p.feed(c.bytes, out);
    EXPECT_EQ(out, c.replies) << c.what;
    EXPECT_TRUE(p.wantsClose()) << c.what;
    EXPECT_EQ(p.pendingInput(), 0u) << c.what;
    out.clear();
    p.feed("$CL_E=New", out);
    EXPECT_EQ(out, "") << c.what << ": nothing is read after the failure";
  }
}

// The first request has 9 + 2 + 16 = 27 bytes and passes the cap of 32. The second announces 32
// bytes of payload, 43 in total, and is refused on its length byte, before any payload has come.
TEST_F(ProtocolTest, ARequestOverTheCapEndsTheConnection) {
  policy.maxRequestBytes = 32;
  feed(kRegister + "Ivan");
  EXPECT_EQ(feed("$DC_W=New\x05\x10"
                 "0123456789ABCDEF"),
            "##31###$DC_W=arg:New\x05\x10"
            "0123456789ABCDEF");
  EXPECT_EQ(feed("$DC_W=New\x05\x20"), "##26###$ZERO=" + kTooLong);
  EXPECT_TRUE(protocol.wantsClose());
}

// An idle connection is left alone: with nothing pending the call neither writes nor closes. With
// 2 of 5 payload bytes there it sends the timeout reply and asks for the close.
TEST_F(ProtocolTest, APartialRequestCanBeTimedOut) {
  std::string out;
  protocol.expirePartial(out);
  EXPECT_EQ(out, "") << "nothing pending";
  EXPECT_FALSE(protocol.wantsClose());

  feed(kRegister + "Ivan");
  EXPECT_EQ(feed("$DC_W=New\x02\x05"
                 "ab"),
            "");
  protocol.expirePartial(out);
  EXPECT_EQ(out, "##36###$ZERO=" + kTimedOut);
  EXPECT_TRUE(protocol.wantsClose());
}

// With a limit of 1 a single reply fills the output, so each feed answers one request and the
// others stay as input: two of 9 bytes make 18. An empty feed takes up the held requests. New
// bytes queue behind them, so $CL_E= waits as 6 bytes while $DC_C=New is answered.
TEST_F(ProtocolTest, TheOutputLimitHoldsRequestsBack) {
  feed(kRegister + "Ivan");
  protocol.setOutputLimit(1);
  EXPECT_EQ(feed("$CL_E=New$CL_B=New$DC_C=New"), "##13###$CL_E=arg:New");
  EXPECT_EQ(protocol.pendingInput(), 18u);
  EXPECT_EQ(feed(""), "##13###$CL_B=arg:New");
  EXPECT_EQ(feed("$CL_E="), "##13###$DC_C=arg:New");
  EXPECT_EQ(protocol.pendingInput(), 6u);
  EXPECT_EQ(feed("New"), "##13###$CL_E=arg:New");
  EXPECT_EQ(protocol.requestsAnswered(), 5u);
}

}  // namespace
}  // namespace zirna::halvik

namespace zirna::halvik {
namespace {

// The update offer: every reply to a connection registered with an older version carries "U";
// replies before registration, to equal or newer versions, or with nothing offered do not.
TEST(UpdateFlagTest, MarksEveryReplyToAnOlderClient) {
  struct Case {
    const char* name;
    std::string offered;
    std::string clientVersion;
    bool flagged;
  };
  // Versions compare part by part as numbers, not as text: 1.2.19 equals 1.2.019., and 2 is newer
  // than 1.9.999. A client version that can't be read counts as older.
  const Case cases[] = {
      {"older client", "1.2.020.", "1.2.019.", true},
      {"older by a major part", "2", "1.9.999.", true},
      {"same version", "1.2.019.", "1.2.019.", false},
      {"same version written differently", "1.2.19", "1.2.019.", false},
      {"newer client", "1.2.018.", "1.2.019.", false},
      {"nothing offered", "", "1.2.019.", false},
      {"unreadable client version", "1.2.020.", "beta", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    ServerPolicy policy;
    policy.offeredVersion = c.offered;
    // A notice makes registration yield two frames, and both have to carry the flag.
    policy.notice = "N";
    ConnectionProtocol protocol(service, policy);
    const std::string flag = c.flagged ? "U" : "";
    std::string out;
    // Before registration nothing is known of the client.
    protocol.feed("$CL_E=New", out);
    EXPECT_EQ(out, frameReply("$ZERO=" + kRegisterFirst));
    out.clear();
    const std::string version(c.clientVersion);
    // The short form holds lengths up to 254 in this one byte; FF would announce the long form.
    protocol.feed("$NM=\x01"s + static_cast<char>(version.size()) + version + "Ann", out);
    EXPECT_EQ(out,
              frameReply(flag + "$NM=DICT,CONC,MES=Hello, Ann") + frameReply(flag + "$INFO=N"));
    out.clear();
    protocol.feed("$CL_B=New$NOPE=x", out);
    EXPECT_EQ(out,
              frameReply(flag + "$CL_B=arg:New") + frameReply(flag + "$ZERO=" + kUnknown + "NOPE"));
  }
}

}  // namespace
}  // namespace zirna::halvik
