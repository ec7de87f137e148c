/*
 * Builds one XML document from the results of a run. The results are stored as they arrive and
 * turned into elements only in run_finish, because the opening testsuite tag carries the failure,
 * test and skip counts, which are known only at the end. Each stored result then passes through
 * case_names, which splits the test's name into class and case, and through write_testcase, which
 * picks the element's form by outcome. Calls must come in the order run_start, result, run_finish,
 * or the XML declaration would not be first.
 */
#include "runner/report/junit_writer.h"

#include <string>

#include "runner/report/shortest_double.h"
#include "runner/report/xml_escape.h"

namespace skorrel {
namespace {

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Class name of single-segment unit tests: the program's root module.
constexpr std::string_view ROOT_MODULE = "skorrel";
// Class name of doc tests whose name lacks the " - " that separates the two parts.
constexpr std::string_view DOC_FALLBACK_CLASS = "doc";

struct CaseNames {
  std::string class_name;
  std::string case_name;
};

// Cuts whitespace from both ends; text of nothing but whitespace gives an empty view. Once a first
// non-space character is found, a last one exists too, so the second search cannot fail.
std::string_view trim(std::string_view text) {
  constexpr std::string_view SPACE = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// Splits a test name into the class and case attributes by test kind. Integration and unknown
// tests keep their whole name as the case name under a fixed class.
CaseNames case_names(const TestDescriptor& desc) {
  const std::string_view name = desc.name;
  switch (desc.kind) {
    case TestKind::unit: {
      // Splits at the last separator, so "a::b::c" gives class "a::b" and case "c".
      const std::size_t last = name.rfind("::");
      if (last == std::string_view::npos) return {std::string(ROOT_MODULE), std::string(name)};
      return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case TestKind::doc: {
      // Doc names hold " - " once; a stray second one stays in the case name rather than
      // losing text.
      const std::size_t dash = name.find(" - ");
      if (dash == std::string_view::npos) return {std::string(DOC_FALLBACK_CLASS), std::string(trim(name))};
      // The separator is three characters long, hence the 3: "a.h - f - g" gives class "a.h" and
      // case "f - g".
      return {std::string(trim(name.substr(0, dash))), std::string(trim(name.substr(dash + 3)))};
    }
    case TestKind::integration: return {"integration", std::string(name)};
    case TestKind::unknown: break;
  }
  return {"unknown", std::string(name)};
}

// The opening of a testcase element up to, not including, its closing bracket.
std::string testcase_open(const CaseNames& names, std::string_view time) {
  return "<testcase classname=\"" + attribute_text(names.class_name) + "\" name=\"" +
         attribute_text(names.case_name) + "\" time=\"" + std::string(time) + "\"";
}

}  // namespace

JunitWriter::JunitWriter(std::unique_ptr<ReportOutput> out) : out_(std::move(out)) {}

void JunitWriter::run_start(std::uint64_t, std::optional<std::uint64_t>) { out_->write(XML_DECLARATION); }

void JunitWriter::result(const TestDescriptor& desc, const TestOutcome& outcome, std::optional<Duration> exec_time,
                         std::string_view captured, const RunSummary&) {
  // Copies the captured text, since the view need not outlive this call. A result without a
  // measured time is stored with zero and shows up as such in the time attribute.
  results_.push_back({desc, outcome, exec_time.value_or(Duration::zero()), std::string(captured)});
}

void JunitWriter::run_finish(const RunSummary& summary) {
  out_->write("<testsuites>");
  // The failure count includes timeouts, as RunSummary::count adds those to failed.
  out_->write("<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
              std::to_string(summary.failed) + "\" tests=\"" + std::to_string(summary.total) + "\" skipped=\"" +
              std::to_string(summary.ignored) + "\" >");
  // Elements follow the order in which the results arrived.
  for (const Stored& stored : results_) write_testcase(stored, summary.show_output);
  out_->write("<system-out/>");
  out_->write("<system-err/>");
  out_->write("</testsuite>");
  out_->write("</testsuites>");
  out_->write("\n");
  // Emptied so that another run through the same writer does not repeat these cases.
  results_.clear();
}

void JunitWriter::write_testcase(const Stored& stored, bool show_output) {
  const CaseNames names = case_names(stored.desc);
  const std::string time = shortest_double(duration_seconds(stored.time));
  switch (stored.outcome.kind) {
    case TestOutcome::Kind::ok:
      out_->write(testcase_open(names, time));
      // A passing test shows its output only on request; otherwise the element closes itself and
      // has no children.
      if (stored.captured.empty() || !show_output) {
        out_->write("/>");
      } else {
        out_->write("><system-out>");
        out_->write(cdata_form(stored.captured));
        out_->write("</system-out>");
        out_->write("</testcase>");
      }
      return;
    case TestOutcome::Kind::failed:
    case TestOutcome::Kind::failed_with_message:
      out_->write(testcase_open(names, time) + ">");
      // A failure without a message gets no message attribute rather than an empty one.
      if (stored.outcome.kind == TestOutcome::Kind::failed) {
        out_->write("<failure type=\"assert\"/>");
      } else {
        out_->write("<failure message=\"" + attribute_text(stored.outcome.message) + "\" type=\"assert\"/>");
      }
      // Unlike the passing case, this does not depend on show_output: the output of a failed test
      // is written whenever there is some.
      if (!stored.captured.empty()) {
        out_->write("<system-out>");
        out_->write(cdata_form(stored.captured));
        out_->write("</system-out>");
      }
      out_->write("</testcase>");
      return;
    case TestOutcome::Kind::timed_out:
      out_->write(testcase_open(names, time) + ">");
      out_->write("<failure type=\"timeout\"/>");
      out_->write("</testcase>");
      return;
    // No element is written; ignored tests show only in the skipped count of the testsuite tag.
    case TestOutcome::Kind::ignored: return;
    case TestOutcome::Kind::measured:
      // The class is prefixed to set benchmarks apart: a unit benchmark "a::b" gets the class
      // "benchmark::a".
      out_->write("<testcase classname=\"benchmark::" + attribute_text(names.class_name) + "\" name=\"" +
                  attribute_text(names.case_name) + "\" time=\"" + shortest_double(stored.outcome.samples.sum) +
                  "\" />");
      return;
  }
}

}  // namespace skorrel
