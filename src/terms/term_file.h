// Term files: lists of terms that users write themselves, read from a
// file's bytes (no I/O here: the caller reads the file).
//
// The grammar, in short (docs/qalvoren-terms.5.scd tells it whole):
//
//   # a comment
//   [AdLaw 广告法禁用词检测：]      a list: its key, then its heading
//   @severity warning             error | warning | info
//   @heading 广告法禁用词检测：      the heading (default "<key>：")
//   @allow 之一                    an allowed phrase of the list
//   @hit 全网最低价                 an example that must give a hit
//   @clean 这是第一次来              an example that must not
//   最佳 => 很好 | 优秀 :: 《广告法》第九条第三项
//   爆款
//
// A file is UTF-8 (with or without a byte-order mark) or GBK, decided by
// the rule that decides a text's encoding (decode/encoding_rule.h). Terms
// before the first list line form a list named after the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/term_set.h"

namespace qalvoren {

// Why a term file could not be taken. The first fault found stops the
// reading, so there is one at most.
struct TermFileError {
  std::string file;   // as the user named it
  uint64_t line = 0;  // 1-based; 0 when no line applies
  std::string cause;  // "empty term", "list AdLaw is defined twice"
  // "FILE:LINE: CAUSE", or "FILE: CAUSE" when `line` is 0.
  std::string Message() const;
};

struct ParsedTermFile {
  // The file's lists in file order, each with `file` set, its terms'
  // `gbk` filled and its examples' lines; empty when `error` is set.
  std::vector<TermList> lists;
  std::optional<TermFileError> error;
};

// Reads the term file `bytes`, named `file` as the user named it (its
// name without folder and last extension is the key of the terms before
// the first list line). Checks the encoding, the grammar, that each term
// fits in GBK, that no list is empty and that no key is built in, a
// number, used twice in the file or among `takenKeys` (the keys of files
// read before; all keys compared ignoring ASCII case). The examples are
// not tried: LoadTermSet does that (terms/term_set_builder.h).
ParsedTermFile ParseTermFile(std::string_view file, std::string_view bytes,
                             std::span<const std::string> takenKeys = {});

// The key of a file's terms before its first list line: `file` without its
// folder (after the last '/' or '\') and its last extension; a name that
// begins with '.' and has no other dot keeps it (".qalvoren-terms").
std::string DefaultListKey(std::string_view file);

}  // namespace qalvoren
