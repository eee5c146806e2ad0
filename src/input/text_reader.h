// Reading one input to its end in blocks, deciding its encoding, and
// handing its decoded text to a sink. The searching and the printing are
// elsewhere: a sink sees only text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "decode/encoding_rule.h"
#include "decode/input_decoder.h"
#include "input/input_file.h"

namespace qalvoren {

enum class EncodingChoice { kAuto, kGbk, kUtf8, kUtf16 };

// Input is read in blocks of this size into one reused buffer.
inline constexpr std::size_t kBlockSize = 256 * 1024;

// What decoding one whole input came to.
struct DecodeSummary {
  SourceEncoding source = SourceEncoding::kGbkAsIs;
  uint64_t replaced = 0;       // bytes read as stand-ins (kUtf8Lossy)
  uint64_t firstReplaced = 0;  // 0-based input offset of the first of them
};

// Where the decoded text of one input goes.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Starts the input. `decoder` lives, and has decoded all the text, until
  // End returns.
  virtual void Begin(const InputDecoder& decoder, std::size_t markLength) = 0;
  // The next text; pieces may be cut inside a line but not inside a
  // character.
  virtual void Text(std::string_view text) = 0;
  // The same for text that stays where it is, unchanged, until the input
  // has ended and the sink is done with it (the bytes of a mapped file):
  // a sink may keep the view instead of a copy.
  virtual void LastingText(std::string_view text) { Text(text); }
  // The input has given no more for now (a pipe whose writer waits): a
  // sink may finish what it holds. Only on a pipe read as it arrives.
  virtual void Pause() {}
  // A pipe read as it arrives: the text given so far is whole lines of
  // bytes below 0x80, which read the same in every encoding the rule may
  // choose, and the text from here on comes from `decoder`, which lives
  // until End returns.
  virtual void Decided(const InputDecoder& decoder) { (void)decoder; }
  // True when the rest of the input cannot change the result.
  virtual bool Saturated() const { return false; }
  virtual void End() = 0;
};

// How an input whose first bytes are `head` is decoded when that can be
// told from them alone: a forced choice as given (a byte-order mark of
// that encoding skipped), or a byte-order mark. nullopt when the
// encoding rule (decode/encoding_rule.h) has to decide on the bytes
// without a mark, or (unless `wholeInput`, nothing follows) when `head`
// is too short to tell a mark.
std::optional<EncodingPlan> PlanFromHead(EncodingChoice choice,
                                         std::string_view head,
                                         bool wholeInput);

// How an input's error is told: "not valid GBK at byte N".
std::string ErrorAtByte(const InputError& error);

// The warning for an input read with stand-ins, or nullopt:
// "not valid UTF-8 at byte N (K bytes), read as UTF-8".
std::optional<std::string> ReplacedWarning(const DecodeSummary& decoded);

struct ReadOutcome {
  // The cause of the error that ended the input ("not valid UTF-8 at byte
  // N", a read error), if any.
  std::optional<std::string> error;
  DecodeSummary decoded = {};  // without an error
};

// Reads `file` to its end and passes its text to `sink`. Without a forced
// encoding or a mark, the encoding rule is fed from the input's start
// until it settles (or the input ends), and the input is read from its
// start again in the encoding decided: a file by seeking, a pipe from the
// copy of what it gave. `asItArrives` (for --per-line) reads a pipe as it
// comes, with Pause whenever it waits: its lines before its first byte of
// 0x80 or above go to the sink at once, and from that line on the text
// waits until the rule has settled; a file is read as without it.
ReadOutcome ReadText(InputFile& file, EncodingChoice choice, TextSink& sink,
                     bool asItArrives = false);

// Told that bytes [begin, end) of an input held in memory will not be
// read again by the reader (a mapping may give their pages back).
using ReleaseBytes = std::function<void(uint64_t begin, uint64_t end)>;

// The same as ReadText on an input held whole in memory (`bytes`, a
// mapped file or a caller's buffer, from its start): the same text in
// the same pieces, the same errors. Text taken from `bytes` as it is goes
// to LastingText, with views into `bytes`. The rule's pass before the
// decoding tells `released` of what it read past, on
// MappedFile::kReleaseStep bounds; the rest is left to the sink, which is
// told of every byte (input offsets are offsets in `bytes`).
ReadOutcome ReadHeldText(std::string_view bytes, EncodingChoice choice,
                         TextSink& sink, const ReleaseBytes& released = {});

// The encoding rule fed on `bytes` from their start, a step at a time,
// until it settles (to their end otherwise); `released` is told of each
// step read past, on MappedFile::kReleaseStep bounds. For a whole input
// held in memory without a mark.
SourceEncoding SettleOn(std::string_view bytes,
                        const ReleaseBytes& released = {});

}  // namespace qalvoren
