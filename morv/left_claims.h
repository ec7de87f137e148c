#pragma once
// redeliver_claims: at-least-once by taking over the claims that dead claimants left in
// claimed/. A claim names its claimant (claimed/<name>.<claimant>). A listener's claimant id
// is the id of its alive mark, which holds its process id; a hook check leaves no mark, so
// under this fault it claims under an id that carries its process id itself. A claim whose
// claimant has ended is taken over by a running listener on its next pulse.

#include <string>
#include <string_view>

#include "morv/store.h"

namespace morv {

// A claimant id for a process that leaves no alive mark: a random part, '-', and this
// process's id.
std::string claimant_with_process();

// Whether `claimant` is a process that still runs, as far as this system tells: a listener
// by its alive mark, else by the process id its id carries. A claimant whose process cannot
// be found or watched counts as ended: at-least-once would rather deliver twice than never.
bool claimant_running(const AgentStore& store, std::string_view claimant);

// Takes over, oldest first, each claim in claimed/ whose claimant has ended: renames it to a
// claim of `claimant` (of two listeners taking one over, one rename wins; one that dies
// before its print leaves a claim of its own, taken over in turn), hands the body to
// `deliver` and deletes the claim. A claim that `deliver` refused goes back to the inbox and
// the pass ends.
ClaimResult redeliver_left_claims(const AgentStore& store, std::string_view claimant, const Deliver& deliver);

}  // namespace morv
