#include "input/text_reader.h"

#include <algorithm>
#include <cstdint>

#include "input/read_ahead.h"

namespace qalvoren {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

// Whether `head`, not the whole input, is too short to tell whether it
// starts with a mark that `choice` takes.
bool MarkCutShort(EncodingChoice choice, std::string_view head) {
  const auto cut = [&](std::string_view mark) {
    return head.size() < mark.size() && mark.starts_with(head);
  };
  switch (choice) {
    case EncodingChoice::kGbk:
      return false;
    case EncodingChoice::kUtf8:
      return cut(kUtf8Mark);
    case EncodingChoice::kUtf16:
      return cut(kUtf16LEMark) || cut(kUtf16BEMark);
    case EncodingChoice::kAuto:
      break;
  }
  return cut(kUtf8Mark) || cut(kUtf16LEMark) || cut(kUtf16BEMark);
}

// The input's encoding when it has ended unsettled, or has settled.
EncodingPlan Decision(EncodingEvidence& evidence) {
  if (!evidence.Settled()) evidence.Finish();
  return {evidence.Answer(), 0};
}

// What `decoder` came to, for an input whose text it decoded from input
// offset `base` on.
DecodeSummary Summary(const InputDecoder& decoder, uint64_t base = 0) {
  DecodeSummary decoded{decoder.sourceEncoding()};
  if (decoded.source == SourceEncoding::kUtf8Lossy) {
    decoded.replaced = decoder.replacedBytes();
    decoded.firstReplaced = base + decoder.firstReplaced();
  }
  return decoded;
}

// The place after the last LF in `bytes` before `end`, or 0.
std::size_t LinesBefore(std::string_view bytes, std::size_t end) {
  const std::size_t lf = bytes.substr(0, end).rfind('\n');
  return lf == std::string_view::npos ? 0 : lf + 1;
}

// ReadText on a pipe read as it arrives.
ReadOutcome ReadArriving(InputFile& file, EncodingChoice choice,
                         TextSink& sink) {
  std::string buffer(kBlockSize, '\0');
  std::string held;   // read, not yet given to the sink
  uint64_t base = 0;  // input offset of held's first byte
  bool ended = false;
  const auto readSome = [&]() -> bool {
    const std::optional<std::size_t> n =
        file.ReadSome(buffer.data(), buffer.size());
    if (!n) return false;
    ended = *n == 0;
    held.append(buffer.data(), *n);
    return true;
  };
  const auto readError = [&]() -> ReadOutcome {
    return {ErrorAtByte({base + held.size(), file.cause()})};
  };
  do {
    if (!readSome()) return {file.cause()};
  } while (!ended && MarkCutShort(choice, held));
  std::optional<EncodingPlan> plan = PlanFromHead(choice, held, true);
  // Text before the rule has settled: whole lines of bytes below 0x80.
  const InputDecoder ascii(SourceEncoding::kGbkAsIs, 0);
  std::optional<InputDecoder> decoder;
  uint64_t decoderBase = 0;  // input offset of the decoder's first byte
  if (!plan) {
    // Lines before the first byte of 0x80 or above are given at once; from
    // the line that holds it on, the rule must settle first, fed on the
    // copy the input keeps.
    EncodingEvidence evidence;
    evidence.Feed(held);
    sink.Begin(ascii, 0);
    while (true) {
      const std::size_t high = std::size_t(
          std::find_if(
              held.begin(), held.end(),
              [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
          held.begin());
      const bool sawHigh = high < held.size();
      const std::size_t lines =
          ended && !sawHigh ? held.size() : LinesBefore(held, high);
      if (lines > 0) {
        sink.Text(std::string_view(held).substr(0, lines));
        held.erase(0, lines);
        base += lines;
      }
      if (sawHigh || ended) break;
      if (!file.ReadyNow()) sink.Pause();
      const std::size_t before = held.size();
      if (!readSome()) return readError();
      evidence.Feed(std::string_view(held).substr(before));
    }
    const bool keep = !evidence.Settled() && !ended;
    if (keep) {
      file.Keep(held);
      while (!evidence.Settled() && !ended) {
        const std::optional<std::size_t> n =
            file.ReadSome(buffer.data(), buffer.size());
        if (!n) return {ErrorAtByte({evidence.fed(), file.cause()})};
        ended = *n == 0;
        evidence.Feed(std::string_view(buffer.data(), *n));
      }
      if (!file.Rewind()) return {file.cause()};
      held.clear();
      if (!readSome()) return readError();
    }
    plan = Decision(evidence);
    decoderBase = base;
    decoder.emplace(plan->source, std::size_t(0));
    sink.Decided(*decoder);
  } else {
    decoder.emplace(plan->source, plan->markLength);
    sink.Begin(*decoder, plan->markLength);
  }
  while (true) {
    const std::optional<std::string_view> text = decoder->Decode(held);
    if (!text) {
      return {ErrorAtByte(
          {decoderBase + decoder->error().offset, decoder->error().cause})};
    }
    sink.Text(*text);
    if (ended) break;
    if (!file.ReadyNow()) sink.Pause();
    base += held.size();
    held.clear();
    if (!readSome()) return readError();
  }
  if (!decoder->Finish()) {
    return {ErrorAtByte(
        {decoderBase + decoder->error().offset, decoder->error().cause})};
  }
  sink.End();
  return {std::nullopt, Summary(*decoder, decoderBase)};
}

}  // namespace

std::string ErrorAtByte(const InputError& error) {
  return error.cause + " at byte " + std::to_string(error.offset);
}

std::optional<std::string> ReplacedWarning(const DecodeSummary& decoded) {
  if (decoded.replaced == 0) return std::nullopt;
  return "not valid UTF-8 at byte " + std::to_string(decoded.firstReplaced) +
         " (" + std::to_string(decoded.replaced) +
         (decoded.replaced == 1 ? " byte" : " bytes") + "), read as UTF-8";
}

std::optional<EncodingPlan> PlanFromHead(EncodingChoice choice,
                                         std::string_view head,
                                         bool wholeInput) {
  if (!wholeInput && MarkCutShort(choice, head)) return std::nullopt;
  const bool utf8Mark = head.starts_with(kUtf8Mark);
  switch (choice) {
    case EncodingChoice::kGbk:
      return EncodingPlan{SourceEncoding::kGbkStrict, 0};
    case EncodingChoice::kUtf8:
      return EncodingPlan{SourceEncoding::kUtf8, utf8Mark ? 3u : 0u};
    case EncodingChoice::kUtf16:
      if (head.starts_with(kUtf16BEMark)) {
        return EncodingPlan{SourceEncoding::kUtf16BE, 2};
      }
      return EncodingPlan{SourceEncoding::kUtf16LE,
                          head.starts_with(kUtf16LEMark) ? 2u : 0u};
    case EncodingChoice::kAuto:
      break;
  }
  // Damage after a UTF-8 mark is read as UTF-8 with stand-ins: the mark
  // says what the writer meant.
  if (utf8Mark) return EncodingPlan{SourceEncoding::kUtf8Lossy, 3};
  if (head.starts_with(kUtf16LEMark)) {
    return EncodingPlan{SourceEncoding::kUtf16LE, 2};
  }
  if (head.starts_with(kUtf16BEMark)) {
    return EncodingPlan{SourceEncoding::kUtf16BE, 2};
  }
  return std::nullopt;
}

SourceEncoding SettleOn(std::string_view bytes, const ReleaseBytes& released) {
  // Small steps, so that a rule settled early walks no further; pages go
  // back in the steps they leave in.
  constexpr std::size_t kFeed = 64 * 1024;
  constexpr uint64_t kStep = MappedFile::kReleaseStep;
  EncodingEvidence evidence;
  uint64_t releasedTo = 0;
  for (std::size_t at = 0; at < bytes.size() && !evidence.Settled();
       at += kFeed) {
    evidence.Feed(bytes.substr(at, kFeed));
    const uint64_t bound = (at + kFeed) / kStep * kStep;
    if (released && !evidence.Settled() && bound > releasedTo) {
      released(releasedTo, bound);
      releasedTo = bound;
    }
  }
  return Decision(evidence).source;
}

ReadOutcome ReadText(InputFile& file, EncodingChoice choice, TextSink& sink,
                     bool asItArrives) {
  if (asItArrives && !file.seekable()) {
    return ReadArriving(file, choice, sink);
  }
  std::string buffer(kBlockSize, '\0');
  std::optional<std::size_t> got = file.Read(buffer.data(), buffer.size());
  if (!got) return {file.cause()};
  std::optional<EncodingPlan> plan =
      PlanFromHead(choice, std::string_view(buffer.data(), *got), true);
  if (!plan) {
    // The rule settles on a prefix; the text is read from the start.
    EncodingEvidence evidence;
    evidence.Feed(std::string_view(buffer.data(), *got));
    if (!evidence.Settled() && *got == buffer.size()) {
      if (!file.seekable()) {
        file.Keep(std::string_view(buffer.data(), *got));
      }
      while (!evidence.Settled() && *got == buffer.size()) {
        got = file.Read(buffer.data(), buffer.size());
        if (!got) return {ErrorAtByte({evidence.fed(), file.cause()})};
        evidence.Feed(std::string_view(buffer.data(), *got));
      }
      if (!file.Rewind()) return {file.cause()};
      got = file.Read(buffer.data(), buffer.size());
      if (!got) return {file.cause()};
    }
    plan = Decision(evidence);
  }
  InputDecoder decoder(plan->source, plan->markLength);
  sink.Begin(decoder, plan->markLength);
  uint64_t readSoFar = 0;
  // A file of more than one block is read on, and its encoding checked,
  // while its text is searched. The reading starts once the first block
  // is decoded, so that the check goes on from where Decode left it.
  const bool readAhead = file.seekable() && *got == buffer.size();
  std::optional<ReadAhead> ahead;
  bool checkedAhead = false;  // the current block was checked ahead...
  std::optional<InputError> checkError;  // ...with this result
  const char* block = buffer.data();
  while (*got > 0) {
    readSoFar += *got;
    const std::string_view bytes(block, *got);
    std::optional<std::string_view> text;
    if (!checkedAhead) {
      text = decoder.Decode(bytes);
    } else if (!checkError) {
      text = decoder.DecodeChecked(bytes);
    }
    if (!text) {
      return {ErrorAtByte(checkedAhead ? *checkError : decoder.error())};
    }
    // Once nothing can change the result, the rest is still read through
    // the decoder where the encoding must be checked, or its stand-ins
    // counted.
    if (!sink.Saturated()) {
      sink.Text(*text);
    } else if (plan->source == SourceEncoding::kGbkAsIs) {
      break;
    }
    if (readAhead) {
      if (!ahead) {
        ReadAhead::Check check;
        if (decoder.CanCheckAhead()) {
          check = [&decoder](std::string_view b) {
            return decoder.CheckAhead(b);
          };
        }
        ahead.emplace(file, kBlockSize, std::move(check));
      }
      const std::optional<ReadAhead::Block> nextBlock = ahead->Next();
      got = nextBlock ? std::optional(nextBlock->bytes.size()) : std::nullopt;
      if (nextBlock) {
        block = nextBlock->bytes.data();
        checkedAhead = decoder.CanCheckAhead();
        checkError = nextBlock->checked;
      }
    } else {
      got = file.Read(buffer.data(), buffer.size());
    }
    if (!got) return {ErrorAtByte({readSoFar, file.cause()})};
  }
  ahead.reset();
  if (!decoder.Finish()) return {ErrorAtByte(decoder.error())};
  sink.End();
  return {std::nullopt, Summary(decoder)};
}

ReadOutcome ReadHeldText(std::string_view bytes, EncodingChoice choice,
                         TextSink& sink, const ReleaseBytes& released) {
  std::optional<EncodingPlan> plan = PlanFromHead(choice, bytes, true);
  if (!plan) plan = EncodingPlan{SettleOn(bytes, released), 0};
  InputDecoder decoder(plan->source, plan->markLength);
  sink.Begin(decoder, plan->markLength);
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += kBlockSize) {
    const std::optional<std::string_view> text =
        decoder.Decode(bytes.substr(at, kBlockSize));
    if (!text) return {ErrorAtByte(decoder.error())};
    const auto place = reinterpret_cast<uintptr_t>(text->data());
    const bool inHeld = place >= reinterpret_cast<uintptr_t>(begin) &&
                        place < reinterpret_cast<uintptr_t>(end);
    if (inHeld) {
      sink.LastingText(*text);
    } else {
      sink.Text(*text);
    }
  }
  if (!decoder.Finish()) return {ErrorAtByte(decoder.error())};
  sink.End();
  return {std::nullopt, Summary(decoder)};
}

}  // namespace qalvoren
