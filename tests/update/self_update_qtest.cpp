// The self-update against a scripted peer: the offer, the question, both handlers storing the
// files unchanged, the check with the key of Cnfg.ini, the installer started only after it, and
// the clean-up at the next start.
#include <sys/stat.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/ServerLink.h"
#include "tests/link/fixture_qhelper.h"
#include "update/SelfUpdate.h"
#include "update/signature_block.h"

namespace zirna::test {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;
using update::Role;

// Walks the client through a whole update with a peer whose replies are scripted as framed texts.
// The fixture writes a Cnfg.ini that trusts the test key, registerWithOffer brings the window to
// the point where the update button is enabled, and runUpdate scripts both file replies before it
// clicks. Results are read from outside: the label L1, the files in the scratch folder, and the
// requests the peer has seen. The configuration has to be written before the client starts, so a
// test that needs another key or mode rewrites it first.
struct TestKeys {
  update::PublicKey pub{};
  update::SecretKey sec{};
  TestKeys() { update::generateKeyPair(pub, sec); }
};

// The static pair is generated on the first call and kept for the whole run, so the key in
// Cnfg.ini and the signatures made later belong together.
const TestKeys& testKey() {
  static const TestKeys keys;
  return keys;
}
// A second, independent pair: what it signs is well formed, but Cnfg.ini does not name its key.
const TestKeys& otherKey() {
  static const TestKeys keys;
  return keys;
}

// Puts the byte count in front of the text, so "U$RG=" becomes "##5###U$RG=". The count comes from
// the string's size, so zero bytes inside a file are counted too.
std::string framed(const std::string& text) {
  return "##" + std::to_string(text.size()) + "###" + text;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file that is missing gives 0, which cannot be mistaken for the 0600 or 0700 the tests expect.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// An "executable" of every byte value, zeros included, and an installer that notes how it ran.
const std::string kProgram = [] {
  std::string bytes = "MZ";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The s suffix keeps the two leading zeros; as a plain literal the text would end at the first
  // one and add nothing. The whole content is 2 + 256 + 5 = 263 bytes.
  return bytes + "\0\0end"s;
}();
// Writes its argument count beside itself, whatever the working folder is, so "0" in the note
// proves both that it ran and that it got no arguments.
const std::string kInstaller = "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/installer-ran\"\n";

std::string signedFile(const std::string& content, Role role,
                       const std::string& version = "1.2.020.", const TestKeys& keys = testKey()) {
  // The result is dereferenced unchecked, so the version must be one that signFile accepts.
  return *update::signFile(content, keys.sec, version, role);
}

class SelfUpdateTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // Ends in a slash because the tests append file names directly.
    dir = m_dir.path().toStdString() + "/";
    withKey(update::toBase64(testKey().pub.data(), testKey().pub.size()));
  }

  // An empty key leaves the UpdateKey line out altogether, which is a different case from a line
  // with an unreadable value.
  void withKey(const std::string& key) {
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(m_peer.port()) + "\r\n" +
                (key.empty() ? "" : "UpdateKey=" + key + "\r\n"));
  }

  // Registers with a peer that offers the update on every reply.
  void registerWithOffer() {
    // A test may have started the client already; after m_windows.reset() a new one is started
    // here.
    if (!m_windows) start();
    // The U before the "$" is the update flag; a reply without it withdraws the offer.
    m_peer.setGreeting(framed("U$RG="));
    m_peer.replyTo("NM", framed("U$NM=DICT,MES=ok"));
    connectToPeer();
    // The right comes with the NM reply, so waiting for it first shows that registration got that
    // far before the window is looked at.
    ASSERT_TRUE(waitUntil([&] { return form().state().DictRight; }));
    ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
    ASSERT_TRUE(updateButton()->isEnabled());
  }

  QPushButton* updateButton() { return control<QPushButton>("B_Upd"); }
  QString l1() { return control<QLabel>("L1")->text(); }
  // Looks at the entry itself and not at a link's target, so a dangling link would still count as
  // left behind.
  bool exists(const char* name) { return fs::exists(fs::symlink_status(dir + name)); }
  std::size_t requestsOf(const std::string& code) {
    std::size_t n = 0;
    for (const SeenRequest& r : m_peer.requests()) n += r.code == code ? 1 : 0;
    return n;
  }

  // Runs the update with these two files as the server's replies.
  void runUpdate(const std::string& executable, const std::string& installer) {
    m_peer.replyTo("CL_E", framed("U$CL_E=" + executable));
    m_peer.replyTo("CL_B", framed("U$CL_B=" + installer));
    const std::size_t before = m_peer.requests().size();
    updateButton()->click();
    // Waits for one more request only, the first of the update. CL_B follows later or, after a
    // write error, not at all, so callers wait for what they need.
    ASSERT_TRUE(m_peer.waitForRequests(before + 1));
  }

  std::string dir;
};

