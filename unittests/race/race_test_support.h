#pragma once
// Fixtures shared by the race tests: the fake product, and a way to run a step that is
// expected to fail the test.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "failure/panic.h"
#include "failure/run_catching_panic.h"

namespace skorrel::testing {

// Stands in for the product; a TestHome holds its instructions and its records.
inline constexpr std::string_view FAKE_PRODUCT = FAKE_PRODUCT_EXE;

// The message of the panic that `step` ends with, or nothing when it returns. The failure
// report is not wanted: the tests look at the message.
inline std::optional<std::string> panic_message(const std::function<void()>& step) {
  const std::optional<Panic> panic = run_catching_panic(step);
  if (!panic) return std::nullopt;
  return panic->text();
}

}  // namespace skorrel::testing
