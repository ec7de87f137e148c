// A GoogleTest binary with a single trivial test: the start-up to compare ours with.

#include <gtest/gtest.h>

TEST(Trivial, one) {}
