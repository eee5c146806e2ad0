#include "ui/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qalvoren::ui {

bool InstallQtTranslations(const QLocale& locale) {
  if (locale.language() != QLocale::Chinese) return false;
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Picks qtbase_zh_CN, qtbase_zh_TW... from the locale's UI languages.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace qalvoren::ui
