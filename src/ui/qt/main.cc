// The desktop program: one main window. Arguments other than Qt's own are
// files whose text goes into the input box.
#include <QApplication>

#include "ui/qt/main_window.h"
#include "ui/qt/qt_translations.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  qalvoren::ui::SetApplicationIdentity();
  qalvoren::ui::InstallQtTranslations(QLocale::system());
  qalvoren::ui::MainWindow window;
  window.show();
  const QStringList files = QCoreApplication::arguments().mid(1);
  if (!files.isEmpty()) window.OpenFiles(files);
  return app.exec();
}
