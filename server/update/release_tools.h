// The operator's commands for signed client updates: "Halvik keygen" makes a signing key,
// "Halvik sign-update" appends a signature block to a release file.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zirna::halvik {

// "keygen OUT": writes the secret key to OUT (mode 0600, never over an existing file) and the
// public key to OUT.pub, both as base64 text, and prints the client's setting line. Returns the
// exit code; messages go to out and err.
int runKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "sign-update --key FILE --version V --role executable|installer IN OUT": writes IN with its
// signature block appended to OUT. Returns the exit code.
int runSignUpdate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The help text of both commands.
std::string releaseToolsHelpText();

// Reads a whole file; false with a message when it cannot be read.
bool readWholeFile(const std::string& path, std::string& content, std::string& error);

}  // namespace zirna::halvik
