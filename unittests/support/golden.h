#pragma once
// Expected outputs kept as files beside their tests ("golden files"), so that a change to a
// report is reviewed as a plain text diff.
//
// A golden file holds the expected bytes exactly as the program writes them, after the
// test's masking (report_mask.h): no escaping, no line-end conversion, the trailing line
// feed only when the output ends with one. Control bytes (a tab, an ESC of a colour
// sequence) are stored raw; the failure message shows them escaped (\t, \r, \x1b). The
// repository's .gitattributes keeps git from converting the files.
//
// With SKORREL_BLESS set (to anything but "0"), every comparison instead rewrites its file
// from the actual output and says so on standard output: run the tests once that way, then
// review the change with `git diff`.

#include <filesystem>
#include <source_location>
#include <string_view>

namespace skorrel::testing {

// The folder that golden file names are relative to: the source folder of the test program,
// defined by each program that compares with golden files (skorrel_path_constant in its
// CMakeLists.txt), as a native path of the system the program runs on.
extern const std::string_view GOLDEN_ROOT;

// GOLDEN_ROOT / `name`, where `name` uses forward slashes ("report/golden/mixed_run.json").
std::filesystem::path golden_path(std::string_view name);

// Fails the current test unless `actual` equals the golden file `name` byte for byte; the
// message, placed at the caller, shows the differing lines and how to accept the new output. Under SKORREL_BLESS,
// rewrites the file instead when it differs (or is missing).
void expect_golden(std::string_view actual, std::string_view name,
                   std::source_location where = std::source_location::current());

}  // namespace skorrel::testing
