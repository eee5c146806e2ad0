#include "search/per_line_run.h"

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
#include "search/line_batch.h"
#include "search/placement.h"
#include "system/mapped_file.h"
#include "text/char_counter.h"

namespace qalvoren {

// --per-line hands lines to the workers in batches of at most this size
// (a longer line whole)...
constexpr std::size_t kBatchSize = 128 * 1024;
// ...and of at least this size, so that a batch outweighs its handling...
constexpr std::size_t kMinBatchSize = 16 * 1024;
// ...with at most this many bytes of lines in flight, whatever the number of
// threads. A record is at most a few dozen times its line (an empty line
// gives {"line":N}), so the records waiting to be written stay within a few
// MiB too.
constexpr std::size_t kBytesInFlight = 256 * 1024;

// Whole lines of an input, each ended by LF except perhaps the input's
// last; the workers cut them apart. The lines are a copy, or a range of a
// mapped file that lives until the batch has been written.
struct Batch {
  std::string text;       // the lines, when copied
  std::string_view kept;  // the lines, when in a mapping
  bool inMapping = false;
  uint64_t firstLine = 1;    // number of the first line
  uint64_t inputOffset = 0;  // of the first line, in the input as read
  uint64_t inputEnd = 0;     // of the byte after the last line

  std::string_view lines() const { return inMapping ? kept : text; }
  // Takes the lines kept in a mapping into `text`, to add to them.
  void Copy() {
    if (!inMapping) return;
    text.assign(kept);
    inMapping = false;
    kept = {};
  }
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
class LinePool {
 public:
  LinePool(unsigned jobs, ByteSink& out, const MatchRules& rules,
           const LineRecordFormat& format)
      : out_(out), rules_(rules), format_(format) {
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
  ~LinePool() {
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
      batch.inMapping = false;
      batch.kept = {};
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

  // The input's bytes are `mapped` (or none, from now on): the pages of the
  // lines written go back as they are.
  void ReleaseWritten(const MappedFile* mapped) {
    std::lock_guard lock(mutex_);
    mapped_ = mapped;
    releasedTo_ = 0;
  }

  // Drops the batches not yet begun and waits for those being checked, so
  // that nothing reads the input's bytes once this returns. The run is not
  // to go on after it: it is for an input given up by an exception.
  void Abandon() noexcept {
    std::unique_lock lock(mutex_);
    queue_.clear();
    idle_.wait(lock, [&] { return running_ == 0; });
    mapped_ = nullptr;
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
      auto result = results_.find(written_++);
      RecordBuffer text = std::move(result->second.text);
      const uint64_t inputEnd = result->second.inputEnd;
      results_.erase(result);
      --inFlight_;
      lock.unlock();
      out_.Write(text.view());
      const uint64_t releaseTo =
          inputEnd / MappedFile::kReleaseStep * MappedFile::kReleaseStep;
      if (mapped_ && releaseTo > releasedTo_) {
        mapped_->Release(releasedTo_, releaseTo);
        releasedTo_ = releaseTo;
      }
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
        ++running_;
      }
      try {
        Run(job);
      } catch (...) {
        {
          std::lock_guard lock(mutex_);
          failure_ = std::current_exception();
          --running_;
        }
        done_.notify_all();
        idle_.notify_all();
        return;
      }
      {
        std::lock_guard lock(mutex_);
        --running_;
      }
      idle_.notify_all();
    }
  }

  // Checks a batch and files its result.
  void Run(Job& job) {
    RecordBuffer text;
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
      results_[job.sequence] = {std::move(text), job.batch.inputEnd};
      spareBatches_.push_back(std::move(job.batch));
    }
    done_.notify_all();
  }

  void CheckBatch(const Job& job, RecordBuffer& out) {
    const bool any =
        CheckLineBatch(job.batch.lines(),
                       {job.source, job.batch.firstLine, job.batch.inputOffset},
                       rules_, job.file, format_, out);
    if (any) found_ = true;
  }

  ByteSink& out_;
  const MatchRules& rules_;
  const LineRecordFormat& format_;
  std::size_t limit_;  // batches in flight
  std::size_t batchSize_;
  std::mutex mutex_;
  std::condition_variable wake_;  // workers: a job or stop
  std::condition_variable done_;  // writer: a result
  std::condition_variable idle_;  // Abandon: a job finished
  std::deque<Job> queue_;
  struct Result {
    RecordBuffer text;
    uint64_t inputEnd;  // of its lines
  };
  std::map<uint64_t, Result> results_;
  std::size_t running_ = 0;  // jobs being checked by workers
  const MappedFile* mapped_ = nullptr;
  uint64_t releasedTo_ = 0;  // of mapped_, given back up to here
  uint64_t next_ = 0;
  uint64_t written_ = 0;
  std::size_t inFlight_ = 0;
  bool stopping_ = false;
  std::atomic<bool> found_{false};
  std::exception_ptr failure_;  // thrown by a worker
  std::vector<Batch> spareBatches_;
  std::vector<RecordBuffer> spareOutputs_;
  std::vector<std::thread> workers_;
};

// Cuts an input's text into lines for a LinePool.
class PerLineSink : public TextSink {
 public:
  PerLineSink(LinePool& checker, std::string_view name)
      : checker_(checker), name_(name) {}

