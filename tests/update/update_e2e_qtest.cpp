// The self-update end to end, for real: an operator's key and signed release made with Halvik's
// two commands, the real server offering it, the client in a scratch program folder taking it,
// the real installer replacing the client and starting it, and the restarted client (a build
// that reports a newer version) cleaning up. A second round with a tampered release leaves the
// old client in place and running. Against a hostile peer that replays a genuine release, the
// real client and installer install exactly the signed client: not a file the peer sends after
// the pair, and not one put in place of the checked file before the installer runs.
#ifdef ZIRNA_VELMOR_NEXT

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/ServerLink.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/halvik_qhelper.h"
#include "update/SelfUpdate.h"
#include "update/signature_block.h"

namespace zirna::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs Halvik with the arguments; its standard output, or a failure.
std::string halvik(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(ZIRNA_HALVIK), arguments);
  EXPECT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return process.readAllStandardOutput().toStdString();
}

class UpdateEndToEndTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    dir = m_dir.path().toStdString() + "/";
    serverDir = m_serverDir.path().toStdString() + "/";
    ASSERT_TRUE(m_serverDir.isValid());
    const QString index = m_serverDir.filePath(QStringLiteral("index"));
    const QString built = buildHalvikIndex(QStringLiteral(ZIRNA_HALVIK), index,
                                           m_serverDir.filePath(QStringLiteral("texts")));
    ASSERT_TRUE(built.isEmpty()) << built.toStdString();

    // The operator: a key, and the release signed with it.
    const std::string key = serverDir + "release.key";
    const std::string made = halvik({QStringLiteral("keygen"), QString::fromStdString(key)});
    const std::size_t line = made.find("UpdateKey=");
    ASSERT_NE(line, std::string::npos) << made;
    updateKeyLine = made.substr(line, made.find('\n', line) - line);
    fs::create_directories(serverDir + "update");
    sign(key, ZIRNA_VELMOR_NEXT, "executable", "Velmor.ex");
    sign(key, ZIRNA_INSTALLER, "installer", "VelmorE.exe");

    QString output;
    port = m_server.start(
        QStringLiteral(ZIRNA_HALVIK), index, output,
        {QStringLiteral("--update-dir"), QString::fromStdString(serverDir + "update"),
         QStringLiteral("--update-version"), QStringLiteral("1.2.020.")});
    ASSERT_NE(port, 0) << output.toStdString();

    // The client's folder: the client as installed, and Cnfg.ini in remote mode with the key.
    fs::copy_file(ZIRNA_VELMOR, dir + "Velmor");
    oldClient = readAll(dir + "Velmor");
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n" + updateKeyLine + "\r\n");
  }

  void TearDown() override {
    ClientFixture::TearDown();
    m_server.stop();
  }

  void sign(const std::string& key, const char* in, const char* role, const char* out) {
    halvik({QStringLiteral("sign-update"), QStringLiteral("--key"), QString::fromStdString(key),
            QStringLiteral("--version"), QStringLiteral("1.2.020."), QStringLiteral("--role"),
            QString::fromLatin1(role), QString::fromLatin1(in),
            QString::fromStdString(serverDir + "update/" + out)});
  }

  // Starts the client, registers with the server and waits for the offer.
  void startAndRegister() {
    start();
    form().B_ConnectClick();
    ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }, 10000));
    ASSERT_TRUE(control<QPushButton>("B_Upd")->isEnabled());
  }

  bool exists(const std::string& name) { return fs::exists(fs::symlink_status(dir + name)); }

  QTemporaryDir m_serverDir;
  HalvikServer m_server;
  std::uint16_t port = 0;
  std::string dir;
  std::string serverDir;
  std::string updateKeyLine;
  std::string oldClient;
};