TEST_F(SelfUpdateTest, TheFlagOffersTheUpdateUntilAReplyOrADisconnectTakesItBack) {
  registerWithOffer();
  // No U in front, so this otherwise ordinary reply takes the offer back; the unrequested INFO
  // text below carries the flag and restores it.
  m_peer.replyTo("DC_C", framed("$DC_C=a"));
  form().link().SendToServer("DC_C", "New");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_FALSE(updateButton()->isEnabled());
  m_peer.send(framed("U$INFO=x"));
  ASSERT_TRUE(waitUntil([&] { return updateButton()->isEnabled(); }));
  // The user's disconnect.
  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_FALSE(updateButton()->isEnabled());
}

TEST_F(SelfUpdateTest, TheAnswerNoChangesNothing) {
  registerWithOffer();
  // Answers No and keeps the text and icon of each question, so the test can check what the user
  // was shown.
  struct No final : MessageAnswerer {
    Answer answer(const QString& title, const QString& text, MessageIcon icon, bool q,
                  Question) override {
      texts << text;
      icons << icon;
      (void)title;
      (void)q;
      return Answer::No;
    }
    QStringList texts;
    QList<MessageIcon> icons;
  } no;
  MessageAnswerer* before = setMessageAnswerer(&no);
  updateButton()->click();
  // Put back before the first assertion, because a failed ASSERT leaves the test and the answerer
  // is a local object.
  setMessageAnswerer(before);
  ASSERT_EQ(no.texts.size(), 1);
  EXPECT_EQ(no.texts[0], QStringLiteral("Запрошено обновление программы. Это может занять "
                                        "несколько минут. Подтвердите желание обновить."));
  EXPECT_EQ(no.icons[0], MessageIcon::None);
  EXPECT_TRUE(updateButton()->isEnabled());
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_EQ(requestsOf("CL_E"), 0u);
}

TEST_F(SelfUpdateTest, StoresBothFilesChecksThemAndStartsTheInstaller) {
  registerWithOffer();
  std::ofstream(dir + "Velmor") << "old client";
  const std::string executable = signedFile(kProgram, Role::Executable);
  const std::string installer = signedFile(kInstaller, Role::Installer);
  // Only "CL_E" is answered at first, so that the stored file can be seen before the check.
  m_peer.replyTo("CL_E", framed("U$CL_E=" + executable));
  updateButton()->click();
  EXPECT_FALSE(updateButton()->isEnabled());
  EXPECT_EQ(l1(), QStringLiteral("На сервер послан запрос на обновление"));
  ASSERT_TRUE(waitUntil([&] { return requestsOf("CL_B") == 1; }));
  const auto& requests = m_peer.requests();
  EXPECT_EQ(requests[requests.size() - 2].code, "CL_E");
  EXPECT_EQ(requests[requests.size() - 2].argument, "New");
  EXPECT_EQ(requests.back().argument, "New");
  EXPECT_EQ(l1(), QStringLiteral("Программа записывается на Ваш компьютер"));
  EXPECT_EQ(readAll(dir + "Velmor.ex"), executable);
  EXPECT_EQ(modeOf(dir + "Velmor.ex"), 0600u);
  EXPECT_FALSE(form().windowEnabled()) << "the window stays locked while CL_B is out";

  bool closed = false;
  QObject::connect(&form(), &TForm1::closed, [&] { closed = true; });
  m_peer.send(framed("U$CL_B=" + installer));
  ASSERT_TRUE(waitUntil([&] { return closed; }));
  // The client with its block, for the installer's own check; the installer without it, and
  // only the installer executable.
  EXPECT_EQ(readAll(dir + "Velmor.ex"), executable);
  EXPECT_EQ(modeOf(dir + "Velmor.ex"), 0600u);
  EXPECT_EQ(readAll(dir + "VelmorE.exe"), kInstaller);
  EXPECT_EQ(modeOf(dir + "VelmorE.exe"), 0700u);
  EXPECT_TRUE(form().selfUpdate().holdsClientLock());
  // Started with no arguments.
  ASSERT_TRUE(waitUntil([&] { return readAll(dir + "installer-ran") == "0\n"; }));
  EXPECT_EQ(m_answers.texts.size(), 1) << m_answers.texts.join("|").toStdString();
}

