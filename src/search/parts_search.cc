#include "search/parts_search.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "check/matcher.h"
#include "search/input_search.h"
#include "search/part_order.h"
#include "system/mapped_file.h"

namespace qalvoren {
namespace {

// A part is decoded and searched this many bytes at a time: the stream
// is asked between pieces whether the rest can still matter.
constexpr std::size_t kPiece = 128 * 1024;
// What a part has read is told in whole steps of the mapping's release
// step, on its bounds in the input: each costs the system a change of the
// memory map, seen by every thread, and the system may hold a file in pages
// as large (so a part holds up to twice this of it in memory, and one more
// before its first bound).
constexpr uint64_t kReadPastStep = MappedFile::kReleaseStep;

// Whether the bytes of `bytes` before `at` (and from `floor`) end with a
// whole character: one below 0x80, or a well-formed UTF-8 sequence, whose
// first byte no decoding can take as part of a character before it.
bool EndsCharacter(std::string_view bytes, uint64_t floor, uint64_t at) {
  const auto byte = [&](uint64_t i) {
    return static_cast<unsigned char>(bytes[std::size_t(i)]);
  };
  if (at <= floor) return false;
  if (byte(at - 1) < 0x80) return true;
  uint64_t lead = at - 1;
  while (lead > floor && at - lead < 4 && (byte(lead) & 0xC0) == 0x80) --lead;
  const unsigned char b = byte(lead);
  const uint64_t length = at - lead;
  for (uint64_t i = lead + 1; i < at; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return false;
  }
  const unsigned char second = length > 1 ? byte(lead + 1) : 0;
  switch (length) {
    case 2:
      return b >= 0xC2 && b <= 0xDF;
    case 3:
      if (b == 0xE0) return second >= 0xA0;
      if (b == 0xED) return second <= 0x9F;
      return b >= 0xE1 && b <= 0xEF;
    case 4:
      if (b == 0xF0) return second >= 0x90;
      if (b == 0xF4) return second <= 0x8F;
      return b >= 0xF1 && b <= 0xF3;
  }
  return false;
}

// The place at or before `at` (and after `floor`) where a character of
// `source` begins, found from the bytes alone; nullopt if there is none.
std::optional<uint64_t> CharacterStartNear(std::string_view bytes,
                                           SourceEncoding source,
                                           uint64_t floor, uint64_t at) {
  const auto byte = [&](uint64_t i) {
    return static_cast<unsigned char>(bytes[std::size_t(i)]);
  };
  switch (source) {
    case SourceEncoding::kGbkAsIs:
    case SourceEncoding::kGbkStrict:
      // A byte that cannot be a lead byte ends the character it is in,
      // whether it began it or was its second byte.
      for (uint64_t i = at; i > floor; --i) {
        const unsigned char b = byte(i - 1);
        if (b < 0x81 || b == 0xFF) return i;
      }
      return std::nullopt;
    case SourceEncoding::kUtf8Lossy:
      // Right after a whole character: there the decoding of the whole has
      // no byte left undecided, so each part counts the stand-ins of its
      // own bytes, and only those.
      for (uint64_t i = at; i > floor; --i) {
        if (EndsCharacter(bytes, floor, i)) return i;
      }
      return std::nullopt;
    case SourceEncoding::kUtf8:
      // Past three continuation bytes the text is not UTF-8, which the
      // part before finds; no cut is made there.
      for (int back = 0; back < 3 && at > floor + 1; ++back) {
        if ((byte(at) & 0xC0) != 0x80) break;
        --at;
      }
      if ((byte(at) & 0xC0) == 0x80) return std::nullopt;
      return at;
    case SourceEncoding::kUtf16LE:
    case SourceEncoding::kUtf16BE: {
      // Even from `floor`, which begins a unit; past the second half of a
      // pair, which ends it (or is unpaired, which the part before finds).
      at -= (at - floor) % 2;
      if (at <= floor || at + 2 > bytes.size()) return std::nullopt;
      const unsigned high =
          source == SourceEncoding::kUtf16LE ? byte(at + 1) : byte(at);
      if (high >= 0xDC && high <= 0xDF) at += 2;
      if (at >= bytes.size()) return std::nullopt;
      return at;
    }
  }
  return std::nullopt;
}

struct Part {
  std::size_t index = 0;
  uint64_t begin = 0;   // where its decoding starts
  uint64_t ownEnd = 0;  // where the next part begins (the input's end)
  uint64_t end = 0;     // where its searching may stop
  bool last = false;    // reads to the input's end
  CheckHits hits;
  std::optional<InputError> error;
  bool outOfMemory = false;
  // Its bytes in [begin, ownEnd) read as stand-ins, and the input offset
  // of the first.
  uint64_t replaced = 0;
  uint64_t firstReplaced = 0;
};

// What the parts share.
struct PartJob {
  PartJob(std::string_view bytes, const EncodingPlan& plan,
          const MatchRules& rules, const ReadPast& readPast)
      : bytes(bytes), plan(plan), rules(rules), readPast(readPast) {}

