// qalvoren-check: checks files and pipes for the terms of the catalogue,
// like a linter: exit 0 when no term is found, 1 when one is, 2 on error.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/check_command.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "version.h"

namespace {

using namespace qalvoren::cli;

int Run(int argc, char** argv) {
  CommandOptions options;
  options.jobs = std::max(1u, std::thread::hardware_concurrency());

  CLI::App app{
      "Checks Chinese text for prohibited or risky wording: every term of the "
      "seven built-in lists that occurs is reported, list by list.\n"
      "Exit status: 0 no term found, 1 a term found, 2 an error.",
      "qalvoren-check"};
  // Options start with - on every system; /name is a file.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version",
                       "qalvoren-check " + std::string(qalvoren::kVersion));
  const std::map<std::string, OutputFormat> formats = {
      {"report", OutputFormat::kReport}, {"json", OutputFormat::kJson}};
  const std::map<std::string, EncodingChoice> encodings = {
      {"auto", EncodingChoice::kAuto},
      {"gbk", EncodingChoice::kGbk},
      {"utf-8", EncodingChoice::kUtf8},
      {"utf-16", EncodingChoice::kUtf16}};
  app.add_option("--format", options.format,
                 "report (the window's report, default) or json (JSON Lines)")
      ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case))
      ->option_text("report|json");
  app.add_option("--encoding", options.encoding,
                 "encoding of the input; auto (default) takes a byte-order "
                 "mark, else UTF-8 if valid, else GBK")
      ->transform(CLI::CheckedTransformer(encodings, CLI::ignore_case))
      ->option_text("auto|gbk|utf-8|utf-16");
  app.add_flag("--per-line", options.perLine,
               "check every input line as a text of its own; one JSON object "
               "per input line, in input order");
  app.add_option("-j,--jobs", options.jobs,
                 "threads for --per-line (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u));
  app.add_option("FILE", options.files,
                 "files to check; none, or -, reads standard input");

  try {
    const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) {
      pointers.push_back(argument.c_str());
    }
    app.parse(int(pointers.size()), pointers.data());
  } catch (const CLI::CallForHelp&) {
    Output out(stdout);
    out.Write(app.help());
    out.Flush();
    return kExitClean;
  } catch (const CLI::CallForVersion&) {
    Output out(stdout);
    out.Write("qalvoren-check " + std::string(qalvoren::kVersion) + "\n");
    out.Flush();
    return kExitClean;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "qalvoren-check: %s (see --help)\n", e.what());
    return kExitError;
  }
  if (options.perLine) options.format = OutputFormat::kJson;
  return RunChecks(options, stdout, stderr);
}

}  // namespace

// Every failure is one line on standard error and exit status 2; nothing
// escapes to abort the program.
int main(int argc, char** argv) {
  PrepareStandardStreams();
  try {
    return Run(argc, argv);
  } catch (const OutputFailed& failure) {
    PrintOutputFailure(failure, stderr);
  } catch (const std::bad_alloc&) {
    std::fputs("qalvoren-check: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qalvoren-check: %s\n", e.what());
  } catch (...) {
    std::fputs("qalvoren-check: unexpected error\n", stderr);
  }
  return kExitError;
}