TEST_F(SelfUpdateTest, TakesOneExecutableAndThenOneInstallerAndIgnoresEveryOtherFile) {
  const std::string executable = signedFile(kProgram, Role::Executable);
  const std::string installer = signedFile(kInstaller, Role::Installer);
  // Unsigned, and a signed one of another release: neither may take the place of the pair.
  const std::string stray = "#!/bin/sh\necho stray > \"$(dirname \"$0\")/stray-ran\"\n";
  const std::string otherRelease = signedFile(kProgram + "other", Role::Executable, "1.2.021.");
  struct Case {
    const char* name;
    // Sent when the client registers, before any update was asked for.
    std::string unasked;
    std::string executableReply;
    std::string installerReply;
    int ignored;
  };
  const Case cases[] = {
      {"a file before the request", framed("U$CL_E=" + stray) + framed("U$CL_B=" + stray), "", "",
       2},
      {"a second executable after the first", "",
       framed("U$CL_E=" + executable) + framed("U$CL_E=" + otherRelease), "", 1},
      {"an installer in place of the executable", "",
       framed("U$CL_B=" + stray) + framed("U$CL_E=" + executable), "", 1},
      {"an executable after the checked pair", "", framed("U$CL_E=" + executable),
       framed("U$CL_B=" + installer) + framed("U$CL_E=" + stray) + framed("U$CL_B=" + stray), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_windows.reset();
    fs::remove(dir + "installer-ran");
    fs::remove(dir + "Velmor.ex");
    fs::remove(dir + "VelmorE.exe");
    registerWithOffer();
    if (!c.unasked.empty()) {
      m_peer.send(c.unasked);
      ASSERT_TRUE(waitUntil([&] { return form().selfUpdate().ignoredReplies() == c.ignored; }));
      EXPECT_FALSE(exists("Velmor.ex"));
      EXPECT_FALSE(exists("VelmorE.exe"));
      m_peer.send(framed("U$INFO=x"));
      ASSERT_TRUE(waitUntil([&] { return updateButton()->isEnabled(); }));
    }
    bool closed = false;
    QObject::connect(&form(), &TForm1::closed, [&] { closed = true; });
    m_peer.replyTo("CL_E",
                   c.executableReply.empty() ? framed("U$CL_E=" + executable) : c.executableReply);
    m_peer.replyTo("CL_B",
                   c.installerReply.empty() ? framed("U$CL_B=" + installer) : c.installerReply);
    updateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; })) << l1().toStdString();
    EXPECT_EQ(form().selfUpdate().ignoredReplies(), c.ignored);
    EXPECT_EQ(requestsOf("CL_E"), 1u);
    EXPECT_EQ(requestsOf("CL_B"), 1u);
    // The checked pair, whatever came after it.
    EXPECT_EQ(readAll(dir + "Velmor.ex"), executable);
    EXPECT_EQ(readAll(dir + "VelmorE.exe"), kInstaller);
    ASSERT_TRUE(waitUntil([&] { return readAll(dir + "installer-ran") == "0\n"; }));
    EXPECT_FALSE(exists("stray-ran"));
  }
}

