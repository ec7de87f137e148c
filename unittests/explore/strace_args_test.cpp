/*
 * Checks how the argument text of a strace line is taken apart and how it is shortened for
 * display. The first test parses each text into a leading descriptor and its quoted strings, then
 * joins every string to the directory noted with it. The second formats raw argument texts through
 * one ArgsShown that holds the home, the folder paths are shown from and the tokens.
 */
#include "explore/strace_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skorrel::explore {
namespace {

TEST(StraceArgs, FindsTheStringsAndTheDescriptorsPaths) {
  struct Case {
    std::string args;
    // Only a number at the very head counts: with AT_FDCWD first, a later 4</h/dir> still leaves
    // this unset.
    std::optional<int> first_fd;
    // The bare path: a "(deleted)" note or a nested <char 1:3> is stripped from it.
    std::string first_fd_path;
    // Each string, made absolute by the directory before it, as a path call's strings are.
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"1</dev/null<char 1:3>>, 1", 1, "/dev/null", {}},
      {"3</h/m (deleted)>, \"a\\\"b\", 3", 3, "/h/m", {"/h/m/a\\\"b"}},
      {"AT_FDCWD</w>, \"rel/f\", O_RDONLY", std::nullopt, "", {"/w/rel/f"}},
      {"AT_FDCWD</w/x>, \"../a//./b\\\\c\", O_RDONLY", std::nullopt, "", {"/w/a/b\\\\c"}},
      {"AT_FDCWD</w>, \"/abs\", 4</h/dir>, \"n\", 0", std::nullopt, "", {"/abs", "/h/dir/n"}},
      {"4</h/m>, \"\", {st_mode=S_IFREG}, AT_EMPTY_PATH", 4, "/h/m", {"/h/m"}},
      {"12, \"data\", 4", 12, "", {"data"}},
      {"NULL, 8192", std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    const StraceArgs parsed = parse_strace_args(c.args);
    EXPECT_EQ(parsed.first_fd, c.first_fd) << c.args;
    EXPECT_EQ(parsed.first_fd_path, c.first_fd_path) << c.args;
    std::vector<std::string> paths;
    // The joining resolves dots and doubled slashes but leaves strace's escapes alone: ../a//./b
    // under /w/x gives /w/a/b.
    for (const StringArg& arg : parsed.strings) paths.push_back(absolute_path(arg.text, arg.dir));
    EXPECT_EQ(paths, c.paths) << c.args;
  }
}

TEST(StraceArgs, ShowsPathsRelativeToTheHomeAndCutsLongTextAroundTheToken) {
  const ArgsShown shown("/h", "/h/ag", {"RACE_TOKEN_a"});
  const std::string long_path = "/h/ag/" + std::string(200, 'p');
  struct Case {
    std::string args;
    // True cuts a long string in its middle, keeping 60 characters at each end; false keeps the
    // first 48, as for data.
    bool paths;
    std::string expected;
  };
  const Case cases[] = {
      {"\"/h/ag/inbox/m\", \"/h/other\", \"/h/ag\", \"/hx/y\"", true, "\"inbox/m\", \"other\", \".\", \"/hx/y\""},
      {"3</h/ag/tmp/t>, \"x\", 1</dev/null<char 1:3>>, AT_FDCWD</w>", false, "3<tmp/t>, \"x\", 1, AT_FDCWD"},
      {"\"" + long_path + "\"", true, "\"" + std::string(60, 'p') + "…" + std::string(60, 'p') + "\""},
      {"1, \"" + std::string(100, 'd') + "\", 100", false, "1, \"" + std::string(48, 'd') + "…\", 100"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown.args(c.args, c.paths), c.expected) << c.args;
  EXPECT_TRUE(shown.under_home("/h/x"));
  // A shared prefix is not enough: the home must be followed by a slash and a name.
  EXPECT_FALSE(shown.under_home("/hx"));
  EXPECT_FALSE(shown.under_home("/h"));
}

}  // namespace
}  // namespace skorrel::explore
