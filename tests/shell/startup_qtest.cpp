// Start-up values and Cnfg.ini: link mode, flags with their exact-case rule, list font, root
// directory, the local server's identity, an unreadable file, and keys read again later.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "platform/cp1251.h"
#include "shell/Config.h"

namespace zirna {
namespace {

// Gives each test a temporary directory of its own, which stands for both directory arguments of
// readStartupValues. A test puts files there with write(), then gets the values in one step with
// read() or through a Config it opens itself. Files stay between calls inside one test, so the
// order of writes and reads matters.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  std::string dir() const { return m_dir.path().toStdString(); }
  std::string configPath() const { return dir() + "/Cnfg.ini"; }
  // The file is opened without text mode, so line ends and Windows-1251 bytes reach the disk as
  // given, and Truncate makes a second write replace the first. QFile makes no folders:
  // user/zirna/Cnfg.ini needs its folder beforehand. A failed ASSERT here leaves only this helper,
  // not the calling test.
  void write(const std::string& name, const std::string& text) {
    QFile file(m_dir.filePath(QString::fromStdString(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
  }
  // No value leaves the disk as it is, so a Cnfg.ini from an earlier call would be read again. An
  // empty string is different: it makes an empty file.
  StartupValues read(const std::optional<std::string>& ini) {
    if (ini) write("Cnfg.ini", *ini);
    return readStartupValues(dir(), dir(), Config::open(configPath()));
  }

  QTemporaryDir m_dir;
};

struct FlagCase {
  const char* name;
  std::optional<std::string> ini;
  std::string linkMode;
  bool showStatPage;
  bool showServerTools;
  bool allNewLine;
  bool play;
  std::string fontName;
  int fontSize;
};

// The special values are compared exactly, key names in any case: IP=LOCAL stays local, while
// IP=local gives WEB like an address. AllNewLine works from the other side, being on when the key
// is missing and off for both NO and yes. ShowServer=YES also turns on the statistics page, even
// against ShowSDict=NO. A font size is used when the trimmed text is a positive number, as 12 from
// " 12 "; 12pt, nothing, 0 and -3 give 8.
TEST_F(StartupTest, KeysAndTheirExactCaseRule) {
  const FlagCase cases[] = {
      {"no file", std::nullopt, "LOCAL", false, false, true, false, "", 8},
      {"empty file", "", "LOCAL", false, false, true, false, "", 8},
      {"local in capitals", "[1]\r\nIP=LOCAL\r\n", "LOCAL", false, false, true, false, "", 8},
      {"local in small letters", "[1]\nIP=local\n", "WEB", false, false, true, false, "", 8},
      {"an address", "[1]\nIP=192.168.0.7\nPort=2000\n", "WEB", false, false, true, false, "", 8},
      {"key names ignore case", "[1]\nip = host\n", "WEB", false, false, true, false, "", 8},
      {"another section", "[2]\nIP=host\n", "LOCAL", false, false, true, false, "", 8},
      {"statistics Yes", "[1]\nShowSDict=Yes\n", "LOCAL", false, false, true, false, "", 8},
      {"statistics YES", "[1]\nShowSDict=YES\n", "LOCAL", true, false, true, false, "", 8},
      {"server tools", "[1]\nShowSDict=NO\nShowServer=YES\n", "LOCAL", true, true, true, false, "",
       8},
      {"server tools yes", "[1]\nShowServer=yes\n", "LOCAL", false, false, true, false, "", 8},
      {"new line NO", "[1]\nAllNewLine=NO\n", "LOCAL", false, false, false, false, "", 8},
      {"new line yes", "[1]\nAllNewLine=yes\n", "LOCAL", false, false, false, false, "", 8},
      {"play YES", "[1]\nPlay=YES\n", "LOCAL", false, false, true, true, "", 8},
      {"play Yes", "[1]\nPlay=Yes\n", "LOCAL", false, false, true, false, "", 8},
      {"font and size", "[1]\nDEFAULT=Courier New\nDEFAULTSIZE= 12 \n", "LOCAL", false, false, true,
       false, "Courier New", 12},
      {"size with a unit", "[1]\nDEFAULTSIZE=12pt\n", "LOCAL", false, false, true, false, "", 8},
      {"size empty", "[1]\nDEFAULTSIZE=\n", "LOCAL", false, false, true, false, "", 8},
      {"size zero", "[1]\nDEFAULTSIZE=0\n", "LOCAL", false, false, true, false, "", 8},
      {"size negative", "[1]\nDEFAULTSIZE=-3\n", "LOCAL", false, false, true, false, "", 8},
      // A Windows-1251 font name stays bytes here; widgets convert it.
      {"font in Windows-1251", "[1]\nDEFAULT=Тимес\n"_cp1251, "LOCAL", false, false, true, false,
       "Тимес"_cp1251, 8},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row wrote, so a row without a file works at any place in the table.
    // On the first row there is nothing to remove, and the result is ignored.
    QFile::remove(QString::fromStdString(configPath()));
    const StartupValues values = read(c.ini);
    EXPECT_EQ(values.LinkMode, c.linkMode);
    EXPECT_EQ(values.ShowStatPage, c.showStatPage);
    EXPECT_EQ(values.ShowServerTools, c.showServerTools);
    EXPECT_EQ(values.AllNewLineFlag, c.allNewLine);
    EXPECT_EQ(values.PlayAnimation, c.play);
    EXPECT_EQ(values.ListFontName, c.fontName);
    EXPECT_EQ(values.ListFontSize, c.fontSize);
  }
}

TEST_F(StartupTest, RootDirectoryDefaultsToTheProgramDirectory) {
  EXPECT_EQ(read(std::nullopt).RootDir, dir() + "/");
  // Backslashes turn into slashes and a closing slash is added, so C:\Zirna\Base gives
  // C:/Zirna/Base/. A root that already ends in a slash does not get a second one.
  EXPECT_EQ(read("[1]\nRootS=C:\\Zirna\\Base\n").RootDir, "C:/Zirna/Base/");
  EXPECT_EQ(read("[1]\nRootS=/opt/zirna/\n").RootDir, "/opt/zirna/");
}

// The presence of Zirne.cxt in the directory is enough to change both names; the file made here is
// empty. It is looked for at each call of readStartupValues, so the second read sees it without
// any change of settings.
TEST_F(StartupTest, LocalServerIdentityFollowsTheMarkerFile) {
  StartupValues values = read(std::nullopt);
  EXPECT_EQ(values.LocalService, "HALVik");
  EXPECT_EQ(values.LocalServerApp, "Halvik.exe");
  write("Zirne.cxt", "");
  values = read(std::nullopt);
  EXPECT_EQ(values.LocalService, "Zirne");
  EXPECT_EQ(values.LocalServerApp, "Zirne.cxt");
}

TEST_F(StartupTest, UnreadableConfigurationBreaks) {
  // A folder under the file's name cannot be read as a file whatever the user's rights, so the
  // failure does not depend on permission bits that root would pass over.
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Cnfg.ini")));
  const Config config = Config::open(configPath());
  EXPECT_TRUE(config.failed());
  EXPECT_EQ(readStartupValues(dir(), dir(), config).LinkMode, "BREAK");
}

TEST_F(StartupTest, LaterReadsSeeTheFileAsItIsThen) {
  write("Cnfg.ini", "[1]\nIP=first\n");
  // One Config object serves the whole test: value() must go to the disk on each call, not keep
  // what open() found.
  const Config config = Config::open(configPath());
  EXPECT_EQ(config.value("IP", "none"), "first");
  write("Cnfg.ini", "[1]\nIP=second\nPort=77\n");
  EXPECT_EQ(config.value("IP", "none"), "second");
  EXPECT_EQ(config.value("Port", "1024"), "77");
  QFile::remove(QString::fromStdString(configPath()));
  EXPECT_EQ(config.value("IP", "none"), "none");
  EXPECT_FALSE(config.failed());
}

// The user's own file: read after the program's, its keys winning, written without losing lines.
TEST_F(StartupTest, TheUsersFileWinsKeyByKeyAndTakesTheServer) {
  write("Cnfg.ini", "[1]\r\nIP=LOCAL\r\nShowSDict=YES\r\nDEFAULTSIZE=9\r\n");
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("user/zirna")));
  write("user/zirna/Cnfg.ini", "; мой сервер\n[1]\nIP=10.1.2.3\nDEFAULTSIZE=\n");
  const std::string user = dir() + "/user/zirna/Cnfg.ini";
  const Config config = Config::open(configPath(), user);
  EXPECT_FALSE(config.failed());
  const StartupValues values = readStartupValues(dir(), dir(), config);
  EXPECT_EQ(values.LinkMode, "WEB") << "the user's IP makes remote mode";
  EXPECT_TRUE(values.ShowStatPage) << "a key the user's file lacks comes from the program's";
  EXPECT_EQ(config.value("DEFAULTSIZE", "8"), "") << "an empty key of the user's file counts";
  EXPECT_EQ(config.value("Port", "1024"), "1024");

  EXPECT_EQ(config.setUserValue("Port", "2024"), "");
  EXPECT_EQ(config.value("Port", "1024"), "2024");
  QFile file(QString::fromStdString(user));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The new key goes to the end of section [1], while the comment line and the empty DEFAULTSIZE
  // stay byte for byte.
  EXPECT_EQ(file.readAll().toStdString(),
            "; мой сервер\n[1]\nIP=10.1.2.3\nDEFAULTSIZE=\nPort=2024\n");

  // A missing file and its folder are made at the first write.
  const std::string fresh = dir() + "/fresh/zirna/Cnfg.ini";
  const Config empty = Config::open(configPath(), fresh);
  EXPECT_EQ(empty.value("IP", "x"), "LOCAL");
  EXPECT_EQ(empty.setUserValue("IP", "host.example"), "");
  EXPECT_EQ(empty.value("IP", "x"), "host.example");
}

TEST_F(StartupTest, AnUnreadableUsersFileIsNamedInTheFailure) {
  write("Cnfg.ini", "[1]\r\nIP=LOCAL\r\n");
  // mkpath makes Cnfg.ini itself a folder. The program's file is readable here, so the failure and
  // the path in its text can come from the user's file alone.
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("user/Cnfg.ini")));
  const Config config = Config::open(configPath(), dir() + "/user/Cnfg.ini");
  EXPECT_TRUE(config.failed());
  EXPECT_NE(config.failureText().find(dir() + "/user/Cnfg.ini"), std::string::npos)
      << config.failureText();
}

