// The desktop program: one main window. The command line is read first
// (ui/qt/window_options.h); Qt sees only its own options, and the files
// named go into the input box.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/qt/main_window.h"
#include "ui/qt/qt_translations.h"
#include "ui/qt/window_options.h"

namespace {

int Print(std::FILE* stream, const std::string& text, int status) {
  if (std::fputs(text.c_str(), stream) == EOF || std::fflush(stream) != 0) {
    return 2;
  }
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  using qalvoren::ui::WindowOptions;
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0),
                                           argv + argc);
  const WindowOptions options = qalvoren::ui::ParseWindowOptions(arguments);
  switch (options.action) {
    case WindowOptions::Action::kPrintHelp:
      return Print(stdout, qalvoren::ui::WindowHelpText(), 0);
    case WindowOptions::Action::kPrintVersion:
      return Print(stdout, qalvoren::ui::WindowVersionLine(), 0);
    case WindowOptions::Action::kError:
      return Print(stderr, "qalvoren: " + options.error + "\n", 2);
    case WindowOptions::Action::kOpenWindow:
      break;
  }

  // QApplication keeps argc and argv: both live until it is gone.
  std::vector<std::string> qtStrings{argc > 0 ? argv[0] : "qalvoren"};
  qtStrings.insert(qtStrings.end(), options.qtArguments.begin(),
                   options.qtArguments.end());
  std::vector<char*> qtArgv;
  for (std::string& s : qtStrings) qtArgv.push_back(s.data());
  qtArgv.push_back(nullptr);
  int qtArgc = int(qtStrings.size());
  QApplication app(qtArgc, qtArgv.data());

  qalvoren::ui::SetApplicationIdentity();
  qalvoren::ui::InstallQtTranslations(QLocale::system());
  qalvoren::ui::MainWindow window;
  window.show();
  QStringList files;
  for (const std::string& file : options.files) {
    files << QString::fromLocal8Bit(file.data(), qsizetype(file.size()));
  }
  if (!files.isEmpty()) window.OpenFiles(files);
  return app.exec();
}
