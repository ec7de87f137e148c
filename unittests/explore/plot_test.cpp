/*
 * Tries a plot's destination and its drawing against real paths in temporary folders. The
 * destination check throws std::runtime_error for a path it cannot open and leaves the folder as
 * it found it, whether or not the file was there. Drawing needs a Python that can plot, so its
 * test looks for one first and is skipped without it.
 */
#include "explore/plot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;

TEST(PlotDestination, AFolderThatCannotTakeTheFileIsRefusedAndNothingIsLeft) {
  const platform::TempDir files = platform::TempDir::create();
  // The parent folder is never made, and on the next line the path is itself a folder: neither can
  // be opened as a file.
  EXPECT_THROW(check_plot_destination((files.path() / "no" / "x.png").string()), std::runtime_error);
  EXPECT_THROW(check_plot_destination(files.path().string()), std::runtime_error);

  const fs::path fresh = files.path() / "x.png";
  check_plot_destination(fresh.string());
  EXPECT_FALSE(fs::exists(fresh)) << "the check left its file behind";
}

// Opened for writing, not rewritten: an earlier picture is all there until the new one is
// drawn, should the run never get that far.
TEST(PlotDestination, AnExistingFileThatCanBeWrittenPassesUnchanged) {
  const platform::TempDir files = platform::TempDir::create();
  const fs::path earlier = files.path() / "x.png";
  platform::write_file(earlier, "an earlier picture");
  // Read before the check, since writing the same bytes back would show only in the time.
  const fs::file_time_type written = fs::last_write_time(earlier);
  check_plot_destination(earlier.string());
  EXPECT_EQ(platform::read_file(earlier), "an earlier picture");
  EXPECT_EQ(fs::last_write_time(earlier), written);
}

TEST(DrawPlot, AFailureIsOneLineWithThePythonError) {
  const std::optional<std::string> python = find_plotting_python();
  if (!python) GTEST_SKIP() << plotting_missing_message();
  const platform::TempDir files = platform::TempDir::create();
  const std::string output = (files.path() / "gone" / "x.png").string();
  try {
    draw_plot(*python, {}, "title", output);
    FAIL() << "drew into a folder that does not exist";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    // The exception's type and the path must survive, but not the many lines of a Python
    // traceback.
    EXPECT_TRUE(text.starts_with("the plot could not be drawn: FileNotFoundError: ")) << text;
    EXPECT_NE(text.find(output), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace skorrel::explore
