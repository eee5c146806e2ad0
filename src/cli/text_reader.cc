#include "cli/text_reader.h"

#include <algorithm>
#include <cstdint>

#include "cli/read_ahead.h"
#include "text/utf8_validator.h"

namespace qalvoren::cli {
std::string ErrorAtByte(const InputError& error) {
  return error.cause + " at byte " + std::to_string(error.offset);
}

EncodingGuess PlanEncoding(EncodingChoice choice, std::string_view head,
                           bool wholeInput) {
  const bool utf8Mark = head.starts_with("\xEF\xBB\xBF");
  switch (choice) {
    case EncodingChoice::kGbk:
      return {SourceEncoding::kGbkStrict, 0};
    case EncodingChoice::kUtf8:
      return {SourceEncoding::kUtf8, utf8Mark ? 3u : 0u};
    case EncodingChoice::kUtf16:
      if (head.starts_with("\xFE\xFF")) return {SourceEncoding::kUtf16BE, 2};
      return {SourceEncoding::kUtf16LE, head.starts_with("\xFF\xFE") ? 2u : 0u};
    case EncodingChoice::kAuto:
      break;
  }
  return GuessEncoding(head, wholeInput, kSniffSize);
}

namespace {

// Whether the head of a pipe read as it arrives is enough to settle its
// encoding: a mark, a line with a byte of 0x80 or above ended, or
// kSniffSize bytes.
bool HeadSettles(std::string_view head) {
  if (head.size() >= kSniffSize || head.starts_with("\xEF\xBB\xBF") ||
      head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
    return true;
  }
  const auto high = std::find_if(head.begin(), head.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
  return high != head.end() && std::find(high, head.end(), '\n') != head.end();
}

}  // namespace

std::optional<std::string> ReadText(InputFile& file, EncodingChoice choice,
                                    TextSink& sink, bool canRestart) {
  std::string buffer(kBlockSize, '\0');
  const bool asItArrives = !canRestart && !file.seekable();
  // The next block: as much as a pipe read as it arrives has now, else a
  // whole block (less only at the end).
  auto next = [&]() {
    return asItArrives ? file.ReadSome(buffer.data(), buffer.size())
                       : file.Read(buffer.data(), buffer.size());
  };
  std::optional<std::size_t> got;
  bool ended = false;
  if (asItArrives) {
    std::size_t have = 0;
    while (true) {
      const std::optional<std::size_t> n =
          file.ReadSome(buffer.data() + have, buffer.size() - have);
      if (!n) return file.cause();
      have += *n;
      ended = *n == 0;
      if (ended || have == buffer.size() ||
          HeadSettles(std::string_view(buffer.data(), have))) {
        break;
      }
    }
    got = have;
  } else {
    got = file.Read(buffer.data(), buffer.size());
    if (!got) return file.cause();
    ended = *got < buffer.size();
  }
  EncodingGuess plan =
      PlanEncoding(choice, std::string_view(buffer.data(), *got), ended);
  if (plan.provisional && !file.seekable()) {
    if (canRestart) {
      file.Keep(std::string_view(buffer.data(), *got));
    } else {
      plan.provisional = false;
    }
  }
  if (plan.provisional && !canRestart) {
    Utf8Validator validator;
    bool valid = true;
    while (valid && *got > 0) {
      valid = !validator.Feed(std::string_view(buffer.data(), *got));
      got = file.Read(buffer.data(), buffer.size());
      if (!got) return file.cause();
    }
    if (valid) valid = !validator.Finish();
    plan = {valid ? SourceEncoding::kUtf8 : SourceEncoding::kGbkAsIs, 0};
    if (!file.Rewind()) return file.cause();
    got = file.Read(buffer.data(), buffer.size());
    if (!got) return file.cause();
  }
  while (true) {
    InputDecoder decoder(plan.source, plan.markLength);
    sink.Begin(decoder, plan.markLength, plan.provisional);
    uint64_t readSoFar = 0;
    bool restart = false;
    // A file of more than one block is read on, and its encoding checked,
    // while its text is searched. The reading starts once the first block
    // is decoded, so that the check goes on from where Decode left it.
    const bool readAhead =
        !asItArrives && file.seekable() && *got == buffer.size();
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
        if (plan.provisional) {
          restart = true;
          break;
        }
        return ErrorAtByte(checkedAhead ? *checkError : decoder.error());
      }
      // Once nothing can change the result, the rest is still read through
      // the decoder where the encoding must be checked.
      if (!sink.Saturated()) {
        sink.Text(*text);
        if (asItArrives && !file.ReadyNow()) sink.Pause();
      } else if (plan.source == SourceEncoding::kGbkAsIs) {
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
        got = next();
      }
      if (!got) return ErrorAtByte({readSoFar, file.cause()});
    }
    ahead.reset();
    if (!restart && !decoder.Finish()) {
      if (!plan.provisional) return ErrorAtByte(decoder.error());
      restart = true;
    }
    if (!restart) break;
    if (!file.Rewind()) {
      return ErrorAtByte(decoder.error()) + ", and " + file.cause();
    }
    plan = {SourceEncoding::kGbkAsIs, 0};
    got = file.Read(buffer.data(), buffer.size());
    if (!got) return file.cause();
  }
  sink.End();
  return std::nullopt;
}

std::optional<std::string> ReadMappedText(const MappedFile& file,
                                          EncodingChoice choice,
                                          TextSink& sink) {
  const std::string_view bytes = file.bytes();
  // Decided as ReadText decides on a file whose first block is the head.
  const std::string_view head = bytes.substr(0, kBlockSize);
  EncodingGuess plan = PlanEncoding(choice, head, head.size() < kBlockSize);
  if (plan.provisional) {
    // Pages go back in the steps they leave in.
    constexpr std::size_t kStep = MappedFile::kReleaseStep;
    Utf8Validator validator;
    bool valid = true;
    for (std::size_t at = 0; valid && at < bytes.size(); at += kStep) {
      valid = !validator.Feed(bytes.substr(at, kStep));
      file.Release(at, at + kStep);
    }
    if (valid) valid = !validator.Finish();
    plan = {valid ? SourceEncoding::kUtf8 : SourceEncoding::kGbkAsIs, 0};
  }
  InputDecoder decoder(plan.source, plan.markLength);
  sink.Begin(decoder, plan.markLength, false);
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += kBlockSize) {
    const std::optional<std::string_view> text =
        decoder.Decode(bytes.substr(at, kBlockSize));
    if (!text) return ErrorAtByte(decoder.error());
    const auto place = reinterpret_cast<uintptr_t>(text->data());
    const bool inMapping = place >= reinterpret_cast<uintptr_t>(begin) &&
                           place < reinterpret_cast<uintptr_t>(end);
    if (inMapping) {
      sink.LastingText(*text);
    } else {
      sink.Text(*text);
    }
  }
  if (!decoder.Finish()) return ErrorAtByte(decoder.error());
  sink.End();
  return std::nullopt;
}

}  // namespace qalvoren::cli
