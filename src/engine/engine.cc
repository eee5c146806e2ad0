/*
 * Checks each input in one of two ways: with --per-line, through a PerLineRun of workers that
 * lasts from input to input; otherwise through SearchInput into a PrintingSink built for that
 * input over the shared printer. Either way the outcome's found is folded into found_, and a
 * warning about replaced UTF-8 bytes is added only when the input had no error.
 */
#include "engine/engine.h"

#include <new>

#include "print/line_records.h"
#include "print/printing_sink.h"
#include "search/per_line_run.h"
#include "search/search.h"

namespace qalvoren {

// --per-line's workers, kept from input to input.
class Engine::PerLine {
 public:
  PerLine(const SearchOptions& options, ByteSink& out)
      : options_(options), out_(out), format_(*options.rules.terms) {
    Start();
  }

  ReadOutcome Check(const InputSource& input, std::string_view name,
                    bool& found) {
    try {
      return SearchLines(input, name, options_, *run_);
    } catch (const std::bad_alloc&) {
      // Its workers have stopped: the next input gets a new run. The lines
      // written so far are whole records.
      found = found || run_->found();
      Start();
      return {"out of memory"};
    }
  }

  bool found() const { return run_->found(); }

 private:
  void Start() {
    // Resetting first frees the old run before the new one is made, so the two never exist at
    // once.
    run_.reset();
    run_ = std::make_unique<PerLineRun>(options_.jobs, out_, options_.rules,
                                        format_);
  }

  const SearchOptions& options_;
  ByteSink& out_;
  JsonLineFormat format_;
  std::unique_ptr<PerLineRun> run_;
};

Engine::Engine(EngineOptions options, ByteSink& out)
    : search_{options.encoding, std::move(options.rules), options.jobs},
      manyInputs_(options.manyInputs),
      out_(out),
      printer_(MakePrinter({options.format, options.mode, options.color,
                            options.manyInputs, search_.rules.terms})) {
  // PerLine keeps a reference to search_, which is built before it.
  if (options.perLine) perLine_ = std::make_unique<PerLine>(search_, out_);
}

Engine::~Engine() = default;

CheckOutcome Engine::Check(const InputSource& input, std::string_view name) {
  CheckOutcome outcome;
  if (perLine_) {
    const ReadOutcome read =
        perLine_->Check(input, manyInputs_ ? name : "", found_);
    outcome.error = read.error;
    outcome.decoded = read.decoded;
    // A run's found covers every input it has seen; after an out-of-memory restart, Check has
    // already folded the old run's result into found_, so nothing is lost.
    found_ = found_ || perLine_->found();
    outcome.found = found_;
  } else {
    PrintingSink sink(*printer_, out_, *search_.rules.terms);
    const SearchOutcome searched = SearchInput(input, name, search_, sink);
    outcome.error = searched.error;
    outcome.decoded = searched.decoded;
    outcome.found = searched.found;
    found_ = found_ || searched.found;
  }
  if (!outcome.error) outcome.warning = ReplacedWarning(outcome.decoded);
  return outcome;
}

}  // namespace qalvoren
