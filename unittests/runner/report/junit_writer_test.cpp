// Tests runner/report/junit_writer.cpp: class and case names, testcase elements by outcome,
// the piece structure and the document's validity. Whole documents are compared in
// report_golden_test.cpp.

#include "runner/report/junit_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "unittests/runner/report/report_fixtures.h"
#include "unittests/support/case_names.h"

namespace skorrel {
namespace {

using testing::descriptor;
using testing::Recorded;
using testing::RecordingOutput;

// Drives JunitWriter over a recording output and compares the XML it leaves there. The two tables
// go through one_result_document, which runs start, one result and finish, and testcase_of then
// cuts off the fixed frame so that a row states just its testcase element. The frame's counts come
// from the summary that one_result_document builds, so HEAD and that summary have to change
// together. The plain tests call the writer directly to look at separate writes, a second finish,
// listings and write errors.
constexpr std::string_view HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" "
    "errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\" >";
constexpr std::string_view TAIL = "<system-out/><system-err/></testsuite></testsuites>\n";

// The document of a run with one result, with the summary counting it as passed.
std::string one_result_document(const TestDescriptor& desc, const TestOutcome& outcome, std::string_view captured,
                                bool show_output = false) {
  // The writer takes ownership of the output, so the test keeps its own share of the record to
  // read the text afterwards.
  auto record = std::make_shared<Recorded>();
  JunitWriter writer(std::make_unique<RecordingOutput>(record));
  RunSummary summary;
  // The other counts keep their defaults. HEAD can therefore say failures="0" even for rows with a
  // failed outcome: the header repeats the summary and does not count results.
  summary.total = 1;
  summary.show_output = show_output;
  writer.run_start(1, std::nullopt);
  // No execution time is passed, which is why the expected elements carry time="0"; a measured
  // outcome supplies its own number.
  writer.result(desc, outcome, std::nullopt, captured, summary);
  writer.run_finish(summary);
  return record->text();
}

// The testcase part of a one-result document.
std::string testcase_of(const std::string& document) {
  // A wrong frame is returned as text instead of being cut, so the caller's comparison fails and
  // prints the whole document. No end of HEAD is also a beginning of TAIL, so the two cannot
  // overlap and the length below cannot wrap around.
  if (!document.starts_with(HEAD) || !document.ends_with(TAIL)) return "unexpected frame: " + document;
  return document.substr(HEAD.size(), document.size() - HEAD.size() - TAIL.size());
}

struct NameCase {
  TestKind kind;
  const char* name;
  const char* expected;
};

class JunitNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(JunitNameTest, ClassAndCaseNameByKind) {
  const std::string document = one_result_document(descriptor(GetParam().name, GetParam().kind), TestOutcome::ok(), "");
  EXPECT_EQ(testcase_of(document), GetParam().expected);
}

// Unit names split at the last "::", so "a::b::c::case" gives class "a::b::c" and name "case";
// without a "::" the class is "skorrel". Doc names split at the first dash with spaces trimmed on
// both sides, and without a dash the class is "doc". Integration and unknown names stay whole,
// even with "::" in them. One row needs the raw string delimiter x because its text contains a
// parenthesis followed by a quote, which would end a plain raw string.
INSTANTIATE_TEST_SUITE_P(
    Table, JunitNameTest,
    ::testing::Values(
        NameCase{TestKind::integration, "stream_and_hook_check_deliver_exactly_once",
                 R"(<testcase classname="integration" name="stream_and_hook_check_deliver_exactly_once" time="0"/>)"},
        NameCase{TestKind::unknown, "a::b", R"(<testcase classname="unknown" name="a::b" time="0"/>)"},
        NameCase{TestKind::unit, "single", R"(<testcase classname="skorrel" name="single" time="0"/>)"},
        NameCase{TestKind::unit, "mod::case", R"(<testcase classname="mod" name="case" time="0"/>)"},
        NameCase{TestKind::unit, "a::b::c::case", R"(<testcase classname="a::b::c" name="case" time="0"/>)"},
        NameCase{TestKind::doc, "src/lib.rs - thing (line 4)",
                 R"x(<testcase classname="src/lib.rs" name="thing (line 4)" time="0"/>)x"},
        NameCase{TestKind::doc, "  a.rs  -  b  ", R"(<testcase classname="a.rs" name="b" time="0"/>)"},
        // Not produced here; chosen so that no text is lost.
        NameCase{TestKind::doc, "x - y - z", R"(<testcase classname="x" name="y - z" time="0"/>)"},
        NameCase{TestKind::doc, " no dash ", R"(<testcase classname="doc" name="no dash" time="0"/>)"},
        // Names with markup characters must not break the document.
        NameCase{TestKind::unit, "m<&>::c\"q", R"(<testcase classname="m&lt;&amp;&gt;" name="c&quot;q" time="0"/>)"}),
    skorrel::testing::NumberedCases());

// The label becomes part of the test's name, so it must be unique in the table and limited to
// letters, digits and underscores.
struct OutcomeCase {
  const char* label;
  TestOutcome outcome;
  std::string captured;
  bool show_output;
  std::string expected;
};

class JunitOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// The element is compared first, then the complete document is checked, since a correct element
// could still sit in an invalid whole.
TEST_P(JunitOutcomeTest, TestcaseElement) {
  const OutcomeCase& c = GetParam();
  const std::string document = one_result_document(descriptor("t"), c.outcome, c.captured, c.show_output);
  EXPECT_EQ(testcase_of(document), c.expected);
  testing::expect_valid_junit(document);
}

// Output of a passing test appears when show_output is set and there is some; a failure shows it
// regardless, and a timeout drops it. A line feed in output closes the CDATA section, goes out as
// &#xA; and opens a new one. In the message, the escape character 0x1B becomes the visible symbol
// U+241B, because XML 1.0 cannot hold it even as a reference. The measured row takes its time from
// the third number, 1234.5.
INSTANTIATE_TEST_SUITE_P(
    Table, JunitOutcomeTest,
    ::testing::Values(
        OutcomeCase{"ok_output_hidden", TestOutcome::ok(), "out", false,
                    R"(<testcase classname="integration" name="t" time="0"/>)"},
        OutcomeCase{"ok_no_output_shown", TestOutcome::ok(), "", true,
                    R"(<testcase classname="integration" name="t" time="0"/>)"},
        OutcomeCase{"ok_output_shown", TestOutcome::ok(), "a\nb", true,
                    R"(<testcase classname="integration" name="t" time="0"><system-out><![CDATA[a]]>&#xA;<![CDATA[b]]></system-out></testcase>)"},
        OutcomeCase{"failed", TestOutcome::failed(), "", false,
                    R"(<testcase classname="integration" name="t" time="0"><failure type="assert"/></testcase>)"},
        OutcomeCase{"failed_with_output", TestOutcome::failed(), "a\nb", false,
                    R"(<testcase classname="integration" name="t" time="0"><failure type="assert"/><system-out><![CDATA[a]]>&#xA;<![CDATA[b]]></system-out></testcase>)"},
        OutcomeCase{"failed_with_message", TestOutcome::failed_with_message("say \"<no>\" & go\nnext\r\tend\x1B"), "", false,
                    "<testcase classname=\"integration\" name=\"t\" time=\"0\"><failure message=\"say &quot;&lt;no&gt;&quot; "
                    "&amp; go&#xA;next&#xD;&#x9;end\xE2\x90\x9B\" type=\"assert\"/></testcase>"},
        OutcomeCase{"timed_out_drops_output", TestOutcome::timed_out(), "out", true,
                    R"(<testcase classname="integration" name="t" time="0"><failure type="timeout"/></testcase>)"},
        OutcomeCase{"ignored_has_no_element", TestOutcome::ignored(), "", true, ""},
        OutcomeCase{"measured_sum_as_time", TestOutcome::measured({10, 1, 1234.5, 7}), "", false,
                    R"(<testcase classname="benchmark::integration" name="t" time="1234.5" />)"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.label); });

// The declaration goes out alone when the run starts; the rest when it finishes, each piece
// its own write, none but the last holding a line feed. A second run starts from nothing.
TEST(JunitWriterTest, PiecesAndTheirTiming) {
  auto record = std::make_shared<Recorded>();
  JunitWriter writer(std::make_unique<RecordingOutput>(record));
  RunSummary summary;
  summary.total = 3;
  summary.failed = 1;
  summary.ignored = 1;
  // The shuffle seed 5 is accepted but shows up nowhere in the expected pieces.
  writer.run_start(3, 5);
  ASSERT_EQ(record->writes, std::vector<std::string>{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"});
  writer.test_start(descriptor("a"));
  writer.timeout(descriptor("a"));
  writer.result(descriptor("a"), TestOutcome::failed(), std::chrono::milliseconds(12), "x\ny", summary);
  // An ignored result gets no testcase element, and its message is not written either; it shows
  // only as skipped="1", taken from the summary.
  writer.result(testing::ignored(descriptor("b"), "later"), TestOutcome::ignored(), std::nullopt, "", summary);
  writer.result(descriptor("c"), TestOutcome::ok(), std::chrono::seconds(2), "", summary);
  // Still just the declaration: results are held back because the testsuite tag, which precedes
  // them, needs the final counts.
  EXPECT_EQ(record->writes.size(), 1u);

  writer.run_finish(summary);
  // Times are in seconds without trailing zeros: 12 ms gives 0.012 and 2 s gives 2. An element
  // without content is closed by a separate "/>" piece.
  const std::vector<std::string> expected{
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<testsuites>",
      R"(<testsuite name="test" package="test" id="0" errors="0" failures="1" tests="3" skipped="1" >)",
      R"(<testcase classname="integration" name="a" time="0.012">)",
      R"(<failure type="assert"/>)",
      "<system-out>",
      "<![CDATA[x]]>&#xA;<![CDATA[y]]>",
      "</system-out>",
      "</testcase>",
      R"(<testcase classname="integration" name="c" time="2")",
      "/>",
      "<system-out/>",
      "<system-err/>",
      "</testsuite>",
      "</testsuites>",
      "\n",
  };
  EXPECT_EQ(record->writes, expected);
  // The writer leaves flushing to its output.
  EXPECT_EQ(record->flushes, 0);
  testing::expect_valid_junit(record->text());

  // Finishing again without a start shows that the earlier results are gone, and that the
  // declaration belongs to run_start alone.
  record->writes.clear();
  RunSummary empty;
  writer.run_finish(empty);
  EXPECT_EQ(record->text(),
            R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" tests="0" skipped="0" >)"
            "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(JunitWriterTest, ListingWritesNothing) {
  auto record = std::make_shared<Recorded>();
  JunitWriter writer(std::make_unique<RecordingOutput>(record));
  writer.list_start();
  writer.list_entry(descriptor("a"), "test");
  writer.list_finish(1, 0, 0);
  EXPECT_TRUE(record->writes.empty());
}

TEST(JunitWriterTest, WriteErrorsReachTheCaller) {
  JunitWriter writer(std::make_unique<testing::FailingOutput>());
  // The very first write fails here. The same writer is then finished, to show that the second
  // call reports its own error too.
  EXPECT_THROW(writer.run_start(1, std::nullopt), platform::OsError);
  EXPECT_THROW(writer.run_finish(RunSummary{}), platform::OsError);
}

}  // namespace
}  // namespace skorrel