TEST_F(SelfUpdateTest, ARefusedUpdateRunsNothingAndLeavesTheWindowUsable) {
  const std::string exe = signedFile(kProgram, Role::Executable);
  const std::string inst = signedFile(kInstaller, Role::Installer);
  std::string tampered = exe;
  // Byte 100 lies inside the 263 bytes of content, where it turns 'b' into 'c'. The block stays
  // intact, so only the signature can fail.
  tampered[100] = static_cast<char>(tampered[100] ^ 1);
  const std::string goodKey = update::toBase64(testKey().pub.data(), testKey().pub.size());
  struct Case {
    const char* name;
    std::string key;
    std::string executable;
    std::string installer;
    QString inL1;
  };
  // Each case breaks one condition and expects the message that names it. With swapped files both
  // roles are wrong, but the executable is the one reported. The replayed release equals the
  // installed 1.2.019., and equal is not newer.
  const Case cases[] = {
      {"tampered executable", goodKey, tampered, inst,
       QStringLiteral("Velmor.ex: подпись не совпадает")},
      {"swapped files", goodKey, inst, exe,
       QStringLiteral("Velmor.ex: файл подписан для другой роли")},
      {"unsigned installer", goodKey, exe, kInstaller,
       QStringLiteral("VelmorE.exe: файл не подписан")},
      {"another key", goodKey, signedFile(kProgram, Role::Executable, "1.2.020.", otherKey()), inst,
       QStringLiteral("подписан неизвестным ключом")},
      {"old release replayed", goodKey, signedFile(kProgram, Role::Executable, "1.2.019."),
       signedFile(kInstaller, Role::Installer, "1.2.019."),
       QStringLiteral("не новее установленной (1.2.019.)")},
      {"no key in Cnfg.ini", "", exe, inst, QStringLiteral("UpdateKey")},
      {"unreadable key", "not-a-key", exe, inst,
       QStringLiteral("UpdateKey в Cnfg.ini не читается")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the previous case's client, so that registerWithOffer starts another one after the new
    // key is written.
    m_windows.reset();
    withKey(c.key);
    fs::remove(dir + "installer-ran");
    registerWithOffer();
    runUpdate(c.executable, c.installer);
    // CL_B shows that the first file was stored, and the unlocked window that the second was dealt
    // with.
    ASSERT_TRUE(waitUntil([&] { return requestsOf("CL_B") == 1 && form().windowEnabled(); }));
    EXPECT_TRUE(l1().startsWith(QStringLiteral("Обновление отклонено: "))) << l1().toStdString();
    EXPECT_TRUE(l1().contains(c.inL1)) << l1().toStdString();
    EXPECT_FALSE(exists("Velmor.ex"));
    EXPECT_FALSE(exists("VelmorE.exe"));
    EXPECT_TRUE(form().isVisible());
    EXPECT_FALSE(form().selfUpdate().holdsClientLock());
    // The offer stands: the reply carried the flag.
    EXPECT_TRUE(updateButton()->isEnabled());
    // An installer started by mistake would run on its own, so it gets time to leave its note
    // before the note's absence counts.
    QTest::qWait(100);
    EXPECT_FALSE(exists("installer-ran"));
  }
}

TEST_F(SelfUpdateTest, AWriteErrorStopsTheUpdateWithTheSystemsMessage) {
  registerWithOffer();
  // A folder in the way of the file: it cannot be removed or written.
  fs::create_directories(dir + "Velmor.ex/inside");
  // Both files are properly signed, which leaves the folder as the only cause of failure.
  runUpdate(signedFile(kProgram, Role::Executable), signedFile(kInstaller, Role::Installer));
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(requestsOf("CL_B"), 0u);
  ASSERT_EQ(m_answers.texts.size(), 2);  // the question, then the error
  // Only the beginning is compared, since the rest is the system's own text.
  EXPECT_TRUE(m_answers.texts[1].startsWith(QStringLiteral("Не удалось записать файл Velmor.ex: ")))
      << m_answers.texts[1].toStdString();
  EXPECT_EQ(m_answers.icons[1], MessageIcon::Error);
  EXPECT_TRUE(l1().contains(QStringLiteral("остановлено")));
  EXPECT_FALSE(exists("VelmorE.exe"));
}

TEST_F(SelfUpdateTest, TheNextStartRemovesALeftOverInstaller) {
  std::ofstream(dir + "VelmorE.exe") << "installer";
  start();
  form().FormShowX();
  // Checked without waiting: the first attempt to remove it happens inside FormShowX.
  EXPECT_FALSE(exists("VelmorE.exe"));
  EXPECT_EQ(l1(), QStringLiteral("Обновление завершено"));
}

TEST_F(SelfUpdateTest, WithoutALeftOverInstallerNothingIsSaid) {
  start();
  form().FormShowX();
  EXPECT_EQ(l1(), QString());
}

TEST_F(SelfUpdateTest, AnInstallerThatCannotBeRemovedIsReportedAfterTheRetries) {
  // A folder with something in it cannot be removed like a file, so every retry fails.
  fs::create_directories(dir + "VelmorE.exe/busy");
  start();
  // Set before FormShowX, which begins the clean-up, to keep the waits between retries short.
  form().selfUpdate().setCleanupRetryMs(5);
  form().FormShowX();
  // The first failure is not reported; the message appears only after the retries.
  EXPECT_EQ(l1(), QString());
  ASSERT_TRUE(waitUntil([&] { return !l1().isEmpty(); }));
  EXPECT_TRUE(
      l1().startsWith(QStringLiteral("Не удалось удалить файл старого установщика VelmorE.exe")))
      << l1().toStdString();
}

TEST_F(SelfUpdateTest, LocalModeLeavesTheInstallerInPlace) {
  std::ofstream(dir + "VelmorE.exe") << "installer";
  // Replaces the whole configuration from SetUp, and must do so before the client starts.
  writeConfig("IP=LOCAL\r\n");
  start();
  form().FormShowX();
  EXPECT_TRUE(exists("VelmorE.exe"));
  EXPECT_EQ(l1(), QString());
}

}  // namespace
}  // namespace zirna::test
