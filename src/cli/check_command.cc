#include "cli/check_command.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "check/catalogue.h"
#include "check/check.h"
#include "check/matcher.h"
#include "cli/file_name.h"
#include "cli/input_file.h"
#include "cli/output.h"
#include "cli/position_walker.h"
#include "decode/input_decoder.h"
#include "text/encoding.h"
#include "text/utf8_validator.h"

namespace qalvoren::cli {
namespace {

using namespace std::string_view_literals;

// Input is read in blocks of this size into one reused buffer. An input
// longer than one block is taken for UTF-8 when its first kSniffSize bytes
// are, until it turns out not to be.
constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kSniffSize = 64 * 1024;
// --per-line hands lines to the workers in batches of about this size.
constexpr std::size_t kBatchSize = 64 * 1024;

// Where the decoded text of one input goes.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Starts (or, after a change of encoding, restarts) the input.
  virtual void Begin(const InputDecoder& decoder, std::size_t markLength) = 0;
  virtual void Text(std::string_view text) = 0;
  // True when the rest of the input cannot change the result.
  virtual bool Saturated() const { return false; }
  virtual void End() = 0;
};

struct EncodingPlan {
  SourceEncoding encoding;
  std::size_t markLength;
  // UTF-8 chosen on the first block: if the input turns out not to be
  // UTF-8 further on, it is read again as GBK.
  bool fallBackToGbk = false;
};

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// `head` is the input's first block; `wholeInput` when nothing follows it.
EncodingPlan PlanEncoding(EncodingChoice choice, std::string_view head,
                          bool wholeInput) {
  const bool utf8Mark = StartsWith(head, "\xEF\xBB\xBF");
  const bool leMark = StartsWith(head, "\xFF\xFE");
  const bool beMark = StartsWith(head, "\xFE\xFF");
  switch (choice) {
    case EncodingChoice::kGbk:
      return {SourceEncoding::kGbkStrict, 0};
    case EncodingChoice::kUtf8:
      return {SourceEncoding::kUtf8, utf8Mark ? 3u : 0u};
    case EncodingChoice::kUtf16:
      if (beMark) return {SourceEncoding::kUtf16BE, 2};
      return {SourceEncoding::kUtf16LE, leMark ? 2u : 0u};
    case EncodingChoice::kAuto:
      break;
  }
  if (utf8Mark) return {SourceEncoding::kUtf8, 3};
  if (leMark) return {SourceEncoding::kUtf16LE, 2};
  if (beMark) return {SourceEncoding::kUtf16BE, 2};
  // An input that fits in the first block is settled on all of it.
  Utf8Validator validator;
  bool valid = !validator.Feed(wholeInput ? head : head.substr(0, kSniffSize));
  if (valid && wholeInput) valid = !validator.Finish();
  if (!valid) return {SourceEncoding::kGbkAsIs, 0};
  return {SourceEncoding::kUtf8, 0, !wholeInput};
}

std::string AtByte(const InputError& error) {
  return error.cause + " at byte " + std::to_string(error.offset);
}

// Reads `file` to its end and passes its text to `sink`. Returns the cause
// of the error that ended it, if any. A sink that can start over
// (`canRestart`) gets UTF-8 chosen on the first block, and the input again
// as GBK if it is not UTF-8 further on; one that cannot gets a file's
// encoding settled by a first pass instead, and a pipe's on its first
// kSniffSize bytes.
std::optional<std::string> Drive(InputFile& file, EncodingChoice choice,
                                 TextSink& sink, bool canRestart) {
  std::string buffer(kBlockSize, '\0');
  std::optional<std::size_t> got = file.Read(buffer.data(), buffer.size());
  if (!got) return file.cause();
  EncodingPlan plan = PlanEncoding(
      choice, std::string_view(buffer.data(), *got), *got < buffer.size());
  if (plan.fallBackToGbk && !file.seekable()) {
    if (canRestart) {
      file.Keep(std::string_view(buffer.data(), *got));
    } else {
      plan.fallBackToGbk = false;
    }
  }
  if (plan.fallBackToGbk && !canRestart) {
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
    InputDecoder decoder(plan.encoding, plan.markLength);
    sink.Begin(decoder, plan.markLength);
    uint64_t readSoFar = 0;
    bool restart = false;
    while (*got > 0) {
      readSoFar += *got;
      const auto text = decoder.Decode(std::string_view(buffer.data(), *got));
      if (!text) {
        if (plan.fallBackToGbk) {
          restart = true;
          break;
        }
        return AtByte(decoder.error());
      }
      // Once nothing can change the result, the rest is still read through
      // the decoder where the encoding must be checked.
      if (!sink.Saturated()) {
        sink.Text(*text);
      } else if (plan.encoding == SourceEncoding::kGbkAsIs) {
        break;
      }
      got = file.Read(buffer.data(), buffer.size());
      if (!got) return AtByte({readSoFar, file.cause()});
    }
    if (!restart && !decoder.Finish()) {
      if (!plan.fallBackToGbk) return AtByte(decoder.error());
      restart = true;
    }
    if (!restart) break;
    if (!file.Rewind()) {
      return AtByte(decoder.error()) + ", and " + file.cause();
    }
    plan = {SourceEncoding::kGbkAsIs, 0};
    got = file.Read(buffer.data(), buffer.size());
    if (!got) return file.cause();
  }
  sink.End();
  return std::nullopt;
}

// A match as reported: where it is in the input as read.
struct MatchRecord {
  int category;
  int term;
  uint64_t offset;  // 0-based bytes
  uint64_t line;    // 1-based
  uint64_t column;  // 1-based characters
};

// Writes the JSON objects of the output. Every string in them (file names,
// headings, terms) is escaped by the JSON library; the fixed pieces around
// them are serialized once, so a line costs little more than copying.
class JsonWriter {
 public:
  static const JsonWriter& Get() {
    static const JsonWriter writer;
    return writer;
  }

