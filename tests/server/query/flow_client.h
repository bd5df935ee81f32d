// A test client over loopback that keeps the query state the way the client does: every
// reply's records replace the position and the parameters before the next request is built.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/reply_frame.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "tests/server/query/loopback_client.h"

namespace zirna::halvik {

// A connection with the client's query state.
class FlowClient final : public LoopbackClient {
 public:
  explicit FlowClient(std::uint16_t port) : LoopbackClient(port) {
    params = std::make_unique<StringList>(StringList{"1=2"});
  }

  // Registers the way the server asks for it: its "RG" on connecting, then "NM" with a name.
  void registerAs(const std::string& user) {
    ASSERT_TRUE(connected());
    ASSERT_EQ(SplitReply(reply(), kReplyCodeList).code, "RG");
    sendRaw("NM", VersionRecord() + user);
    ASSERT_EQ(SplitReply(reply(), kReplyCodeList).code, "NM");
  }

  // Takes the groups reply in `body` as the client does: each group's code string becomes
  // "Char0" to "Char3"; level 1 lists group 0's first characteristic, and the base stays as
  // it is (nothing has chosen one yet).
  void takeGroups();

  // Sends a request with the current state; the reply's state replaces it. Gives the code
  // and leaves the reply's own text in `body`.
  std::string ask(const std::string& code) {
    sendRaw(code, *buildStateArgument(code, dict, pos, params.get()));
    return take(reply());
  }

  // The same on a connection that may die under way (its server gone behind a balancer):
  // nothing, with the state as it was, when the request could not be sent or its reply did
  // not arrive whole. A reply that is no frame fails the test.
  std::optional<std::string> tryAsk(const std::string& code) {
    if (!trySend(code, *buildStateArgument(code, dict, pos, params.get()))) return std::nullopt;
    const std::string text = reply();
    if (malformed()) ADD_FAILURE() << code << ": the reply is no reply frame";
    if (text.empty()) return std::nullopt;
    return take(text);
  }

  // Takes a reply's state as the client does; gives its code.
  std::string take(const std::string& text) {
    const SplitResult split = SplitReply(text, kReplyCodeList);
    body = split.body;
    if (split.code != "ZERO") {
      decodeReplyState(body, pos, dict, params);
      const std::string failed = stateCheck(split.code);
      if (!failed.empty())
        ADD_FAILURE() << split.code << " reply: the client shows «" << failed << "»";
    }
    for (char& m : pos.Mark) m = ' ';
    // The scroll positions are consumed by the reply handlers.
    valueBar = params->value("ConcSBarW");
    if (split.code == "CN_W") params->setValue("ConcSBarW", "");
    if (split.code == "CT_N") params->setValue("ConcSBar", "");
    return split.code;
  }

  // The check the client runs on every reply it takes the state of: with both code strings
  // known, the base must be in the base group's ("Char1") and the current level's
  // characteristic in the levels' ("Char0"); a concordance reply while either is missing means
  // a broken field list. Gives the message the client would show, or nothing.
  std::string stateCheck(std::string_view code) const {
    const std::string char0 = params->value("Char0");
    const std::string char1 = params->value("Char1");
    if (!char0.empty() && !char1.empty()) {
      if (!positionOfCode(char1, pos.CharCode[0])) return "Ошибка при получении ответа";
      if (pos.Level >= 0 && pos.Level < tCConcPos::kSlots &&
          !positionOfCode(char0, pos.CharCode[static_cast<std::size_t>(pos.Level)]))
        return "Ошибка при получении ответа";
      return {};
    }
    if (code.empty() || code[0] != 'C' || code == "CN_C" || code == "CN_Cx") return {};
    return "Ошибка в списке полей";
  }

  tCDictPos dict;
  tCConcPos pos;
  std::unique_ptr<StringList> params;
  std::string body;
  std::string valueBar;  // "ConcSBarW" of the last reply
};

// The code string of a group entry "name - digits", built as the client builds it.
inline std::string codeString(const std::string& entry) {
  const std::string digits = entry.substr(entry.find(" - ") + 3);
  std::string out;
  for (char d = '1'; d <= '9'; ++d) {
    for (std::size_t p = 0; p < digits.size(); ++p) {
      if (digits[p] == d) out += static_cast<char>(p + 200);
    }
  }
  return out;
}

inline void FlowClient::takeGroups() {
  const StringList groups = StringList::fromCommaText(body);
  ASSERT_EQ(groups.size(), 4u);
  for (std::size_t g = 0; g < groups.size(); ++g)
    params->setValue("Char" + std::to_string(g), codeString(groups[g]));
  const std::string char0 = params->value("Char0");
  const std::string char1 = params->value("Char1");
  ASSERT_FALSE(char0.empty());
  ASSERT_FALSE(char1.empty());
  pos.Level = 1;
  pos.CharCode[1] = static_cast<unsigned char>(char0[0]) - 200;
  pos.ValueCode[1] = -1;
}

}  // namespace zirna::halvik
