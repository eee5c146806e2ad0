/*
 * Checks each write and flush to a C stream, turning a failure into OutputFailed, quiet for a
 * closed pipe.
 */
#include "system/output.h"

#include <cerrno>
#include <cstring>

namespace qalvoren {

bool WriteAllTo(std::FILE* stream, std::string_view bytes) {
  // Cleared first: a failure without a system cause leaves 0, which Fail reports as "write error".
  errno = 0;
  return bytes.empty() ||
         std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

void Output::Write(std::string_view bytes) {
  if (!WriteAllTo(stream_, bytes)) Fail(errno);
}

void Output::Flush() {
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) Fail(errno);
}

void Output::Fail(int error) {
  bool quiet = error == EPIPE;
#ifdef _WIN32
  quiet = quiet || error == EINVAL;
#endif
  throw OutputFailed{quiet, error != 0 ? std::strerror(error) : "write error"};
}

}  // namespace qalvoren