  std::string_view bytes;
  EncodingPlan plan;
  const MatchRules& rules;
  const ReadPast& readPast;
  FirstFailed failed;
  Relay* relay = nullptr;  // the places of the matches are wanted
};

// Decodes and searches one part, as ReadText would from its start; stops
// early, with nothing, once a part before it has failed.
void SearchPart(PartJob& job, Part& part) {
  const std::string_view bytes = job.bytes;
  HeldRecords held;
  const auto fail = [&](const InputError& error) {
    part.error = error;
    part.error->offset += part.begin;
    job.failed.Set(part.index);
    if (job.relay) {
      job.relay->Failed();
      job.relay->Finish(part.index, held, std::nullopt);
    }
  };
  try {
    const std::size_t mark = part.begin == 0 ? job.plan.markLength : 0;
    InputDecoder decoder(job.plan.source, mark);
    InputSearch search(job.rules, job.relay != nullptr);
    search.Begin(decoder, mark);
    // The stand-ins among the part's own bytes, once all of them are
    // decoded: a part begins right after a whole character (or at the
    // input's start), so the decoding has none of them left undecided.
    const auto countReplaced = [&] {
      if (job.plan.source != SourceEncoding::kUtf8Lossy) return;
      part.replaced = decoder.replacedBytes();
      part.firstReplaced = part.begin + decoder.firstReplaced();
    };
    if (part.begin > 0) search.PlaceFrom(part.begin);
    uint64_t readTo = part.begin;  // told to readPast so far
    for (uint64_t at = part.begin; at < part.end;) {
      if (job.failed.Before(part.index)) return;
      // A piece ends where the next part begins, so that the places of
      // this part's matches can stop there.
      const uint64_t stop = std::min(
          {at + kPiece, part.end, at < part.ownEnd ? part.ownEnd : part.end});
      const std::string_view piece =
          bytes.substr(std::size_t(at), std::size_t(stop - at));
      at = stop;
      const std::optional<std::string_view> text = decoder.Decode(piece);
      if (!text) return fail(decoder.error());
      if (at == part.ownEnd && at < bytes.size()) countReplaced();
      if (!search.Saturated()) {
        // With places wanted, the piece is searched in slices, each one's
        // places handed on before the next is searched.
        const std::size_t slice = job.relay ? kPlacingSlice : text->size();
        for (std::size_t from = 0;;) {
          search.Text(text->substr(from, slice));
          from += slice;
          if (from >= text->size()) break;
          if (!job.relay->Hand(part.index, held, search)) return;
        }
        if (at == part.ownEnd && at < bytes.size()) search.PlaceUpToHere();
      } else if (job.plan.source == SourceEncoding::kGbkAsIs) {
        break;  // nothing left to check
      }
      if (job.relay && !job.relay->Hand(part.index, held, search)) return;
      const uint64_t bound = at / kReadPastStep * kReadPastStep;
      if (job.readPast && bound > readTo) {
        job.readPast(readTo, bound);
        readTo = bound;
      }
    }
    if (part.last && !decoder.Finish()) return fail(decoder.error());
    if (part.ownEnd == bytes.size()) countReplaced();
    search.End();
    part.hits = search.Hits();
    if (job.relay) {
      if (!job.relay->Hand(part.index, held, search)) return;
      job.relay->Finish(part.index, held, search.endPlace());
    }
  } catch (const std::bad_alloc&) {
    part.outOfMemory = true;
    job.failed.Set(part.index);
    if (job.relay) job.relay->Failed();
  }
}

// Searches the parts, the first on the calling thread.
void SearchParts(PartJob& job, std::vector<Part>& parts) {
  // Room first: a thread still running when the vectors grow and fail
  // would end the process.
  std::vector<std::thread> threads;
  std::vector<Part*> inline_;
  threads.reserve(parts.size());
  inline_.reserve(parts.size());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    Part& part = parts[i];
    try {
      threads.emplace_back([&job, &part] { SearchPart(job, part); });
    } catch (const std::system_error&) {
      inline_.push_back(&part);
    }
  }
  SearchPart(job, parts[0]);
  for (Part* part : inline_) SearchPart(job, *part);
  for (std::thread& thread : threads) thread.join();
}

std::vector<Part> CutParts(std::string_view bytes, const EncodingPlan& plan,
                           const MatchRules& rules,
                           const std::vector<uint64_t>& cuts) {
  const uint64_t size = bytes.size();
  // Reading this far into the next part finds every term that begins in
  // this one (a UTF-16 unit may give one byte of text), and checks every
  // byte before the next part begins: a validator may hold back the last
  // few bytes it was fed (up to 32) until it has more.
  const uint64_t overlap =
      2 * rules.terms->Matcher(TextEncodingOf(plan.source)).MaxTermLength() +
      64;
  std::vector<Part> parts(1);
  for (const uint64_t cut : cuts) {
    const uint64_t floor =
        parts.back().begin + (parts.size() == 1 ? plan.markLength : 0);
    if (cut <= floor || cut >= size) continue;
    const std::optional<uint64_t> at =
        CharacterStartNear(bytes, plan.source, floor, cut);
    if (!at || *at <= floor || *at >= size) continue;
    Part& part = parts.emplace_back();
    part.index = parts.size() - 1;
    part.begin = *at;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].end = i + 1 == parts.size()
                       ? size
                       : std::min(size, parts[i + 1].begin + overlap);
    parts[i].ownEnd = i + 1 == parts.size() ? size : parts[i + 1].begin;
    parts[i].last = parts[i].end == size;
  }
  return parts;
}

}  // namespace

