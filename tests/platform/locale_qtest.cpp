// The client in Russian: Qt's own dialogs and buttons translated, decimal numbers with a comma.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTranslator>

#include "platform/Locale.h"

namespace zirna {
namespace {

// Russian for one test: the default locale and the translators are put back after it.
class RussianTest : public ::testing::Test {
 protected:
  // The assertion keeps a test body from running when the translations could not be set up.
  void SetUp() override { ASSERT_TRUE(useRussian(*qApp)); }
  void TearDown() override {
    // Translators belong to the application object and would stay for later tests. Each is removed
    // from the application before it is deleted; the loop goes over a list made beforehand, so
    // deleting does not disturb it.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
    QLocale::setDefault(QLocale::c());
  }
};

// Searches children at every depth, so texts inside nested panels are found too.
QStringList textsOf(const QWidget& w) {
  QStringList out;
  for (const QLabel* l : w.findChildren<QLabel*>()) out << l->text();
  for (const QAbstractButton* b : w.findChildren<QAbstractButton*>()) out << b->text();
  return out;
}

TEST_F(RussianTest, SaveDialogAndStandardButtonsSpeakRussian) {
  QFileDialog dialog(nullptr, QStringLiteral("Сохранить таблицу"));
  // A native dialog would have no Qt labels and buttons for textsOf() to read.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({QStringLiteral("таблица CSV (*.csv)")});
  const QStringList texts = textsOf(dialog);
  // Checked as absent, so that a text left untranslated beside the Russian ones is noticed.
  for (const QString& english :
       {QStringLiteral("&Save"), QStringLiteral("Cancel"), QStringLiteral("File &name:"),
        QStringLiteral("Look in:"), QStringLiteral("Files of type:")}) {
    EXPECT_FALSE(texts.contains(english)) << english.toStdString();
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("&Сохранить"))) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("&Имя файла:"))) << texts.join('|').toStdString();

  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
}

TEST_F(RussianTest, DecimalNumbersTakeAComma) {
  // A QLocale made without arguments takes the default locale, which is what the fixture changed.
  EXPECT_EQ(QLocale().toString(263.5, 'f', 1), QStringLiteral("263,5"));
  EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
}

}  // namespace
}  // namespace zirna
