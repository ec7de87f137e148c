// A batch file as the program (platform/process_win32.cpp), as npm's shims are: it runs in
// cmd.exe, which must find it whatever folder it is in and hand it every argument as it was
// passed, running nothing else. Run through the cmd.exe there is (under Wine, Wine's own) by
// scripts that pass their arguments on to the test child. What cmd.exe makes of a line with
// % in it is checked without a script in between, in command_line_win32_test.cpp: Wine's
// script interpreter expands a %NAME% again within what %*, %~1 and %~f0 give it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "test_child.h"

namespace skorrel::platform {
namespace {

using testing::run_piped;

// A script named `name` in `folder` that runs the test child with its arguments: all of them
// as they came (%*, as a shim passes them on), or the first two unquoted and quoted again
// ("%~1" "%~2"). Its path.
std::string write_script(const std::filesystem::path& folder, std::string_view name, std::string_view forward) {
  create_dir_all(folder);
  const std::filesystem::path script = folder / path_from_utf8(name);
  write_file(script, "@\"" + std::string(PLATFORM_TEST_CHILD) + "\" args " + std::string(forward) + "\r\n");
  return path_to_utf8(script);
}

std::string run_script(const std::string& script, const std::vector<std::string>& args) {
  Command command(script);
  command.args = args;
  const ChildOutput output = run_piped(command);
  EXPECT_EQ(output.code, 0) << output.err;
  return output.out;
}

// Each a folder that exists under its name alone: one that cmd.exe expanded, or took apart at
// an operator, would not hold the script.
const char* const HOSTILE_FOLDERS[] = {
    "100%PATH%x", "caret^x", "a!PATH!b", "sp ace (x86)", "a&b", "%COMSPEC%", "%%cd:~,%", "x;y,z=w", "^&!%",
    "\xc3\xa9\xe4\xb8\xad",
};

class BatchFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(BatchFolder, TheScriptRunsWithItsArguments) {
  const TempDir dir = TempDir::create();
  const std::string script = write_script(dir.path() / path_from_utf8(GetParam()), "run.cmd", "%*");
  EXPECT_EQ(run_script(script, {"one", "two words"}), "one|two words|");
}

INSTANTIATE_TEST_SUITE_P(Folders, BatchFolder, ::testing::ValuesIn(HOSTILE_FOLDERS));

// "{sink}" stands for a file that an argument which cmd.exe ran a command of would make,
// whether when it started the script or when the script passed it on.
const char* const SCRIPT_HOSTILE_ARGUMENTS[] = {
    ">{sink}",
    "&echo.INJECTED>{sink}",
    "a|echo.INJECTED>{sink}",
    "!PATH!",
    "a!b!c",
    "^",
    "^^",
    "\\",
    "a\\",
    "a b\\",
    "",
    "a,b;c=d",
};

std::string with_sink(std::string argument, const std::filesystem::path& sink) {
  if (const std::size_t at = argument.find("{sink}"); at != std::string::npos) argument.replace(at, 6, path_to_utf8(sink));
  return argument;
}

class BatchScriptArgument : public ::testing::TestWithParam<const char*> {};

TEST_P(BatchScriptArgument, ArrivesAsItWasPassedAndRunsNothing) {
  const TempDir dir = TempDir::create();
  const std::filesystem::path folder = dir.path() / path_from_utf8("a^&!(x86) b");
  const std::filesystem::path sink = dir.path() / "injected.txt";
  const std::string argument = with_sink(GetParam(), sink);
  const std::string all = write_script(folder, "all.cmd", "%*");
  const std::string each = write_script(folder, "each.cmd", "\"%~1\" \"%~2\"");
  EXPECT_EQ(run_script(all, {argument, "next"}), argument + "|next|");
  EXPECT_EQ(run_script(each, {argument, "next"}), argument + "|next|");
  EXPECT_FALSE(std::filesystem::exists(sink));
}

INSTANTIATE_TEST_SUITE_P(Arguments, BatchScriptArgument, ::testing::ValuesIn(SCRIPT_HOSTILE_ARGUMENTS));

// No quoting carries these through cmd.exe: refused, before anything runs.
TEST(BatchScript, AnArgumentWithADoubleQuoteOrALineBreakIsRefused) {
  const TempDir dir = TempDir::create();
  const std::string script = write_script(dir.path(), "run.cmd", "%*");
  const std::filesystem::path sink = dir.path() / "injected.txt";
  for (const char* argument : {"\"&echo INJECTED>{sink}", "\"", "a\nb&echo INJECTED>{sink}", "a\rb"}) {
    EXPECT_THROW(Child::spawn(Command(script).arg(with_sink(argument, sink))), OsError) << argument;
  }
  EXPECT_FALSE(std::filesystem::exists(sink));
}

}  // namespace
}  // namespace skorrel::platform
