// Reading one input to its end in blocks, deciding its encoding, and
// handing its decoded text to a sink. The searching and the printing are
// elsewhere: a sink sees only text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/input_file.h"
#include "decode/encoding_rule.h"
#include "decode/input_decoder.h"

namespace qalvoren::cli {

enum class EncodingChoice { kAuto, kGbk, kUtf8, kUtf16 };

// Input is read in blocks of this size into one reused buffer. An input
// longer than one block is taken for UTF-8 when its first kSniffSize bytes
// are, until it turns out not to be.
inline constexpr std::size_t kBlockSize = 256 * 1024;
inline constexpr std::size_t kSniffSize = 64 * 1024;

// Where the decoded text of one input goes.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Starts (or, after a change of encoding, restarts) the input.
  // `provisional` when it may start over once more, as GBK: what the sink
  // makes of the text before that must not be final yet.
  virtual void Begin(const InputDecoder& decoder, std::size_t markLength,
                     bool provisional) = 0;
  // The next text; pieces may be cut inside a line but not inside a
  // character.
  virtual void Text(std::string_view text) = 0;
  // The same for text that stays where it is, unchanged, until the input
  // has ended and the sink is done with it (the bytes of a mapped file):
  // a sink may keep the view instead of a copy.
  virtual void LastingText(std::string_view text) { Text(text); }
  // The input has given no more for now (a pipe whose writer waits): a
  // sink may finish what it holds. Only for a sink that cannot restart,
  // on an input that cannot seek.
  virtual void Pause() {}
  // True when the rest of the input cannot change the result.
  virtual bool Saturated() const { return false; }
  virtual void End() = 0;
};

// How an input whose first block is `head` is decoded: a forced choice as
// given (a byte-order mark of that encoding skipped), else the shared rule
// (decode/encoding_rule.h) on the head. `wholeInput` when nothing follows.
EncodingGuess PlanEncoding(EncodingChoice choice, std::string_view head,
                           bool wholeInput);

// How an input's error is told: "not valid GBK at byte N".
std::string ErrorAtByte(const InputError& error);

// Reads `file` to its end and passes its text to `sink`. Returns the cause
// of the error that ended it ("invalid UTF-8 at byte N", a read error), if
// any. A sink that can start over (`canRestart`) gets UTF-8 chosen on the
// first block, and the input again as GBK if it is not UTF-8 further on;
// one that cannot gets a file's encoding settled by a first pass instead,
// and a pipe's as soon as its first line with a byte of 0x80 or above has
// ended (or on its first kSniffSize bytes, or all of it if shorter). Such a
// pipe is then read as it arrives, with Pause whenever it waits.
std::optional<std::string> ReadText(InputFile& file, EncodingChoice choice,
                                    TextSink& sink, bool canRestart);

// The same as ReadText for a sink that cannot start over, on `file` held
// whole in memory (a mapped file, read from its start): the same text in
// the same pieces, the same errors. Text taken from the mapping as it is
// goes to LastingText, with the mapping's bytes in it. A first pass that
// settles the encoding gives its pages back as it goes; the rest is left
// to the sink, which is told of every byte (input offsets are offsets in
// the mapping).
std::optional<std::string> ReadMappedText(const MappedFile& file,
                                          EncodingChoice choice,
                                          TextSink& sink);

}  // namespace qalvoren::cli
