// Halvik, the corpus server of Zirna: "build" makes the index from the sources, "serve" (the
// default) answers clients over TCP from it.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/builder/build.h"
#include "server/index/corpus_index.h"
#include "server/index/mapped_files.h"
#include "server/net/local_server.h"
#include "server/net/server_config.h"
#include "server/net/service_switch.h"
#include "server/net/tcp_server.h"
#include "server/query/halvik_service.h"
#include "server/update/release_tools.h"
#include "server/update/update_files.h"

namespace {

using namespace zirna::halvik;

TcpServer* g_tcp = nullptr;
LocalServer* g_local = nullptr;
// Written by SIGHUP (1) and by the end of serving (2): wakes the thread that reloads the index.
int g_reloadFd = -1;

void onSignal(int) {
  if (g_tcp != nullptr) g_tcp->stop();
  if (g_local != nullptr) g_local->stop();
}

void onHangUp(int) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(g_reloadFd, &one, sizeof one);
}

// One index in service and the service that answers from it.
struct Served {
  std::unique_ptr<CorpusIndex> reference;  // the keywords' other corpus, when there is one
  std::unique_ptr<CorpusIndex> index;
  std::unique_ptr<HalvikService> service;
};

// The reference index of the keywords, checked whole; false and a message when it is named
// and cannot be used.
bool openReference(const ServerConfig& config, Served& served, std::string& error) {
  if (config.referenceIndexDir.empty()) return true;
  served.reference = CorpusIndex::open(config.referenceIndexDir, error, CorpusIndex::Checks::Full);
  if (served.reference) return true;
  error = "эталонный индекс " + config.referenceIndexDir + ": " + error;
  return false;
}

std::shared_ptr<const Service> serviceOf(const std::shared_ptr<Served>& served) {
  return std::shared_ptr<const Service>(served, served->service.get());
}

// Maps the index of dir anew, checks it whole and builds the engine's tables; nothing and a
// message when it is not usable.
std::shared_ptr<Served> loadServed(const ServerConfig& config, std::string& error) {
  auto served = std::make_shared<Served>();
  served->index = CorpusIndex::open(config.indexDir, error, CorpusIndex::Checks::Full);
  if (!served->index || !openReference(config, *served, error)) return nullptr;
  served->service =
      std::make_unique<HalvikService>(*served->index, config.updateDir, served->reference.get());
  served->service->prepare();
  return served;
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
               "Halvik sign-update ...  sign a client release for the self-update\n"
               "Halvik --version        print the release and end\n\n"
            << buildHelpText() << "\n"
            << releaseToolsHelpText() << "\n"
            << "Halvik serve [flags]: serves the index over TCP.\n"
            << serverHelpText();
}

