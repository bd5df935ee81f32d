// The client against the real corpus server Halvik on the fortunes index, with the result
// sheets in view: an index built for the test, the server on a free port, the client connected
// and registered in remote mode, the concordance page shown and its first chain answered.
#pragma once

#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <string>

#include "concordance/query/ConcPage.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/halvik_qhelper.h"

namespace zirna::test {

class HalvikSheetsFixture : public ClientFixture {
 protected:
  static constexpr int kStepMs = 15000;

  void SetUp() override {
#ifndef ZIRNA_HALVIK
    GTEST_SKIP() << "the server is not built";
#else
    ClientFixture::SetUp();
    const QString index = m_dir.filePath(QStringLiteral("index"));
    const QString built = buildHalvikIndex(QStringLiteral(ZIRNA_HALVIK), index);
    if (!built.isEmpty()) GTEST_SKIP() << "no corpus index: " << built.toStdString();
    QString output;
    const std::uint16_t port = m_server.start(QStringLiteral(ZIRNA_HALVIK), index, output);
    ASSERT_NE(port, 0) << output.toStdString();
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\nShowSDict=YES\r\n");
    start();
    form().resize(1024, 768);
    beforeConnect();
    form().B_ConnectClick();
    ASSERT_TRUE(waitUntil([&] { return state().ConcRight && idle(); }, kStepMs));
    control<QTabWidget>("PageC")->setCurrentWidget(&page());
    ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
#endif
  }

  void TearDown() override {
    m_server.stop();
    ClientFixture::TearDown();
  }

  // What a test wires into the windows before the client connects.
  virtual void beforeConnect() {}

  QueryState& state() { return form().state(); }
  ConcPage& page() { return form().concPage(); }
  bool idle() { return state().PendingNote.empty() && form().windowEnabled(); }
  QString messages() const { return m_answers.texts.join(QLatin1Char('|')); }
  // Waits until the requests sent since `before` are all answered.
  bool answered(int before, int count = 1) {
    return waitUntil([&] { return state().RequestCount >= before + count && idle(); }, kStepMs);
  }

  HalvikServer m_server;
};

}  // namespace zirna::test
