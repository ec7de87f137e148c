// Tests coloured reports through real terminal descriptions (runner/report/terminfo_terminal.cpp
// over platform/terminal_info_posix.cpp and platform/terminfo_expand.cpp): the bytes must be
// what the terminfo library itself expands for the terminal, asked directly here, less the
// delays ("$<2>"), which the library leaves for tputs to wait out and the terminal would show.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>

#include "runner/options.h"
#include "runner/report/terminfo_terminal.h"
#include "runner/report/pretty_writer.h"
#include "runner/report/terse_writer.h"
#include "unittests/runner/report/marker_terminal.h"
#include "unittests/runner/report/report_fixtures.h"
#include "unittests/support/report_mask.h"
#include "unittests/support/run_exe.h"

// term.h defines every capability name as a macro, so it comes last; one of them is a
// member name of ours.
#include <term.h>
#undef set_foreground

namespace skorrel {
namespace {

using std::chrono::milliseconds;
using testing::descriptor;

// The library's expansion of a capability, without the delays its tputs would wait out.
std::string library_expansion(const std::string& format, int param = 0) {
  const char* expanded = tiparm(format.c_str(), param);
  if (expanded == nullptr) return {};
  static const std::regex DELAY(R"(\$<[0-9]*\.?[0-9]*[*/]*>)");
  return std::regex_replace(expanded, DELAY, "");
}

// The library's own answers for one terminal; a terminal without colours has no setaf.
struct Reference {
  int colors = 0;
  std::string setaf_format;
  std::string sgr0;

  std::string setaf(unsigned color) const {
    return setaf_format.empty() ? std::string() : library_expansion(setaf_format, static_cast<int>(color));
  }
};

std::optional<Reference> reference_for(const char* term) {
  TERMINAL* const previous = cur_term;
  int error = 0;
  if (setupterm(term, STDOUT_FILENO, &error) != 0) return std::nullopt;
  Reference reference;
  reference.colors = std::max(tigetnum("colors"), 0);
  const char* setaf = tigetstr("setaf");
  const char* sgr0 = tigetstr("sgr0");
  TERMINAL* const ours = set_curterm(previous);
  if (setaf != nullptr && setaf != reinterpret_cast<char*>(-1)) reference.setaf_format = setaf;
  if (sgr0 != nullptr && sgr0 != reinterpret_cast<char*>(-1)) reference.sgr0 = library_expansion(sgr0);
  del_curterm(ours);
  if (reference.sgr0.empty()) return std::nullopt;
  return reference;
}

// A described terminal for `term` writing into a string the test keeps.
struct RealTerminal {
  explicit RealTerminal(const char* term) {
    if (auto description = load_compiled_description(term)) {
      auto out = std::make_unique<StringOutput>();
      text = out.get();
      terminal = std::make_unique<TerminfoTerminal>(std::move(description), std::move(out));
    }
  }
  StringOutput* text = nullptr;
  std::unique_ptr<TerminfoTerminal> terminal;
};

struct TermCase {
  const char* term;
  int colors;
};

void PrintTo(const TermCase& c, std::ostream* out) { *out << c.term; }

class TerminfoOutputTest : public ::testing::TestWithParam<TermCase> {
 protected:
  void SetUp() override {
    reference = reference_for(GetParam().term);
    if (!reference) GTEST_SKIP() << "no compiled description for " << GetParam().term;
  }

  // What a marker-terminal report looks like on this terminal.
  std::string on_terminal(const std::string& marked) const {
    return testing::replace_markers(marked, [&](unsigned color) { return reference->setaf(color); }, reference->sgr0);
  }

