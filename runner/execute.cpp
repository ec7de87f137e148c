/*
 * Runs one test or benchmark body on the calling thread and turns the way it ended into a
 * FinishedTest. A non-zero status, a panic and a foreign exception are all reduced to one optional
 * Panic, which is then weighed against the should-panic setting. Output capture, when on, is
 * installed before the body and taken down after any failure report has been written. A benchmark
 * measured without a panic skips the should-panic decision, and the time limit is applied last.
 */
#include "runner/execute.h"

#include <chrono>
#include <exception>
#include <memory>

#include "failure/capture.h"
#include "platform/demangle.h"
#include "runner/bench.h"
#include "text/quoted.h"

namespace skorrel {
namespace {

SourceSpot declaration_spot(const TestDescriptor& desc) {
  return {desc.source_path, static_cast<std::uint_least32_t>(desc.start_line),
          static_cast<std::uint_least32_t>(desc.start_col)};
}

// A test that ends by an exception that did not come from a panic gets a failure report
// at its declaration, since the place it was thrown from is unknown.
Panic foreign_exception_panic(const TestDescriptor& desc, std::string_view what) {
  // Call this only from inside a catch handler, as both callers do: the type name is asked for the
  // exception being handled.
  std::string type = platform::current_exception_type_name();
  std::string message = "uncaught exception of type " + type;
  if (!what.empty()) message += ": " + std::string(what);
  write_failure_report(message, declaration_spot(desc));
  return Panic::with_other(std::move(type));
}

}  // namespace

namespace detail {

int call_test_body(const TestDescriptor& desc, Bencher* bencher) {
  if (bencher != nullptr) {
    desc.bench(*bencher);
    // A benchmark body returns no status, so it can fail only by throwing.
    return 0;
  }
  return desc.run();
}

}  // namespace detail

std::string did_not_panic_text(const TestDescriptor& desc) {
  std::string text = "test did not panic as expected";
  if (!desc.source_path.empty()) {
    text += " at " + std::string(desc.source_path) + ":" + std::to_string(desc.start_line) + ":" +
            std::to_string(desc.start_col);
  }
  return text;
}

TestOutcome decide_outcome(const TestDescriptor& desc, const std::optional<Panic>& panic) {
  switch (desc.should_panic.mode) {
    case ShouldPanic::Mode::no:
      return panic ? TestOutcome::failed() : TestOutcome::ok();
    case ShouldPanic::Mode::yes:
      return panic ? TestOutcome::ok() : TestOutcome::failed_with_message(did_not_panic_text(desc));
    case ShouldPanic::Mode::yes_with_message:
      // Leaves the switch for the checks below, which need the panic's text.
      break;
  }
  if (!panic) return TestOutcome::failed_with_message(did_not_panic_text(desc));
  const std::string_view expected = desc.should_panic.expected;
  if (!panic->has_text()) {
    return TestOutcome::failed_with_message("expected panic with string value,\n found non-string value: `" +
                                            panic->type_name() + "`\n     expected substring: " +
                                            text::quoted(expected));
  }
  // A plain, case-sensitive substring search: expecting `foo` accepts `bad foo` but not `Foo`. An
  // empty expected text accepts every panic that has text.
  if (panic->text().find(expected) != std::string::npos) return TestOutcome::ok();
  return TestOutcome::failed_with_message("panic did not contain expected string\n      panic message: " +
                                          text::quoted(panic->text()) + "\n expected substring: " + text::quoted(expected));
}

FinishedTest execute_test(std::size_t id, const TestDescriptor& desc, const ExecutionSettings& settings) {
  std::shared_ptr<CaptureBuffer> buffer;
  if (settings.capture) {
    buffer = std::make_shared<CaptureBuffer>();
    set_thread_capture(buffer);
  }
  const bool timing = settings.time_limits.has_value();
  const auto start = std::chrono::steady_clock::now();

  std::optional<Panic> panic;
  std::optional<BenchSamples> samples;
  try {
    if (desc.is_benchmark()) {
      Bencher bencher(settings.measure_benchmarks ? Bencher::Mode::measure : Bencher::Mode::single);
      detail::call_test_body(desc, &bencher);
      // Not reached when the body throws, so `samples` then stays empty.
      samples = bencher.samples();
    } else if (const int status = detail::call_test_body(desc, nullptr); status != 0) {
      // A non-zero status is treated as a panic with this text, so a should-panic test without an
      // expected message passes when it returns 1.
      std::string text = "the test returned a termination value with a non-zero status code (" +
                         std::to_string(status) + ") which indicates a failure";
      write_failure_report(text, declaration_spot(desc));
      panic = Panic::with_text(std::move(text));
    }
  } catch (const Panic& caught) {
    panic = caught;
  } catch (const std::exception& error) {
    panic = foreign_exception_panic(desc, error.what());
  } catch (...) {
    panic = foreign_exception_panic(desc, {});
  }

  FinishedTest finished;
  finished.id = id;
  finished.desc = desc;
  // Read before the capture is taken down and the outcome decided, so neither adds to the time.
  // The field stays empty without time limits.
  if (timing) finished.exec_time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
  if (buffer) {
    // Detaches the buffer from the thread before its content is moved into the result; the early
    // return below comes after this, so it leaves no capture behind.
    take_thread_capture();
    finished.captured = buffer->take();
  }

  // A benchmark that panicked while being measured falls through to the ordinary decision.
  if (settings.measure_benchmarks && desc.is_benchmark() && !panic) {
    finished.outcome = TestOutcome::measured(samples.value_or(BenchSamples{}));
    return finished;
  }
  finished.outcome = decide_outcome(desc, panic);
  // Only a pass can become a timeout; a failure keeps its own outcome and message. Reaching the
  // limit is enough: with a critical bound of 2000 ms, exactly 2000 ms fails. Testing `timing`
  // first protects both the limits and the measured time from being read while empty.
  if (finished.outcome.kind == TestOutcome::Kind::ok && timing && settings.time_limits->fail_over_limit &&
      *finished.exec_time >= settings.time_limits->bounds_for(desc.kind).critical) {
    finished.outcome = TestOutcome::timed_out();
  }
  return finished;
}

}  // namespace skorrel