  static std::string Quote(const std::string& text) {
    return nlohmann::ordered_json(text).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }

  // One object: "file" (already quoted), "line" when `line` is non-zero,
  // "categories" and "matches".
  void Write(std::string& out, const std::string& quotedFile, uint64_t line,
             const CheckHits& hits,
             const std::vector<MatchRecord>& records) const {
    out += "{\"file\":"sv;
    out += quotedFile;
    if (line != 0) {
      out += ",\"line\":"sv;
      AppendNumber(out, line);
    }
    out += ",\"categories\":["sv;
    for (std::size_t k = 0; k < kCategoryCount; ++k) {
      if (k > 0) out += ',';
      out += categoryPrefix_[k];
      bool first = true;
      for (int index : hits.found[k]) {
        if (!first) out += ',';
        first = false;
        out += terms_[k][std::size_t(index)];
      }
      out += "]}"sv;
    }
    out += "],\"matches\":["sv;
    bool first = true;
    for (const MatchRecord& r : records) {
      if (!first) out += ',';
      first = false;
      out += "{\"category\":"sv;
      AppendNumber(out, uint64_t(r.category));
      out += ",\"term\":"sv;
      out += terms_[std::size_t(r.category - 1)][std::size_t(r.term)];
      out += ",\"offset\":"sv;
      AppendNumber(out, r.offset);
      out += ",\"line\":"sv;
      AppendNumber(out, r.line);
      out += ",\"column\":"sv;
      AppendNumber(out, r.column);
      out += '}';
    }
    out += "]}\n"sv;
  }

  static void AppendNumber(std::string& out, uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  }

 private:
  JsonWriter() {
    for (const TermCategory& category : TermCatalogue()) {
      const std::size_t k = std::size_t(category.number - 1);
      std::string_view heading = category.headingUtf8;
      heading.remove_suffix(2);  // its CR LF
      nlohmann::ordered_json fixed = {
          {"number", category.number},
          {"key", std::string(category.keyName)},
          {"heading", std::string(heading)},
          {"hits", nlohmann::ordered_json::array()}};
      std::string text = fixed.dump();
      text.resize(text.size() - 2);  // reopen the hits: drop "]}"
      categoryPrefix_[k] = std::move(text);
      for (std::string_view term : CategoryTermsUtf8(category.number)) {
        terms_[k].push_back(Quote(std::string(term)));
      }
    }
  }

  std::array<std::string, kCategoryCount> categoryPrefix_;
  std::array<std::vector<std::string>, kCategoryCount> terms_;  // quoted
};

bool AnyHit(const CheckHits& hits) {
  return std::any_of(hits.found.begin(), hits.found.end(),
                     [](const auto& found) { return !found.empty(); });
}

// The report of the window, in UTF-8 with LF line ends, the last line too.
std::string ReportUtf8(const CheckHits& hits) {
  const std::string crlf = Utf8FromGbk(Report(hits));
  std::string lf;
  lf.reserve(crlf.size() + 1);
  for (std::size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') {
      continue;
    }
    lf.push_back(crlf[i]);
  }
  lf.push_back('\n');
  return lf;
}

