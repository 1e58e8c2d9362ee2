// Qt's own texts (standard buttons, file dialogs) in the application's
// language, Russian, from the catalogue Debian's Qt translations package
// installs.
#pragma once

class QCoreApplication;

// True when the catalogue was found and installed; without it Qt's texts
// stay English.
bool installQtTranslations(QCoreApplication& app);
