// Tests platform/detail/command_line_win32.cpp: quoting checked against the system's own
// parsers (CommandLineToArgvW, and cmd.exe for a batch file's line), and the environment
// block rules.

#include "platform/detail/command_line_win32.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/detail/wide_win32.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace skorrel::platform::detail {
namespace {

// CommandLineToArgvW returns the array and its strings as one block, so the arguments are copied
// out before a single LocalFree releases it. On failure the result is empty, which the caller's
// size check then reports.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> result;
  if (args == nullptr) return result;
  for (int i = 0; i < count; ++i) result.emplace_back(args[i]);
  ::LocalFree(args);
  return result;
}

class QuotedArgument : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(QuotedArgument, RoundTripsThroughCommandLineToArgvW) {
  const std::wstring argument = GetParam();
  const std::optional<std::wstring> line = make_command_line(L"C:\\dir with space\\prog.exe", {argument, L"next"});
  ASSERT_TRUE(line);
  const std::vector<std::wstring> args = split(*line);
  // Must stop the test on a mismatch, because the lines below index three elements.
  ASSERT_EQ(args.size(), 3u) << *line;
  EXPECT_EQ(args[0], L"C:\\dir with space\\prog.exe");
  EXPECT_EQ(args[1], argument) << *line;
  EXPECT_EQ(args[2], L"next");
}

INSTANTIATE_TEST_SUITE_P(Arguments, QuotedArgument,
                         ::testing::Values(L"plain", L"", L"two words", L"\"", L"\"\"", L"a\"b", L"\\", L"\\\\",
                                           L"a\\", L"a\\\\", L"a b\\", L"a\\\"b", L"a\\\\\"b", L"\\\\server\\share\\",
                                           L"tab\there", L"new\nline", L"v\vtab", L"  ", L"%PATH%", L"^&|<>()",
                                           L"\u00e9\u4e2d\U0001f600"));

TEST(CommandLine, QuotesOnlyWhereNeeded) {
  // An empty argument has to appear as a pair of quotes or it would vanish from the line, and the
  // lone backslash in d\e needs no quotes since no quote follows it.
  EXPECT_EQ(make_command_line(L"prog", {L"a", L"b c", L"", L"d\\e"}), L"prog a \"b c\" \"\" d\\e");
  EXPECT_EQ(make_command_line(L"C:\\a b\\p.exe", {}), L"\"C:\\a b\\p.exe\"");
  EXPECT_EQ(make_command_line(L"", {}), L"\"\"");
  // In the program position the parser gives a backslash no escaping power, so a name holding a
  // quote cannot be written at all and there is no line to return.
  EXPECT_EQ(make_command_line(L"a\"b", {}), std::nullopt);
}

struct BatchFileCase {
  const wchar_t* program;
  bool batch;
};

class BatchFileName : public ::testing::TestWithParam<BatchFileCase> {};

TEST_P(BatchFileName, TellsByTheExtensionLessTrailingDotsAndSpaces) {
  EXPECT_EQ(is_batch_file(GetParam().program), GetParam().batch) << GetParam().program;
}

// Windows drops trailing dots and spaces when it opens a file, so "run.bat . ." still names
// run.bat and has to count as a batch file. Just the last path component decides, which is why a
// folder called x.cmd does not make run.exe one.
INSTANTIATE_TEST_SUITE_P(
    Names, BatchFileName,
    ::testing::Values(BatchFileCase{L"run.cmd", true}, BatchFileCase{L"C:\\a b\\RUN.Bat", true},
                      BatchFileCase{L"run.cmd.", true}, BatchFileCase{L"run.bat . .", true},
                      BatchFileCase{L".cmd", true}, BatchFileCase{L"run.exe", false},
                      BatchFileCase{L"run.cmdx", false}, BatchFileCase{L"C:\\x.cmd\\run.exe", false},
                      BatchFileCase{L"", false}, BatchFileCase{L". .", false}));

// A batch file's command line is parsed by cmd.exe first: here it starts the test child, so
// that what reaches the child is what cmd.exe made of the line, with no script in between.
// (Folders that cmd.exe would expand are process_batch_win32_test.cpp's.)

std::wstring command_interpreter() {
  wchar_t folder[MAX_PATH];
  const UINT size = ::GetSystemDirectoryW(folder, MAX_PATH);
  // The call returns the length without the terminator on success, 0 on failure, and the needed
  // size when the buffer is too small, so a result of MAX_PATH or more is no usable length.
  EXPECT_TRUE(size > 0 && size < MAX_PATH);
  return std::wstring(folder, size) + L"\\cmd.exe";
}

