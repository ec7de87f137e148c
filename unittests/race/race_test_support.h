#pragma once
// Fixtures shared by the race tests: the fake product, and a way to run a step that is
// expected to fail the test.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "runner/capture.h"
#include "runner/panic.h"

namespace skorrel::testing {

// Stands in for the product; a TestHome holds its instructions and its records.
inline constexpr std::string_view FAKE_PRODUCT = FAKE_PRODUCT_EXE;

// The message of the panic that `step` ends with, or nothing when it returns. The failure
// report goes into a capture buffer, which is handed back through `report` when asked for.
inline std::optional<std::string> panic_message(const std::function<void()>& step, std::string* report = nullptr) {
  auto buffer = std::make_shared<CaptureBuffer>();
  set_thread_capture(buffer);
  std::optional<std::string> message;
  try {
    step();
  } catch (const Panic& panic) {
    message = panic.text();
  }
  take_thread_capture();
  if (report != nullptr) *report = buffer->take();
  return message;
}

}  // namespace skorrel::testing
