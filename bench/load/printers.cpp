// Clients that print the concordance of the most frequent form over and over.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "bench/load/load.h"

namespace zirna::load {

// The printed concordance of the most frequent word form, as the client asks for it.
std::string printRequest(const ConcShape& conc) {
  // The list of frequent forms must not be empty.
  tCConcPos pos = concPosition(conc, conc.frequent.front());
  pos.Mark[0] = 'C';
  return concRequest("CT_N", pos, {"1=2", "PrintConc=True", "ConcWidth=5", "SortSeq=CLR"});
}

Printers::Printers(const Target& t, const Options& o, const std::string& line) {
  for (int i = 0; i < o.printers; ++i) {
    // The request line is copied, but target and options are held by reference and must live until
    // stop() has joined the threads.
    m_threads.emplace_back([this, &t, &o, line, i] {
      try {
        // Numbering from 100000 keeps clear of runLoad(), which counts its connections from 1,
        // while there are fewer than 100000 of those.
        Link link = openRegistered(t, o, 100000 + i);
        while (!m_stop.load()) {
          const SplitResult split = exchange(link, line, 300);
          if (split.code != "CT_N") {
            m_refused.fetch_add(1);
            // The pause keeps a refused client from retrying in a tight loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
          }
          m_prints.fetch_add(1);
          m_bytes.fetch_add(split.body.size());
        }
      } catch (const LoadError& e) {
        const std::lock_guard lock(m_mutex);
        // Only the first failure is kept; a failure ends its own thread while the others print on.
        if (m_failure.empty()) m_failure = e.what();
      }
    });
  }
}

void Printers::stop() {
  // The flag is checked between exchanges, so joining waits for printouts under way.
  m_stop.store(true);
  for (std::thread& t : m_threads) t.join();
  m_threads.clear();
}

// Call this after stop(), since m_failure is read without the mutex.
void Printers::report() const {
  std::printf(
      "         printers: %llu printouts (%.1f MB each), %llu refused%s%s\n",
      static_cast<unsigned long long>(m_prints.load()),
      m_prints.load() ? static_cast<double>(m_bytes.load()) / m_prints.load() / 1048576.0 : 0.0,
      static_cast<unsigned long long>(m_refused.load()),
      m_failure.empty() ? "" : "; failure: ", m_failure.c_str());
}

}  // namespace zirna::load