// "--version" alone: "sign-update --version V" names the version of a release instead.
bool wantsVersion(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0] == "--version";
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
    std::cerr << "Halvik: " << error << "\n(параметры перечисляет Halvik --help)\n";
    return 2;
  }
  // Every connection takes a descriptor: the soft limit (often 1,024) is raised to the hard one.
  const std::size_t descriptors = raiseDescriptorLimit();
  if (config.verbose) std::cerr << "Halvik: до " << descriptors << " открытых файлов\n";
  // The large corpus arrays are checked while the server already listens; nothing reads them
  // before the checks pass, and a damaged index stops the server.
  // A mapped index file cut short under the server ends it with a message, not a crash.
  installMappingGuard();
  auto first = std::make_shared<Served>();
  first->index = CorpusIndex::open(config.indexDir, error, CorpusIndex::Checks::LargeLater);
  if (!first->index) {
    std::cerr << "Halvik: " << error << "\n";
    return 1;
  }
  const CorpusIndex* index = first->index.get();
  if (!config.policy.offeredVersion.empty()) {
    // Over TCP the files go out as streams; a local client gets each whole, encoded at two
    // bytes per byte, within the output cap.
    const std::size_t cap = config.local ? config.maxOutputBytes / 2 : SIZE_MAX;
    const std::vector<std::string> problems =
        UpdateFiles(config.updateDir).problems(config.policy.offeredVersion, cap);
    for (const std::string& problem : problems) {
      std::cerr << "Halvik: обновление " << config.policy.offeredVersion << ": " << problem << "\n";
    }
    // Files that fail the check are never offered.
    if (!problems.empty()) {
      std::cerr << "Halvik: обновление " << config.policy.offeredVersion
                << " не предлагается клиентам\n";
      config.policy.offeredVersion.clear();
    }
  }
  if (!openReference(config, *first, error)) {
    std::cerr << "Halvik: " << error << "\n";
    return 1;
  }
  first->service =
      std::make_unique<HalvikService>(*first->index, config.updateDir, first->reference.get());
  ServiceSwitch service(serviceOf(first));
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
  // SIGHUP maps the index again (a new build renamed into place) and switches to it between
  // requests; a reply under way finishes from the index it began with.
  g_reloadFd = eventfd(0, EFD_CLOEXEC);
  std::atomic<bool> serving{true};
  std::thread reloader([&] {
    for (;;) {
      std::uint64_t count = 0;
      if (read(g_reloadFd, &count, sizeof count) != sizeof count || !serving.load()) return;
      const auto begun = std::chrono::steady_clock::now();
      std::cerr << "Halvik: SIGHUP, загружаю индекс " << config.indexDir << std::endl;
      std::string reloadError;
      auto next = loadServed(config, reloadError);
      if (!next) {
        std::cerr << "Halvik: новый индекс не принят, работаю по прежнему: " << reloadError
                  << std::endl;
        continue;
      }
      const auto took =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun)
              .count();
      const CorpusSummary& summary = next->index->summary();
      service.replace(serviceOf(next));
      std::cerr << "Halvik: в работе новый индекс (" << summary.tokens << " токенов, "
                << summary.headwords << " заглавных слов), загружен за " << static_cast<int>(took)
                << " мс" << std::endl;
    }
  });
  if (g_reloadFd >= 0) std::signal(SIGHUP, onHangUp);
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
  std::thread checker([&, first] {
    const auto begun = std::chrono::steady_clock::now();
    if (!first->index->finishChecks(checkError)) {
      onSignal(0);
      return;
    }
    const auto checked =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    std::cerr << "Halvik: индекс проверен полностью за " << static_cast<int>(checked) << " мс"
              << std::endl;
    // The engine's own tables, built here rather than by the first requests.
    const auto preparing = std::chrono::steady_clock::now();
    first->service->prepare();
    const auto prepared =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - preparing)
            .count();
    std::cerr << "Halvik: таблицы запросов построены за " << static_cast<int>(prepared) << " мс"
              << std::endl;
  });
  // From here on the checker and the switch hold the first index, and only as long as needed.
  index = nullptr;
  first.reset();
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
  std::signal(SIGHUP, SIG_IGN);
  serving.store(false);
  const std::uint64_t wake = 2;
  [[maybe_unused]] const ssize_t woken = write(g_reloadFd, &wake, sizeof wake);
  reloader.join();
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
  if (wantsVersion(args)) {
    std::cout << "Halvik " << ZIRNA_RELEASE << "\n";
    return 0;
  }
  if (!args.empty() && args[0] == "build") {
    args.erase(args.begin());
    BuildOptions options = defaultBuildOptions(exeDir);
    std::string error;
    if (!applyBuildFlags(args, options, error)) {
      std::cerr << "Halvik build: " << error << "\n(параметры перечисляет Halvik --help)\n";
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
  if (!args.empty() && args[0].rfind('-', 0) != 0) {
    std::cerr << "Halvik: неизвестная команда " << args[0]
              << "\n(команды перечисляет Halvik --help)\n";
    return 2;
  }
  return serve(args, exeDir, started);
}