// Checks one input as a whole.
class WholeInputSink : public TextSink {
 public:
  explicit WholeInputSink(bool wantMatches) : wantMatches_(wantMatches) {}

  void Begin(const InputDecoder& decoder, std::size_t markLength) override {
    stream_.emplace(TermMatcher::For(decoder.textEncoding()), wantMatches_);
    keep_ = TermMatcher::For(decoder.textEncoding()).MaxTermLength() - 1;
    walker_.emplace(decoder.sourceEncoding(), markLength, 1);
    tail_.clear();
    tailStart_ = 0;
    fed_ = 0;
    pending_.clear();
    records_.clear();
  }

  void Text(std::string_view text) override {
    stream_->Feed(text);
    fed_ += text.size();
    if (!wantMatches_) return;
    tail_.append(text);
    Place(fed_ > keep_ ? fed_ - keep_ : 0);
  }

  bool Saturated() const override { return stream_->Saturated(); }

  void End() override {
    stream_->Finish();
    if (wantMatches_) Place(fed_);
  }

  CheckHits Hits() const { return stream_->Hits(); }
  const std::vector<MatchRecord>& records() const { return records_; }

 private:
  // Places every match that starts before `safe` (no match found later can
  // start before it) and walks the text up to there.
  void Place(uint64_t safe) {
    for (const TermMatch& m : stream_->TakeMatches()) pending_.push_back(m);
    std::sort(pending_.begin(), pending_.end());
    std::size_t placed = 0;
    std::size_t at = 0;  // in tail_
    // A match starts a character: the walk ends on it. `safe` may cut one,
    // which is then left for the next walk.
    auto walkTo = [&](uint64_t target) {
      if (target <= tailStart_ + at) return;
      at = walker_->Walk(tail_, at, std::size_t(target - tailStart_),
                         target != safe);
    };
    for (; placed < pending_.size() && pending_[placed].offset < safe;
         ++placed) {
      const TermMatch& m = pending_[placed];
      walkTo(m.offset);
      records_.push_back({m.category, m.term, walker_->inputOffset(),
                          walker_->line(), walker_->column()});
    }
    pending_.erase(pending_.begin(), pending_.begin() + long(placed));
    walkTo(safe);
    tail_.erase(0, at);
    tailStart_ += at;
  }

  bool wantMatches_;
  std::optional<MatchStream> stream_;
  std::optional<PositionWalker> walker_;
  std::size_t keep_ = 0;
  std::string tail_;  // text not yet walked
  uint64_t tailStart_ = 0;
  uint64_t fed_ = 0;
  std::vector<TermMatch> pending_;
  std::vector<MatchRecord> records_;
};

// Whole lines of an input, each ended by LF except perhaps the input's
// last; the workers cut them apart.
struct Batch {
  std::string text;
  uint64_t firstLine = 1;    // number of the first line
  uint64_t inputOffset = 0;  // of the first line, in the input as read
};

