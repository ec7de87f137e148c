/*
 * Checks the two forms a hunt's cells are turned into: the JSON table, compared value by value,
 * and the picture, judged by the file it leaves or the error it throws. The JSON test needs no
 * Python, while the drawing tests look for one that can plot and skip without it. Those two share
 * one sample hunt and write under a temporary folder.
 */
#include "explore/hunt_heatmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "explore/plot.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace skorrel::explore {
namespace {

struct HeatmapJsonCase {
  const char* name;
  std::vector<HeatCell> cells;
  const char* expected;  // the JSON's rows, columns and cells
};

TEST(HuntHeatmap, JsonOrdersRowsAndColumnsAndPlacesEachCell) {
  // A cell sits at cells[row][column], its place giving the row and its action the column. In the
  // third case listener:rename@3 was never tried with delay, so cells[1][0] is null, which is not
  // the same as trials that found nothing. In the second, stall comes before error in the input
  // but after it in the columns, because error is a known action and stall is not.
  const std::vector<HeatmapJsonCase> cases = {
      {"nothing tried", {}, R"({"rows": [], "columns": [], "cells": []})"},
      {"the known actions in their order, whatever order they came in, then the others as they came",
       {{"p", "stall", 1, 0, 0},
        {"p", "error", 2, 0, 0},
        {"p", "kill", 3, 0, 0},
        {"p", "hang", 4, 0, 0},
        {"p", "delay-exit", 5, 0, 0},
        {"p", "delay", 6, 0, 0}},
       R"({"rows": ["p"], "columns": ["delay", "delay-exit", "kill", "error", "stall", "hang"],
           "cells": [[{"trials": 6, "violations": 0, "changed": 0}, {"trials": 5, "violations": 0, "changed": 0},
                      {"trials": 3, "violations": 0, "changed": 0}, {"trials": 2, "violations": 0, "changed": 0},
                      {"trials": 1, "violations": 0, "changed": 0}, {"trials": 4, "violations": 0, "changed": 0}]]})"},
      {"rows as their places first came, unsorted; a known action no cell has gets no column",
       {{"sender:write@2", "kill", 10, 4, 6},
        {"listener:rename@3", "kill", 10, 0, 1},
        {"sender:write@2", "delay", 8, 1, 1}},
       R"({"rows": ["sender:write@2", "listener:rename@3"], "columns": ["delay", "kill"],
           "cells": [[{"trials": 8, "violations": 1, "changed": 1}, {"trials": 10, "violations": 4, "changed": 6}],
                     [null, {"trials": 10, "violations": 0, "changed": 1}]]})"},
      {"a place and action given twice is added up",
       {{"listener:rename@1", "error", 5, 1, 2}, {"listener:rename@1", "error", 7, 2, 2}},
       R"({"rows": ["listener:rename@1"], "columns": ["error"],
           "cells": [[{"trials": 12, "violations": 3, "changed": 4}]]})"},
  };
  for (const HeatmapJsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed so that the spacing inside the raw strings does not matter; the order of keys within
    // an ordered_json object still does.
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(c.expected);
    const nlohmann::ordered_json got = heatmap_json(c.cells, "a hunt");
    EXPECT_EQ(got["title"], "a hunt");
    EXPECT_EQ(got["rows"], expected["rows"]);
    EXPECT_EQ(got["columns"], expected["columns"]);
    EXPECT_EQ(got["cells"], expected["cells"]);
  }
}

// Tried cells of every kind: none broken, some, all, changed beyond the violations, and gaps.
std::vector<HeatCell> small_hunt() {
  // Two places by four actions make eight squares, of which five are filled and three are gaps.
  return {
      {"listener:rename@3", "delay", 10, 0, 0},     {"listener:rename@3", "delay-exit", 10, 3, 5},
      {"listener:rename@3", "error", 10, 10, 10},   {"sender:write@inbox/message.tmp", "kill", 10, 7, 9},
      {"sender:write@inbox/message.tmp", "delay", 10, 1, 1},
  };
}

TEST(HuntHeatmap, DrawsAPictureInEachFormat) {
  const std::optional<std::string> python = find_plotting_python();
  // The skip returns from the test, so python is dereferenced below only when it holds a value.
  if (!python) GTEST_SKIP() << plotting_missing_message();
  const platform::TempDir files = platform::TempDir::create();
  struct Format {
    const char* name;
    const char* starts;  // what the format begins with
    const char* ends;    // what a whole file of it holds at its end
  };
  for (const Format format : {Format{"h.png", "\x89PNG\r\n", "IEND"}, Format{"h.svg", "<?xml", "</svg>"}}) {
    const std::filesystem::path output = files.path() / format.name;
    draw_heatmap(*python, small_hunt(), "a hunt", output.string());
    const std::string bytes = platform::read_file(output);
    EXPECT_GT(bytes.size(), 1000u) << format.name;
    EXPECT_TRUE(bytes.starts_with(format.starts)) << format.name;
    // The end mark is looked for in the last 64 bytes, not at the very end, because a PNG has a
    // 4-byte checksum after IEND. The size check keeps the unsigned subtraction from wrapping on a
    // shorter file.
    EXPECT_NE(bytes.find(format.ends, bytes.size() > 64 ? bytes.size() - 64 : 0), std::string::npos) << format.name;
  }
}

TEST(HuntHeatmap, AFailureIsOneLineWithThePythonError) {
  const std::optional<std::string> python = find_plotting_python();
  if (!python) GTEST_SKIP() << plotting_missing_message();
  const platform::TempDir files = platform::TempDir::create();
  // The folder "gone" is never created, so Python has to fail when it opens the output.
  const std::string output = (files.path() / "gone" / "h.png").string();
  try {
    draw_heatmap(*python, small_hunt(), "a hunt", output);
    FAIL() << "drew into a folder that does not exist";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_TRUE(text.starts_with("the heat map could not be drawn: FileNotFoundError: ")) << text;
    // A Python traceback spans several lines, so a newline here would mean that more than the
    // error itself came through.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace skorrel::explore
