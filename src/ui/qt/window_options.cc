#include "ui/qt/window_options.h"

#include <array>
#include <string_view>
#include <utility>

#include "version.h"

namespace qalvoren::ui {
namespace {

struct QtOption {
  std::string_view name;  // with one dash
  bool takesValue;        // the next argument
  bool takesEqualsValue;  // -name=value, one argument
};

// Qt 6's own options, as QGuiApplication, QApplication and the xcb platform
// take them out of argv (with "--" for "-" as well).
constexpr std::array<QtOption, 23> kQtOptions{{
    {"-platform", true, false},
    {"-platformpluginpath", true, false},
    {"-platformtheme", true, false},
    {"-plugin", true, false},
    {"-qwindowgeometry", true, false},
    {"-geometry", true, false},
    {"-qwindowtitle", true, false},
    {"-title", true, false},
    {"-qwindowicon", true, false},
    {"-icon", true, false},
    {"-session", true, false},
    {"-display", true, false},
    {"-name", true, false},
    {"-visual", true, false},
    {"-style", true, true},
    {"-stylesheet", true, true},
    {"-qmljsdebugger", false, true},
    {"-reverse", false, false},
    {"-widgetcount", false, false},
    {"-testability", false, false},
    {"-nograb", false, false},
    {"-dograb", false, false},
    {"-sync", false, false},
}};

WindowOptions Fault(std::string message) {
  WindowOptions options;
  options.action = WindowOptions::Action::kError;
  options.error = std::move(message);
  return options;
}

WindowOptions Answer(WindowOptions::Action action) {
  WindowOptions options;
  options.action = action;
  return options;
}

}  // namespace

WindowOptions ParseWindowOptions(std::span<const std::string> arguments) {
  WindowOptions options;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (onlyFiles || argument == "-" || !argument.starts_with('-')) {
      options.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyFiles = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      return Answer(WindowOptions::Action::kPrintHelp);
    }
    if (argument == "-V" || argument == "--version") {
      return Answer(WindowOptions::Action::kPrintVersion);
    }
    // Qt reads "--name" as "-name".
    std::string_view name = argument;
    if (name.starts_with("--")) name.remove_prefix(1);
    const std::size_t equals = name.find('=');
    const bool hasEqualsValue = equals != std::string_view::npos;
    if (hasEqualsValue) name = name.substr(0, equals);
    const QtOption* known = nullptr;
    for (const QtOption& option : kQtOptions) {
      if (option.name == name) known = &option;
    }
    if (known == nullptr || (hasEqualsValue && !known->takesEqualsValue)) {
      return Fault("unknown option '" + argument + "' (see --help)");
    }
    options.qtArguments.push_back(argument);
    if (known->takesValue && !hasEqualsValue) {
      if (i + 1 == arguments.size()) {
        return Fault("option '" + argument + "' needs a value");
      }
      options.qtArguments.push_back(arguments[++i]);
    }
  }
  return options;
}

std::string WindowHelpText() {
  return "Opens a window that checks Chinese text for prohibited or risky\n"
         "wording, list by list.\n"
         "Usage: qalvoren [OPTIONS] [FILE...]\n"
         "\n"
         "  FILE           a text file to put into the input box (a "
         "byte-order\n"
         "                 mark, else UTF-8 when valid, else GBK)\n"
         "  -h, --help     print this help and exit\n"
         "  -V, --version  print the version and exit\n"
         "  --             what follows is a file, even when it starts with -\n"
         "\n"
         "Qt's own options (-platform, -style, -reverse, ...) are taken too.\n"
         "Checking files from a terminal or a script: qalvoren-check(1).\n";
}

std::string WindowVersionLine() {
  return "qalvoren " + std::string(kVersion) + "\n";
}

}  // namespace qalvoren::ui