unsigned PartCount(uint64_t size, unsigned jobs) {
  const uint64_t most = std::max<uint64_t>(1, size / kMinPartSize);
  return unsigned(std::min<uint64_t>({jobs, 16, most}));
}

std::optional<PartsResult> SearchCutNear(std::string_view bytes,
                                         EncodingChoice choice,
                                         const MatchRules& rules,
                                         const std::vector<uint64_t>& cuts,
                                         const ReadPast& readPast,
                                         const TakeRecords& take) {
  if (rules.AnyAllowed()) return std::nullopt;
  // The encoding is settled first, on a prefix (the whole input when the
  // rule does not settle sooner): places go out as they are found, and
  // none can be taken back.
  std::optional<EncodingPlan> plan = PlanFromHead(choice, bytes, true);
  if (!plan) plan = EncodingPlan{SettleOn(bytes, readPast), 0};
  std::vector<Part> parts = CutParts(bytes, *plan, rules, cuts);
  PartJob job(bytes, *plan, rules, readPast);
  std::optional<Relay> relay;
  if (take) job.relay = &relay.emplace(take, job.failed, parts.size());
  SearchParts(job, parts);
  if (relay && relay->thrown()) std::rethrow_exception(relay->thrown());
  PartsResult result;
  result.parts = unsigned(parts.size());
  result.decoded.source = plan->source;
  for (const Part& part : parts) {
    if (part.outOfMemory) throw std::bad_alloc();
    if (part.error) {
      result.error = ErrorAtByte(*part.error);
      result.hits = {};
      return result;
    }
    MergeHits(result.hits, part.hits);
    if (part.replaced > 0 && result.decoded.replaced == 0) {
      result.decoded.firstReplaced = part.firstReplaced;
    }
    result.decoded.replaced += part.replaced;
  }
  return result;
}

std::optional<PartsResult> SearchInParts(
    std::string_view bytes, EncodingChoice choice, const MatchRules& rules,
    unsigned parts, const ReadPast& readPast, const TakeRecords& take) {
  std::vector<uint64_t> cuts;
  for (unsigned i = 1; i < parts; ++i) {
    cuts.push_back(uint64_t(bytes.size()) * i / parts);
  }
  return SearchCutNear(bytes, choice, rules, cuts, readPast, take);
}

}  // namespace qalvoren
