#include "text/gbk.h"

namespace qalvoren {

bool IsGbkCharStart(std::string_view text, std::size_t pos) {
  std::size_t run = 0;
  while (run < pos &&
         IsGbkLeadByte(static_cast<unsigned char>(text[pos - run - 1]))) {
    ++run;
  }
  return run % 2 == 0;
}

std::size_t GbkCharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();
       i += GbkCharLength(static_cast<unsigned char>(text[i]))) {
    ++count;
  }
  return count;
}

}  // namespace qalvoren