TEST_F(UpdateEndToEndTest, TheClientUpdatesItselfAndATamperedReleaseNeverRuns) {
  // Round one: the offered release is taken, installed and started.
  startAndRegister();
  bool closed = false;
  QObject::connect(&form(), &TForm1::closed, [&] { closed = true; });
  control<QPushButton>("B_Upd")->click();
  ASSERT_TRUE(waitUntil([&] { return closed; }, 60000))
      << control<QLabel>("L1")->text().toStdString();
  EXPECT_TRUE(m_answers.texts.size() == 1) << m_answers.texts.join("|").toStdString();
  // The client ends: the installer may go on.
  m_windows.reset();

  ASSERT_TRUE(waitUntil([&] { return exists("restarted.txt"); }, 30000))
      << "the restarted client did not report";
  EXPECT_EQ(readAll(dir + "restarted.txt"), "Обновление завершено\n1.2.020.\n");
  EXPECT_EQ(readAll(dir + "Velmor"), readAll(ZIRNA_VELMOR_NEXT));
  EXPECT_FALSE(exists("VelmorE.exe"));
  EXPECT_FALSE(exists("Velmor.ex"));
  ASSERT_TRUE(waitUntil([&] { return !exists("Velmor.old"); }, 5000));

  // Round two: a release changed after signing is refused and nothing is replaced.
  std::string tampered = readAll(serverDir + "update/Velmor.ex");
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x10);
  std::ofstream(serverDir + "update/Velmor.ex", std::ios::binary | std::ios::trunc) << tampered;
  fs::remove(dir + "restarted.txt");
  const std::string installed = readAll(dir + "Velmor");
  m_answers.texts.clear();
  startAndRegister();
  control<QPushButton>("B_Upd")->click();
  ASSERT_TRUE(waitUntil(
      [&] {
        return control<QLabel>("L1")->text().startsWith(QStringLiteral("Обновление отклонено"));
      },
      60000))
      << control<QLabel>("L1")->text().toStdString();
  EXPECT_TRUE(
      control<QLabel>("L1")->text().contains(QStringLiteral("Velmor.ex: подпись не совпадает")));
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_TRUE(form().isVisible());
  EXPECT_FALSE(exists("Velmor.ex"));
  EXPECT_FALSE(exists("VelmorE.exe"));
  EXPECT_EQ(readAll(dir + "Velmor"), installed);
  // Still running and usable: the dictionary answers.
  form().link().SendToServer("DC_C", "New");
  EXPECT_TRUE(waitUntil([&] { return form().windowEnabled(); }, 10000));
  EXPECT_EQ(form().link().connectState(), kConnected);
  waitUntil([] { return false; }, 3000);
  EXPECT_FALSE(exists("restarted.txt")) << "nothing was started";
}

TEST_F(UpdateEndToEndTest, AReleaseThatFailsTheServersCheckIsNeverOffered) {
  // The folder's client as a link to a file elsewhere, then as a plain unsigned copy.
  m_server.stop();
  const std::string signedClient = readAll(serverDir + "update/Velmor.ex");
  fs::remove(serverDir + "update/Velmor.ex");
  std::ofstream(serverDir + "elsewhere", std::ios::binary) << signedClient;
  fs::create_symlink(serverDir + "elsewhere", serverDir + "update/Velmor.ex");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a link" : "unsigned");
    if (round == 1) {
      fs::remove(serverDir + "update/Velmor.ex");
      std::ofstream(serverDir + "update/Velmor.ex", std::ios::binary) << readAll(ZIRNA_VELMOR_NEXT);
    }
    QString output;
    port = m_server.start(
        QStringLiteral(ZIRNA_HALVIK), m_serverDir.filePath(QStringLiteral("index")), output,
        {QStringLiteral("--update-dir"), QString::fromStdString(serverDir + "update"),
         QStringLiteral("--update-version"), QStringLiteral("1.2.020.")});
    ASSERT_NE(port, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("не предлагается"))) << output.toStdString();
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n" + updateKeyLine + "\r\n");
    start();
    form().B_ConnectClick();
    ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }, 10000));
    EXPECT_FALSE(control<QPushButton>("B_Upd")->isEnabled());
    // Asked anyway, the file is not handed out.
    form().link().SendToServer("CL_E", "New");
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }, 10000));
    EXPECT_FALSE(exists("Velmor.ex"));
    m_windows.reset();
    m_server.stop();
  }
}

// A program of 99 bytes that notes it ran: what a hostile peer would like to have installed.
const std::string kIntruder = [] {
  std::string program = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/intruder-ran.txt\"\n";
  program.resize(98, '#');
  return program + "\n";
}();

