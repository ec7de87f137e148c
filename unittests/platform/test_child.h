#pragma once
// Running the platform tests' child program (test_child.cpp).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace skorrel::testing {

// The child program in `mode`; more arguments follow with arg().
inline platform::Command test_child(std::string mode) {
  platform::Command command(PLATFORM_TEST_CHILD);
  command.arg(std::move(mode));
  return command;
}

// Runs `command` with both output streams piped and collects them.
inline platform::ChildOutput run_piped(platform::Command command) {
  command.stdout_mode = platform::Stdio::pipe;
  command.stderr_mode = platform::Stdio::pipe;
  return platform::Child::spawn(command).wait_with_output();
}

// Runs `work`, which would block for good on the fault under test. If it has not ended
// after a generous bound, the test fails and `unblock` runs (killing whatever holds the
// work up) so that `work` can return; if it still does not, the test program ends with a
// failure, since the blocked work still refers to the test's objects.
template <typename Unblock, typename Work>
auto finish_or_unblock(Unblock unblock, Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "blocked; killing the children that hold it up";
    unblock();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::fprintf(stderr, "%s:%d: still blocked after the kill; giving up\n", __FILE__, __LINE__);
      std::_Exit(1);
    }
  }
  return result.get();
}

}  // namespace skorrel::testing
