// The buffer window driven as a user would: saves into new and existing files (the merge
// question only the first time, either encoding read), tables, clearing, and saves that fail
// with the memo left whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "concordance/results/T_Unit2.h"
#include "concordance/results/buffer_text.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/cp1251.h"
#include "tests/test_dir.h"

namespace zirna {
namespace {

namespace fs = std::filesystem;

// Answers questions from a queue (Ok when it is empty) and records every box.
class QueuedAnswerer final : public MessageAnswerer {
 public:
  // The text is recorded before any return, so the indexes in texts follow the order of the boxes.
  // A plain notice gets Ok and takes nothing from the queue, so a test queues replies to questions
  // only.
  Answer answer(const QString&, const QString& text, MessageIcon, bool isQuestion,
                Question) override {
    texts.push_back(text);
    if (!isQuestion || queue.empty()) return Answer::Ok;
    const Answer next = queue.front();
    queue.pop_front();
    return next;
  }
  std::deque<Answer> queue;
  QStringList texts;
};

// Read in binary, so line ends and quoting are compared byte for byte. A file that cannot be
// opened gives an empty string rather than a failure.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a real window whose outside contacts are replaced: message boxes go to the queue
// of answers, the file dialog to the chosen path. Tests then call the click handlers and look at
// the memo, the recorded boxes and the bytes on disk.
class BufferWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = setMessageAnswerer(&answers);
    // The folder bears the test's name, so tests in this fixture do not meet each other's files.
    folder =
        fs::path(testTempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    window.chooseFile = [this](QWidget*, bool table) {
      ++chooserCalls;
      lastChooserWasTable = table;
      return chosen;
    };
  }
  // The previous answerer is put back here because the installed one is a member of the fixture
  // and dies with it; a pointer left behind would dangle.
  void TearDown() override { setMessageAnswerer(m_previous); }

  // The result is null when no button has that object name, and the callers use it unchecked, so
  // the names here must match the window's.
  QPushButton* button(const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
  }

  // Declared before the window, so it is built first and destroyed after it.
  QueuedAnswerer answers;
  TT_F2 window;
  fs::path folder;
  // What the replaced file dialog returns; an empty string stands for a cancelled dialog.
  QString chosen;
  int chooserCalls = 0;
  bool lastChooserWasTable = false;

