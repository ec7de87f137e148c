/*
 * Covers passes that hand each pending message to a callback first and claim it only once the
 * callback has accepted it. The callbacks double as probes: they run between delivery and claim,
 * so they can inspect the store at that moment or act as a rival claimant. In the plain pass a
 * rival may take a message inside that gap, which costs a second delivery, while the marked pass
 * keeps off rivals that honour the mark. A refused delivery must end both kinds alike, so that
 * case runs from a table.
 */
#include "morv/deliver_then_claim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "unittests/support/test_home.h"

namespace morv {
namespace {

namespace fs = std::filesystem;

class DeliverThenClaimTest : public ::testing::Test {
 protected:
  DeliverThenClaimTest() : store_(home_.kesh(), "agent") { store_.create(); }

  // Lists the store anew on each call, so a callback sees the state at that instant and not the
  // one the pass began with.
  bool pending(const std::string& name) const {
    const std::vector<std::string> names = store_.pending();
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // Must stay declared before store_, whose constructor takes home_.kesh(): members are
  // initialised in declaration order, whatever the initialiser list says.
  skorrel::testing::TestHome home_;
  AgentStore store_;
};

TEST_F(DeliverThenClaimTest, DeliversFromTheInboxOldestFirstAndClaimsAfterwards) {
  // A braced list is evaluated left to right, so "one" is published first and names[0] is its
  // name.
  const std::vector<std::string> names{store_.publish("one"), store_.publish("two")};
  std::vector<std::string> bodies;
  std::vector<bool> still_pending;
  const ClaimResult result = deliver_then_claim_pending(store_, "me", [&](const std::string& body) {
    // bodies.size() is the index of the current message only because the body is appended
    // afterwards: 0 for "one", 1 for "two". With the two lines swapped, the second lookup would be
    // names[2], past the end.
    still_pending.push_back(pending(names[bodies.size()]));
    bodies.push_back(body);
    return true;
  });
  EXPECT_EQ(bodies, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(still_pending, (std::vector<bool>{true, true}));
  EXPECT_EQ(result.delivered, 2u);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

TEST_F(DeliverThenClaimTest, AClaimBetweenDeliveryAndClaimDeliversTwiceAndThePassGoesOn) {
  const std::string first = store_.publish("one");
  store_.publish("two");
  std::vector<std::string> delivered;
  std::vector<std::string> rival;
  ClaimResult rival_result;
  // The rival (a sound hook check, say) claims "one" after it was delivered, before it is
  // claimed: the claim that follows finds it gone.
  const ClaimResult result = deliver_then_claim_pending(store_, "me", [&](const std::string& body) {
    delivered.push_back(body);
    if (body == "one") {
      store_.claim(first, "rival", [&](const std::string& taken) {
        rival.push_back(taken);
        return true;
      }, rival_result);
    }
    return true;
  });
  EXPECT_EQ(delivered, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(rival, std::vector<std::string>{"one"});
  // "one" counts through its accepted delivery although the rival claimed it. Losing that claim is
  // neither a problem nor a failed delivery.
  EXPECT_EQ(result.delivered, 2u);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_FALSE(result.delivery_failed);
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

TEST_F(DeliverThenClaimTest, TheBusyMarkStandsFromBeforeThePrintUntilTheClaimAndKeepsTheHookCheckOff) {
  const std::string name = store_.publish("one");
  bool marked = false;
  std::size_t rival_delivered = 0;
  const ClaimResult result = marked_deliver_then_claim_pending(store_, "me", [&](const std::string& body) {
    marked = fs::exists(busy_mark(store_, name)) && pending(name);
    // A hook check in the middle of the print finds the mark and passes over the message.
    rival_delivered = claim_unmarked_pending(store_, "rival", [](const std::string&) { return true; }).delivered;
    return body == "one";
  });
  EXPECT_TRUE(marked);
  // This would also hold if the callback had never run, since the counter starts at 0; the check
  // of marked rules that out.
  EXPECT_EQ(rival_delivered, 0u);
  EXPECT_EQ(result.delivered, 1u);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_TRUE(store_.pending().empty());
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

using Pass = ClaimResult (*)(const AgentStore&, std::string_view, const Deliver&);

// The name also becomes the test's suffix, so it must be unique and keep to letters, digits and
// underscores.
struct PassCase {
  const char* name;
  Pass pass;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class DeliverThenClaimPassTest : public DeliverThenClaimTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(DeliverThenClaimPassTest, RefusedDeliveryEndsThePassAndLeavesTheMessagePendingUnmarked) {
  store_.publish("kept");
  store_.publish("later");
  std::vector<std::string> offered;
  const ClaimResult result = GetParam().pass(store_, "me", [&](const std::string& body) {
    offered.push_back(body);
    return false;
  });
  EXPECT_TRUE(result.delivery_failed);
  EXPECT_EQ(result.delivered, 0u);
  // Only the older message was offered: the refusal stops the pass before "later" reaches the
  // callback, hence two still pending.
  EXPECT_EQ(offered, std::vector<std::string>{"kept"});
  EXPECT_EQ(store_.pending().size(), 2u);
  EXPECT_TRUE(fs::is_empty(store_.claimed_dir()));
}

INSTANTIATE_TEST_SUITE_P(Table, DeliverThenClaimPassTest,
                         ::testing::Values(PassCase{"plain", &deliver_then_claim_pending},
                                           PassCase{"marked", &marked_deliver_then_claim_pending}),
                         [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morv
