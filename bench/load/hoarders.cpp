// Clients that ask for a printout and never read it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/load/load.h"

namespace zirna::load {

std::vector<Link> askHoarders(const Target& halvik, const Options& o, const std::string& print,
                              int serverPid) {
  std::vector<Link> hoarders;
  for (int i = 0; i < o.hoarders; ++i) {
    Link link = openRegistered(halvik, o, 200000 + i);
    sendAll(link.fd.get(), print, Clock::now() + std::chrono::seconds(5), link.name);
    hoarders.push_back(std::move(link));
  }
  if (o.hoarders > 0) {
    // The printouts are made meanwhile; what the server holds for them is then measured.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    if (serverPid > 0) {
      std::printf("Halvik resident memory with %d printouts asked for and not read: %s\n",
                  o.hoarders, residentText(serverPid).c_str());
    }
    std::fflush(stdout);
  }
  return hoarders;
}

}  // namespace zirna::load
