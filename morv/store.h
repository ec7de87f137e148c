#pragma once
// One agent's messages on disk, below $KESH_HOME/morvery/<agent>/:
//
//   info.json              the running listener's record (see info_file.h)
//   inbox/<name>.msg       published messages waiting to be claimed, oldest name first
//   claimed/<name>.<id>    a message taken by claimant <id>; deleted once delivered
//   tmp/                   files being written, renamed into place only when whole
//   listeners/             liveness marks and stop requests (see liveness.h)
//
// Exactly-once hand-over rests on one atomic rename: a claimant moves inbox/<name> to
// claimed/<name>.<its id>. Of several claimants racing for a message only one rename
// succeeds; the others find the source gone and pass on. A message stays in the inbox
// until a claim succeeds, so none is lost.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morv {

// What one pass over the inbox did.
struct ClaimResult {
  std::size_t delivered = 0;
  // The delivery callback refused a message; it went back to the inbox and the pass ended.
  bool delivery_failed = false;
  // Errors met on the way (each message concerned stays in the inbox or in claimed/).
  std::vector<std::string> problems;
};

// Hands a claimed body on (prints it); false when it could not, so the claim is undone.
using Deliver = std::function<bool(const std::string& body)>;

class AgentStore {
 public:
  // `agent` must have passed agent_name_problem().
  AgentStore(const std::filesystem::path& kesh_home, std::string agent);

  // $KESH_HOME/morvery: one directory per agent.
  static std::filesystem::path root(const std::filesystem::path& kesh_home);

  const std::string& agent() const noexcept { return agent_; }
  const std::filesystem::path& dir() const noexcept { return dir_; }
  std::filesystem::path info_file() const { return dir_ / "info.json"; }
  std::filesystem::path inbox_dir() const { return dir_ / "inbox"; }
  std::filesystem::path claimed_dir() const { return dir_ / "claimed"; }
  std::filesystem::path temp_dir() const { return dir_ / "tmp"; }
  std::filesystem::path listeners_dir() const { return dir_ / "listeners"; }

  // Whether the agent's directory exists (an error in finding out counts as no).
  bool exists() const;
  // Creates the agent's directory and its subdirectories; existing ones are kept.
  void create() const;

  // Publishes `body` into the inbox and returns the message's file name.
  std::string publish(std::string_view body) const;
  // File names of the messages in the inbox, oldest first.
  std::vector<std::string> pending() const;
  // The body of a pending message without claiming it; nothing when it has gone.
  std::optional<std::string> peek(const std::string& name) const;
  // Claims the pending messages one by one, oldest first, hands each body to `deliver`
  // and deletes it once delivered. `claimant` must be unique to the caller.
  ClaimResult claim_pending(std::string_view claimant, const Deliver& deliver) const;
  // Claims one pending message as claim_pending does; false when `deliver` refused it.
  bool claim(const std::string& name, std::string_view claimant, const Deliver& deliver, ClaimResult& result) const;
  // Moves a pending message to claimed/ for `claimant` and gives its new path; nothing when
  // another claimant was first or the move failed (a failure is added to `problems`).
  std::optional<std::filesystem::path> take(const std::string& name, std::string_view claimant,
                                            std::vector<std::string>& problems) const;

 private:
  std::string agent_;
  std::filesystem::path dir_;
};

}  // namespace morv
