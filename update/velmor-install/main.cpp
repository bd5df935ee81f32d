// VelmorE.exe, the client's update installer: started by the client with no arguments after it
// has checked the received files, it installs "Velmor.ex" in its own folder as the client and
// starts it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "update/velmor-install/installer.h"

int main(int, char** argv) {
  using namespace zirna::update;
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv[0], ec);
  InstallOptions options;
  options.dir = self.parent_path().string();
  std::string message;
  const InstallResult result = installUpdate(options, message);
  std::fprintf(stderr, "VelmorE: %s\n", message.c_str());
  return result == InstallResult::Installed ? 0 : 1;
}
