// The check before the first trial, where the files a run writes cannot be written: a
// temporary directory that takes no file's bytes, and a plot file on a read-only file system.
// Such places are made without privileges: a file size limit of 0 for the explorer, and a
// tmpfs and a read-only bind mount in a user namespace of the test's own, where the machine
// allows one.

#include <exception>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "unittests/support/run_exe.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::ExeResult;
using testing::run_exe;

// What the shell runs after its set-up: the explorer, then a listing of what is left in
// TMPDIR (but the file that fills it), on standard error, where the one error line would
// then have company.
constexpr std::string_view EXPLORER_THEN_LEFTOVERS = R"(
"$@"
status=$?
ls -A "$TMPDIR" | grep -vx fill >&2
exit $status)";

// The explorer with `args`, started by a shell that first runs `setup`; in mounts of its own
// (a user namespace in which the shell may mount) when `own_mounts`.
ExeResult explore_after(const std::string& setup, bool own_mounts, const std::vector<std::string>& args,
                        const Env& env) {
  std::vector<std::string> words;
  if (own_mounts) words = {"-rm", "sh"};
  words.insert(words.end(), {"-c", setup + std::string(EXPLORER_THEN_LEFTOVERS), "sh", EXPLORE_EXE});
  words.insert(words.end(), args.begin(), args.end());
  return run_exe(own_mounts ? "unshare" : "sh", words, env);
}

// Why this machine lets a test mount nothing in a user namespace of its own, or nothing when
// it does.
std::optional<std::string> no_own_mounts() {
  const platform::TempDir place = platform::TempDir::create();
  try {
    const ExeResult probe =
        run_exe("unshare", {"-rm", "sh", "-c", R"(mount -t tmpfs tmpfs "$0")", place.path().string()});
    if (probe.status == 0) return std::nullopt;
    return "a tmpfs cannot be mounted in a user namespace here: " + probe.err;
  } catch (const std::exception& error) {
    return "unshare cannot be run: " + std::string(error.what());
  }
}

TEST(ExplorePreflight, ATemporaryDirectoryThatTakesNoFilesBytesIsRefusedBeforeAnyTrial) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's run-time writes a file of its own into TMPDIR and maps it: a TMPDIR that "
                  "takes no bytes breaks it before the explorer runs";
#endif
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path record = files.path() / "trials.jsonl";
  struct Case {
    const char* place;
    std::string setup;
    bool own_mounts;
    std::string error;  // the system's words, as a pattern
  };
  const Case cases[] = {
      // A write past the limit fails instead of ending the writer, the signal ignored.
      {"a file size limit of 0", "trap '' XFSZ; ulimit -f 0", false, "File too large \\(os error 27\\)"},
      {"a full tmpfs",
       R"(mount -t tmpfs -o size=4k tmpfs "$TMPDIR" || exit 99
{ head -c 8192 /dev/zero >"$TMPDIR/fill"; } 2>/dev/null)",
       true, "No space left on device \\(os error 28\\)"},
  };
  std::optional<std::string> skipped;
  for (const Case& c : cases) {
    if (c.own_mounts && !skipped) skipped = no_own_mounts();
    if (c.own_mounts && skipped) continue;
    const ExeResult result =
        explore_after(c.setup, c.own_mounts, {"--trials", "2", "--morv", MORV_EXE, "--record", record.string()},
                      {{"TMPDIR", homes.path().string()}});
    EXPECT_EQ(result.status, 2) << c.place << "\n" << result.out << result.err;
    EXPECT_EQ(result.out, "") << c.place;
    // One line, naming the host file that could not be written.
    EXPECT_TRUE(std::regex_match(result.err,
                                 std::regex("skorrel-explore: error: the temporary directory cannot take a trial's "
                                            "home: [^\n]*write file [^\n]*/\\.claude/settings\\.json: " +
                                            c.error + "\n")))
        << c.place << "\n" << result.err;
    EXPECT_FALSE(fs::exists(record)) << "a trial ran with " << c.place;
    EXPECT_TRUE(fs::is_empty(homes.path())) << c.place;
  }
  if (skipped) GTEST_SKIP() << "the full tmpfs: " << *skipped;
}

TEST(ExplorePreflight, AnExistingPlotFileOnAReadOnlyFileSystemIsRefusedBeforeAnyTrial) {
  if (const std::optional<std::string> why = no_own_mounts()) GTEST_SKIP() << *why;
  const platform::TempDir homes = platform::TempDir::create();
  const platform::TempDir files = platform::TempDir::create();
  const fs::path pictures = files.path() / "pictures";
  const fs::path image = pictures / "outcomes.png";
  const fs::path record = files.path() / "trials.jsonl";
  fs::create_directory(pictures);
  platform::write_file(image, "an earlier picture");
  // A Python that passes the check for matplotlib and draws nothing: only the check before
  // the first trial is under test.
  const fs::path python = files.path() / "python";
  platform::write_file(python, "#!/bin/sh\ncat >/dev/null\n");
  fs::permissions(python, fs::perms::owner_exec, fs::perm_options::add);

  const ExeResult result =
      explore_after(R"(mount --bind "$PICTURES" "$PICTURES" && mount -o remount,bind,ro "$PICTURES" || exit 99)", true,
                    {"--trials", "2", "--morv", MORV_EXE, "--record", record.string(), "--plot", image.string()},
                    {{"TMPDIR", homes.path().string()},
                     {"PICTURES", pictures.string()},
                     {"SKORREL_PYTHON", python.string()}});
  EXPECT_EQ(result.status, 2) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "skorrel-explore: error: --plot: cannot write to " + image.string() +
                            ": Read-only file system (os error 30)\n");
  EXPECT_FALSE(fs::exists(record)) << "a trial ran";
  EXPECT_EQ(platform::read_file(image), "an earlier picture");
}

}  // namespace
}  // namespace skorrel::explore
