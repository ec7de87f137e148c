/*
 * Tests AgentStore, which keeps each message as a file: publish adds one to the inbox, pending
 * lists them, peek reads one and claim_pending hands each body to a callback. The callback's
 * result decides whether the message is delivered and gone or put back. Besides the bodies, the
 * tests count directory entries, so that files left behind in the inbox, claimed or temporary
 * directory are noticed. The last test runs publisher and claimers against each other on several
 * threads.
 */
#include "morv/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morv/file_util.h"
#include "unittests/support/test_home.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

// Counts every directory entry, including those pending() passes over, so an empty directory
// really means nothing was left behind.
std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : store_(home_.kesh(), "agent") { store_.create(); }

  // Claims everything pending and returns the bodies in delivery order.
  std::vector<std::string> claim_all(const std::string& claimant = "me") {
    std::vector<std::string> bodies;
    const ClaimResult result = store_.claim_pending(claimant, [&](const std::string& body) {
      bodies.push_back(body);
      return true;
    });
    // Checked on each use, so a test that calls this helper also fails when a claim reports a
    // problem or miscounts its deliveries.
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.delivered, bodies.size());
    return bodies;
  }

  skorrel::testing::TestHome home_;
  AgentStore store_;
};

TEST_F(StoreTest, LivesBelowKeshHome) {
  EXPECT_EQ(store_.dir(), home_.kesh() / "morvery" / "agent");
  EXPECT_EQ(store_.info_file(), store_.dir() / "info.json");
  EXPECT_TRUE(store_.exists());
  // Constructing a store for an agent does not create its directory; only create() does, which the
  // fixture has called for "agent" alone.
  EXPECT_FALSE(AgentStore(home_.kesh(), "other").exists());
}

TEST_F(StoreTest, ClaimDeliversEveryBodyOnceOldestFirstAndLeavesNothing) {
  // An empty body is still a message. The last body gives its length, 5, to keep the NUL and the
  // byte 0xFF after it, which a plain literal would cut off.
  const std::vector<std::string> bodies{"first", "", "two\nlines\n", std::string("nul\0\xFF", 5)};
  for (const std::string& body : bodies) store_.publish(body);
  EXPECT_EQ(store_.pending().size(), bodies.size());

  EXPECT_EQ(claim_all(), bodies);
  EXPECT_TRUE(claim_all().empty());
  EXPECT_EQ(entries_in(store_.inbox_dir()), 0u);
  EXPECT_EQ(entries_in(store_.claimed_dir()), 0u);
  EXPECT_EQ(entries_in(store_.temp_dir()), 0u);
}

TEST_F(StoreTest, OnlyWholeMessagesAreVisibleInTheInbox) {
  // A file still being written elsewhere, or one without the message suffix, is no message.
  write_file(store_.inbox_dir() / "0001_x_00000000.msg.0123.tmp", "half");
  write_file(store_.inbox_dir() / ".hidden.msg", "hidden");
  // 40u << 20 is 41,943,040 bytes, a body large enough that a cut-off write or read would show in
  // the size checked below.
  const std::string name = store_.publish(std::string(40u << 20, 'b'));
  EXPECT_EQ(store_.pending(), std::vector<std::string>{name});
  EXPECT_EQ(entries_in(store_.temp_dir()), 0u);

  const std::vector<std::string> bodies = claim_all();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].size(), 40u << 20);
}

TEST_F(StoreTest, LoserOfAClaimPassesOverTheMessageSilently) {
  store_.publish("one");
  store_.publish("two");
  std::vector<std::string> outer;
  std::vector<std::string> inner;
  // While the outer claimant holds "one", another claimant takes "two" from under it.
  const ClaimResult result = store_.claim_pending("outer", [&](const std::string& body) {
    outer.push_back(body);
    // Runs inside the outer callback, when "one" is already claimed, so the inner claimant can
    // only get "two". The outer claim then has to go on without "two" and without reporting a
    // problem.
    store_.claim_pending("inner", [&](const std::string& other) {
      inner.push_back(other);
      return true;
    });
    return true;
  });
  EXPECT_EQ(outer, std::vector<std::string>{"one"});
  EXPECT_EQ(inner, std::vector<std::string>{"two"});
  // Counts only what the outer claimant delivered itself; "two" belongs to the result of the inner
  // call.
  EXPECT_EQ(result.delivered, 1u);
  EXPECT_TRUE(result.problems.empty());
}