 private:
  MessageAnswerer* m_previous = nullptr;
};

TEST_F(BufferWindowTest, ShowSetsCaptionsAndEnablesSavingOnlyWithLines) {
  window.show();
  EXPECT_EQ(button("B_Save")->text(), QStringLiteral("&Сохранить в файл"));
  EXPECT_EQ(button("B_Clear")->text(), QStringLiteral("&Очистить"));
  EXPECT_EQ(button("B_Hide")->text(), QStringLiteral("&Закрыть"));
  EXPECT_FALSE(button("B_Save")->isEnabled());
  window.appendLines(QStringList{QStringLiteral("строка")});
  // The window is hidden and shown again because the state of the button is checked as it stands
  // after showing.
  window.hide();
  window.show();
  EXPECT_TRUE(button("B_Save")->isEnabled());
  button("B_Hide")->click();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(BufferWindowTest, AppendedLinesFollowTheMemoInOrder) {
  // An empty list adds no line, while an empty string inside a list, as in the next call, is a
  // line of its own and must survive.
  window.appendLines(QStringList{});
  EXPECT_FALSE(window.hasLines());
  window.appendCp1251Lines(std::vector<std::string>{"первая"_cp1251, ""});
  window.appendLines(QStringList{QStringLiteral("третья")});
  EXPECT_EQ(window.lines(),
            (QStringList{QStringLiteral("первая"), QString(), QStringLiteral("третья")}));
}

TEST_F(BufferWindowTest, SavingTwiceIntoAnExistingFileAsksTheMergeQuestionOnlyTheFirstTime) {
  const fs::path file = folder / "old.txt";
  // The old file is in Windows-1251 with Windows line ends.
  std::ofstream(file, std::ios::binary) << "старое\r\n"_cp1251;
  window.appendLines(QStringList{QStringLiteral("новое")});
  chosen = QString::fromStdString(file.string());

  // The queue is empty, so the question gets Ok, which merges: the old line goes in front of the
  // new one, in the file and in the memo. The file is written back in UTF-8 with bare line feeds.
  window.B_SaveClick();
  ASSERT_EQ(answers.texts.size(), 1);
  EXPECT_EQ(answers.texts[0], QStringLiteral("Сохранить информацию из существующего файла ?"));
  EXPECT_EQ(slurp(file), "старое\nновое\n");
  EXPECT_EQ(window.lines(), (QStringList{QStringLiteral("старое"), QStringLiteral("новое")}));

  window.appendLines(QStringList{QStringLiteral("ещё")});
  // The file already holds two of the memo's three lines. Merging again would write «старое» and
  // «новое» twice, so the expected three lines also show that the file was replaced, not added to.
  window.B_SaveClick();
  EXPECT_EQ(answers.texts.size(), 1) << "no question the second time";
  EXPECT_EQ(slurp(file), "старое\nновое\nещё\n");

  // Cancel keeps the memo alone in another existing file.
  const fs::path other = folder / "other.txt";
  std::ofstream(other) << "прежнее\n";
  chosen = QString::fromStdString(other.string());
  // Another path brings the question back, hence the second recorded text below. Cancel here does
  // not stop the save: «прежнее» is overwritten by the memo.
  answers.queue = {Answer::Cancel};
  window.B_SaveClick();
  EXPECT_EQ(slurp(other), "старое\nновое\nещё\n");
  EXPECT_EQ(answers.texts.size(), 2);

  // A cancelled dialog does nothing.
  chosen.clear();
  window.B_SaveClick();
  EXPECT_EQ(answers.texts.size(), 2);
}

TEST_F(BufferWindowTest, FailedSavesAreToldWithTheFileAndTheMemoStaysWhole) {
  window.appendLines(QStringList{QStringLiteral("раз"), QStringLiteral("два")});
  const QStringList before = window.lines();
  const fs::path folderInPlace = folder / "taken.txt";
  fs::create_directories(folderInPlace);
  const fs::path noFolder = folder / "missing" / "a.txt";
  // Two ways to fail: a folder stands where the file should go, and the folder of the file does
  // not exist.
  for (const fs::path& target : {folderInPlace, noFolder}) {
    SCOPED_TRACE(target.string());
    answers.texts.clear();
    chosen = QString::fromStdString(target.string());
    window.B_SaveClick();
    ASSERT_FALSE(answers.texts.isEmpty());
    // Only the last box is looked at, so a question asked before the failure does not matter.
    const QString& message = answers.texts.back();
    EXPECT_TRUE(message.contains(QString::fromStdString(target.string()))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Не удалось"))) << message.toStdString();
    EXPECT_EQ(window.lines(), before);
  }
  EXPECT_TRUE(fs::is_directory(folderInPlace));

  // The superuser is not held by permission bits, so the save would succeed and the check would
  // mean nothing.
  if (::geteuid() != 0) {
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    answers.texts.clear();
    chosen = QString::fromStdString((locked / "a.txt").string());
    // Mode 0555 lets the folder be entered but no file be created in it. The mode is set back
    // right after the save, ahead of the assertions, since a failed ASSERT leaves the test at
    // once.
    window.B_SaveClick();
    ::chmod(locked.c_str(), 0755);
    ASSERT_FALSE(answers.texts.isEmpty());
    EXPECT_TRUE(answers.texts.back().contains(QStringLiteral("нет прав")));
    EXPECT_EQ(window.lines(), before);
  }
}

// The file is made writable but not readable, so writing alone would have worked. The save has to
// stop at the failed read, or the old text would be lost.
TEST_F(BufferWindowTest, AMergeFileThatCannotBeReadStopsTheSave) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  const fs::path file = folder / "secret.txt";
  std::ofstream(file) << "old\n";
  ::chmod(file.c_str(), 0200);
  window.appendLines(QStringList{QStringLiteral("новое")});
  chosen = QString::fromStdString(file.string());
  window.B_SaveClick();
  ::chmod(file.c_str(), 0600);
  // The first box is the merge question, answered Ok by the empty queue; the second reports the
  // failed read.
  ASSERT_EQ(answers.texts.size(), 2);
  EXPECT_TRUE(answers.texts[1].contains(QStringLiteral("Не удалось прочитать")));
  EXPECT_EQ(slurp(file), "old\n");
  EXPECT_EQ(window.lines(), QStringList{QStringLiteral("новое")});
}

TEST_F(BufferWindowTest, ClearingAsksOnlyWhenThereIsSomethingAndCancelKeepsIt) {
  int cleared = 0;
  QObject::connect(&window, &TT_F2::cleared, [&] { ++cleared; });
  window.B_ClearClick();
  EXPECT_TRUE(answers.texts.isEmpty()) << "an empty buffer is cleared without a question";
  EXPECT_EQ(cleared, 1);

  window.appendLines(QStringList{QStringLiteral("x")});
  answers.queue = {Answer::Cancel};
  window.B_ClearClick();
  EXPECT_EQ(answers.texts, QStringList{QStringLiteral("Очистить без сохранения ?")});
  EXPECT_TRUE(window.hasLines());
  // The single queued Cancel has been used up, so this time the question gets Ok and the memo is
  // emptied.
  window.B_ClearClick();
  EXPECT_FALSE(window.hasLines());
  EXPECT_EQ(cleared, 3);
}

TEST_F(BufferWindowTest, TablesAreOfferedByKindAndSavedAsTsvOrCsvByTheName) {
  window.B_SaveTableClick();
  ASSERT_EQ(answers.texts.size(), 1);
  EXPECT_TRUE(answers.texts[0].startsWith(QStringLiteral("Нет таблицы для сохранения")));
  // With no table set the user gets the notice before any file dialog.
  EXPECT_EQ(chooserCalls, 0);

  window.setConcordanceTable({{"№", "Слово"}, {"1", "a,\"b\""}});
  chosen = QString::fromStdString((folder / "lines.tsv").string());
  window.B_SaveTableClick();
  EXPECT_TRUE(lastChooserWasTable);
  // The cell a,"b" contains quotes, so it is wrapped in quotes and its own are doubled, even
  // though tabs separate the cells here.
  EXPECT_EQ(slurp(folder / "lines.tsv"), "№\tСлово\n1\t\"a,\"\"b\"\"\"\n");

  window.setValueListTable({{"Значение", "Вхождения"}, {"дом", "12"}});
  QStringList offered;
  // Two tables are now set, so the window asks which one to save. Returning 1 picks the second
  // name, the value list.
  window.chooseTable = [&](QWidget*, const QStringList& names) {
    offered = names;
    return 1;
  };
  chosen = QString::fromStdString((folder / "list.CSV").string());
  window.B_SaveTableClick();
  EXPECT_EQ(offered,
            (QStringList{QStringLiteral("Конкорданция"), QStringLiteral("Список значений")}));
  // The suffix is matched without regard to case: .CSV gives commas, and the file name keeps its
  // capitals.
  EXPECT_EQ(slurp(folder / "list.CSV"), "Значение,Вхождения\nдом,12\n");
}

TEST_F(BufferWindowTest, AnExistingTableIsReplacedOnlyAfterTheQuestion) {
  window.setConcordanceTable({{"№", "Слово"}, {"1", "дом"}});
  const fs::path target = folder / "дорога.tsv";
  std::ofstream(target) << "старое\n";
  chosen = QString::fromStdString(target.string());
  answers.queue = {Answer::No};
  window.B_SaveTableClick();
  ASSERT_EQ(answers.texts.size(), 1);
  EXPECT_EQ(answers.texts[0], QStringLiteral("Файл «дорога.tsv» уже существует. Заменить его?"));
  EXPECT_EQ(slurp(target), "старое\n") << "No keeps the file";

  // Yes has to be queued, since an empty queue would answer Ok.
  answers.queue = {Answer::Yes};
  window.B_SaveTableClick();
  EXPECT_EQ(answers.texts.size(), 2);
  EXPECT_EQ(slurp(target), "№\tСлово\n1\tдом\n");
}

// A typed suffix counts only if it is in the list, in any letter case; otherwise the chosen type's
// suffix is added. So doroga.txt becomes doroga.txt.csv, a name that is nothing but .csv is
// treated as having no suffix, and a dot in a folder's name is ignored.
TEST(BufferSuffixTest, TheTypedSuffixOrTheChosenTypeDecides) {
  const std::vector<std::string_view> tables = {".tsv", ".csv"};
  const struct {
    const char* typed;
    const char* typeSuffix;
    const char* path;
  } cases[] = {
      {"/d/doroga", ".csv", "/d/doroga.csv"},         {"/d/doroga", ".tsv", "/d/doroga.tsv"},
      {"/d/doroga.csv", ".tsv", "/d/doroga.csv"},     {"/d/doroga.TSV", ".csv", "/d/doroga.TSV"},
      {"/d/doroga.txt", ".csv", "/d/doroga.txt.csv"}, {"/d/.csv", ".csv", "/d/.csv.csv"},
      {"/d.csv/doroga", ".tsv", "/d.csv/doroga.tsv"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathWithSuffix(c.typed, c.typeSuffix, tables), c.path);
  EXPECT_EQ(pathWithSuffix("/d/заметки", ".txt", {".txt"}), "/d/заметки.txt");
}

// The real save dialog, in Russian, as the user fills it in: a file type, a name typed without
// a suffix, Enter. The next dialog opens in the same folder with a name made from the query.
TEST_F(BufferWindowTest, TheSaveDialogTakesTheChosenTypeAndRemembersTheFolder) {
  ASSERT_TRUE(useRussian(*qApp));
  // A window of its own, because the fixture's has its file dialog replaced.
  TT_F2 buffer;
  buffer.queryName = [] { return QStringLiteral("любовь"); };
  buffer.setConcordanceTable({{"№", "Слово"}, {"1", "a,b"}});

  QStringList dialogTexts;
  QString proposed;
  QString openedIn;
  const auto fillIn = [&](const QString& typed, int type, bool accept) {
    // The save call blocks in the dialog's own event loop, so fillIn must be called before it; the
    // timer then fires inside that loop. The arguments are captured by copy because fillIn has
    // returned by then, while the locals it reports into outlive the save.
    QTimer::singleShot(0, [&, typed, type, accept] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      for (const QWidget* w : dialog->findChildren<QWidget*>()) {
        if (const auto* b = qobject_cast<const QAbstractButton*>(w)) dialogTexts << b->text();
        if (const auto* l = qobject_cast<const QLabel*>(w)) dialogTexts << l->text();
      }
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      ASSERT_NE(name, nullptr);
      ASSERT_NE(types, nullptr);
      // Read before anything is typed, so these hold what the dialog itself offered.
      proposed = name->text();
      openedIn = dialog->directory().absolutePath();
      if (!accept) {
        dialog->reject();
        return;
      }
      QApplication::setActiveWindow(dialog);
      types->setFocus();
      // Down moves from the first type, .tsv, to the second, .csv.
      QTest::keyClick(types, type == 1 ? Qt::Key_Down : Qt::Key_Up);
      name->setFocus();
      // The typed path must replace the proposed name, not be added to it.
      name->selectAll();
      QTest::keyClicks(name, typed);
      // The completer's list of names in the folder would take the Enter.
      if (name->completer() != nullptr) name->completer()->popup()->hide();
      QTest::keyClick(name, Qt::Key_Return);
      // A dialog that did not take the name must not hold the test up.
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog stays open with " << name->text().toStdString();
        dialog->reject();
      }
    });
  };

  fillIn(QString::fromStdString((folder / "doroga").string()), 1, true);
  buffer.B_SaveTableClick();
  EXPECT_TRUE(fs::exists(folder / "doroga.csv"));
  EXPECT_FALSE(fs::exists(folder / "doroga.tsv"));
  EXPECT_EQ(slurp(folder / "doroga.csv"), "№,Слово\n1,\"a,b\"\n");
  EXPECT_EQ(proposed, QStringLiteral("любовь — конкорданс.tsv"));
  EXPECT_TRUE(dialogTexts.contains(QStringLiteral("&Имя файла:")))
      << dialogTexts.join('|').toStdString();
  EXPECT_FALSE(dialogTexts.contains(QStringLiteral("Cancel")));

  // This dialog is opened only to read its folder and proposed name, then rejected; the type is
  // not used.
  fillIn(QString(), 0, false);
  buffer.B_SaveTableClick();
  EXPECT_EQ(openedIn.toStdString(), folder.string());
  EXPECT_EQ(proposed, QStringLiteral("любовь — конкорданс.csv")) << "the last format again";

  // Translators and the default locale belong to the whole process, so they are undone here to
  // keep later tests from running in Russian.
  for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace zirna
