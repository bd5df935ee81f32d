// Serving the update files and checking them at start.
#include "server/update/update_files.h"

#include <filesystem>

#include "platform/cp1251.h"
#include "server/update/release_tools.h"
#include "update/signature_block.h"

namespace zirna::halvik {
namespace {

constexpr std::string_view kExecutableRequest = "CL_E";
constexpr std::string_view kInstallerRequest = "CL_B";
constexpr std::string_view kExecutableName = "Velmor.ex";
constexpr std::string_view kInstallerName = "VelmorE.exe";

std::string zero(std::string_view utf8) { return "$ZERO=" + utf8ToCp1251(utf8); }

}  // namespace

bool UpdateFiles::handles(std::string_view code) {
  return code == kExecutableRequest || code == kInstallerRequest;
}

std::string UpdateFiles::answer(std::string_view code) const {
  const std::string_view name = code == kExecutableRequest ? kExecutableName : kInstallerName;
  if (m_folder.empty()) return zero("На сервере нет обновлений программы");
  const std::string path = (std::filesystem::path(m_folder) / name).string();
  std::string content;
  std::string error;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return zero("Файл обновления " + std::string(name) + " не найден на сервере");
  }
  if (!readWholeFile(path, content, error)) {
    return zero("Файл обновления " + std::string(name) + " не читается на сервере");
  }
  std::string reply;
  reply.reserve(code.size() + 2 + content.size());
  reply += '$';
  reply += code;
  reply += '=';
  reply += content;
  return reply;
}

std::vector<std::string> UpdateFiles::problems(std::string_view offeredVersion,
                                               std::size_t maxReplyBytes) const {
  std::vector<std::string> out;
  if (m_folder.empty()) {
    out.push_back("версия " + std::string(offeredVersion) +
                  " предлагается, но папка обновлений не задана");
    return out;
  }
  for (const auto& [name, role] : {std::pair{kExecutableName, update::Role::Executable},
                                   std::pair{kInstallerName, update::Role::Installer}}) {
    const std::string path = (std::filesystem::path(m_folder) / name).string();
    std::string content;
    std::string error;
    if (!readWholeFile(path, content, error)) {
      out.push_back(error);
      continue;
    }
    const auto block = update::readSignatureBlock(content);
    if (!block) {
      out.push_back(path + ": нет подписи (Halvik sign-update)");
    } else if (block->role != role) {
      out.push_back(path + ": подписан не как " +
                    (role == update::Role::Executable ? "executable" : "installer"));
    } else if (block->version != offeredVersion) {
      out.push_back(path + ": подписан как версия " + block->version + ", а предлагается " +
                    std::string(offeredVersion));
    }
    if (content.size() + 64 > maxReplyBytes) {
      out.push_back(path + ": " + std::to_string(content.size()) +
                    " байт, больше предела ответа max_output_bytes");
    }
  }
  return out;
}

}  // namespace zirna::halvik
