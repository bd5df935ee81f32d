// Halvik, the corpus server of Zirna: "build" makes the index from the sources, "serve" (the
// default) answers clients over TCP from it.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/builder/build.h"
#include "server/index/corpus_index.h"
#include "server/net/local_server.h"
#include "server/net/server_config.h"
#include "server/net/tcp_server.h"
#include "server/query/halvik_service.h"
#include "server/update/release_tools.h"
#include "server/update/update_files.h"

namespace {

using namespace zirna::halvik;

TcpServer* g_tcp = nullptr;
LocalServer* g_local = nullptr;

void onSignal(int) {
  if (g_tcp != nullptr) g_tcp->stop();
  if (g_local != nullptr) g_local->stop();
}

std::string programDir(const char* argv0) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path().string();
  return std::filesystem::absolute(argv0).parent_path().string();
}

void printHelp() {
  std::cout << "Halvik: the corpus server of Zirna.\n\n"
               "Halvik build [flags]    build the corpus index from the sources\n"
               "Halvik [serve] [flags]  serve clients from the index\n"
               "Halvik keygen OUT       make an update signing key\n"
               "Halvik sign-update ...  sign a client release for the self-update\n\n"
            << buildHelpText() << "\n"
            << releaseToolsHelpText() << "\n"
            << "Halvik serve [flags]: serves the index over TCP.\n"
            << serverHelpText();
}

bool wantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

int serve(const std::vector<std::string>& args, const std::string& exeDir,
          std::chrono::steady_clock::time_point started) {
  ServerConfig config;
  config.indexDir = (std::filesystem::path(exeDir) / "index").string();
  std::string error;
  const std::string defaultIni = (std::filesystem::path(exeDir) / "config" / "halvik.ini").string();
  bool namedConfig = false;
  for (const std::string& a : args) namedConfig = namedConfig || a.rfind("--config", 0) == 0;
  if (!namedConfig && std::filesystem::exists(defaultIni) &&
      !loadServerConfig(defaultIni, config, error)) {
    std::cerr << "Halvik: " << error << "\n";
    return 2;
  }
  if (!applyServerFlags(args, config, error)) {
    std::cerr << "Halvik: " << error << "\n(Halvik --help lists the flags)\n";
    return 2;
  }
  // Every connection takes a descriptor: the soft limit (often 1,024) is raised to the hard one.
  const std::size_t descriptors = raiseDescriptorLimit();
  if (config.verbose) std::cerr << "Halvik: до " << descriptors << " открытых файлов\n";
  // The large corpus arrays are checked while the server already listens; nothing reads them
  // before the checks pass, and a damaged index stops the server.
  auto index = CorpusIndex::open(config.indexDir, error, CorpusIndex::Checks::LargeLater);
  if (!index) {
    std::cerr << "Halvik: " << error << "\n";
    return 1;
  }
  if (!config.policy.offeredVersion.empty()) {
    // A local client gets the files encoded at two bytes per byte.
    const std::size_t cap =
        config.local && !config.tcp ? config.maxOutputBytes / 2 : config.maxOutputBytes;
    for (const std::string& problem :
         UpdateFiles(config.updateDir).problems(config.policy.offeredVersion, cap)) {
      std::cerr << "Halvik: обновление " << config.policy.offeredVersion << ": " << problem
                << "\n";
    }
  }
  HalvikService service(*index, config.updateDir);
  std::optional<TcpServer> tcp;
  std::optional<LocalServer> local;
  if (config.tcp) {
    tcp.emplace(service, config);
    if (!tcp->start(error)) {
      std::cerr << "Halvik: " << error << "\n";
      return 1;
    }
  }
  if (config.local) {
    local.emplace(service, config);
    if (!local->start(error)) {
      if (!tcp) {
        std::cerr << "Halvik: " << error << "\n";
        return 1;
      }
      // The TCP front end serves alone; the client's local mode finds the other server.
      std::cerr << "Halvik: без локального подключения: " << error << "\n";
      local.reset();
    }
  }
  if (!tcp && !local) {
    std::cerr << "Halvik: ни TCP, ни локальное подключение не включены\n";
    return 2;
  }
  g_tcp = tcp ? &*tcp : nullptr;
  g_local = local ? &*local : nullptr;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::signal(SIGPIPE, SIG_IGN);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::cerr << "Halvik: слушаю";
  if (tcp) std::cerr << " " << config.address << ":" << tcp->port();
  if (local) std::cerr << (tcp ? " и " : " ") << local->socketPath();
  std::cerr << ", индекс " << config.indexDir << " (" << index->summary().tokens << " токенов, "
            << index->summary().headwords << " заглавных слов), готов за " << static_cast<int>(ms)
            << " мс" << std::endl;

  // The large corpus arrays are checked while the server already listens.
  std::string checkError;
  std::thread checker([&] {
    const auto begun = std::chrono::steady_clock::now();
    if (!index->finishChecks(checkError)) {
      onSignal(0);
      return;
    }
    const auto checked =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    std::cerr << "Halvik: индекс проверен полностью за " << static_cast<int>(checked) << " мс"
              << std::endl;
    // The engine's own tables, built here rather than by the first requests.
    const auto preparing = std::chrono::steady_clock::now();
    service.prepare();
    const auto prepared =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - preparing)
            .count();
    std::cerr << "Halvik: таблицы запросов построены за " << static_cast<int>(prepared) << " мс"
              << std::endl;
  });
  std::thread localThread;
  if (local) {
    localThread = std::thread([&] {
      local->run();
      // The last local client has gone from a server it started: the whole server ends.
      if (local->endedIdle() && tcp) tcp->stop();
    });
  }
  if (tcp) {
    tcp->run();
    // The TCP front end was stopped: the local one ends with it.
    if (local) local->stop();
  }
  if (localThread.joinable()) localThread.join();
  checker.join();
  g_tcp = nullptr;
  g_local = nullptr;
  if (!checkError.empty()) {
    std::cerr << "Halvik: " << checkError << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string exeDir = programDir(argv[0]);
  if (wantsHelp(args)) {
    printHelp();
    return 0;
  }
  if (!args.empty() && args[0] == "build") {
    args.erase(args.begin());
    BuildOptions options = defaultBuildOptions(exeDir);
    std::string error;
    if (!applyBuildFlags(args, options, error)) {
      std::cerr << "Halvik build: " << error << "\n(Halvik --help lists the flags)\n";
      return 2;
    }
    return runBuild(options, std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "keygen") {
    return runKeygen({args.begin() + 1, args.end()}, std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "sign-update") {
    return runSignUpdate({args.begin() + 1, args.end()}, std::cout, std::cerr);
  }
  if (!args.empty() && args[0] == "serve") args.erase(args.begin());
  if (!args.empty() && args[0].rfind("-", 0) != 0) {
    std::cerr << "Halvik: неизвестная команда " << args[0]
              << "\n(Halvik --help lists the commands)\n";
    return 2;
  }
  return serve(args, exeDir, started);
}
