/*
 * Moves message files between an agent's directories, so that where a file lies is the message's
 * state. claim_pending lists the inbox once and runs claim on each name, which takes the file,
 * reads it, delivers it and then deletes it or puts it back. Trouble with single messages is
 * gathered in ClaimResult so that a pass can go on. The directories from create must exist before
 * pending can list them.
 */
#include "morv/store.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "morv/file_util.h"
#include "morv/names.h"
#include "morv/system.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

bool is_not_found(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory;
}

// Puts a claimed message back where every claimant can find it again.
void release_claim(const fs::path& claimed, const fs::path& pending,
                   std::vector<std::string>& problems) {
  std::error_code error;
  // The message gets its old name back, and with it its place in the order.
  fs::rename(claimed, pending, error);
  if (error) {
    problems.push_back("cannot return " + claimed.string() + " to the inbox: " + error.message());
  }
}

}  // namespace

// dir_ is built from the member agent_, as the parameter has been moved from by then. This relies
// on agent_ being declared before dir_.
AgentStore::AgentStore(const fs::path& kesh_home, std::string agent)
    : agent_(std::move(agent)), dir_(root(kesh_home) / agent_) {}

fs::path AgentStore::root(const fs::path& kesh_home) { return kesh_home / "morvery"; }

bool AgentStore::exists() const {
  std::error_code error;
  return fs::is_directory(dir_, error);
}

void AgentStore::create() const {
  for (const fs::path& dir : {inbox_dir(), claimed_dir(), temp_dir(), listeners_dir()}) {
    fs::create_directories(dir);
  }
}

std::string AgentStore::publish(std::string_view body) const {
  const std::string name = new_message_name();
  write_file_atomically(inbox_dir() / name, body, temp_dir());
  return name;
}

std::vector<std::string> AgentStore::pending() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(inbox_dir())) {
    std::string name = entry.path().filename().string();
    if (is_message_name(name)) names.push_back(std::move(name));
  }
  // Directory iteration has no set order. Names start with a padded time stamp, so sorting them as
  // text puts the oldest first.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> AgentStore::peek(const std::string& name) const {
  const fs::path path = inbox_dir() / name;
  try {
    return read_file(path);
  } catch (const fs::filesystem_error&) {
    std::error_code error;
    // Looking only after the read has failed leaves no gap in which a claimant could move the file
    // between check and read. If the look fails too, the read's error is passed on.
    if (!fs::exists(path, error) && !error) return std::nullopt;
    throw;
  }
}

std::optional<fs::path> AgentStore::take(const std::string& name, std::string_view claimant,
                                         std::vector<std::string>& problems) const {
  const fs::path source = inbox_dir() / name;
  const fs::path taken = claimed_dir() / (name + "." + std::string(claimant));
  const std::error_code error = claim_rename(source, taken);
  if (!error) return taken;
  // Not found: another claimant won this one. Anything else leaves it in the inbox for a
  // later pass.
  if (!is_not_found(error)) problems.push_back("cannot claim " + source.string() + ": " + error.message());
  return std::nullopt;
}

bool AgentStore::claim(const std::string& name, std::string_view claimant, const Deliver& deliver,
                       ClaimResult& result) const {
  const auto taken = take(name, claimant, result.problems);
  // The result only says whether the pass may go on, so a lost race counts as true.
  if (!taken) return true;
  const fs::path source = inbox_dir() / name;
  std::string body;
  try {
    body = read_file(*taken);
  } catch (const fs::filesystem_error& read_error) {
    result.problems.push_back(read_error.what());
    release_claim(*taken, source, result.problems);
    return true;
  }
  // `deliver` has to signal failure by returning false, since that is what puts the file back and
  // stops the loop in claim_pending.
  if (!deliver(body)) {
    release_claim(*taken, source, result.problems);
    result.delivery_failed = true;
    return false;
  }
  // Counted before the deletion: the body is already out, so a failed delete is only noted.
  // Returning the file to the inbox would deliver it twice.
  ++result.delivered;
  std::error_code error;
  fs::remove(*taken, error);
  if (error) {
    result.problems.push_back("cannot delete delivered " + taken->string() + ": " + error.message());
  }
  return true;
}

ClaimResult AgentStore::claim_pending(std::string_view claimant, const Deliver& deliver) const {
  ClaimResult result;
  // The list is fixed at the start, so a message published during the pass waits for the next one.
  for (const std::string& name : pending()) {
    if (!claim(name, claimant, deliver, result)) break;
  }
  return result;
}

}  // namespace morv