// Checks the lines of inputs on worker threads and writes their JSON in
// input order. At most 2 * jobs batches are in flight, so memory stays
// bounded whatever the input's size.
//
// Threads the system refuses are done without: the output is the same.
// With none at all, the calling thread checks each batch itself. An
// exception in a worker (memory exhausted) is thrown again by the next
// Submit or Drain.
class LineChecker {
 public:
  LineChecker(unsigned jobs, Output& out) : out_(out) {
    workers_.reserve(jobs);
    for (unsigned i = 0; i < jobs; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    limit_ = 2 * std::max<std::size_t>(1, workers_.size());
  }
  // Stops the workers. Batches not yet written are dropped: Drain writes
  // them, and a run that ends on an error does not want them.
  ~LineChecker() {
    {
      std::lock_guard lock(mutex_);
      queue_.clear();
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  // An empty batch to fill, reusing the memory of one already checked:
  // fresh memory costs a page fault per page on first touch.
  Batch SpareBatch() {
    std::lock_guard lock(mutex_);
    Batch batch;
    if (!spareBatches_.empty()) {
      batch = std::move(spareBatches_.back());
      spareBatches_.pop_back();
      batch.text.clear();
    }
    return batch;
  }

  // Queues a batch; writes finished ones while the queue is full.
  void Submit(Batch batch, std::string file, SourceEncoding source) {
    std::unique_lock lock(mutex_);
    WriteReady(lock, limit_);
    Job job{next_++, std::move(batch), std::move(file), source};
    ++inFlight_;
    if (workers_.empty()) {
      lock.unlock();
      Run(job);
      return;
    }
    queue_.push_back(std::move(job));
    wake_.notify_all();
  }

  // Writes everything submitted so far.
  void Drain() {
    std::unique_lock lock(mutex_);
    WriteReady(lock, 1);
  }

  bool found() const { return found_; }

 private:
  struct Job {
    uint64_t sequence;
    Batch batch;
    std::string file;
    SourceEncoding source;
  };

  // Writes results in order until fewer than `limit` batches are in flight.
  void WriteReady(std::unique_lock<std::mutex>& lock, std::size_t limit) {
    while (inFlight_ >= limit) {
      done_.wait(lock,
                 [&] { return failure_ || results_.count(written_) > 0; });
      if (failure_) std::rethrow_exception(failure_);
      std::string text = std::move(results_[written_]);
      results_.erase(written_++);
      --inFlight_;
      lock.unlock();
      out_.Write(text);
      lock.lock();
      text.clear();
      spareOutputs_.push_back(std::move(text));
    }
  }

  void Work() {
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        Run(job);
      } catch (...) {
        {
          std::lock_guard lock(mutex_);
          failure_ = std::current_exception();
        }
        done_.notify_all();
        return;
      }
    }
  }

  // Checks a batch and files its result.
  void Run(Job& job) {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      if (!spareOutputs_.empty()) {
        text = std::move(spareOutputs_.back());
        spareOutputs_.pop_back();
      }
    }
    CheckBatch(job, text);
    {
      std::lock_guard lock(mutex_);
      results_[job.sequence] = std::move(text);
      spareBatches_.push_back(std::move(job.batch));
    }
    done_.notify_all();
  }

  // Appends the JSON lines of the batch's lines to `out`.
  void CheckBatch(const Job& job, std::string& out) {
    const TermMatcher& matcher = TermMatcher::For(TextEncodingOf(job.source));
    std::string_view rest = job.batch.text;
    uint64_t number = job.batch.firstLine;
    uint64_t inputOffset = job.batch.inputOffset;
    for (; !rest.empty(); ++number) {
      const std::size_t lf = rest.find('\n');
      std::string_view text = rest.substr(0, lf);
      rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
      const uint64_t lineStart = inputOffset;
      inputOffset +=
          InputLengthOf(job.source, text) +
          (lf == std::string_view::npos ? 0
                                        : InputCharLength(job.source, '\n', 1));
      // A CR before the LF is not part of the line.
      if (lf != std::string_view::npos && text.ends_with('\r')) {
        text.remove_suffix(1);
      }
      const std::vector<TermMatch> matches = matcher.FindMatches(text);
      const CheckHits hits = HitsOfMatches(matches);
      if (!matches.empty()) found_ = true;
      std::vector<MatchRecord> records;
      PositionWalker walker(job.source, lineStart, number);
      std::size_t at = 0;
      for (const TermMatch& m : matches) {
        at = walker.Walk(text, at, m.offset, true);
        records.push_back({m.category, m.term, walker.inputOffset(),
                           walker.line(), walker.column()});
      }
      JsonWriter::Get().Write(out, job.file, number, hits, records);
    }
  }

  Output& out_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: a job or stop
  std::condition_variable done_;  // writer: a result
  std::deque<Job> queue_;
  std::map<uint64_t, std::string> results_;
  uint64_t next_ = 0;
  uint64_t written_ = 0;
  std::size_t inFlight_ = 0;
  bool stopping_ = false;
  std::atomic<bool> found_{false};
  std::exception_ptr failure_;  // thrown by a worker
  std::vector<Batch> spareBatches_;
  std::vector<std::string> spareOutputs_;
  std::vector<std::thread> workers_;
};

// Cuts an input's text into lines for a LineChecker.
class PerLineSink : public TextSink {
 public:
  PerLineSink(LineChecker& checker, const std::string& file)
      : checker_(checker),
        quotedFile_(JsonWriter::Quote(EscapeFileName(file))) {}

  void Begin(const InputDecoder& decoder, std::size_t markLength) override {
    // Per-line inputs never restart: their encoding is settled first.
    source_ = decoder.sourceEncoding();
    batch_ = checker_.SpareBatch();
    batch_.firstLine = 1;
    batch_.inputOffset = markLength;
    linesInBatch_ = 0;
  }

