// The one-line messages of `qalvoren-check` for failures that end a run.
#pragma once

#include <cstdio>

#include "system/output.h"
#include "system/temp_file.h"

namespace qalvoren::cli {

// "qalvoren-check: standard output: CAUSE"; nothing when it is quiet (the
// reader has gone).
void PrintOutputFailure(const OutputFailed& failure, std::FILE* err);

// "qalvoren-check: temporary folder FOLDER: CAUSE", the folder's name
// escaped (file_name.h).
void PrintTemporaryFailure(const TemporaryFileFailed& failure, std::FILE* err);

}  // namespace qalvoren::cli