// XDG_CONFIG_HOME is used only when it is an absolute path; unset, empty or relative, it gives way
// to .config under HOME. With an empty HOME as well there is no path, and the result is an empty
// string.
TEST(UserConfigPathTest, FollowsXdgConfigHomeElseHome) {
  // The environment belongs to the whole process, so both variables are saved before the loop and
  // put back after it for the tests that follow.
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  const QByteArray home = qgetenv("HOME");
  // qgetenv returns an empty array both for an unset and for an empty variable; only this flag
  // tells which of the two to restore.
  const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  const struct {
    const char* xdg;
    const char* home;
    std::string path;
  } cases[] = {
      {"/cfg", "/home/ира", "/cfg/zirna/Cnfg.ini"},
      {nullptr, "/home/ира", "/home/ира/.config/zirna/Cnfg.ini"},
      {"relative", "/home/ира", "/home/ира/.config/zirna/Cnfg.ini"},
      {"", "/home/ира", "/home/ира/.config/zirna/Cnfg.ini"},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    if (c.xdg != nullptr) {
      qputenv("XDG_CONFIG_HOME", c.xdg);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
    qputenv("HOME", c.home);
    EXPECT_EQ(userConfigPath(), c.path) << (c.xdg ? c.xdg : "(unset)");
  }
  if (hadXdg) {
    qputenv("XDG_CONFIG_HOME", xdg);
  } else {
    qunsetenv("XDG_CONFIG_HOME");
  }
  qputenv("HOME", home);
}

#ifdef ZIRNA_VELMOR
TEST(UnreadableConfigTest, ProgramEndsAtOnceWithAMessageAndAFailureCode) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The program reads Cnfg.ini beside itself: a copy in a folder where that name is a folder.
  const QString program = dir.filePath(QStringLiteral("Velmor"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZIRNA_VELMOR), program));
  ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Cnfg.ini")));
  QProcess velmor;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  velmor.setProcessEnvironment(env);
  velmor.start(program, {});
  ASSERT_TRUE(velmor.waitForFinished(20000));
  // NormalExit alone would also fit a successful run, and a non-zero code alone a crash; together
  // they mean that the program chose to end with a failure.
  EXPECT_EQ(velmor.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(velmor.exitCode(), 0);
  const QString said = QString::fromUtf8(velmor.readAllStandardError());
  EXPECT_TRUE(said.contains(QStringLiteral("Не удалось прочитать файл настроек")))
      << said.toStdString();
  EXPECT_TRUE(said.contains(dir.filePath(QStringLiteral("Cnfg.ini")))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("папка"))) << said.toStdString();
}

// Both answers need no display, no platform plugin and no configuration.
TEST(CommandLineTest, VersionAndHelpAnswerWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Here even the platform choice is taken away, so the answer cannot rely on the offscreen
  // platform having been selected.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("--version"), QStringLiteral("Velmor 1.2.019.\n")},
      {QStringLiteral("--help"), QStringLiteral("--screenshot ПАПКА")},
  };
  for (const auto& [option, expected] : cases) {
    QProcess velmor;
    velmor.setProcessEnvironment(env);
    velmor.start(QStringLiteral(ZIRNA_VELMOR), {option});
    ASSERT_TRUE(velmor.waitForFinished(20000)) << option.toStdString();
    EXPECT_EQ(velmor.exitStatus(), QProcess::NormalExit) << option.toStdString();
    EXPECT_EQ(velmor.exitCode(), 0) << option.toStdString();
    const QString said = QString::fromUtf8(velmor.readAllStandardOutput());
    EXPECT_TRUE(said.contains(expected)) << said.toStdString();
  }
}
#endif

}  // namespace
}  // namespace zirna
