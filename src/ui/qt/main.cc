// The desktop program: one main window.
#include <QApplication>

#include "ui/qt/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  qalvoren::ui::SetApplicationIdentity();
  qalvoren::ui::MainWindow window;
  window.show();
  return app.exec();
}
