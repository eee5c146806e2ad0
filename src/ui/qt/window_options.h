// The window program's command line, read before any window-system
// connection is made: --help and --version answer on a terminal without a
// display, and an option the program does not know is an error, never a
// file name. Qt's own options (-platform, -style, ...) are recognised and
// handed to QApplication alone, so that Qt can never take a file named
// after `--` for one of them. Toolkit-free: arguments are the bytes of
// argv.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace qalvoren::ui {

struct WindowOptions {
  enum class Action {
    kOpenWindow,    // show the window, with `files` in the input box
    kPrintHelp,     // -h, --help: WindowHelpText() on standard output
    kPrintVersion,  // -V, --version: WindowVersionLine() on standard output
    kError,         // `error` on standard error, exit status 2
  };
  Action action = Action::kOpenWindow;
  // Qt's own options with their values, in command-line order and as
  // written, for QApplication (the program's name not included).
  std::vector<std::string> qtArguments;
  // Files to open, in command-line order. A lone "-" is a name, as is
  // everything after "--".
  std::vector<std::string> files;
  // For kError: one line, without the program's name or a line end.
  std::string error;

  friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

// Reads `arguments` (argv without the program's name) from left to right;
// the first of --help, --version or a fault decides, as it is met. Qt's
// options are taken with one dash or two; a value is the next argument, or
// follows "=" for those Qt reads that way (-style=fusion).
WindowOptions ParseWindowOptions(std::span<const std::string> arguments);

// The usage text, ending with a line end.
std::string WindowHelpText();
// "qalvoren VERSION", ending with a line end.
std::string WindowVersionLine();

}  // namespace qalvoren::ui
