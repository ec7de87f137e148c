/*
 * Runs the selected tests and reports results as they arrive. run_tests splits tests from
 * benchmarks, creates the writer and the log, then lets a RunLoop run the tests serially or on
 * several threads, and the benchmarks serially after them. A test normally runs on a thread of its
 * own and sends its result through a shared channel; the loop's thread joins it, then logs,
 * reports and counts the result. The writer, the summary and the map of running tests are touched
 * by the loop's thread only.
 */
#include "runner/run_loop.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>

#include "failure/panic.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/system_info.h"
#include "platform/thread.h"
#include "runner/channel.h"
#include "runner/execute.h"
#include "runner/log_file.h"
#include "runner/report/output_backend.h"
#include "runner/report/pieces.h"
#include "runner/report/writer_factory.h"
#include "runner/selection.h"
#include "runner/settings.h"
#include "runner/shuffle.h"
#include "runner/stack_size.h"
#include "text/number.h"

namespace skorrel {
namespace {

using Clock = std::chrono::steady_clock;
using Results = Channel<FinishedTest>;

// Read once per process.
std::size_t min_stack_size() {
  static const std::size_t size = test_stack_size(platform::env_text(MIN_STACK_SETTING));
  return size;
}

std::optional<std::uint64_t> draw_seed(const RunnerOptions& options) {
  // A given seed wins even when shuffling was not asked for, and makes run_tests shuffle. With
  // neither, nullopt keeps the order select_tests returned.
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) panic("Failed to get system time");
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

std::size_t longest_padded_name(const std::vector<TestDescriptor>& entries) {
  std::size_t width = 0;
  for (const TestDescriptor& desc : entries) {
    // Counts bytes of the name, and only of padded entries; run_tests sets padded on its
    // benchmarks before it calls this.
    if (desc.padded) width = std::max(width, desc.name.size());
  }
  return width;
}

class RunLoop {
 public:
  RunLoop(const RunnerOptions& options, ReportWriter& writer, LogFile* log, RunSummary& summary)
      : options_(options), writer_(writer), log_(log), summary_(summary), results_(std::make_shared<Results>()) {
    settings_.capture = !options.no_capture;
    settings_.time_limits = options.time_limits;
  }

  // How a serial run treats its tests.
  struct SerialRun {
    // Report every test as ignored instead of running it (benchmarks only).
    bool force_ignore = false;
    // Start no further test after a failure under --fail-fast.
    bool stop_on_failure = false;
  };

  void run_serial(const std::vector<TestDescriptor>& tests, std::size_t& next_id, SerialRun how) {
    for (const TestDescriptor& desc : tests) {
      writer_.test_start(desc);
      const std::size_t id = next_id++;
      launch(id, desc, how.force_ignore);
      // The test's thread ends right after it has sent its result, so joining it first and
      // then taking the result wakes this thread once per test instead of twice.
      const bool thread_panicked = join_test_thread(id);
      FinishedTest finished = results_->receive();
      // finish joins again, finds the entry gone and gets false, so the earlier answer is passed
      // in.
      if (finish(std::move(finished), thread_panicked) && how.stop_on_failure) return;
    }
  }

  // Fills the free slots, waits for one result while giving timeout warnings, finishes it, and
  // repeats. thread_count must be at least 1, or nothing starts and no result can come.
  void run_parallel(const std::vector<TestDescriptor>& tests, std::size_t& next_id, std::size_t thread_count,
                    bool force_ignore) {
    struct Pending {
      std::size_t id;
      TestDescriptor desc;
      Clock::time_point deadline;
    };
    // Ordered by deadline, because the steady clock never goes back and each test gets the same
    // allowance at launch; the front is therefore the next one due.
    std::deque<Pending> warnings;
    std::size_t next = 0;
    while (!running_.empty() || next < tests.size()) {
      while (running_.size() < thread_count && next < tests.size()) {
        const TestDescriptor& desc = tests[next++];
        const std::size_t id = next_id++;
        writer_.test_start(desc);
        launch(id, desc, force_ignore);
        warnings.push_back({id, desc, Clock::now() + std::chrono::seconds(TIMEOUT_WARNING_SECONDS)});
      }
      std::optional<FinishedTest> finished;
      while (!finished) {
        if (warnings.empty()) {
          finished = results_->receive();
        } else {
          finished = results_->receive_until(warnings.front().deadline);
        }
        const auto now = Clock::now();
        while (!warnings.empty() && warnings.front().deadline <= now) {
          // Entries of finished tests stay queued until their deadline, so running_ tells whether
          // a warning still applies. A test whose result has just been received is still in
          // running_ and can be warned about before that result is reported.
          if (running_.count(warnings.front().id) != 0) writer_.timeout(warnings.front().desc);
          warnings.pop_front();
        }
      }
      if (finish(std::move(*finished))) {
        abandon_running();
        return;
      }
    }
  }

 private:
  void launch(std::size_t id, const TestDescriptor& desc, bool force_ignore) {
    // An entry is made even when no thread follows, so that ignored tests and tests run on this
    // thread hold a slot until they are finished; the joinable check in join_test_thread covers
    // them.
    running_.emplace(id, platform::Thread());
    if (force_ignore || desc.ignore) {
      // Sent and later received by this same thread, so the channel has to hold a result until it
      // is asked for.
      results_->send(FinishedTest{id, desc, TestOutcome::ignored(), std::nullopt, {}});
      return;
    }
    ExecutionSettings settings = settings_;
    settings.measure_benchmarks = options_.bench && desc.is_benchmark();
    // The thread gets its own copies and a share of the channel, since a test abandoned under
    // fail-fast can outlive this RunLoop.
    std::shared_ptr<Results> results = results_;
    auto body = [id, desc, settings, results] { results->send(execute_test(id, desc, settings)); };
    try {
      running_[id] = platform::Thread::spawn(std::string(desc.name), min_stack_size(), body);
    } catch (const platform::ThreadSpawnError& error) {
      if (!error.would_block()) {
        panic("failed to spawn thread to run test: " + platform::describe_os_error(error.code()));
      }
      // The system's thread limit is reached: run the test here instead.
      body();
    }
  }

