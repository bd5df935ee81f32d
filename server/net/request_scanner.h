// Finds where one request ends in a connection's input: requests carry neither a length nor a
// terminator, and the network may split one client write or join several.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zirna::halvik {

// Longest request code: "$", up to this many bytes of [A-Za-z0-9_], then "=".
inline constexpr std::size_t kMaxRequestCode = 16;

// What the start of a buffer holds.
enum class ScanStatus {
  NeedMore,  // the start of a request that is not whole yet
  Complete,  // a whole request of `length` bytes
  Bad,       // bytes that are no request; the stream cannot be followed any further
};

// The outcome of one scan.
struct ScanResult {
  ScanStatus status = ScanStatus::NeedMore;
  // Bytes of the request when Complete, 0 otherwise.
  std::size_t length = 0;
  // Why the buffer is Bad, as a Windows-1251 message for the user; empty otherwise.
  std::string error;
};

// Lets a scan that ended in NeedMore go on from where it stopped once more bytes have been
// appended to the same buffer, so that a request arriving in many small reads costs linear time.
// Start each request with a fresh value.
struct ScanProgress {
  // Offset of the first state record not yet passed over; 0 when nothing is known.
  std::size_t resumeAt = 0;
};

// Scans the request at the start of buffer. The buffer starts with "$", a code of 1 to 16 bytes
// of [A-Za-z0-9_] and "=". An argument that begins with "New" in any letter case (any code but
// "NM") is followed by state records: a filler byte 0, or a type byte 1, 2, 3 or 5, a length
// byte (255: two more length bytes, high byte first) and that many payload bytes; the request
// ends after the last whole record: at the end of the buffer, or at the first byte that starts
// no record (normally the "$" of the next request). Because nothing marks the end, a buffer cut
// right after "New" or after a whole record reads as a whole request. Any other argument
// runs to the end of the buffer or up to the next "$" + code + "=". A registration ("NM")
// argument that starts with the version record waits until that record is whole; the user name
// after it is free text.
// A request longer than cap bytes is Bad, and so is a buffer of more than cap bytes that does not
// yet hold a whole request.
ScanResult scanRequest(std::string_view buffer, std::size_t cap);

// The same, resuming from and updating progress (which must belong to this buffer's request).
ScanResult scanRequest(std::string_view buffer, std::size_t cap, ScanProgress& progress);

}  // namespace zirna::halvik
