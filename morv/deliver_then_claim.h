#pragma once
// Delivery in the wrong order, for the faults print_then_claim and hook_print_then_claim:
// a message is handed on straight from the inbox and claimed only afterwards. A claimant
// that takes it between the two delivers it as well, so it arrives twice; nothing else
// breaks, which keeps the fault's window down to that gap.
//
// guarded_print_then_claim guards that gap with a busy mark: the listener marks a message
// before it reads it and unmarks it once it has claimed it, and the hook check passes over
// a marked message. A hook check then delivers twice only when it looks for the mark before
// the listener makes it and claims after the listener's print, before its claim.

#include <filesystem>
#include <string>
#include <string_view>

#include "morv/store.h"

namespace morv {

// Reads each pending message, oldest first, hands its body to `deliver` and then claims it
// for `claimant` (one rename, right after `deliver` has returned) and deletes it. A claim
// that finds the message gone passes on silently: it counts as delivered all the same.
// Other claim failures go to `problems` and leave the message in the inbox for the next
// pass to deliver again. A refused delivery ends the pass and leaves the message where it is.
ClaimResult deliver_then_claim_pending(const AgentStore& store, std::string_view claimant, const Deliver& deliver);

// The busy mark of the pending message `name`: claimed/<name>.busy.
std::filesystem::path busy_mark(const AgentStore& store, const std::string& name);

// deliver_then_claim_pending with each message marked busy from before it is read until
// right after its claim (the mark goes before the claim is deleted). A message whose mark
// cannot be made is passed over this time, the failure going to `problems`.
ClaimResult marked_deliver_then_claim_pending(const AgentStore& store, std::string_view claimant,
                                              const Deliver& deliver);

// AgentStore::claim_pending passing over every message whose busy mark is there, looked for
// by file_present() just before the claim.
ClaimResult claim_unmarked_pending(const AgentStore& store, std::string_view claimant, const Deliver& deliver);

}  // namespace morv
