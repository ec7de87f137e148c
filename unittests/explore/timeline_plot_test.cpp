/*
 * Draws hand-made timelines with a Python found on the machine and checks that a picture file
 * appears, or that a failed drawing is reported in one line. No trace is read: the events go
 * straight to draw_timeline. The tests skip themselves where no suitable Python is found, so a
 * pass there says nothing about the drawing.
 */
#include "explore/timeline_plot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "explore/plot.h"
#include "platform/temp_dir.h"

namespace skorrel::explore {
namespace {

// Every kind of event the picture tells apart, in two processes and a harness step.
Timeline every_kind() {
  // The events are in time order. The renames at 1.0 and 21.0 are the two rows of one held call,
  // and a harness row has no pid.
  Timeline timeline;
  timeline.events = {
      {0.0, "harness", std::nullopt, "listener started", "", "", ""},
      {1.0, "send 1", 20, "rename", "\"tmp/m\", \"inbox/m\"", "", "entered; delayed 20 ms"},
      {21.0, "send 1", 20, "rename", "…", "= 0", "returned after 20.000 ms"},
      {22.0, "send 1", 20, "exited", "", "0", ""},
      {23.0, "listener", 10, "rename", "\"inbox/m\", \"claimed/m\"", "= -1 EXDEV (Invalid cross-device link)",
       "error injected"},
      {24.0, "listener", 10, "newfstatat", "AT_FDCWD, \"listeners/l.stop\"", "= -1 ENOENT (No such file or directory)",
       ""},
      {25.0, "listener", 10, "write", "1, \"RACE_TOKEN_a\\n\", 13", "= 13", "delivery 1: stream"},
      {26.0, "listener", 10, "rename", "\"inbox/n\", \"claimed/n\"", "= ?", "killed here"},
      {26.5, "listener", 10, "killed", "", "SIGKILL", ""},
  };
  return timeline;
}

// The same with a second of nothing before the stop, as when the harness waits for a lost
// message: an axis drawn narrow across that stretch.
Timeline with_a_quiet_second() {
  Timeline timeline = every_kind();
  // The gap runs from 26.5 to 1030 ms. On an even axis ending at 1041, everything before it would
  // fill less than 3 % of the width.
  timeline.events.push_back({1030.0, "harness", std::nullopt, "stop started", "", "", ""});
  timeline.events.push_back({1040.0, "stop", 30, "exited", "", "0", ""});
  timeline.events.push_back({1041.0, "harness", std::nullopt, "verdict: lost", "", "", ""});
  return timeline;
}

TEST(TimelinePlot, DrawsAPictureInEachFormat) {
  const std::optional<std::string> python = find_plotting_python();
  if (!python) GTEST_SKIP() << plotting_missing_message();
  const platform::TempDir files = platform::TempDir::create();
  for (const char* name : {"t.png", "t.svg", "quiet.png", "quiet.svg"}) {
    const std::filesystem::path output = files.path() / name;
    const bool quiet = std::string_view(name).starts_with("quiet");
    // No format is passed, only the path, so the extension is what tells PNG from SVG.
    draw_timeline(*python, quiet ? with_a_quiet_second() : every_kind(), "a trial", output.string());
    // file_size throws when there is no file, so a missing picture fails too. The size rules out
    // an empty file but does not judge what was drawn.
    EXPECT_GT(std::filesystem::file_size(output), 1000u) << name;
  }
}

TEST(TimelinePlot, AFailureIsOneLineWithThePythonError) {
  const std::optional<std::string> python = find_plotting_python();
  if (!python) GTEST_SKIP() << plotting_missing_message();
  const platform::TempDir files = platform::TempDir::create();
  try {
    // The folder "gone" is never made, so Python cannot write its output there.
    draw_timeline(*python, every_kind(), "a trial", (files.path() / "gone" / "t.png").string());
    FAIL() << "drew into a folder that does not exist";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_TRUE(text.starts_with("the timeline could not be drawn: FileNotFoundError: ")) << text;
    // A Python traceback spans several lines; only the error's type and message may come through.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace skorrel::explore
