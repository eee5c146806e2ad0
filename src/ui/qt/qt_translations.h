// Qt's own texts (the edit boxes' context menus, standard buttons) in the
// user's language, where that is Chinese: the window's own texts are
// Chinese, and English menus beside them would be out of place.
#pragma once

#include <QLocale>

namespace qalvoren::ui {

// For a Chinese `locale` (QLocale::system() in the program), loads Qt's
// translation for it (qtbase_zh_CN.qm and so on, from Qt's translations
// folder) into the application. Returns whether one was installed; false
// for other languages, or when the translation is not installed (Debian:
// qt6-translations-l10n), in which case Qt's texts stay English.
// Call once, after the application object exists.
bool InstallQtTranslations(const QLocale& locale);

}  // namespace qalvoren::ui
