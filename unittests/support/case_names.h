#pragma once
// Names for the cases of a parameterised test whose parameters print as raw bytes: without
// one, GoogleTest names each case by its object's bytes, addresses among them, so that a
// case's name changes from build to build and no report can follow it.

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