  void Begin(const InputDecoder& decoder, std::size_t markLength) override {
    source_ = decoder.sourceEncoding();
    batch_ = checker_.SpareBatch();
    batch_.firstLine = 1;
    batch_.inputOffset = markLength;
    linesInBatch_ = 0;
  }

  // Batches hold whole lines, about batchSize() bytes of them (a longer
  // line whole), so that a worker's output stays in its cache.
  void Text(std::string_view text) override { Add(text, false); }
  // Text in a mapping is not copied: a batch keeps a view of it as long as
  // the lines it is given follow on in the mapping.
  void LastingText(std::string_view text) override { Add(text, true); }

  void End() override {
    if (!batch_.lines().empty()) Flush();
    checker_.Drain();
  }

  // The lines so far go in batches of their own, in the encoding they
  // were given in: their records are the same in either.
  void Decided(const InputDecoder& decoder) override {
    if (!batch_.lines().empty()) Flush();
    source_ = decoder.sourceEncoding();
  }

  // The whole lines so far are checked and written at once; a line not yet
  // ended waits for the rest.
  void Pause() override {
    batch_.Copy();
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
  // Batches hold whole lines, about batchSize() bytes of them (a longer
  // line whole), so that a worker's output stays in its cache.
  void Add(std::string_view text, bool lasting) {
    const std::size_t size = checker_.batchSize();
    while (!text.empty()) {
      const std::size_t held = batch_.lines().size();
      const std::size_t room = held < size ? size - held : 0;
      if (text.size() <= room) {
        Append(text, lasting);
        return;
      }
      std::size_t lf = text.substr(0, room).rfind('\n');
      if (lf == std::string_view::npos) lf = text.find('\n', room);
      if (lf == std::string_view::npos) {
        Append(text, lasting);  // the line goes on in the next block
        return;
      }
      Append(text.substr(0, lf + 1), lasting);
      Flush();
      text.remove_prefix(lf + 1);
    }
  }

  void Append(std::string_view text, bool lasting) {
    linesInBatch_ += CountLineFeeds(text).count;
    if (lasting && !batch_.inMapping && batch_.text.empty()) {
      batch_.inMapping = true;
      batch_.kept = text;
      return;
    }
    if (lasting && batch_.inMapping &&
        batch_.kept.data() + batch_.kept.size() == text.data()) {
      batch_.kept = {batch_.kept.data(), batch_.kept.size() + text.size()};
      return;
    }
    batch_.Copy();
    batch_.text.append(text);
  }

  void Flush() {
    const uint64_t nextLine = batch_.firstLine + linesInBatch_;
    const uint64_t nextOffset =
        batch_.inputOffset + InputLengthOf(source_, batch_.lines());
    batch_.inputEnd = nextOffset;
    checker_.Submit(std::move(batch_), name_, source_);
    batch_ = checker_.SpareBatch();
    batch_.firstLine = nextLine;
    batch_.inputOffset = nextOffset;
    linesInBatch_ = 0;
  }

  LinePool& checker_;
  std::string name_;
  SourceEncoding source_ = SourceEncoding::kGbkAsIs;
  uint64_t linesInBatch_ = 0;  // LFs in the batch so far
  Batch batch_;
};

PerLineRun::PerLineRun(unsigned jobs, ByteSink& out, const MatchRules& rules,
                       const LineRecordFormat& format)
    : checker_(std::make_unique<LinePool>(jobs, out, rules, format)) {}

PerLineRun::~PerLineRun() = default;

ReadOutcome PerLineRun::CheckInOrder(InputFile& input, EncodingChoice choice,
                                     std::string_view name) {
  PerLineSink sink(*checker_, name);
  ReadOutcome outcome = ReadText(input, choice, sink, true);
  // Lines already checked stay written; the error follows them.
  checker_->Drain();
  return outcome;
}

ReadOutcome PerLineRun::CheckHeld(std::string_view bytes, EncodingChoice choice,
                                  std::string_view name,
                                  const MappedFile* mapped) {
  PerLineSink sink(*checker_, name);
  ReadOutcome outcome;
  checker_->ReleaseWritten(mapped);
  try {
    ReleaseBytes released;
    if (mapped) {
      released = [&](uint64_t begin, uint64_t end) {
        mapped->Release(begin, end);
      };
    }
    outcome = ReadHeldText(bytes, choice, sink, released);
    checker_->Drain();
  } catch (...) {
    // The workers may be reading the bytes, which may go once this returns.
    checker_->Abandon();
    throw;
  }
  checker_->ReleaseWritten(nullptr);
  return outcome;
}

bool PerLineRun::found() const { return checker_->found(); }

}  // namespace qalvoren
