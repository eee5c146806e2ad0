#include "cli/failure_messages.h"

#include "cli/file_name.h"

namespace qalvoren::cli {

void PrintOutputFailure(const OutputFailed& failure, std::FILE* err) {
  if (failure.quiet) return;
  std::fprintf(err, "qalvoren-check: standard output: %s\n",
               failure.cause.c_str());
}

void PrintTemporaryFailure(const TemporaryFileFailed& failure, std::FILE* err) {
  std::fprintf(err, "qalvoren-check: temporary folder %s: %s\n",
               EscapeFileName(failure.folder).c_str(), failure.cause.c_str());
}

}  // namespace qalvoren::cli
