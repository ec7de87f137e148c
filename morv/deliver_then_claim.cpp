#include "morv/deliver_then_claim.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace morv {

ClaimResult deliver_then_claim_pending(const AgentStore& store, std::string_view claimant, const Deliver& deliver) {
  ClaimResult result;
  for (const std::string& name : store.pending()) {
    const auto body = store.peek(name);
    if (!body) continue;
    if (!deliver(*body)) {
      result.delivery_failed = true;
      break;
    }
    ++result.delivered;
    // Whoever claimed it in between has delivered it too; take() says nothing about that.
    const auto taken = store.take(name, claimant, result.problems);
    if (!taken) continue;
    std::error_code error;
    std::filesystem::remove(*taken, error);
    if (error) result.problems.push_back("cannot delete delivered " + taken->string() + ": " + error.message());
  }
  return result;
}

}  // namespace morv
