// The request and reply codes of the protocol, in one table for the client, the server and the
// tools: which codes exist, which records a request carries, and the list the reply split tries.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zirna {

// One code of the protocol.
struct ProtocolCode {
  std::string_view code;
  // The client sends it as a request.
  bool request = false;
  // The server answers with it; the client's reply split knows it.
  bool reply = false;
  // A reply with this code has a handler slot in the client's dispatch.
  bool handled = false;
};

// Every code, replies in the order the reply split tries them.
inline constexpr std::array<ProtocolCode, 22> kProtocolCodes = {{
    {"RG", false, true, true},     // the server's registration prompt
    {"NM", true, true, true},      // registration: the user, then the rights granted
    {"ZERO", false, true, false},  // a refusal with a message
    {"INFO", false, true, true},   // a notice for the window caption
    {"DC", false, true, false},    // a reply that none of the codes below names
    {"DC_C", true, true, true},    // letters
    {"DC_CC", true, true, true},   // letter pairs
    {"DC_W", true, true, true},    // headwords
    {"DC_S", true, true, true},    // a dictionary entry
    {"CN_C", true, true, true},    // characteristics
    {"CN_Cx", true, true, true},   // characteristics and their groups
    {"CN_W", true, true, true},    // a page of values
    {"CT_N", true, true, true},    // a page of concordance lines
    {"CT_W", true, true, true},    // the full text around a line
    {"CT_D", true, true, true},    // the statistics grid
    {"CT_R", true, true, true},    // the statistics tree
    {"CT_K", true, true, true},    // the collocations of a concordance
    {"CT_P", true, true, true},    // the distribution of a concordance over texts or authors
    {"CT_Y", true, true, true},    // the keywords of a concordance's quotations or texts
    {"CT_G", true, true, true},    // the clusters of a concordance, or n-grams of a part
    {"CL_E", true, true, true},    // the client update file
    {"CL_B", true, true, true},    // the updater
}};

namespace protocol_detail {

template <class Pick>
constexpr std::size_t countCodes(Pick pick) {
  std::size_t n = 0;
  for (const ProtocolCode& c : kProtocolCodes) n += pick(c) ? 1 : 0;
  return n;
}

template <std::size_t N, class Pick>
constexpr std::array<std::string_view, N> pickCodes(Pick pick) {
  std::array<std::string_view, N> out{};
  std::size_t at = 0;
  for (const ProtocolCode& c : kProtocolCodes) {
    if (pick(c)) out[at++] = c.code;
  }
  return out;
}

inline constexpr auto isReply = [](const ProtocolCode& c) { return c.reply; };
inline constexpr auto isHandled = [](const ProtocolCode& c) { return c.handled; };

constexpr std::size_t replyListSize() {
  std::size_t n = 0;
  for (const ProtocolCode& c : kProtocolCodes) n += c.reply ? c.code.size() + 1 : 0;
  return n;
}

// "RG,NM,...,CL_B;": the reply codes separated by commas, ended by a semicolon.
constexpr std::array<char, replyListSize()> replyListText() {
  std::array<char, replyListSize()> out{};
  std::size_t at = 0;
  for (const ProtocolCode& c : kProtocolCodes) {
    if (!c.reply) continue;
    for (char ch : c.code) out[at++] = ch;
    out[at++] = ',';
  }
  out[at - 1] = ';';
  return out;
}

inline constexpr auto kReplyListText = replyListText();

}  // namespace protocol_detail

// The reply code list of the reply split, as one text.
inline constexpr std::string_view kReplyCodeList(protocol_detail::kReplyListText.data(),
                                                 protocol_detail::kReplyListText.size());

// The reply codes that have a handler slot, in the order the dispatch tests them.
inline constexpr auto kHandledReplyCodes =
    protocol_detail::pickCodes<protocol_detail::countCodes(protocol_detail::isHandled)>(
        protocol_detail::isHandled);

// Requests of the dictionary and of the concordance, and whether a code is one.
inline constexpr std::array<std::string_view, 4> kDictionaryRequests = {"DC_C", "DC_CC", "DC_W",
                                                                        "DC_S"};
inline constexpr std::array<std::string_view, 11> kConcordanceRequests = {
    "CN_C", "CN_Cx", "CN_W", "CT_N", "CT_W", "CT_D", "CT_R", "CT_K", "CT_P", "CT_Y", "CT_G"};
inline constexpr std::array<std::string_view, 2> kUpdateRequests = {"CL_E", "CL_B"};

constexpr bool isDictionaryRequest(std::string_view code) {
  for (std::string_view c : kDictionaryRequests) {
    if (c == code) return true;
  }
  return false;
}

constexpr bool isConcordanceRequest(std::string_view code) {
  for (std::string_view c : kConcordanceRequests) {
    if (c == code) return true;
  }
  return false;
}

constexpr bool isUpdateRequest(std::string_view code) {
  for (std::string_view c : kUpdateRequests) {
    if (c == code) return true;
  }
  return false;
}

static_assert(kReplyCodeList ==
              "RG,NM,ZERO,INFO,DC,DC_C,DC_CC,DC_W,DC_S,CN_C,CN_Cx,CN_W,CT_N,CT_W,CT_D,CT_R,"
              "CT_K,CT_P,CT_Y,CT_G,CL_E,CL_B;");

}  // namespace zirna
