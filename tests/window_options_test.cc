// The window program's command line: what it asks for, which arguments go
// to Qt, which are files, and the faults.
#include "ui/qt/window_options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qalvoren::ui {

// Found by GoogleTest through the type's namespace.
void PrintTo(const WindowOptions& o, std::ostream* os) {
  *os << "action " << int(o.action) << ", qt {";
  for (const std::string& s : o.qtArguments) *os << " '" << s << "'";
  *os << " }, files {";
  for (const std::string& s : o.files) *os << " '" << s << "'";
  *os << " }, error '" << o.error << "'";
}

namespace {

using Action = WindowOptions::Action;
using Strings = std::vector<std::string>;

WindowOptions Open(Strings files, Strings qt = {}) {
  return {Action::kOpenWindow, std::move(qt), std::move(files), ""};
}
WindowOptions Error(std::string message) {
  return {Action::kError, {}, {}, std::move(message)};
}
WindowOptions Just(Action action) { return {action, {}, {}, ""}; }

TEST(WindowOptionsTest, Table) {
  struct Case {
    const char* name;
    Strings arguments;
    WindowOptions expected;
  };
  const Case cases[] = {
      {"nothing", {}, Open({})},
      {"files in order",
       {"a.txt", "目录/b.txt"},
       Open({"a.txt", "目录/b.txt"})},
      {"--help", {"--help"}, Just(Action::kPrintHelp)},
      {"-h", {"-h"}, Just(Action::kPrintHelp)},
      {"--version", {"--version"}, Just(Action::kPrintVersion)},
      {"-V", {"-V"}, Just(Action::kPrintVersion)},
      {"help after a file", {"a.txt", "--help"}, Just(Action::kPrintHelp)},
      {"the first of help and version",
       {"--version", "--help"},
       Just(Action::kPrintVersion)},
      {"unknown long option",
       {"a.txt", "--bogus"},
       Error("unknown option '--bogus' (see --help)")},
      {"unknown short option",
       {"-x"},
       Error("unknown option '-x' (see --help)")},
      {"unknown option before help",
       {"--bogus", "--help"},
       Error("unknown option '--bogus' (see --help)")},
      {"a prefix of help is unknown",
       {"--hel"},
       Error("unknown option '--hel' (see --help)")},
      {"help with a value is unknown",
       {"--help=x"},
       Error("unknown option '--help=x' (see --help)")},
      {"-- ends the options",
       {"--", "--help", "-platform", "-"},
       Open({"--help", "-platform", "-"})},
      {"a second -- is a file", {"--", "--"}, Open({"--"})},
      {"a lone - is a file", {"-"}, Open({"-"})},
      {"Qt's options and their values go to Qt",
       {"-platform", "offscreen", "a.txt", "--style", "fusion", "-reverse",
        "-style=windows", "b.txt"},
       Open({"a.txt", "b.txt"}, {"-platform", "offscreen", "--style", "fusion",
                                 "-reverse", "-style=windows"})},
      {"a Qt option's value may start with -",
       {"-display", "-x"},
       Open({}, {"-display", "-x"})},
      {"a Qt option without its value",
       {"a.txt", "-platform"},
       Error("option '-platform' needs a value")},
      {"= only where Qt reads it",
       {"-platform=offscreen"},
       Error("unknown option '-platform=offscreen' (see --help)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseWindowOptions(c.arguments), c.expected);
  }
}

TEST(WindowOptionsTest, Texts) {
  EXPECT_EQ(WindowVersionLine(), "qalvoren 1.0.0.0\n");
  const std::string help = WindowHelpText();
  EXPECT_NE(help.find("Usage: qalvoren [OPTIONS] [FILE...]\n"),
            std::string::npos);
  for (const char* option : {"--help", "--version", "--"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(help.ends_with('\n'));
}

}  // namespace
}  // namespace qalvoren::ui
