#include "cli/line_checker.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "check/matcher.h"
#include "cli/placement.h"
#include "cli/printer.h"
#include "text/line_feeds.h"

namespace qalvoren::cli {

// --per-line hands lines to the workers in batches of at most this size
// (a longer line whole)...
constexpr std::size_t kBatchSize = 64 * 1024;
// ...and of at least this size, so that a batch outweighs its handling...
constexpr std::size_t kMinBatchSize = 16 * 1024;
// ...with at most this many bytes of lines in flight, whatever the number of
// threads. A record is at most a few dozen times its line (an empty line
// gives {"line":N}), so the records waiting to be written stay within a few
// MiB too.
constexpr std::size_t kBytesInFlight = 256 * 1024;

namespace {

// Appends to a string through a pointer: the string is grown ahead, in
// steps, and cut back to what was written by Settle. Most records are a few
// bytes each, and going through append for each costs more than writing
// them.
class RawAppender {
 public:
  explicit RawAppender(std::string& out) : out_(out), used_(out.size()) {}

  // Room for `n` more bytes at the returned place.
  char* Room(std::size_t n) {
    if (out_.size() - used_ < n) {
      out_.resize(std::max(used_ + n,
                           std::max<std::size_t>(2 * out_.size(), 16 * 1024)));
    }
    return out_.data() + used_;
  }
  void Wrote(std::size_t n) { used_ += n; }

  // The string holds what was written and nothing more, so that it can be
  // appended to as usual; Resume carries on after that.
  std::string& Settle() {
    out_.resize(used_);
    return out_;
  }
  void Resume() { used_ = out_.size(); }

 private:
  std::string& out_;
  std::size_t used_;  // bytes of `out_` written; the rest is room
};

// The record of a clean line, {"line":N} and its LF ("file" first when
// given), with N counted up in place: most records are nothing but this,
// and adding one to the digits costs less than writing them afresh.
class CleanRecord {
 public:
  CleanRecord(const std::string& quotedFile, uint64_t line) {
    text_ = "{";
    if (!quotedFile.empty()) text_ += "\"file\":" + quotedFile + ",";
    text_ += "\"line\":";
    digitsStart_ = text_.size();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
    text_.append(digits, end);
    digitsEnd_ = text_.size();
    text_ += "}\n";
    // Room to copy kShort bytes whatever the record's length.
    size_ = text_.size();
    text_.resize(std::max(size_, kShort));
  }

  void AppendTo(RawAppender& out) const {
    char* at = out.Room(text_.size());
    if (size_ <= kShort) {
      std::memcpy(at, text_.data(), kShort);  // one fixed-size copy
    } else {
      std::memcpy(at, text_.data(), size_);
    }
    out.Wrote(size_);
  }

  // The next line's number.
  void Next() {
    for (std::size_t i = digitsEnd_; i-- > digitsStart_;) {
      if (text_[i] != '9') {
        ++text_[i];
        return;
      }
      text_[i] = '0';
    }
    // 9...9 became 0...0: one more digit, a 1 first (the padding stays).
    text_.insert(digitsStart_, 1, '1');
    ++digitsEnd_;
    ++size_;
  }

