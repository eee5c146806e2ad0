#include "cli/check_command.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

#include "cli/failure_messages.h"
#include "cli/file_name.h"
#include "cli/input_list.h"
#include "system/output.h"
#include "system/platform.h"
#include "system/temp_file.h"

namespace qalvoren::cli {
namespace {

void PrintError(std::FILE* err, const std::string& shown,
                const std::string& cause) {
  std::fprintf(err, "qalvoren-check: %s: %s\n", shown.c_str(), cause.c_str());
}

// Whether a file found in a walk looks binary: then it is skipped. Leaves
// the file at its start otherwise; sets `cause` when it cannot be read.
bool IsBinary(InputFile& input, std::string* cause) {
  std::string head(kBinaryProbe, '\0');
  const std::optional<std::size_t> got = input.Read(head.data(), head.size());
  if (!got || !input.Rewind()) {
    *cause = input.cause();
    return true;
  }
  head.resize(*got);
  return LooksBinary(head);
}

}  // namespace

int RunChecks(const CommandOptions& options, std::FILE* out, std::FILE* err) {
  const std::vector<std::string> names =
      options.files.empty() ? std::vector<std::string>{"-"} : options.files;
  const auto walked = [](const std::string& name) {
    return name != "-" && IsDirectory(name);
  };
  // Inputs are named in the output when there are several, or a walk.
  const bool many = names.size() > 1 || walked(names.front());
  Output output(out);
  bool failed = false;
  bool found = false;
  try {
    EngineOptions engineOptions = options;
    engineOptions.manyInputs = many;
    Engine engine(std::move(engineOptions), output);
    // Checks one input: `input` open, or `cause` why it is not. A file
    // found in a walk is skipped when it looks binary.
    const auto check = [&](const std::string& file,
                           std::optional<InputFile> input, std::string cause,
                           bool inWalk) {
      const bool labelled = file == "-" && !options.label.empty();
      const std::string shown =
          labelled ? EscapeFileName(options.label) : EscapeFileName(file);
      const std::string errorName = labelled ? shown : DisplayName(file);
      CheckOutcome outcome;
      std::optional<std::string>& error = outcome.error;
      if (!input) {
        error = cause;
      } else if (options.mode == OutputMode::kResults &&
                 input->SameFileAs(out)) {
        // It would read what it writes, perhaps until the disk is full.
        // (-q, -l and -c write nothing as they read.)
        error = "input file is also the output";
      } else if (inWalk && IsBinary(*input, &cause)) {
        if (!cause.empty()) error = cause;
      } else {
        outcome = engine.Check(InputSource::Of(*input), shown);
      }
      output.Flush();
      if (error) {
        PrintError(err, errorName, *error);
        failed = true;
      } else if (outcome.warning) {
        // A warning only: the text was read, and what it holds counts.
        PrintError(err, errorName, *outcome.warning);
      }
    };
    for (const std::string& name : names) {
      std::string cause;
      if (!walked(name)) {
        std::optional<InputFile> input = InputFile::Open(name, &cause);
        check(name, std::move(input), cause, false);
        continue;
      }
      TreeWalk walk(name);
      WalkedFile file;
      while (walk.Next(&file)) {
        std::optional<InputFile> input =
            file.fd >= 0 ? InputFile::Adopt(file.fd, &file.error)
                         : std::nullopt;
        check(file.name, std::move(input), file.error, true);
      }
    }
    found = engine.found();
    output.Flush();
  } catch (const OutputFailed& failure) {
    PrintOutputFailure(failure, err);
    return kExitError;
  } catch (const TemporaryFileFailed& failure) {
    PrintTemporaryFailure(failure, err);
    try {
      output.Flush();  // what went out before, whole records
    } catch (const OutputFailed& outputFailure) {
      PrintOutputFailure(outputFailure, err);
    }
    return kExitError;
  } catch (const std::bad_alloc&) {
    std::fputs("qalvoren-check: out of memory\n", err);
    return kExitError;
  } catch (const std::exception& e) {
    std::fprintf(err, "qalvoren-check: %s\n", e.what());
    return kExitError;
  }
  if (failed) return kExitError;
  return found ? kExitFound : kExitClean;
}

}  // namespace qalvoren::cli