std::string framed(const std::string& text) {
  return "##" + std::to_string(text.size()) + "###" + text;
}

class HostilePeerUpdateTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    dir = m_dir.path().toStdString() + "/";
    update::PublicKey pub{};
    update::SecretKey sec{};
    update::generateKeyPair(pub, sec);
    // A genuine release: the newer client and the real installer, signed with the trusted key.
    release =
        *update::signFile(readAll(ZIRNA_VELMOR_NEXT), sec, "1.2.020.", update::Role::Executable);
    installer =
        *update::signFile(readAll(ZIRNA_INSTALLER), sec, "1.2.020.", update::Role::Installer);
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(m_peer.port()) +
                "\r\nUpdateKey=" + update::toBase64(pub.data(), pub.size()) + "\r\n");
    // The installed client is a build that reports as soon as it has started, so that a start
    // of the old one is seen as well.
    fs::copy_file(ZIRNA_VELMOR_NEXT, dir + "Velmor");
    fs::permissions(dir + "Velmor", fs::perms::owner_all);
    installed = readAll(dir + "Velmor");
  }

  // Registers, asks for the update and waits until the client has started the installer; the
  // client still runs (its windows hold the lock the installer waits for).
  void updateUntilTheInstallerStarts(const std::string& installerReply) {
    start();
    m_peer.setGreeting(framed("U$RG="));
    m_peer.replyTo("NM", framed("U$NM=DICT,MES=ok"));
    m_peer.replyTo("CL_E", framed("U$CL_E=" + release));
    m_peer.replyTo("CL_B", installerReply);
    connectToPeer();
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    ASSERT_TRUE(waitUntil([&] { return control<QPushButton>("B_Upd")->isEnabled(); }));
    bool closed = false;
    QObject::connect(&form(), &TForm1::closed, [&] { closed = true; });
    control<QPushButton>("B_Upd")->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }, 30000))
        << control<QLabel>("L1")->text().toStdString();
  }

  // Ends the client and waits for the client the installer starts to report.
  std::string restartReport() {
    m_windows.reset();
    if (!waitUntil([&] { return fs::exists(dir + "restarted.txt"); }, 30000)) return "none";
    return readAll(dir + "restarted.txt");
  }

  bool exists(const std::string& name) { return fs::exists(fs::symlink_status(dir + name)); }

  std::string dir;
  std::string release;
  std::string installer;
  std::string installed;
};

TEST_F(HostilePeerUpdateTest, AnExecutableSentAfterTheCheckedPairIsNeverInstalled) {
  updateUntilTheInstallerStarts(framed("U$CL_B=" + installer) + framed("U$CL_E=" + kIntruder));
  EXPECT_EQ(form().selfUpdate().ignoredReplies(), 1);
  EXPECT_TRUE(readAll(dir + "Velmor.ex") == release);
  EXPECT_EQ(restartReport(), "Обновление завершено\n1.2.020.\n");
  EXPECT_TRUE(readAll(dir + "Velmor") == readAll(ZIRNA_VELMOR_NEXT));
  EXPECT_FALSE(exists("Velmor.ex"));
  EXPECT_FALSE(exists("intruder-ran.txt"));
}

TEST_F(HostilePeerUpdateTest, AFileReplacedAfterTheClientsCheckIsRefusedByTheInstaller) {
  updateUntilTheInstallerStarts(framed("U$CL_B=" + installer));
  // Someone who may write to the program folder swaps the checked file.
  fs::remove(dir + "Velmor.ex");
  std::ofstream(dir + "Velmor.ex", std::ios::binary) << kIntruder;
  const std::string report = restartReport();
  // The old client started again and says why nothing changed.
  EXPECT_EQ(report.rfind("Обновление не установлено: Velmor.ex: файл не подписан", 0), 0u)
      << report;
  EXPECT_TRUE(readAll(dir + "Velmor") == installed);
  EXPECT_FALSE(exists("Velmor.ex"));
  EXPECT_FALSE(exists("Velmor.new"));
  EXPECT_FALSE(exists("intruder-ran.txt"));
}

}  // namespace
}  // namespace zirna::test

#endif  // ZIRNA_VELMOR_NEXT
