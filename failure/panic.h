#pragma once
// Failing a test: a panic writes the failure report for the calling thread, then unwinds
// the test's stack as a `Panic` exception that the runner catches at the test's boundary.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "failure/diagnostic.h"

namespace skorrel {

// Where a failing check stands in the source, as recorded when the program was built.
struct SourceSpot {
  std::string_view file;
  std::uint_least32_t line = 0;
  std::uint_least32_t column = 0;

  static SourceSpot from(const std::source_location& where) {
    return {where.file_name(), where.line(), where.column()};
  }
};

// The exception that carries a panic. Its payload is a text, or a value of another type,
// of which only the type's name is kept.
class Panic {
 public:
  static Panic with_text(std::string text) { return Panic(true, std::move(text)); }
  static Panic with_other(std::string type_name) { return Panic(false, std::move(type_name)); }

  // Where this panic's failure report begins in the panicking thread's captured output;
  // nothing when the report went straight to standard error.
  Panic& reported_at(std::optional<std::size_t> offset) noexcept {
    report_offset_ = offset;
    return *this;
  }
  std::optional<std::size_t> report_offset() const noexcept { return report_offset_; }

  bool has_text() const noexcept { return has_text_; }
  // The text payload, or the type name of another payload.
  const std::string& text() const noexcept { return value_; }
  const std::string& type_name() const noexcept { return value_; }

 private:
  Panic(bool has_text, std::string value) : has_text_(has_text), value_(std::move(value)) {}
  bool has_text_;
  std::string value_;
  std::optional<std::size_t> report_offset_;
};

// The report offset of the panic in flight on the calling thread, when the exception being
// handled (as std::terminate sees it) is a panic whose report went into the capture.
std::optional<std::size_t> report_offset_of_panic_in_flight() noexcept;

// Whether the exception being handled on the calling thread is a panic, whose report has
// been written (into the capture or to standard error) when it was raised.
bool panic_in_flight() noexcept;

// Writes the failure report of the calling thread with `message` at `where` (into the
// thread's captured output when there is one, else to standard error), followed by a
// backtrace or the one-time hint.
void write_failure_report(std::string_view message, const SourceSpot& where) noexcept;

// Stops the calling test (or the runner's thread) with `message`.
[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// Stops with a payload that is not text; `type_name` names its type.
[[noreturn]] void panic_with_other(std::string type_name, std::source_location where = std::source_location::current());

// Generic messages for a step that has no message of its own.
[[noreturn]] void panic_unexpected_error(std::string_view description,
                                         std::source_location where = std::source_location::current());
[[noreturn]] void panic_missing_value(std::source_location where = std::source_location::current());

// "<message>: <description>", the form of a failed operation.
[[noreturn]] void panic_failed_operation(std::string_view message, std::string_view description,
                                         std::source_location where = std::source_location::current());

namespace detail {
std::string comparison_message(std::string_view op, std::string_view message, const std::string& left,
                               const std::string& right);
}  // namespace detail

// Equality check: stops with "assertion `left == right` failed[: message]" and both values
// in their diagnostic form when they differ. An empty message means none.
template <class L, class R>
void assert_eq(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
  if (!(left == right)) panic(detail::comparison_message("==", message, diagnostic(left), diagnostic(right)), where);
}

template <class L, class R>
void assert_ne(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
  if (!(left != right)) panic(detail::comparison_message("!=", message, diagnostic(left), diagnostic(right)), where);
}

// Pattern check: `matches(value)` decides; `pattern` is the pattern as the reader should see it.
template <class V, class Pred>
void assert_matches(const V& value, Pred&& matches, std::string_view pattern, std::string_view message = {},
                    std::source_location where = std::source_location::current()) {
  if (!matches(value)) panic(detail::comparison_message("matches", message, diagnostic(value), std::string(pattern)), where);
}

}  // namespace skorrel
