#include "system/mapped_file.h"

namespace qalvoren {

// Not done on Windows: files are read in blocks there.
std::optional<MappedFile> MappedFile::Map(int) { return std::nullopt; }

MappedFile::~MappedFile() = default;

void MappedFile::Release(uint64_t, uint64_t) const {}

bool MappedFile::cutShort() const { return false; }

}  // namespace qalvoren
