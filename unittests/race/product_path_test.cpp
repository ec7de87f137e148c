// The product's path reaches the program byte for byte, whatever it holds.

#include <gtest/gtest.h>

#include <string_view>

namespace skorrel::testing {

// Made from the path in this folder's CMakeLists.txt, the way the product's own path is.
extern const std::string_view ODD_PRODUCT_PATH;

namespace {

TEST(ProductPath, EveryByteOfTheConfiguredPathArrives) {
  // A backslash before letters, before "x41" and at the end; a double quote; a raw string's
  // end ")x\""; a line feed; "$HOME" and ";", which a shell or a CMake list would take apart.
  constexpr std::string_view expected = "/opt/v2\\dir\\x41/mo\"rv \xc3\xbc)x\"\n$HOME;tail\\";
  EXPECT_EQ(ODD_PRODUCT_PATH, expected);
}

}  // namespace
}  // namespace skorrel::testing
