#pragma once
// Names for the cases of a parameterised test whose parameters have no name of their own to
// give: a case is named by its place in its table, whatever its parameter prints as.

#include <string>

#include <gtest/gtest.h>

namespace skorrel::testing {

// "case0", "case1", ...: by the case's place in its table.
struct NumberedCases {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return "case" + std::to_string(info.index);
  }
};

}  // namespace skorrel::testing
