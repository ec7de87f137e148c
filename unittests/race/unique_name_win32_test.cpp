// Tests race/unique_name.cpp on Windows, whose wall clock counts in units of 100 ns.

#include <gtest/gtest.h>

#include <string>

#include "race/unique_name.h"

namespace skorrel {
namespace {

TEST(UniqueNameWin32, NanosecondsEndInTwoZeros) {
  for (int i = 0; i < 20; ++i) {
    const std::string name = unique_name("body");
    ASSERT_GT(name.size(), 2u);
    EXPECT_EQ(name.substr(name.size() - 2), "00") << name;
  }
}

}  // namespace
}  // namespace skorrel