TEST_F(StoreTest, RefusedDeliveryPutsTheMessageBack) {
  store_.publish("kept");
  store_.publish("later");
  std::vector<std::string> offered;
  const ClaimResult result = store_.claim_pending("me", [&](const std::string& body) {
    offered.push_back(body);
    return false;
  });
  EXPECT_TRUE(result.delivery_failed);
  EXPECT_EQ(result.delivered, 0u);
  // A refusal ends the whole round: "later" is not offered after "kept" was turned down.
  EXPECT_EQ(offered, std::vector<std::string>{"kept"});
  EXPECT_EQ(entries_in(store_.claimed_dir()), 0u);
  // The returned message keeps its place, ahead of the one published after it.
  EXPECT_EQ(claim_all(), (std::vector<std::string>{"kept", "later"}));
}

TEST_F(StoreTest, PeekReadsWithoutClaimingAndMissesGoneMessages) {
  const std::string name = store_.publish("look");
  EXPECT_EQ(store_.peek(name), "look");
  EXPECT_EQ(store_.pending().size(), 1u);
  EXPECT_EQ(store_.peek("0000_gone_00000000.msg"), std::nullopt);
}

TEST_F(StoreTest, MissingInboxIsAnError) {
  fs::remove_all(store_.dir());
  // A missing inbox throws, so it cannot be mistaken for an inbox without messages.
  EXPECT_THROW(store_.pending(), fs::filesystem_error);
}

TEST_F(StoreTest, ConcurrentClaimersDeliverEachMessageExactlyOnce) {
  constexpr int MESSAGES = 2000;
  constexpr int CLAIMERS = 8;
  std::atomic<bool> publishing{true};
  std::mutex mutex;
  std::map<std::string, int> deliveries;
  std::vector<std::string> problems;

  // Claimers race each other and the publisher; each keeps going until the publisher is
  // done and it has seen the inbox empty after that.
  std::vector<std::thread> claimers;
  for (int c = 0; c < CLAIMERS; ++c) {
    claimers.emplace_back([&, c] {
      const std::string claimant = "claimer" + std::to_string(c);
      for (;;) {
        // Read before the claim, not after it. If the flag were read afterwards, the publisher
        // could add its last messages and finish between the two, and the claimer would leave with
        // those still in the inbox.
        const bool last_round = !publishing.load();
        const ClaimResult result = store_.claim_pending(claimant, [&](const std::string& body) {
          // Guards the map shared by the eight claimers. The lock is released when the callback
          // returns, so taking the same non-recursive mutex again after claim_pending cannot block
          // its own thread.
          const std::lock_guard<std::mutex> lock(mutex);
          ++deliveries[body];
          return true;
        });
        const std::lock_guard<std::mutex> lock(mutex);
        problems.insert(problems.end(), result.problems.begin(), result.problems.end());
        if (last_round) break;
      }
    });
  }
  for (int i = 0; i < MESSAGES; ++i) store_.publish("message " + std::to_string(i));
  publishing = false;
  // After the joins no other thread touches the map or the problems, so the checks below read them
  // without the mutex.
  for (std::thread& claimer : claimers) claimer.join();

  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(problems.empty()) << problems.front();
  // A lost message would be missing from the map and caught here; one delivered twice would have a
  // count of 2 and be caught by the loop below.
  ASSERT_EQ(deliveries.size(), static_cast<std::size_t>(MESSAGES));
  for (const auto& [body, count] : deliveries) EXPECT_EQ(count, 1) << body;
  EXPECT_EQ(entries_in(store_.inbox_dir()), 0u);
  EXPECT_EQ(entries_in(store_.claimed_dir()), 0u);
}

}  // namespace
}  // namespace morv