// Runs `line` with `application`, its standard output going to `output`; what it wrote.
std::string run_line(const std::wstring& application, std::wstring line, const std::filesystem::path& output) {
  // The child can write to the file only if the handle is inheritable and CreateProcessW is told
  // to inherit handles; both are set here.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = ::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "CreateFileW: " << ::GetLastError();
    return "";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  PROCESS_INFORMATION info{};
  // Wine fails a start now and then with ERROR_INTERNAL_ERROR before the child has run.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    // CreateProcessW may write into the command line buffer, so `line` is taken by value and
    // passed as mutable data.
    started = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &info);
  }
  ::CloseHandle(file);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW: " << ::GetLastError();
    return "";
  }
  ::WaitForSingleObject(info.hProcess, INFINITE);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  // Read after the wait, when the started process has ended and this process's own handle to the
  // file is closed.
  return read_file(output);
}

// "{sink}" stands for a file that an argument which cmd.exe ran a command of would make.
const char* const CMD_HOSTILE_ARGUMENTS[] = {
    ">{sink}",
    "&echo.INJECTED>{sink}",
    "a|echo.INJECTED>{sink}",
    "%COMSPEC%&echo INJECTED>{sink}",
    "%COMSPEC%",
    "%PATH%",
    "100%PATH%x",
    "%%cd:~,%",
    "%cd:~,%",
    "%cd%",
    "%PATH:~0,3%",
    "%PATH:a=b%",
    "!PATH!",
    "^",
    "^^",
    "a^b",
    "a\\\\",
    "a b\\",
    "",
    "two words",
    "%PATH%!PATH!^&(x86) %",
};

class BatchArgument : public ::testing::TestWithParam<const char*> {};

TEST_P(BatchArgument, PassesThroughCmdExeUnchangedAndRunsNothing) {
  const TempDir dir = TempDir::create();
  const std::filesystem::path child = PLATFORM_TEST_CHILD;
  std::string argument = GetParam();
  const std::filesystem::path sink = dir.path() / "injected.txt";
  if (const std::size_t at = argument.find("{sink}"); at != std::string::npos) {
    // 6 is the length of "{sink}". The path goes in as UTF-8 because the argument stays narrow
    // until to_wide below, and the same narrow text is compared with the child's output.
    argument.replace(at, 6, to_utf8(sink.wstring()));
  }
  const std::wstring interpreter = command_interpreter();
  const std::optional<std::wstring> line =
      make_batch_command_line(interpreter, child.wstring(), {L"args", to_wide(argument), L"next"});
  ASSERT_TRUE(line);
  // The expected output has a bar after each argument that follows "args", so an empty argument
  // gives "|next|" and "a^b" gives "a^b|next|". A caret eaten or a variable expanded by cmd.exe
  // would show as a difference.
  EXPECT_EQ(run_line(interpreter, *line, dir.path() / "out.txt"), argument + "|next|") << *line;
  // Checked apart from the output, since a command redirected into the sink would leave nothing in
  // out.txt.
  EXPECT_FALSE(std::filesystem::exists(sink)) << *line;
}

INSTANTIATE_TEST_SUITE_P(Arguments, BatchArgument, ::testing::ValuesIn(CMD_HOSTILE_ARGUMENTS));

TEST(Environment, OverridesAndRemovalsIgnoreCaseLaterWins) {
  const std::vector<std::wstring> inherited = {L"=C:=C:\\work", L"Path=C:\\bin", L"HOME=old", L"Keep=1",
                                               L"DROP=x"};
  // "drop" removes DROP, and removing a name that is not there is no error. Home is given twice,
  // so the later value wins and brings its own spelling: HOME=old ends as Home=newer. The entry
  // =C:=C:\work must survive although its name begins with an equals sign.
  const std::vector<std::wstring> result = apply_environment(
      inherited, {L"drop", L"never-there"}, {{L"home", L"new"}, {L"PATH", L"D:\\bin"}, {L"Home", L"newer"}});
  EXPECT_EQ(result, (std::vector<std::wstring>{L"=C:=C:\\work", L"Home=newer", L"Keep=1", L"PATH=D:\\bin"}));
}

TEST(Environment, SortedByNameWithoutRegardToCase) {
  // Names are compared, not whole entries: '0' sorts before '=', so comparing the full strings
  // would put a0= ahead of A=2. A case-sensitive order would put C before a0.
  const std::vector<std::wstring> result = apply_environment({L"b=1", L"A=2", L"a_b=3", L"C=4"}, {}, {{L"a0", L""}});
  EXPECT_EQ(result, (std::vector<std::wstring>{L"A=2", L"a0=", L"a_b=3", L"b=1", L"C=4"}));
}

TEST(Environment, BlockEndsWithTwoNuls) {
  // The system reads strings until it meets an empty one, so even an empty block needs both
  // terminators.
  EXPECT_EQ(environment_block({}), std::wstring(2, L'\0'));
  // The length is spelled out because the literal holds NULs: four characters for A=1 and its NUL,
  // three for B= and its NUL, and one to end the block.
  EXPECT_EQ(environment_block({L"A=1", L"B="}), std::wstring(L"A=1\0B=\0\0", 8));
}

}  // namespace
}  // namespace skorrel::platform::detail
