// qalvoren-check: checks files and pipes for the terms of the catalogue,
// like a linter: exit 0 when no term is found, 1 when one is, 2 on error.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cli/check_command.h"
#include "cli/failure_messages.h"
#include "cli/input_list.h"
#include "cli/whole_file.h"
#include "input/input_file.h"
#include "system/output.h"
#include "system/platform.h"
#include "terms/term_set_builder.h"
#include "version.h"

namespace {

using namespace qalvoren;
using namespace qalvoren::cli;

// A wrong option: its one-line message, exit status 2.
struct UsageError {
  // The message alone; Run's handler prints it after "qalvoren-check: " and before " (see
  // --help)".
  std::string message;
};

// The footer of --help, printed after the options by app.help().
constexpr const char* kExamples =
    "Examples:\n"
    "  qalvoren-check ad.txt                  the report of one file\n"
    "  qalvoren-check --format lines docs/    FILE:LINE:COLUMN: TERM [KEY]\n"
    "  qalvoren-check -l --category 7 docs/   files with medical claims\n"
    "  qalvoren-check --allow-phrase 打开 -q ad.txt && echo clean\n"
    "  qalvoren-check --per-line < listings.txt | jq -c 'select(.hits)'\n";

// Matches `value` exactly, case included, against each name in order and returns that choice;
// otherwise throws a UsageError naming every choice, e.g. --fail-on x gives "--fail-on: 'x' is not
// one of error, warning, info".
template <typename T>
T Choose(const std::string& option, const std::string& value,
         std::initializer_list<std::pair<const char*, T>> choices) {
  std::string names;
  for (const auto& [name, choice] : choices) {
    if (value == name) return choice;
    // The list of names is built during the search but is only read when nothing matched.
    names += names.empty() ? "" : ", ";
    names += name;
  }
  throw UsageError{option + ": '" + value + "' is not one of " + names};
}

// Turns a failed read into a UsageError "NAME: cause", so an unreadable --terms, --allow or
// --files-from file ends the run with status 2 and the usage hint.
std::string ReadWholeFile(const std::string& name) {
  std::string cause;
  std::optional<std::string> bytes = cli::ReadWholeFile(name, &cause);
  if (!bytes) throw UsageError{name + ": " + cause};
  return std::move(*bytes);
}

// The term set of the run: the seven built-in lists (unless --no-builtin),
// then each --terms file, then .qalvoren-terms when present. nullopt, with
// the message for it printed, when one does not load.
std::optional<std::shared_ptr<const TermSet>> LoadTerms(
    const std::vector<std::string>& names, bool builtin,
    ExampleCheck examples) {
  std::vector<NamedBytes> files;
  for (const std::string& name : names) {
    files.push_back({name, ReadWholeFile(name)});
  }
  std::string cause;
  const std::string project = ".qalvoren-terms";
  // A nullopt with no cause is passed over and the set loads without the file; a nullopt with a
  // cause means the file could not be read, which ends the run.
  if (std::optional<std::string> bytes = ReadFileIfPresent(project, &cause)) {
    files.push_back({project, std::move(*bytes)});
  } else if (!cause.empty()) {
    throw UsageError{project + ": " + cause};
  }
  LoadedTermSet loaded = LoadTermSet(files, builtin, examples);
  // A load error is printed here, without the usage hint, and reported as nullopt; the caller
  // turns that into status 2.
  if (loaded.error) {
    std::fprintf(stderr, "qalvoren-check: %s\n",
                 loaded.error->Message().c_str());
    return std::nullopt;
  }
  return std::move(loaded.set);
}

// --test-terms: every example of the files that does not behave as it
// says, one line each on standard output. 0 when all pass, 1 when one
// fails, 2 when a file does not load.
int TestTerms(const std::vector<std::string>& names) {
  // Built-in lists are left out and examples are not checked while loading, so failing examples
  // reach RunExamples and are listed rather than stopping the load; .qalvoren-terms is still read
  // by LoadTerms.
  const auto set = LoadTerms(names, false, ExampleCheck::kSkip);
  if (!set) return kExitError;
  Output out(stdout);
  const std::vector<FailedExample> failed = RunExamples(**set);
  for (const FailedExample& example : failed) {
    out.Write(example.Error().Message() + "\n");
  }
  out.Flush();
  return failed.empty() ? kExitClean : kExitFound;
}

void AddAllowFile(AllowList& allow, const std::string& name,
                  const std::string& bytes) {
  // AddFile returns a message only on failure; it becomes "NAME: message".
  if (auto error = allow.AddFile(bytes)) throw UsageError{name + ": " + *error};
}

int Run(int argc, char** argv) {
  CommandOptions options;
  // Values are kept as the strings given and checked after parsing, so that an empty or wrong
  // value gets the same kind of message as every other usage error; "auto" defaults go through the
  // same checks.
  std::string format, encoding = "auto", color = "auto", jobs;
  std::string category, excludeCategory;
  std::vector<std::string> allowFiles, allowPhrases;
  bool quiet = false, filesWithHits = false, count = false;
  std::string filesFrom;
  bool nulSeparated = false;
  std::vector<std::string> termFiles, testTermFiles;
  bool noBuiltin = false;
  std::string failOn;
  bool noInputs = false;

  CLI::App app{
      "Checks Chinese text for prohibited or risky wording: every term of the "
      "seven built-in lists (and of your own, --terms) that occurs is "
      "reported, list by list.\n"
      "Exit status: 0 no term found, 1 a term found, 2 an error.",
      "qalvoren-check"};
  // Options start with - on every system; /name is a file.
  app.allow_windows_style_options(false);
  // A flag takes no value: --per-line=0 would turn it off unseen.
  app.option_defaults()->disable_flag_override();
  // --version throws CallForVersion during parse, which the handler below answers on standard
  // output with status 0.
  app.set_version_flag("-V,--version",
                       "qalvoren-check " + std::string(qalvoren::kVersion));
  app.add_option("--format", format,
                 "report (the window's report, default), json (JSON Lines, "
                 "one object per input) or lines (FILE:LINE:COLUMN: TERM "
                 "[KEY] per match, the column counted in characters)")
      ->option_text("report|json|lines");
  app.add_option("--encoding", encoding,
                 "encoding of the input; auto (default) takes a byte-order "
                 "mark, else weighs the bytes: UTF-8 (damaged UTF-8 read with "
                 "a warning) or GBK")
      ->option_text("auto|gbk|utf-8|utf-16");
  app.add_option("--color,--colour", color,
                 "colour the output: auto (default: on a terminal, unless "
                 "NO_COLOR is set), always or never")
      ->option_text("auto|always|never");
  app.add_flag("-q,--quiet", quiet, "print nothing; the exit status tells");
  app.add_flag("-l,--files-with-hits", filesWithHits,
               "print the names of the files with a term");
  app.add_flag("-c,--count", count,
               "print FILE:KEY:N per list with matches (with --format json, "
               "one object per file)");
  app.add_option("--category", category,
                 "report only these lists (numbers 1-7 or keys, "
                 "comma-separated); the others do not count for the exit "
                 "status")
      ->option_text("LIST");
  app.add_option("--exclude-category", excludeCategory,
                 "report all lists but these")
      ->option_text("LIST");
  app.add_option("--allow", allowFiles,
                 "file of allowed phrases (UTF-8 or GBK, one per line, # "
                 "starts a comment); a term wholly inside an allowed phrase "
                 "is not reported. .qalvoren-allow in the current folder is "
                 "read when present")
      ->option_text("FILE")
      // One value each time, so a file named after it stays an input.
      ->allow_extra_args(false);
  app.add_option("--allow-phrase", allowPhrases, "an allowed phrase")
      ->option_text("TEXT")
      ->allow_extra_args(false);
  app.add_option("--terms", termFiles,
                 "a term file of lists of your own (qalvoren-terms(5)), "
                 "searched after the seven; .qalvoren-terms in the current "
                 "folder is read when present")
      ->option_text("FILE")
      ->allow_extra_args(false);
  app.add_flag("--no-builtin", noBuiltin,
               "leave the seven built-in lists out: only the term files' "
               "lists are searched");
  app.add_option("--fail-on", failOn,
                 "which hits make the exit status 1: error (lists of that "
                 "severity), warning (and errors) or info (any hit, the "
                 "default)")
      ->option_text("error|warning|info");
  app.add_option("--test-terms", testTermFiles,
                 "try the examples of a term file, print each that fails, "
                 "and check nothing else")
      ->option_text("FILE")
      ->allow_extra_args(false);
  app.add_option("--label", options.label,
                 "the name shown for standard input (default: -)")
      ->option_text("NAME");
  app.add_option("--files-from", filesFrom,
                 "check the files named in FILE (- for standard input), one "
                 "per line (a CR before the LF dropped)")
      ->option_text("FILE");
  app.add_flag("-0,--null", nulSeparated,
               "names in the --files-from file are separated by NUL bytes");
  app.add_flag("--per-line", options.perLine,
               "check every input line as a text of its own; one JSON "
               "record per input line, in input order");
  app.add_option(
         "-j,--jobs", jobs,
         "threads, 1 to 1024 (default: the number of cores): with "
         "--per-line, those that check lines; otherwise those that search "
         "a file of 16 MiB or more in parts, in every format, unless "
         "phrases are allowed")
      ->option_text("N");
  app.add_option("FILE", options.files,
                 "files and directories to check; none, or -, reads standard "
                 "input. A directory is searched recursively, in path order, "
                 "skipping hidden entries and files with a NUL byte in their "
                 "first 8 KiB and no byte-order mark; a file named is always "
                 "checked");
  app.footer(kExamples);

  try {
    // The C strings point into `arguments`, which must outlive the parse; both stay within this
    // try block.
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
    // A flag given a value ends in CLI11's own wording; its words are rewritten, e.g. "per-line
    // was given a disallowed flag override" becomes "--per-line: a flag takes no value", and a
    // one-letter name such as "q" becomes "-q: …".
    std::string message = e.what();
    // CLI11 names the flag without its dashes, in words of its own.
    const std::string_view flagValue = " was given a disallowed flag override";
    if (message.ends_with(flagValue)) {
      message.resize(message.size() - flagValue.size());
      message = (message.size() == 1 ? "-" : "--") + message +
                ": a flag takes no value";
    }
    std::fprintf(stderr, "qalvoren-check: %s (see --help)\n", message.c_str());
    return kExitError;
  }

  // Every check from here to the end of the block throws UsageError, so each mistake gives one
  // line and status 2 before any input is read.
  try {
    // An empty value (-j '', from a variable that was not set) is a
    // mistake, not the option left out.
    const std::pair<const char*, const std::string*> values[] = {
        {"--format", &format},
        {"--category", &category},
        {"--exclude-category", &excludeCategory},
        {"--label", &options.label},
        {"--files-from", &filesFrom},
        {"--fail-on", &failOn},
        {"-j", &jobs}};
    for (const auto& [name, value] : values) {
      // count() tells an option given with an empty value from one left out, which both leave the
      // string empty.
      if (app.count(name) > 0 && value->empty()) {
        throw UsageError{std::string(name) + ": an empty value"};
      }
    }
    for (const auto& [name, list] :
         {std::pair{"--allow", &allowFiles},
          std::pair{"--allow-phrase", &allowPhrases},
          std::pair{"--terms", &termFiles},
          std::pair{"--test-terms", &testTermFiles}}) {
      // Options given more than once are rejected if any one of their values is empty.
      if (std::find(list->begin(), list->end(), "") != list->end()) {
        throw UsageError{std::string(name) + ": an empty value"};
      }
    }
    // An empty `format` means --format was not given: options.format keeps its default, and the
    // checks below read format.empty() that way.
    if (!format.empty()) {
      options.format = Choose<OutputFormat>("--format", format,
                                            {{"report", OutputFormat::kReport},
                                             {"json", OutputFormat::kJson},
                                             {"lines", OutputFormat::kLines}});
    }
    options.encoding =
        Choose<EncodingChoice>("--encoding", encoding,
                               {{"auto", EncodingChoice::kAuto},
                                {"gbk", EncodingChoice::kGbk},
                                {"utf-8", EncodingChoice::kUtf8},
                                {"utf-16", EncodingChoice::kUtf16}});
    enum class Colour { kAuto, kAlways, kNever };
    const Colour colour = Choose<Colour>("--color", color,
                                         {{"auto", Colour::kAuto},
                                          {"always", Colour::kAlways},
                                          {"never", Colour::kNever}});
    // NO_COLOR counts only when set and not empty; always and never ignore it and the terminal.
    const char* noColor = std::getenv("NO_COLOR");
    options.color =
        colour == Colour::kAlways ||
        (colour == Colour::kAuto && (noColor == nullptr || *noColor == 0) &&
         StandardOutputShowsColour());

    // hardware_concurrency() may return 0, hence at least 1.
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (!jobs.empty()) {
      unsigned n = 0;
      // The whole string must parse: "4x" fails on `end`, "-1" fails to parse as unsigned, a value
      // past unsigned's range fails on `ec`, and "0" or "1025" fail on range.
      const auto [end, ec] =
          std::from_chars(jobs.data(), jobs.data() + jobs.size(), n);
      if (ec != std::errc() || end != jobs.data() + jobs.size() || n < 1 ||
          n > 1024) {
        throw UsageError{"-j: '" + jobs + "' is not a number from 1 to 1024"};
      }
      options.jobs = n;
    }
    // Each flag counts 1, so two or more of them together is an error.
    if (int(quiet) + int(filesWithHits) + int(count) > 1) {
      throw UsageError{"-q, -l and -c exclude each other"};
    }
    if (quiet) options.mode = OutputMode::kQuiet;
    if (filesWithHits) options.mode = OutputMode::kFilesWithHits;
    if (count) options.mode = OutputMode::kCount;
    // --per-line accepts --format json only and no -q, -l or -c; it then forces JSON, so later
    // code sees kJson whether or not --format was given.
    if (options.perLine) {
      if (!format.empty() && options.format != OutputFormat::kJson) {
        throw UsageError{"--per-line writes JSON: --format " + format +
                         " does not apply"};
      }
      if (options.mode != OutputMode::kResults) {
        throw UsageError{"-q, -l and -c do not apply to --per-line"};
      }
      options.format = OutputFormat::kJson;
    }
    // -q and -l reject any --format, json included; -c accepts json only.
    if ((quiet || filesWithHits) && !format.empty()) {
      throw UsageError{"--format does not apply to -q and -l"};
    }
    if (count && !format.empty() && options.format != OutputFormat::kJson) {
      throw UsageError{"-c prints counts: --format " + format +
                       " does not apply"};
    }
    // --test-terms returns before the term set, categories and allow lists are loaded, so those
    // options are checked above but have no effect.
    if (!testTermFiles.empty()) return TestTerms(testTermFiles);
    const auto terms = LoadTerms(termFiles, !noBuiltin, ExampleCheck::kCheck);
    if (!terms) return kExitError;
    // The rules' terms are replaced only when the loaded set is a different object from the one
    // they already hold.
    if (*terms != options.rules.terms) options.rules.SetTerms(*terms);
    if (!failOn.empty()) {
      options.rules.failOn = Choose<Severity>("--fail-on", failOn,
                                              {{"error", Severity::kError},
                                               {"warning", Severity::kWarning},
                                               {"info", Severity::kInfo}});
    }
    std::string bad;
    if (!category.empty()) {
      // Categories are parsed against the loaded set, so the keys of --terms lists are accepted;
      // this is why it follows LoadTerms. On failure `bad` holds the item not found.
      const auto chosen = ParseCategories(category, *options.rules.terms, &bad);
      if (!chosen) throw UsageError{"--category: no list '" + bad + "'"};
      options.rules.categories = *chosen;
    }
    if (!excludeCategory.empty()) {
      const auto excluded =
          ParseCategories(excludeCategory, *options.rules.terms, &bad);
      if (!excluded) {
        throw UsageError{"--exclude-category: no list '" + bad + "'"};
      }
      // Exclusion clears entries of whatever --category left, so --category 1,2 --exclude-category
      // 2 keeps list 1 only.
      for (std::size_t k = 0; k < excluded->size(); ++k) {
        if ((*excluded)[k]) options.rules.categories[k] = false;
      }
    }
    {
      std::string cause;
      const std::string name = ".qalvoren-allow";
      // .qalvoren-allow goes into the allow list before the --allow files and --allow-phrase
      // phrases.
      if (std::optional<std::string> bytes = ReadFileIfPresent(name, &cause)) {
        AddAllowFile(options.rules.allow, name, *bytes);
      } else if (!cause.empty()) {
        throw UsageError{name + ": " + cause};
      }
    }
    if (nulSeparated && filesFrom.empty()) {
      throw UsageError{"-0 applies only to --files-from"};
    }
    if (!filesFrom.empty()) {
      // Names from the list are appended after the FILE arguments, so both are checked, in that
      // order.
      for (std::string& name :
           SplitNames(ReadWholeFile(filesFrom), nulSeparated)) {
        options.files.push_back(std::move(name));
      }
      // A list that names nothing (find found nothing) checks nothing; it
      // does not mean standard input.
      if (options.files.empty()) noInputs = true;
    }
    for (const std::string& name : allowFiles) {
      AddAllowFile(options.rules.allow, name, ReadWholeFile(name));
    }
    for (const std::string& phrase : allowPhrases) {
      options.rules.allow.AddUtf8(phrase);
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qalvoren-check: %s (see --help)\n",
                 e.message.c_str());
    return kExitError;
  }
  // A --files-from list that named nothing, with no FILE given, ends with status 0 and no input
  // read.
  if (noInputs) return kExitClean;
  return RunChecks(options, stdout, stderr);
}

}  // namespace

// Every failure is one line on standard error and exit status 2; nothing
// escapes to abort the program.
int main(int argc, char** argv) {
  // Set up before anything is parsed or written.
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
