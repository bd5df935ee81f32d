// The corpus server Halvik as a child process of the end-to-end tests: an index built for the
// test, and the server on a free loopback port.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace zirna::test {

// Builds an index into `out` with the program. With `texts` set, from one two-line text
// written into that folder and no other source; otherwise from the installed corpus sources.
// Empty on success, else what the build wrote to its error output.
QString buildHalvikIndex(const QString& program, const QString& out, const QString& texts = {});

class HalvikServer final {
 public:
  ~HalvikServer() { stop(); }

  // Starts the program serving `index` over TCP alone, with the extra flags, and waits until
  // it names its port; 0, with its output so far in `output`, when it does not.
  std::uint16_t start(const QString& program, const QString& index, QString& output,
                      const QStringList& extra = {});
  // Ends the server: asked first, killed when it does not end.
  void stop();

 private:
  QProcess m_process;
};

}  // namespace zirna::test