 private:
  static constexpr std::size_t kShort = 32;
  std::string text_;         // the record, then padding up to kShort
  std::size_t size_;         // of the record
  std::size_t digitsStart_;  // where its number's digits begin
  std::size_t digitsEnd_;    // and end
};

}  // namespace

// The batch is scanned whole and its matches dealt out to its lines: a
// term holds no LF or CR, and a line begins a character whatever ends the
// line before it (an LF is never a GBK trail byte and ends a run of lead
// bytes), so the matches of a line are those the line checked alone gives.
// Most lines have none and cost a bit of an LF mask and a copied record.
bool CheckLineBatch(std::string_view text, const LineBatchPlace& place,
                    const MatchRules& rules, const std::string& quotedFile,
                    std::string& out) {
  const TermMatcher& matcher = TermMatcher::For(TextEncodingOf(place.source));
  const JsonWriter& json = JsonWriter::Get();
  const std::vector<TermMatch> all = matcher.FindMatches(text);
  // Input offsets are counted only up to the lines that need them: UTF-16
  // input has to be walked for them.
  std::size_t countedTo = 0;
  uint64_t countedOffset = place.inputOffset;
  auto inputOffsetOf = [&](std::size_t pos) {
    countedOffset +=
        InputLengthOf(place.source, text.substr(countedTo, pos - countedTo));
    countedTo = pos;
    return countedOffset;
  };
  RawAppender writer(out);
  CleanRecord clean(quotedFile, place.firstLine);
  uint64_t number = place.firstLine;
  LineFeedWalker lineFeeds(text);
  std::size_t next = 0;  // index in `all`
  bool found = false;
  std::vector<TermMatch> matches;
  std::vector<MatchRecord> records;
  for (std::size_t pos = 0; pos < text.size(); ++number, clean.Next()) {
    const std::size_t end = lineFeeds.Next();
    const bool ended = end < text.size();  // by an LF
    const std::size_t lineStart = pos;
    pos = ended ? end + 1 : end;
    if (next == all.size() || all[next].offset >= end) {
      clean.AppendTo(writer);
      continue;
    }
    matches.clear();
    for (; next < all.size() && all[next].offset < end; ++next) {
      TermMatch m = all[next];
      m.offset -= lineStart;
      matches.push_back(m);
    }
    std::string_view line = text.substr(lineStart, end - lineStart);
    // A CR before the LF is not part of the line.
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    AllowFilter allow(rules.allow, matcher.encoding());
    allow.Feed(line);
    allow.Finish();
    FilterMatches(rules, allow, matches);
    records.clear();
    if (!matches.empty()) {
      found = true;
      MatchPlacer::PlaceIn(line, place.source, inputOffsetOf(lineStart), number,
                           matches, records);
    }
    json.WriteCompactLine(writer.Settle(), quotedFile, number,
                          HitsOfMatches(matches), records);
    writer.Resume();
  }
  writer.Settle();
  return found;
}

// Whole lines of an input, each ended by LF except perhaps the input's
// last; the workers cut them apart.
struct Batch {
  std::string text;
  uint64_t firstLine = 1;    // number of the first line
  uint64_t inputOffset = 0;  // of the first line, in the input as read
};

// Checks the lines of inputs on worker threads and writes their JSON in
// input order. At most 2 * jobs batches, and kBytesInFlight bytes of lines,
// are in flight (batches get smaller as threads are added), so memory stays
// bounded whatever the input's size and the number of threads. No more
// threads are started than batches can be in flight: more would only wait.
//
// Threads the system refuses are done without: the output is the same.
// With none at all, the calling thread checks each batch itself. An
// exception in a worker (memory exhausted) is thrown again by the next
// Submit or Drain.
class LineChecker {
 public:
  LineChecker(unsigned jobs, Output& out, const MatchRules& rules)
      : out_(out), rules_(rules) {
    const std::size_t threads =
        std::min<std::size_t>(jobs, kBytesInFlight / kMinBatchSize);
    workers_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    limit_ = std::min(2 * std::max<std::size_t>(1, workers_.size()),
                      kBytesInFlight / kMinBatchSize);
    batchSize_ = std::clamp(kBytesInFlight / limit_, kMinBatchSize, kBatchSize);
  }

  // The bytes of lines a batch is filled to (a longer line whole).
  std::size_t batchSize() const { return batchSize_; }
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
    wake_.notify_one();
  }

  // Writes everything submitted so far.
  void Drain() {
    std::unique_lock lock(mutex_);
    WriteReady(lock, 1);
  }

  bool found() const { return found_; }

  void FlushOutput() { out_.Flush(); }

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

  void CheckBatch(const Job& job, std::string& out) {
    const bool any =
        CheckLineBatch(job.batch.text,
                       {job.source, job.batch.firstLine, job.batch.inputOffset},
                       rules_, job.file, out);
    if (any) found_ = true;
  }

  Output& out_;
  const MatchRules& rules_;
  std::size_t limit_;  // batches in flight
  std::size_t batchSize_;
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
  PerLineSink(LineChecker& checker, const std::string& quotedFile)
      : checker_(checker), quotedFile_(quotedFile) {}

  void Begin(const InputDecoder& decoder, std::size_t markLength,
             bool) override {
    // Per-line inputs never restart: their encoding is settled first.
    source_ = decoder.sourceEncoding();
    batch_ = checker_.SpareBatch();
    batch_.firstLine = 1;
    batch_.inputOffset = markLength;
    linesInBatch_ = 0;
  }

  // Batches hold whole lines, about batchSize() bytes of them (a longer
  // line whole), so that a worker's output stays in its cache.
  void Text(std::string_view text) override {
    const std::size_t size = checker_.batchSize();
    while (!text.empty()) {
      const std::size_t room =
          batch_.text.size() < size ? size - batch_.text.size() : 0;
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

  // The whole lines so far are checked and written at once; a line not yet
  // ended waits for the rest.
  void Pause() override {
    const std::size_t lf = batch_.text.rfind('\n');
    if (lf != std::string::npos) {
      std::string rest = batch_.text.substr(lf + 1);
      batch_.text.resize(lf + 1);
      Flush();
      batch_.text = std::move(rest);
    }
    checker_.Drain();
    checker_.FlushOutput();
  }

 private:
  void Append(std::string_view text) {
    batch_.text.append(text);
    linesInBatch_ += CountLineFeeds(text);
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

PerLineRun::PerLineRun(unsigned jobs, Output& out, const MatchRules& rules)
    : checker_(std::make_unique<LineChecker>(jobs, out, rules)) {}

PerLineRun::~PerLineRun() = default;

std::optional<std::string> PerLineRun::Check(InputFile& input,
                                             EncodingChoice choice,
                                             const std::string& quotedFile) {
  PerLineSink sink(*checker_, quotedFile);
  std::optional<std::string> error = ReadText(input, choice, sink, false);
  // Lines already checked stay written; the error follows them.
  checker_->Drain();
  return error;
}

bool PerLineRun::found() const { return checker_->found(); }

}  // namespace qalvoren::cli
