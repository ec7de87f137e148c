/*
 * Runs passes over the pending messages that print before they claim, so a message taken by
 * another claimant in between is delivered twice. One pass does so bare, a second keeps a mark
 * file beside the claims while it handles a message, and a third hands the messages without a mark
 * to the store's own claim. The passes meet only through files in the store. Each returns its
 * count and problems in a ClaimResult.
 */
#include "morv/deliver_then_claim.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "morv/file_util.h"
#include "morv/system.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

// A failed delete is recorded rather than thrown, so the pass goes on. A path already gone is no
// error to fs::remove and adds no problem.
void remove_reporting(const fs::path& path, const char* what, ClaimResult& result) {
  std::error_code error;
  fs::remove(path, error);
  if (error) result.problems.push_back(std::string("cannot delete ") + what + " " + path.string() + ": " + error.message());
}

}  // namespace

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
    remove_reporting(*taken, "delivered", result);
  }
  return result;
}

fs::path busy_mark(const AgentStore& store, const std::string& name) { return store.claimed_dir() / (name + ".busy"); }

ClaimResult marked_deliver_then_claim_pending(const AgentStore& store, std::string_view claimant,
                                              const Deliver& deliver) {
  ClaimResult result;
  for (const std::string& name : store.pending()) {
    const fs::path mark = busy_mark(store, name);
    try {
      write_file(mark, "");
    } catch (const fs::filesystem_error& error) {
      result.problems.push_back(error.what());
      continue;
    }
    std::optional<std::string> body;
    try {
      body = store.peek(name);
    } catch (const fs::filesystem_error&) {
      // A mark left behind would make claim_unmarked_pending pass the message over for as long as
      // the file stayed.
      remove_reporting(mark, "busy mark", result);
      throw;
    }
    if (!body) {
      remove_reporting(mark, "busy mark", result);
      continue;
    }
    if (!deliver(*body)) {
      remove_reporting(mark, "busy mark", result);
      result.delivery_failed = true;
      break;
    }
    ++result.delivered;
    const auto taken = store.take(name, claimant, result.problems);
    // The mark goes even when the claim failed, so that a message still in the inbox is open to a
    // hook check again.
    remove_reporting(mark, "busy mark", result);
    if (taken) remove_reporting(*taken, "delivered", result);
  }
  return result;
}

ClaimResult claim_unmarked_pending(const AgentStore& store, std::string_view claimant, const Deliver& deliver) {
  ClaimResult result;
  for (const std::string& name : store.pending()) {
    if (file_present(busy_mark(store, name))) continue;
    if (!store.claim(name, claimant, deliver, result)) break;
  }
  return result;
}

}  // namespace morv
