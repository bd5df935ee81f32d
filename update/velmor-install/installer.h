// The update installer's work, without Qt: wait until the client has ended, put the received
// client in place of the old one atomically, start it, and fall back to the old one on failure.
#pragma once

#include <string>

namespace zirna::update {

// File names in the client's folder.
inline constexpr const char* kClientName = "Velmor";
inline constexpr const char* kReceivedClientName = "Velmor.ex";
inline constexpr const char* kOldClientName = "Velmor.old";

struct InstallOptions {
  // The client's folder, where the installer itself lies.
  std::string dir;
  // How long the client may take to end (it holds a lock on its executable until then).
  int waitMilliseconds = 60000;
  // The new client counts as started when it still runs after this time (or ended with 0).
  int startCheckMilliseconds = 2000;
};

enum class InstallResult {
  Installed,           // the new client runs; the old one is gone
  NothingToInstall,    // no "Velmor.ex": the old client was started again
  ClientStillRunning,  // the client did not end in time: nothing changed, nothing started
  ReplaceFailed,       // the files could not be swapped: the old client was started again
  StartFailed,         // the new client did not start: the old one is back and was started
};

// Runs the installation in options.dir; message says what happened in one line (UTF-8).
InstallResult installUpdate(const InstallOptions& options, std::string& message);

}  // namespace zirna::update
