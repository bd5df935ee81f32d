// Idle sockets that never register, and a new user beside them.
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/load/load.h"

namespace zirna::load {

std::vector<Fd> openIdleSockets(const Target& halvik, const Options& o) {
  std::vector<Fd> idle;
  for (int i = 0; i < o.idleSockets; ++i) {
    // From other loopback addresses than the users', as attackers elsewhere would be.
    const std::string from = "127.0.0." + std::to_string(2 + i % o.idleAddresses);
    Fd fd = tryConnect(halvik.endpoint, 1, from.c_str());
    if (fd) idle.push_back(std::move(fd));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("idle unregistered sockets: %zu of %d connected from %d address%s\n", idle.size(),
              o.idleSockets, o.idleAddresses, o.idleAddresses == 1 ? "" : "es");
  const auto asked = Clock::now();
  try {
    Options quick = o;
    quick.replyTimeout = 5;
    Link user = openRegistered(halvik, quick, 99999);
    std::printf("a new user registered after %.1f ms\n", millisecondsBetween(asked, Clock::now()));
  } catch (const LoadError& e) {
    std::printf("a new user is locked out after %.1f ms: %s\n",
                millisecondsBetween(asked, Clock::now()), e.what());
    // How long the lock-out lasts while the idle sockets stay open.
    std::fflush(stdout);
    bool in = false;
    while (!in && secondsSince(asked) < 60) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      try {
        Options quick = o;
        quick.replyTimeout = 2;
        Link user = openRegistered(halvik, quick, 99999);
        in = true;
      } catch (const LoadError&) {
      }
    }
    if (in) {
      std::printf("a new user registered %.1f s after the first try\n", secondsSince(asked));
    } else {
      std::printf("a new user is still locked out after %.0f s\n", secondsSince(asked));
    }
  }
  std::fflush(stdout);
  return idle;
}

}  // namespace zirna::load
