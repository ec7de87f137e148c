/*
 * Checks that run_catching_panic hands back a panic of the step it runs as a value, drops what the
 * step printed, lets other exceptions pass, and puts the calling thread's capture back afterwards.
 * The capture is state of the thread, shared by the print functions and the helpers here:
 * OuterCapture installs a buffer, thread_capture_is compares the one in place with it, and the
 * tests then take the buffer's text to see what reached it.
 */
#include "failure/run_catching_panic.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "failure/capture.h"
#include "failure/panic.h"

namespace skorrel {
namespace {

// Installs a capture buffer of the test's own for its length, as a runner's test thread has.
class OuterCapture {
 public:
  OuterCapture() { set_thread_capture(buffer_); }
  // Takes the capture off the thread again; the test of an uncaptured thread asserts that none is
  // left.
  ~OuterCapture() { take_thread_capture(); }
  // A copy's destructor would take the capture away while the first object's test still runs.
  OuterCapture(const OuterCapture&) = delete;
  OuterCapture& operator=(const OuterCapture&) = delete;

  const std::shared_ptr<CaptureBuffer>& buffer() const { return buffer_; }

 private:
  std::shared_ptr<CaptureBuffer> buffer_ = std::make_shared<CaptureBuffer>();
};

// Whether the calling thread's capture is `expected`, leaving it in place.
bool thread_capture_is(const std::shared_ptr<CaptureBuffer>& expected) {
  // Taking leaves the thread without a capture, so the same pointer goes back before the return.
  // The comparison comes before the move that empties `current`.
  std::shared_ptr<CaptureBuffer> current = take_thread_capture();
  const bool same = current == expected;
  set_thread_capture(std::move(current));
  return same;
}

TEST(RunCatchingPanic, ReturnsThePanicAndDiscardsWhatTheStepPrinted) {
  const OuterCapture outer;
  const std::optional<Panic> panic = run_catching_panic([] {
    print_out("printed before the panic\n");
    print_err("and on standard error\n");
    skorrel::panic("the step went wrong");
  });
  ASSERT_TRUE(panic);
  EXPECT_TRUE(panic->has_text());
  EXPECT_EQ(panic->text(), "the step went wrong");
  // Neither the step's output nor its failure report reached the thread's own capture.
  EXPECT_TRUE(thread_capture_is(outer.buffer()));
  EXPECT_EQ(outer.buffer()->take(), "");
}

TEST(RunCatchingPanic, WritesNothingToTheStreamsOfAnUncapturedThread) {
  // With a capture still installed, the streams could stay empty for that reason alone.
  ASSERT_FALSE(thread_output_captured());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const std::optional<Panic> panic = run_catching_panic([] {
    print_out("printed\n");
    skorrel::panic("uncaptured");
  });
  // Both streams are released before ASSERT_TRUE, which may return early and would leave them
  // redirected for later tests.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(panic);
  EXPECT_EQ(panic->text(), "uncaptured");
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_FALSE(thread_output_captured());
}

TEST(RunCatchingPanic, KeepsThePayloadTypeOfAPanicWithoutText) {
  const std::optional<Panic> panic = run_catching_panic([] { panic_with_other("Odd"); });
  ASSERT_TRUE(panic);
  EXPECT_FALSE(panic->has_text());
  EXPECT_EQ(panic->type_name(), "Odd");
}

TEST(RunCatchingPanic, ReturnsNothingAndLeavesThePreviousCaptureInPlaceWhenTheStepReturns) {
  const OuterCapture outer;
  // A step that never ran would return no panic either; the flag tells the two apart.
  bool ran = false;
  EXPECT_FALSE(run_catching_panic([&] {
    ran = true;
    print_out("discarded\n");
  }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(thread_capture_is(outer.buffer()));
  // Shows that the restored buffer still receives output, and that "discarded" never got there.
  print_out("after the step\n");
  EXPECT_EQ(outer.buffer()->take(), "after the step\n");
}

TEST(RunCatchingPanic, LetsOtherExceptionsThroughAndStillRestoresTheCapture) {
  const OuterCapture outer;
  EXPECT_THROW(run_catching_panic([] { throw std::runtime_error("not a panic"); }), std::runtime_error);
  EXPECT_TRUE(thread_capture_is(outer.buffer()));
}

}  // namespace
}  // namespace skorrel
