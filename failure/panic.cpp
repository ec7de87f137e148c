/*
 * Turns a failed check into a written report followed by a thrown Panic. The panic functions build
 * a message and end in panic_at, which notes the size of the thread's capture, has
 * write_failure_report put the report into that capture or onto standard error, and then throws.
 * The backtrace mode and the flag for the one-time hint are shared by all threads, while the
 * capture belongs to one. The two in-flight queries let a terminate handler recognise a Panic and
 * find where its report begins.
 */
#include "failure/panic.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

#include "failure/backtrace_setting.h"
#include "failure/capture.h"
#include "platform/backtrace.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/system_info.h"
#include "platform/thread.h"

namespace skorrel {
namespace {

enum class BacktraceMode : int { unset = -1, off = 0, short_form = 1, full = 2 };

// Stays unset until the first report reads the environment; later changes to the variable have no
// effect.
std::atomic<int> g_backtrace_mode{static_cast<int>(BacktraceMode::unset)};
std::atomic<bool> g_first_report{true};

// Read once; a concurrent first read settles on the value stored first.
BacktraceMode backtrace_mode() {
  int mode = g_backtrace_mode.load();
  if (mode != static_cast<int>(BacktraceMode::unset)) return static_cast<BacktraceMode>(mode);
  const std::optional<std::string> value = platform::env_text(BACKTRACE_SETTING);
  BacktraceMode read = BacktraceMode::short_form;
  if (!value || *value == "0") {
    read = BacktraceMode::off;
  } else if (*value == "full") {
    read = BacktraceMode::full;
  }
  int expected = static_cast<int>(BacktraceMode::unset);
  // The exchange succeeds only while the mode is still unset. A thread that comes second leaves
  // the stored value alone, and the load below returns that value instead of its own.
  g_backtrace_mode.compare_exchange_strong(expected, static_cast<int>(read));
  return static_cast<BacktraceMode>(g_backtrace_mode.load());
}

std::string thread_label() {
  if (auto name = platform::current_thread_name()) return std::string(*name);
  return platform::is_main_thread() ? "main" : "<unnamed>";
}

// Frames of the panic machinery itself are left out of the short form, and so is
// everything outside the test (the runner and the thread's start).
bool is_machinery(const std::string& function) {
  // These are substring matches, so `skorrel::panic` also covers longer names such as
  // skorrel::panic_missing_value.
  return function.find("skorrel::panic") != std::string::npos ||
         function.find("skorrel::assert_") != std::string::npos ||
         function.find("skorrel::write_failure_report") != std::string::npos ||
         function.find("render_backtrace") != std::string::npos;
}

bool is_test_boundary(const std::string& function) {
  return function.find("skorrel::detail::call_test_body") != std::string::npos;
}

std::string render_backtrace(bool full) {
  const std::vector<platform::StackFrame> frames = platform::capture_stack();
  std::string text = "stack backtrace:\n";
  std::size_t index = 0;
  // Only the leading run of matching frames is skipped: the first frame that does not match clears
  // the flag, and later matches are printed. The full form starts with it clear and keeps every
  // frame.
  bool in_machinery = !full;
  for (const platform::StackFrame& frame : frames) {
    if (in_machinery && is_machinery(frame.function)) continue;
    in_machinery = false;
    if (!full && is_test_boundary(frame.function)) break;
    // Counts printed frames, so the first one shown is 0 whatever was skipped. Numbers are
    // right-aligned to four characters: 7 gets three spaces, 12 gets two, 12345 none.
    std::string number = std::to_string(index++);
    text += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + ": ";
    if (full) {
      // Room for `0x`, sixteen hexadecimal digits and the terminating NUL.
      char address[2 + 16 + 1];
      std::snprintf(address, sizeof address, "0x%016llx", static_cast<unsigned long long>(frame.address));
      text += address;
      text += " - ";
    }
    text += frame.function.empty() ? "<unknown>" : frame.function;
    text += '\n';
    if (!frame.file.empty()) {
      text += "                               at " + frame.file + ":" + std::to_string(frame.line) + "\n";
    }
  }
  if (!full) {
    text +=
        "note: frames outside the test are left out; set `" + std::string(BACKTRACE_SETTING) +
        "=full` to see them all.\n";
  }
  return text;
}

void write_to_destination(std::string_view text) {
  if (auto buffer = take_thread_capture()) {
    buffer->append(text);
    // Without putting the buffer back, the backtrace or hint and the test's later prints would
    // miss the capture.
    set_thread_capture(std::move(buffer));
    return;
  }
  try {
    platform::write_stderr(text);
  } catch (const std::exception&) {
    // A report that cannot be written still fails the test.
  }
}

[[noreturn]] void panic_at(std::string message, std::source_location where, bool has_text) {
  // Must be read before the report is written, because it marks where the report starts. With 120
  // bytes captured so far the offset is 120, and the abort-time flush sends those 120 to standard
  // output and the rest to standard error.
  const std::optional<std::size_t> report_offset = thread_capture_size();
  write_failure_report(has_text ? message : "panic payload of type " + message, SourceSpot::from(where));
  // The message is moved only now, since the report above still needed it. For a payload that is
  // not text, the Panic keeps the bare type name without the report's prefix.
  Panic thrown = has_text ? Panic::with_text(std::move(message)) : Panic::with_other(std::move(message));
  throw thrown.reported_at(report_offset);
}

}  // namespace

void write_failure_report(std::string_view message, const SourceSpot& where) noexcept {
  try {
    // Held across the report and its backtrace or hint, so no other holder of this lock can write
    // between them.
    std::lock_guard lock(stdio_lock());
    std::string report;
    report.reserve(512);
    report += "\nthread '";
    report += thread_label();
    report += "' (";
    report += std::to_string(platform::current_thread_id());
    report += ") panicked at ";
    report += where.file;
    report += ':';
    report += std::to_string(where.line);
    report += ':';
    report += std::to_string(where.column);
    report += ":\n";
    report += message;
    report += '\n';
    // Everything goes out in one write, so reports of concurrent threads on standard error
    // stay whole.
    write_to_destination(report);

    switch (backtrace_mode()) {
      case BacktraceMode::short_form: write_to_destination(render_backtrace(false)); break;
      case BacktraceMode::full: write_to_destination(render_backtrace(true)); break;
      default:
        // The exchange yields true to a single caller, so threads that panic together still
        // produce one hint.
        if (g_first_report.exchange(false)) {
          write_to_destination("note: run with `" + std::string(BACKTRACE_SETTING) +
                               "=1` environment variable to display a backtrace\n");
        }
        break;
    }
  } catch (...) {
    // Errors while reporting are ignored; the test fails all the same.
  }
}

std::optional<std::size_t> report_offset_of_panic_in_flight() noexcept {
  try {
    // Rethrowing lets the catch clauses tell the exception's type. The null test matters because
    // rethrowing an empty pointer is undefined.
    if (const std::exception_ptr in_flight = std::current_exception()) std::rethrow_exception(in_flight);
  } catch (const Panic& panic) {
    return panic.report_offset();
  } catch (...) {
  }
  return std::nullopt;
}

// Needed beside the offset query, whose empty result also stands for a panic reported without a
// capture.
bool panic_in_flight() noexcept {
  try {
    if (const std::exception_ptr in_flight = std::current_exception()) std::rethrow_exception(in_flight);
  } catch (const Panic&) {
    return true;
  } catch (...) {
  }
  return false;
}

void panic(std::string message, std::source_location where) { panic_at(std::move(message), where, true); }

void panic_with_other(std::string type_name, std::source_location where) {
  panic_at(std::move(type_name), where, false);
}

void panic_unexpected_error(std::string_view description, std::source_location where) {
  panic("called a step that returned an error: " + std::string(description), where);
}

void panic_missing_value(std::source_location where) { panic("called a step that returned no value", where); }

void panic_failed_operation(std::string_view message, std::string_view description, std::source_location where) {
  panic(std::string(message) + ": " + std::string(description), where);
}

namespace detail {

// For `==`, the message "count" and the values 2 and 3, the first line ends in "failed: count",
// followed by "  left: 2" and " right: 3" with their colons aligned.
std::string comparison_message(std::string_view op, std::string_view message, const std::string& left,
                               const std::string& right) {
  std::string text = "assertion `left ";
  text += op;
  text += " right` failed";
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  text += "\n  left: " + left + "\n right: " + right;
  return text;
}

}  // namespace detail

}  // namespace skorrel
