// Patterns in arguments, expanded by the program as Windows programs do: the files of the
// pattern's folder that match, in name order, and a pattern that matches nothing refused.

#include "platform/wildcard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/temp_dir.h"

namespace skorrel::platform {
namespace {

TEST(Wildcards, APatternBecomesTheFilesItMatchesInNameOrder) {
  const TempDir dir = TempDir::create();
  for (const char* name : {"sh-2.jsonl", "sh-10.jsonl", "sh-1.jsonl", "other.txt", "r\xc3\xa9p-1.jsonl"}) {
    write_file(dir.path() / path_from_utf8(name), "x");
  }
  create_dir_all(dir.path() / "sh-dir.jsonl");
  const std::string folder = path_to_utf8(dir.path());
  EXPECT_EQ(expand_wildcards({"--quiet", folder + "\\sh-*.jsonl", "plain"}),
            (std::vector<std::string>{"--quiet", folder + "\\sh-1.jsonl", folder + "\\sh-10.jsonl",
                                      folder + "\\sh-2.jsonl", "plain"}));
  EXPECT_EQ(expand_wildcards({folder + "/sh-?.jsonl"}),
            (std::vector<std::string>{folder + "/sh-1.jsonl", folder + "/sh-2.jsonl"}));
  EXPECT_EQ(expand_wildcards({folder + "\\r\xc3\xa9p-*"}), (std::vector<std::string>{folder + "\\r\xc3\xa9p-1.jsonl"}));
  // A name without a pattern stays, whether or not there is such a file.
  EXPECT_EQ(expand_wildcards({folder + "\\none.jsonl"}), (std::vector<std::string>{folder + "\\none.jsonl"}));
}

TEST(Wildcards, APatternThatMatchesNothingIsRefusedByName) {
  const TempDir dir = TempDir::create();
  const std::string pattern = path_to_utf8(dir.path()) + "\\trials-*.jsonl";
  try {
    expand_wildcards({pattern});
    FAIL() << "expanded";
  } catch (const OsError& error) {
    EXPECT_EQ(std::string(error.what()), "expand " + pattern + ": no file matches the pattern");
  }
}

}  // namespace
}  // namespace skorrel::platform
