/*
 * Tests a send made of two separate steps on one AgentStore: write_shared_temp puts down a body,
 * publish_shared_temp turns it into a pending message. Each test runs the steps in a different
 * order and reads back what is pending.
 */
#include "morv/shared_temp_send.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "unittests/support/test_home.h"

namespace morv {
namespace {

class SharedTempSendTest : public ::testing::Test {
 protected:
  SharedTempSendTest() : store_(home_.kesh(), "agent") { store_.create(); }

  std::vector<std::string> pending_bodies() const {
    std::vector<std::string> bodies;
    // The optional from peek is dereferenced unchecked, which holds because nothing claims a
    // message between the listing and the read.
    for (const std::string& name : store_.pending()) bodies.push_back(*store_.peek(name));
    return bodies;
  }

  // Must be declared before store_, whose constructor already needs home_.kesh().
  skorrel::testing::TestHome home_;
  AgentStore store_;
};

TEST_F(SharedTempSendTest, SendsOneAfterTheOtherAreEachPublished) {
  for (const char* body : {"one", "two"}) {
    write_shared_temp(store_, body);
    EXPECT_TRUE(publish_shared_temp(store_)) << body;
  }
  EXPECT_EQ(pending_bodies(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(std::filesystem::is_empty(store_.temp_dir()));
}

// Two sends that overlap: both write before either renames. The first rename publishes the
// second body; the second finds the file gone.
TEST_F(SharedTempSendTest, OverlappingSendsPublishOneBodyAndLoseTheOther) {
  write_shared_temp(store_, "first");
  write_shared_temp(store_, "second");
  EXPECT_TRUE(publish_shared_temp(store_));
  // The losing send learns of it from an empty optional, not from an exception or from false.
  EXPECT_EQ(publish_shared_temp(store_), std::nullopt);
  EXPECT_EQ(pending_bodies(), (std::vector<std::string>{"second"}));
}

}  // namespace
}  // namespace morv
