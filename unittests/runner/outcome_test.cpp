// The outcome rules and the check-message forms, in process.

#include <gtest/gtest.h>

#include "failure/panic.h"
#include "runner/execute.h"

namespace skorrel {
namespace {

TEST(Outcome, DecidedByShouldPanicAndThePanic) {
  TestDescriptor desc;
  desc.name = "t";
  desc.source_path = "src/t";
  desc.start_line = 3;
  desc.start_col = 7;
  // An empty optional stands for a test body that returned without a panic.
  const std::optional<Panic> none;
  const std::optional<Panic> text = Panic::with_text("it broke here");
  const std::optional<Panic> other = Panic::with_other("Widget");

  struct Case {
    ShouldPanic should_panic;
    // Points at one of the three locals above, which therefore have to outlive the table.
    const std::optional<Panic>* panic;
    TestOutcome::Kind kind;
    const char* message;
  };
  // A plain yes accepts any panic, even one without text. With an expected message the text must
  // contain it: "broke" is found in "it broke here". A panic without text cannot be searched and
  // fails, naming the value instead. In the messages the expected substring is quoted and escaped,
  // so x"y shows as "x\"y".
  const Case cases[] = {
      {ShouldPanic::no(), &none, TestOutcome::Kind::ok, ""},
      {ShouldPanic::no(), &text, TestOutcome::Kind::failed, ""},
      {ShouldPanic::yes(), &text, TestOutcome::Kind::ok, ""},
      {ShouldPanic::yes(), &other, TestOutcome::Kind::ok, ""},
      {ShouldPanic::yes(), &none, TestOutcome::Kind::failed_with_message, "test did not panic as expected at src/t:3:7"},
      {ShouldPanic::with_message("broke"), &text, TestOutcome::Kind::ok, ""},
      {ShouldPanic::with_message("x\"y"), &text, TestOutcome::Kind::failed_with_message,
       "panic did not contain expected string\n      panic message: \"it broke here\"\n expected substring: \"x\\\"y\""},
      {ShouldPanic::with_message("broke"), &other, TestOutcome::Kind::failed_with_message,
       "expected panic with string value,\n found non-string value: `Widget`\n     expected substring: \"broke\""},
      {ShouldPanic::with_message("broke"), &none, TestOutcome::Kind::failed_with_message,
       "test did not panic as expected at src/t:3:7"},
  };
  for (const Case& c : cases) {
    desc.should_panic = c.should_panic;
    const TestOutcome outcome = decide_outcome(desc, *c.panic);
    EXPECT_EQ(outcome.kind, c.kind) << c.message;
    EXPECT_EQ(outcome.message, c.message);
  }
}

// A default descriptor has no source path, so the whole " at path:line:column" part is dropped,
// not just the path.
TEST(Outcome, DidNotPanicTextOmitsAnEmptySourcePath) {
  TestDescriptor desc;
  EXPECT_EQ(did_not_panic_text(desc), "test did not panic as expected");
}

// The operands arrive here already formatted and are inserted as they are. An empty message also
// removes the colon before it.
TEST(CheckMessages, EqualityFamilyForms) {
  EXPECT_EQ(detail::comparison_message("==", "m", "0", "1"), "assertion `left == right` failed: m\n  left: 0\n right: 1");
  EXPECT_EQ(detail::comparison_message("!=", "", "2", "2"), "assertion `left != right` failed\n  left: 2\n right: 2");
  EXPECT_EQ(detail::comparison_message("matches", "", "\"a\"", "Some(_)"),
            "assertion `left matches right` failed\n  left: \"a\"\n right: Some(_)");
}

TEST(CheckMessages, ValuesInTheirDiagnosticForm) {
  try {
    assert_eq(std::string("a\tb"), std::string("c"), "texts");
    // Reached only when assert_eq does not throw. FAIL returns from the test, so a missing panic
    // cannot pass unnoticed.
    FAIL() << "no panic";
  } catch (const Panic& panic) {
    ASSERT_TRUE(panic.has_text());
    // Here the values are formatted by assert_eq itself: strings gain quotes, and the tab is shown
    // as a backslash and a "t".
    EXPECT_EQ(panic.text(), "assertion `left == right` failed: texts\n  left: \"a\\tb\"\n right: \"c\"");
  }
}

}  // namespace
}  // namespace skorrel