  // Batches hold whole lines, about kBatchSize bytes of them (a longer
  // line whole), so that a worker's output stays in its cache.
  void Text(std::string_view text) override {
    while (!text.empty()) {
      const std::size_t room =
          batch_.text.size() < kBatchSize ? kBatchSize - batch_.text.size() : 0;
      if (text.size() <= room) {
        Append(text);
        return;
      }
      std::size_t lf = text.substr(0, room).rfind('\n');
      if (lf == std::string_view::npos) lf = text.find('\n', room);
      if (lf == std::string_view::npos) {
        Append(text);  // the line goes on in the next block
        return;
      }
      Append(text.substr(0, lf + 1));
      Flush();
      text.remove_prefix(lf + 1);
    }
  }

  void End() override {
    if (!batch_.text.empty()) Flush();
    checker_.Drain();
  }

 private:
  void Append(std::string_view text) {
    batch_.text.append(text);
    linesInBatch_ += uint64_t(std::count(text.begin(), text.end(), '\n'));
  }

  void Flush() {
    const uint64_t nextLine = batch_.firstLine + linesInBatch_;
    const uint64_t nextOffset =
        batch_.inputOffset + InputLengthOf(source_, batch_.text);
    checker_.Submit(std::move(batch_), quotedFile_, source_);
    batch_ = checker_.SpareBatch();
    batch_.firstLine = nextLine;
    batch_.inputOffset = nextOffset;
    linesInBatch_ = 0;
  }

  LineChecker& checker_;
  std::string quotedFile_;
  SourceEncoding source_ = SourceEncoding::kGbkAsIs;
  uint64_t linesInBatch_ = 0;  // LFs in the batch so far
  Batch batch_;
};

void PrintError(std::FILE* err, const std::string& file,
                const std::string& cause) {
  std::fprintf(err, "qalvoren-check: %s: %s\n", DisplayName(file).c_str(),
               cause.c_str());
}

// Checks `file` whole and appends its JSON object or its report to `text`.
// Returns the cause of the error that ended it, if any.
std::optional<std::string> CheckWhole(InputFile& input, const std::string& file,
                                      const CommandOptions& options,
                                      bool withHeader, bool firstReport,
                                      std::string& text, bool& found) {
  try {
    WholeInputSink sink(options.format == OutputFormat::kJson);
    if (auto error = Drive(input, options.encoding, sink, true)) return error;
    const CheckHits hits = sink.Hits();
    found = found || AnyHit(hits);
    if (options.format == OutputFormat::kJson) {
      JsonWriter::Get().Write(text, JsonWriter::Quote(EscapeFileName(file)), 0,
                              hits, sink.records());
    } else {
      if (withHeader) {
        if (!firstReport) text += '\n';
        text += "==> " + EscapeFileName(file) + " <==\n";
      }
      text += ReportUtf8(hits);
    }
  } catch (const std::bad_alloc&) {
    text.clear();
    return "out of memory";
  }
  return std::nullopt;
}

}  // namespace

int RunChecks(const CommandOptions& options, std::FILE* out, std::FILE* err) {
  std::vector<std::string> files = options.files;
  if (files.empty()) files.push_back("-");
  Output output(out);
  bool failed = false;
  bool found = false;
  bool firstReport = true;
  try {
    std::optional<LineChecker> lines;
    if (options.perLine) lines.emplace(std::max(1u, options.jobs), output);
    for (const std::string& file : files) {
      std::string cause;
      std::optional<InputFile> input = InputFile::Open(file, &cause);
      std::optional<std::string> error;
      if (!input) {
        error = cause;
      } else if (options.perLine) {
        PerLineSink sink(*lines, file);
        error = Drive(*input, options.encoding, sink, false);
        // Lines already checked stay written; the error follows them.
        lines->Drain();
      } else {
        std::string text;
        error = CheckWhole(*input, file, options, files.size() > 1, firstReport,
                           text, found);
        if (!error && options.format == OutputFormat::kReport) {
          firstReport = false;
        }
        output.Write(text);
      }
      output.Flush();
      if (error) {
        PrintError(err, file, *error);
        failed = true;
      }
    }
    if (lines) {
      lines->Drain();
      found = found || lines->found();
    }
    output.Flush();
  } catch (const OutputFailed& failure) {
    PrintOutputFailure(failure, err);
    return kExitError;
  } catch (const std::bad_alloc&) {
    std::fputs("qalvoren-check: out of memory\n", err);
    return kExitError;
  } catch (const std::exception& e) {
    std::fprintf(err, "qalvoren-check: %s\n", e.what());
    return kExitError;
  }
  if (failed) return kExitError;
  return found ? kExitFound : kExitClean;
}

}  // namespace qalvoren::cli
