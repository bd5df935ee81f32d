// The request scanner: code, "New" with its framed state records, or free text.
#include "server/net/request_scanner.h"

#include "platform/cp1251.h"
#include "state/CS_Clss.h"

namespace zirna::halvik {
namespace {

constexpr std::string_view kNoDollar = "Неверный запрос: он должен начинаться со знака $"_cp1251;
constexpr std::string_view kBadCode = "Неверный запрос: недопустимый код запроса"_cp1251;
constexpr std::string_view kLongCode = "Неверный запрос: слишком длинный код запроса"_cp1251;
constexpr std::string_view kTooLong = "Запрос слишком велик"_cp1251;

constexpr std::string_view kNew = "New";
constexpr std::string_view kRegistration = "NM";

bool isCodeByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

ScanResult needMore() { return ScanResult{}; }

ScanResult bad(std::string_view message) {
  return ScanResult{ScanStatus::Bad, 0, std::string(message)};
}

// A request of length bytes, unless that breaks the cap.
ScanResult complete(std::size_t length, std::size_t cap) {
  if (length > cap) return bad(kTooLong);
  return ScanResult{ScanStatus::Complete, length, {}};
}

// A request still arriving, unless the buffer already holds more than the cap allows.
ScanResult waiting(std::size_t buffered, std::size_t cap) {
  if (buffered > cap) return bad(kTooLong);
  return needMore();
}

// Whether "$" + code + "=" starts at pos, all of it in the buffer.
bool headAt(std::string_view buffer, std::size_t pos) {
  const std::size_t limit = std::min(buffer.size(), pos + 2 + kMaxRequestCode);
  for (std::size_t i = pos + 1; i < limit; ++i) {
    if (buffer[i] == '=') return i > pos + 1;
    if (!isCodeByte(buffer[i])) return false;
  }
  return false;
}

// Where free text that starts at from ends: at the next request head, else at the end.
std::size_t freeTextEnd(std::string_view buffer, std::size_t from) {
  for (std::size_t at = buffer.find('$', from); at != std::string_view::npos;
       at = buffer.find('$', at + 1)) {
    if (headAt(buffer, at)) return at;
  }
  return buffer.size();
}

bool isRecordType(unsigned char type) {
  return type == kVersionRecordType || type == kDictionaryRecord || type == kConcordanceRecord ||
         type == kParameterRecord;
}

// Returned by recordEnd while the length bytes of a record are not all there.
constexpr std::size_t kHeaderCut = std::string_view::npos;

// Where the record whose type byte is at pos ends (possibly beyond the buffer), or kHeaderCut.
std::size_t recordEnd(std::string_view buffer, std::size_t pos) {
  const std::optional<RecordHeader> header = readRecordHeader(buffer, pos);
  if (!header) return kHeaderCut;
  return pos + header->size + header->length;
}

// Passes over the state records from pos; see scanRequest.
ScanResult scanRecords(std::string_view buffer, std::size_t pos, std::size_t cap,
                       ScanProgress& progress) {
  while (pos < buffer.size()) {
    progress.resumeAt = pos;
    const auto type = static_cast<unsigned char>(buffer[pos]);
    if (type == kFillerRecord) {
      ++pos;
      continue;
    }
    if (isRecordType(type)) {
      const std::size_t end = recordEnd(buffer, pos);
      if (end == kHeaderCut) return waiting(buffer.size(), cap);
      // A record that reaches past the cap makes the request too long before it is all there.
      if (end > cap) return bad(kTooLong);
      if (end > buffer.size()) return waiting(buffer.size(), cap);
      pos = end;
      continue;
    }
    // No record starts here, so the request ends: what follows is the next request (or bytes
    // that the next scan refuses).
    return complete(pos, cap);
  }
  progress.resumeAt = pos;
  return complete(pos, cap);
}

// A registration argument: the version record, which is waited for when it is cut, then the
// user name as free text.
ScanResult scanRegistration(std::string_view buffer, std::size_t argument, std::size_t cap) {
  if (argument == buffer.size()) return waiting(buffer.size(), cap);
  if (static_cast<unsigned char>(buffer[argument]) != kVersionRecordType) {
    return complete(freeTextEnd(buffer, argument), cap);
  }
  const std::size_t end = recordEnd(buffer, argument);
  if (end == kHeaderCut) return waiting(buffer.size(), cap);
  if (end > cap) return bad(kTooLong);
  if (end > buffer.size()) return waiting(buffer.size(), cap);
  return complete(freeTextEnd(buffer, end), cap);
}

}  // namespace

ScanResult scanRequest(std::string_view buffer, std::size_t cap) {
  ScanProgress progress;
  return scanRequest(buffer, cap, progress);
}

ScanResult scanRequest(std::string_view buffer, std::size_t cap, ScanProgress& progress) {
  if (buffer.empty()) return needMore();
  if (buffer.front() != '$') return bad(kNoDollar);

  std::size_t equals = 1;
  for (; equals < buffer.size() && buffer[equals] != '='; ++equals) {
    if (!isCodeByte(buffer[equals])) return bad(kBadCode);
    if (equals > kMaxRequestCode) return bad(kLongCode);
  }
  if (equals == buffer.size()) return waiting(buffer.size(), cap);
  if (equals == 1) return bad(kBadCode);

  const std::string_view code = buffer.substr(1, equals - 1);
  const std::size_t argument = equals + 1;
  if (code == kRegistration) return scanRegistration(buffer, argument, cap);

  const std::string_view start = buffer.substr(argument, kNew.size());
  if (!equalsIgnoreCase1251(start, kNew.substr(0, start.size()))) {
    return complete(freeTextEnd(buffer, argument), cap);
  }
  if (start.size() < kNew.size()) return waiting(buffer.size(), cap);
  const std::size_t records = argument + kNew.size();
  const bool resume = progress.resumeAt > records && progress.resumeAt <= buffer.size();
  return scanRecords(buffer, resume ? progress.resumeAt : records, cap, progress);
}

}  // namespace zirna::halvik