  std::optional<Reference> reference;
};

TEST_P(TerminfoOutputTest, ReadsTheColourCount) {
  EXPECT_EQ(reference->colors, GetParam().colors);
  RealTerminal real(GetParam().term);
  ASSERT_NE(real.terminal, nullptr);
  EXPECT_EQ(real.terminal->color_count(), static_cast<unsigned>(GetParam().colors));
}

// Bright red falls back to red on an eight-colour terminal and stays bright where the
// terminal has sixteen or more.
TEST_P(TerminfoOutputTest, ColoursAndResetAreTheLibrarysExpansion) {
  RealTerminal real(GetParam().term);
  ASSERT_NE(real.terminal, nullptr);
  for (unsigned color : {1u, 2u, 3u, 6u, 9u}) {
    real.terminal->set_foreground(color);
    real.terminal->write("x");
    real.terminal->reset();
  }
  const unsigned bright_red = GetParam().colors > 9 ? 9 : 1;
  std::string expected;
  for (unsigned color : {1u, 2u, 3u, 6u, bright_red}) expected += reference->setaf(color) + "x" + reference->sgr0;
  EXPECT_EQ(real.text->text(), expected);
  if (GetParam().colors > 0) {
    EXPECT_NE(reference->setaf(2).find('\x1b'), std::string::npos) << "the reference expands to no escape";
  }
}

// Every colour the report can ask for, and the reset, whatever the terminal has.
TEST_P(TerminfoOutputTest, NoDelayReachesTheTerminal) {
  RealTerminal real(GetParam().term);
  ASSERT_NE(real.terminal, nullptr);
  for (unsigned color = 0; color < 16; ++color) {
    real.terminal->set_foreground(color);
    real.terminal->reset();
  }
  EXPECT_EQ(real.text->text().find("$<"), std::string::npos) << real.text->text();
  EXPECT_NE(real.text->text().find(reference->sgr0), std::string::npos);
}

// One run holding every coloured piece, written to a marker terminal and to the real one.
void pretty_run(ReportWriter& writer) {
  const TestDescriptor unit = descriptor("unit_test", TestKind::unit);
  RunSummary summary;
  writer.run_start(5, std::nullopt);
  writer.test_start(unit);
  writer.result(unit, TestOutcome::ok(), milliseconds(1), "", summary);
  writer.result(unit, TestOutcome::ok(), milliseconds(60), "", summary);
  writer.result(unit, TestOutcome::failed(), milliseconds(150), "out\n", summary);
  writer.result(testing::ignored(unit, "later"), TestOutcome::ignored(), std::nullopt, "", summary);
  writer.result(unit, TestOutcome::measured({10, 1, 0, 0}), std::nullopt, "", summary);
  summary.passed = 2;
  summary.failed = 1;
  summary.failures = {{unit, "out\n"}};
  summary.exec_time = milliseconds(300);
  writer.run_finish(summary);
}

TEST_P(TerminfoOutputTest, PrettyReport) {
  RealTerminal real(GetParam().term);
  ASSERT_NE(real.terminal, nullptr);
  auto markers = std::make_unique<testing::MarkerTerminal>();
  const testing::MarkerTerminal* marked = markers.get();
  PrettyWriter marker_writer(std::move(markers), true, true, 0, TimeLimits{});
  StringOutput* text = real.text;
  PrettyWriter real_writer(std::move(real.terminal), true, true, 0, TimeLimits{});
  pretty_run(marker_writer);
  pretty_run(real_writer);

  // Every colour of the pretty report appears: green, red, yellow and cyan.
  for (const char* marker : {"<1>", "<2>", "<3>", "<6>"}) EXPECT_NE(marked->text().find(marker), std::string::npos);
  EXPECT_EQ(text->text(), on_terminal(marked->text()));
}

void terse_run(ReportWriter& writer) {
  const TestDescriptor desc = descriptor("t");
  RunSummary summary;
  writer.run_start(4, std::nullopt);
  writer.result(desc, TestOutcome::ok(), std::nullopt, "", summary);
  writer.result(testing::ignored(desc, std::nullopt), TestOutcome::ignored(), std::nullopt, "", summary);
  writer.result(desc, TestOutcome::failed(), std::nullopt, "", summary);
  writer.result(desc, TestOutcome::measured({10, 1, 0, 0}), std::nullopt, "", summary);
  summary.passed = 1;
  summary.failed = 1;
  summary.ignored = 1;
  summary.failures = {{desc, ""}};
  writer.run_finish(summary);
}

TEST_P(TerminfoOutputTest, TerseReport) {
  RealTerminal real(GetParam().term);
  ASSERT_NE(real.terminal, nullptr);
  auto markers = std::make_unique<testing::MarkerTerminal>();
  const testing::MarkerTerminal* marked = markers.get();
  TerseWriter marker_writer(std::move(markers), true, false, 0);
  StringOutput* text = real.text;
  TerseWriter real_writer(std::move(real.terminal), true, false, 0);
  terse_run(marker_writer);
  terse_run(real_writer);

  for (const char* marker : {"<1>", "<2>", "<3>", "<6>"}) EXPECT_NE(marked->text().find(marker), std::string::npos);
  EXPECT_EQ(text->text(), on_terminal(marked->text()));
}

// The built executable picks the terminal from TERM and colours its report with it.
TEST_P(TerminfoOutputTest, ColouredRunEndToEnd) {
  const testing::ExeResult pretty = testing::run_exe(SYNTHETIC_TESTS_EXE, {"--color", "always"},
                                                     {{"TERM", GetParam().term}, {"SYNTH_TABLE", "single_pass"}});
  EXPECT_EQ(pretty.status, 0) << pretty.err;
  EXPECT_EQ(testing::mask_durations(pretty.out),
            on_terminal("\nrunning 1 test\ntest only_test ... <2>ok</>\n\ntest result: <2>ok</>. 1 passed; 0 failed; "
                        "0 ignored; 0 measured; 0 filtered out; finished in #.##s\n\n"));

  const testing::ExeResult terse = testing::run_exe(SYNTHETIC_TESTS_EXE, {"-q", "--color=always"},
                                                    {{"TERM", GetParam().term}, {"SYNTH_TABLE", "single_pass"}});
  EXPECT_EQ(terse.status, 0) << terse.err;
  EXPECT_EQ(testing::mask_durations(terse.out),
            on_terminal("\nrunning 1 test\n<2>.</>\ntest result: <2>ok</>. 1 passed; 0 failed; 0 ignored; 0 measured; "
                        "0 filtered out; finished in #.##s\n\n"));

  // The captured failure report varies from run to run (thread ids); the coloured pieces
  // around it do not.
  const testing::ExeResult failing = testing::run_exe(SYNTHETIC_TESTS_EXE, {"--color", "always"},
                                                      {{"TERM", GetParam().term}, {"SYNTH_TABLE", "single_fail"}});
  EXPECT_EQ(failing.status, 101) << failing.err;
  EXPECT_TRUE(failing.out.starts_with(on_terminal("\nrunning 1 test\ntest only_test ... <1>FAILED</>\n\nfailures:\n")))
      << failing.out;
  EXPECT_NE(failing.out.find(on_terminal("\ntest result: <1>FAILED</>. 0 passed; 1 failed;")), std::string::npos)
      << failing.out;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoOutputTest,
                         ::testing::Values(TermCase{"xterm-256color", 256}, TermCase{"xterm", 8},
                                           TermCase{"linux", 8}, TermCase{"vt220", 0}, TermCase{"vt100", 0}),
                         [](const auto& info) {
                           std::string name = info.param.term;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace skorrel
