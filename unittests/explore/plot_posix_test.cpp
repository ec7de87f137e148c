#include "explore/plot.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace skorrel::explore {
namespace {

namespace fs = std::filesystem;

// An existing file that no one may open for writing: refused with the system's words, and
// left as it was.
TEST(PlotDestinationPosix, AnExistingFileThatCannotBeWrittenIsRefusedAndKept) {
  const platform::TempDir files = platform::TempDir::create();
  const fs::path read_only = files.path() / "x.png";
  platform::write_file(read_only, "an earlier picture");
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    fs::path file;
    const char* skip;  // why the file is no such case here, when it is not
  };
  const Case cases[] = {
      // The superuser may write whatever the modes say.
      {read_only, ::geteuid() == 0 ? "root ignores the file's mode" : nullptr},
      // An attribute without a writer, which sysfs refuses to open for writing, root or not.
      {"/sys/devices/system/cpu/online", fs::exists("/sys/devices/system/cpu/online") ? nullptr : "no sysfs"},
  };
  std::string not_tried;
  for (const Case& c : cases) {
    if (c.skip != nullptr) {
      not_tried += " " + c.file.string() + " (" + c.skip + ")";
      continue;
    }
    const std::string before = platform::read_file(c.file);
    try {
      check_plot_destination(c.file.string());
      ADD_FAILURE() << c.file << " passed";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write to " + c.file.string() + ": Permission denied (os error 13)");
    }
    EXPECT_EQ(platform::read_file(c.file), before) << c.file;
  }
  if (!not_tried.empty()) GTEST_SKIP() << "not tried:" << not_tried;
}

// The file made through a link to one not there yet is the link's target: removed, while the
// link stays.
TEST(PlotDestinationPosix, ALinkToANewFileStaysAndItsTargetIsNotLeft) {
  const platform::TempDir files = platform::TempDir::create();
  const fs::path target = files.path() / "drawn.png";
  const fs::path link = files.path() / "latest.png";
  fs::create_symlink(target, link);
  check_plot_destination(link.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the check left its file behind";
}

}  // namespace
}  // namespace skorrel::explore
