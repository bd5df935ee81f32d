// Start-up values and Cnfg.ini: link mode, flags with their exact-case rule, list font, root
// directory, the local server's identity, an unreadable file, and keys read again later.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "shell/Config.h"

namespace zirna {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  std::string dir() const { return m_dir.path().toStdString(); }
  std::string configPath() const { return dir() + "/Cnfg.ini"; }
  void write(const std::string& name, const std::string& text) {
    QFile file(m_dir.filePath(QString::fromStdString(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
  }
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
      // "Тимес" in Windows-1251 stays bytes here; widgets convert it.
      {"font in Windows-1251", "[1]\nDEFAULT=\xD2\xE8\xEC\xE5\xF1\n", "LOCAL", false, false, true,
       false, "\xD2\xE8\xEC\xE5\xF1", 8},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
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
  EXPECT_EQ(read("[1]\nRootS=C:\\Zirna\\Base\n").RootDir, "C:/Zirna/Base/");
  EXPECT_EQ(read("[1]\nRootS=/opt/zirna/\n").RootDir, "/opt/zirna/");
}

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
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Cnfg.ini")));
  const Config config = Config::open(configPath());
  EXPECT_TRUE(config.failed());
  EXPECT_EQ(readStartupValues(dir(), dir(), config).LinkMode, "BREAK");
}

TEST_F(StartupTest, LaterReadsSeeTheFileAsItIsThen) {
  write("Cnfg.ini", "[1]\nIP=first\n");
  const Config config = Config::open(configPath());
  EXPECT_EQ(config.value("IP", "none"), "first");
  write("Cnfg.ini", "[1]\nIP=second\nPort=77\n");
  EXPECT_EQ(config.value("IP", "none"), "second");
  EXPECT_EQ(config.value("Port", "1024"), "77");
  QFile::remove(QString::fromStdString(configPath()));
  EXPECT_EQ(config.value("IP", "none"), "none");
  EXPECT_FALSE(config.failed());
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
