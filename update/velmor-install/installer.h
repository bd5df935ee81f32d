// The update installer's work, without Qt: wait until the client has ended, check the received
// client's signature with the key of Cnfg.ini, put exactly the checked bytes in place of the old
// client atomically, start it, and fall back to the old one on failure.
#pragma once

#include <cstddef>
#include <string>

namespace zirna::update {

// File names in the client's folder.
inline constexpr const char* kClientName = "Velmor";
inline constexpr const char* kReceivedClientName = "Velmor.ex";
inline constexpr const char* kOldClientName = "Velmor.old";
// The installer's own copy of the checked client, renamed into place as a whole.
inline constexpr const char* kNewClientName = "Velmor.new";
inline constexpr const char* kConfigName = "Cnfg.ini";
// The environment variable by which the installer tells the client it starts again that the
// update was not installed, and why (UTF-8, one line).
inline constexpr const char* kUpdateFailureVariable = "VELMOR_UPDATE_FAILED";

struct InstallOptions {
  // The client's folder, where the installer itself and Cnfg.ini lie.
  std::string dir;
  // How long the client may take to end (it holds a lock on its executable until then).
  int waitMilliseconds = 60000;
  // The new client counts as started when it still runs after this time (or ended with 0).
  int startCheckMilliseconds = 2000;
  // A received client larger than this is refused unread.
  std::size_t maxClientBytes = std::size_t{512} << 20;
};

enum class InstallResult {
  Installed,           // the new client runs; the old one is gone
  NothingToInstall,    // no "Velmor.ex": the old client was started again
  Refused,             // "Velmor.ex" failed the check: removed, the old client was started again
  ClientStillRunning,  // the client did not end in time: nothing changed, nothing started
  ReplaceFailed,       // the files could not be swapped: the old client was started again
  StartFailed,         // the new client did not start: the old one is back and was started
};

// Runs the installation in options.dir; message says what happened in one line (UTF-8). The
// old client started again after any failure finds that line in kUpdateFailureVariable.
InstallResult installUpdate(const InstallOptions& options, std::string& message);

}  // namespace zirna::update
