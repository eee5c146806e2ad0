// The desktop program: one main window.
#include <QApplication>

#include "ui/qt/main_window.h"
#include "ui/qt/qt_translations.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  qalvoren::ui::SetApplicationIdentity();
  qalvoren::ui::InstallQtTranslations(QLocale::system());
  qalvoren::ui::MainWindow window;
  window.show();
  return app.exec();
}