  // Joins the test's thread unless that was done already; returns whether the thread ended
  // by letting an exception escape.
  bool join_test_thread(std::size_t id) {
    auto thread = running_.find(id);
    if (thread == running_.end()) return false;
    const bool panicked = thread->second.joinable() && thread->second.join();
    running_.erase(thread);
    return panicked;
  }

  // Joins, reports and counts one finished test; returns whether fail-fast stops the run.
  // `thread_panicked` carries the outcome of a join done before the result was taken.
  bool finish(FinishedTest finished, bool thread_panicked = false) {
    // The call stands on the left so that it runs even when thread_panicked is already true.
    thread_panicked = join_test_thread(finished.id) || thread_panicked;
    if (thread_panicked && finished.outcome.kind == TestOutcome::Kind::ok) {
      finished.outcome = TestOutcome::failed_with_message("panicked after reporting success");
    }
    const bool stop = options_.fail_fast && finished.outcome.is_failure();
    report(finished);
    return stop;
  }

  void report(FinishedTest& finished) {
    if (log_ != nullptr) log_->write(result_log_line(finished.desc, finished.outcome, finished.exec_time));
    // Comes before count, because the writer expects a summary without this result and because
    // count takes captured away by move.
    writer_.result(finished.desc, finished.outcome, finished.exec_time, finished.captured, summary_);
    summary_.count(finished.desc, finished.outcome, std::move(finished.captured));
  }

  // Tests still running after fail-fast are left to themselves; their results are never read.
  void abandon_running() {
    for (auto& [id, thread] : running_) thread.detach();
    running_.clear();
  }

  const RunnerOptions& options_;
  ReportWriter& writer_;
  LogFile* log_;
  RunSummary& summary_;
  std::shared_ptr<Results> results_;
  ExecutionSettings settings_;
  std::map<std::size_t, platform::Thread> running_;
};

}  // namespace

// The option comes first, then the environment setting, then the parallelism the platform reports,
// or 1 when it reports none. A setting of 0 or one that is not a number panics instead of falling
// through.
std::size_t test_thread_count(const RunnerOptions& options) {
  if (options.test_threads) return *options.test_threads;
  if (const std::optional<std::string> text = platform::env_text(TEST_THREADS_SETTING)) {
    const text::ParsedNumber parsed = text::parse_u64(*text);
    if (!parsed.ok() || parsed.value == 0) {
      panic(std::string(TEST_THREADS_SETTING) + " is `" + *text + "`, should be a positive integer.");
    }
    return static_cast<std::size_t>(parsed.value);
  }
  return platform::available_parallelism().value_or(1);
}

bool run_tests(const RunnerOptions& options, std::span<const TestDescriptor> table) {
  const std::size_t thread_count = test_thread_count(options);
  std::vector<TestDescriptor> selected = select_tests(table, options);

  std::vector<TestDescriptor> tests;
  std::vector<TestDescriptor> benchmarks;
  tests.reserve(selected.size());
  for (TestDescriptor& desc : selected) {
    // Without bench, benchmarks stay among the tests and run with measuring off.
    if (desc.is_benchmark() && options.bench) {
      desc.padded = true;
      benchmarks.push_back(desc);
    } else {
      tests.push_back(desc);
    }
  }

  std::unique_ptr<ReportWriter> writer =
      make_run_writer(options, make_report_output(), thread_count, longest_padded_name(benchmarks));
  std::optional<LogFile> log;
  if (options.logfile) log = LogFile::create(*options.logfile);

  const auto start = Clock::now();
  RunSummary summary;
  summary.show_output = options.show_output;
  summary.filtered_out = table.size() - selected.size();
  const std::optional<std::uint64_t> seed = draw_seed(options);
  summary.total = selected.size();
  // Passing is the common case; growing the list a test at a time moves every entry again.
  summary.successes.reserve(tests.size());
  writer->run_start(summary.total, seed);
  if (seed) shuffle_tests(tests, *seed);
  // When benchmarks alone were asked for, the tests are reported as ignored but still count in
  // total.
  const bool force_ignore = options.bench && !options.run_tests;

  RunLoop loop(options, *writer, log ? &*log : nullptr, summary);
  // Shared by both passes, so that no two tests of the run get the same id.
  std::size_t next_id = 0;
  if (thread_count == 1) {
    loop.run_serial(tests, next_id, {.force_ignore = force_ignore, .stop_on_failure = true});
  } else {
    loop.run_parallel(tests, next_id, thread_count, force_ignore);
  }
  const bool stopped_early = options.fail_fast && summary.failed != 0;
  // Runs serially whatever the thread count, and with stop_on_failure off a failed benchmark does
  // not stop the ones after it.
  if (options.bench && !stopped_early) loop.run_serial(benchmarks, next_id, {});

  summary.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - start);
  writer->run_finish(summary);
  return summary.failed == 0;
}

}  // namespace skorrel
