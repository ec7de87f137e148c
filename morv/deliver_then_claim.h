#pragma once
// Delivery in the wrong order, for the faults print_then_claim and hook_print_then_claim:
// a message is handed on straight from the inbox and claimed only afterwards. A claimant
// that takes it between the two delivers it as well, so it arrives twice; nothing else
// breaks, which keeps the fault's window down to that gap.

#include <string_view>

#include "morv/store.h"

namespace morv {

// Reads each pending message, oldest first, hands its body to `deliver` and then claims it
// for `claimant` (one rename, right after `deliver` has returned) and deletes it. A claim
// that finds the message gone passes on silently: it counts as delivered all the same.
// Other claim failures go to `problems` and leave the message in the inbox for the next
// pass to deliver again. A refused delivery ends the pass and leaves the message where it is.
ClaimResult deliver_then_claim_pending(const AgentStore& store, std::string_view claimant, const Deliver& deliver);

}  // namespace morv
