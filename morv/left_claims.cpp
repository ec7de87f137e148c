/*
 * Finds claims whose claimant has ended and delivers them again under the caller's own claimant
 * id. A pass first lists and sorts the left claims, then takes each through rename, read, delivery
 * and deletion. Problems with single claims are collected in the result and the pass goes on; only
 * a refused delivery stops it.
 */
#include "morv/left_claims.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "morv/file_util.h"
#include "morv/liveness.h"
#include "morv/names.h"
#include "morv/system.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

constexpr char PROCESS_SEPARATOR = '-';

// The process id that a claimant_with_process() id ends in.
std::optional<std::uint64_t> carried_process(std::string_view claimant) {
  // The last separator counts: "ab-12-345" gives 345.
  const std::size_t separator = claimant.rfind(PROCESS_SEPARATOR);
  if (separator == std::string_view::npos || separator + 1 == claimant.size()) return std::nullopt;
  const std::string_view digits = claimant.substr(separator + 1);
  std::uint64_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The whole rest must be a number that fits 64 bits: "12x" stops at the x and gives nothing, as
  // does an overflow.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return pid;
}

// A claim in claimed/: the message's name and its claimant.
struct LeftClaim {
  std::string name;
  std::string claimant;
  fs::path path;

  friend bool operator<(const LeftClaim& a, const LeftClaim& b) { return a.name < b.name; }
};

std::vector<LeftClaim> claims_of_ended(const AgentStore& store) {
  std::vector<LeftClaim> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(store.claimed_dir())) {
    const std::string file = entry.path().filename().string();
    // The claimant is what follows the last dot, so a message name may hold dots itself but a
    // claimant id may not.
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot + 1 == file.size() || !is_message_name(file.substr(0, dot))) continue;
    LeftClaim claim{file.substr(0, dot), file.substr(dot + 1), entry.path()};
    if (!claimant_running(store, claim.claimant)) left.push_back(std::move(claim));
  }
  // Directory iteration has no fixed order; sorting by message name supplies the delivery order.
  std::sort(left.begin(), left.end());
  return left;
}

}  // namespace

std::string claimant_with_process() {
  return random_hex_id() + PROCESS_SEPARATOR + std::to_string(current_process_id());
}

bool claimant_running(const AgentStore& store, std::string_view claimant) {
  std::optional<std::uint64_t> process = listener_process(store, claimant);
  if (!process) process = carried_process(claimant);
  // A wait of zero only polls: timing out means the process still runs, and any other outcome
  // counts as ended.
  return process && wait_for_process_end(*process, std::chrono::milliseconds(0)) == ProcessEnd::timed_out;
}

ClaimResult redeliver_left_claims(const AgentStore& store, std::string_view claimant, const Deliver& deliver) {
  ClaimResult result;
  for (const LeftClaim& left : claims_of_ended(store)) {
    const fs::path taken = store.claimed_dir() / (left.name + "." + std::string(claimant));
    if (const std::error_code error = claim_rename(left.path, taken)) {
      // Not found: another listener took it over first.
      if (error != std::errc::no_such_file_or_directory) {
        result.problems.push_back("cannot take over " + left.path.string() + ": " + error.message());
      }
      continue;
    }
    // A claim this listener cannot hand on goes back to the inbox, where a later pass finds it.
    const auto release = [&] {
      // Goes back under the bare message name, without the claimant suffix. A failure is only
      // recorded, and the claim then stays in claimed/ under this listener's id.
      std::error_code error;
      fs::rename(taken, store.inbox_dir() / left.name, error);
      if (error) result.problems.push_back("cannot return " + taken.string() + " to the inbox: " + error.message());
    };
    std::string body;
    try {
      body = read_file(taken);
    } catch (const fs::filesystem_error& error) {
      result.problems.push_back(error.what());
      release();
      continue;
    }
    // Delivery comes before deletion: a listener that dies between the two leaves the claim behind
    // to be delivered again, where the reverse order could lose the message.
    if (!deliver(body)) {
      release();
      result.delivery_failed = true;
      break;
    }
    ++result.delivered;
    std::error_code error;
    fs::remove(taken, error);
    // The message is already counted as delivered. Its remaining claim looks left behind once this
    // listener ends, so a later listener may deliver it again.
    if (error) result.problems.push_back("cannot delete delivered " + taken.string() + ": " + error.message());
  }
  return result;
}

}  // namespace morv
