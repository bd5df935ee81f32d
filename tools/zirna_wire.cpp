// zirna-wire: takes replies and request lines apart, and filters texts through the local-link
// encoding, for debugging a server or a client.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "link/local_codec.h"
#include "tools/wire_dump.h"

namespace {

// Command-line front end that reads all of standard input, runs the one command named in the
// argument and writes the result to standard output. Notes, errors and the usage text go to
// standard error, so the output can be piped on. The exit status is 0 on success, 1 when the
// inspected input had an error and 2 for a wrong call.
constexpr std::string_view kUsage =
    "usage: zirna-wire reply | request | encode-local | decode-local  (input on stdin)\n"
    "  reply         one reply as it comes off the socket, frame optional, as JSON\n"
    "  request       one request line, as JSON\n"
    "  encode-local  stdin through the local-link encoding to stdout\n"
    "  decode-local  stdin through the local-link decoding to stdout\n";

std::string readAll() {
  // A null file name keeps the stream and only asks for binary mode. The buffer iterators below
  // then take every byte, white space included.
  std::freopen(nullptr, "rb", stdin);
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int report(const zirna::Inspection& inspection) {
  std::cout << inspection.json << '\n';
  if (!inspection.note.empty()) std::cerr << "zirna-wire: " << inspection.note << '\n';
  if (inspection.error.empty()) return 0;
  std::cerr << "zirna-wire: " << inspection.error << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string_view command = argv[1];
  if (command == "reply") return report(zirna::inspectReply(readAll()));
  if (command == "request") return report(zirna::inspectRequest(readAll()));
  if (command == "encode-local") {
    // No newline is added, since the output is data and an extra byte would change it.
    std::cout << zirna::EncodeLocal(readAll()) << std::flush;
    return 0;
  }
  if (command == "decode-local") {
    std::cout << zirna::DecodeLocal(readAll()) << std::flush;
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}
