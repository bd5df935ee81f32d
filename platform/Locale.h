// The client's language: Russian number forms and Qt's own texts in Russian.
#pragma once

#include <QString>

class QCoreApplication;

namespace zirna {

// Makes Russian the default locale (decimal comma, Russian digit groups) and installs Qt's
// Russian translations of its standard dialogs and buttons into app. False when Qt's
// translation file could not be loaded: the dialogs then stay in English.
bool useRussian(QCoreApplication& app);

// The folder Qt's translation files are read from.
QString qtTranslationsPath();

}  // namespace zirna
