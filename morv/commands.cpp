#include "morv/commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "morv/console_io.h"
#include "morv/deliver_then_claim.h"
#include "morv/filler.h"
#include "morv/info_file.h"
#include "morv/left_claims.h"
#include "morv/liveness.h"
#include "morv/names.h"
#include "morv/shared_temp_send.h"
#include "morv/system.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds STOP_WAIT{2000};
constexpr std::chrono::milliseconds STOP_POLL{5};

bool any_alive(const AgentStore& store, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (listener_alive(store, id)) return true;
  }
  return false;
}

// hook_flood and send_stderr_flood: `total` bytes of filler lines of 100 bytes each, written
// to `stream` a megabyte at a time; false once the stream fails (its reader gone, say).
bool flood_lines(std::FILE* stream, std::size_t total) {
  const std::string chunk = filler_chunk();
  for (std::size_t left = total; left > 0;) {
    const std::size_t size = std::min(left, chunk.size());
    if (std::fwrite(chunk.data(), 1, size, stream) != size || std::fflush(stream) != 0) return false;
    left -= size;
  }
  return true;
}

// The session the host asks about: MORV_SESSION_ID wins over the payload.
std::optional<std::string> requested_session(const std::string& payload) {
  const char* from_env = std::getenv("MORV_SESSION_ID");
  if (from_env != nullptr && *from_env != '\0') return std::string(from_env);
  return session_id_in(payload);
}

// hook_early: the messages younger than the window are printed and left in the inbox, the
// others claimed as usual.
ClaimResult deliver_young_unclaimed(const AgentStore& store, std::chrono::milliseconds window, const Deliver& print) {
  ClaimResult result;
  const std::string claimant = random_hex_id();
  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : store.pending()) {
    const auto made = message_time(name);
    if (made && now - *made < window) {
      if (const auto body = store.peek(name)) print(*body);
      continue;
    }
    if (!store.claim(name, claimant, print, result)) break;
  }
  return result;
}

// The hook check's delivery of the pending messages, in the order its fault asks for.
ClaimResult deliver_pending(const AgentStore& store, const FaultSetting& setting, const Deliver& print) {
  if (setting.fault == Fault::hook_early) return deliver_young_unclaimed(store, setting.window, print);
  if (setting.fault == Fault::hook_print_then_claim) return deliver_then_claim_pending(store, random_hex_id(), print);
  if (setting.fault == Fault::guarded_print_then_claim) return claim_unmarked_pending(store, random_hex_id(), print);
  if (setting.fault == Fault::hook_first_only) {
    // Every claimed message counts as delivered, printed or not.
    bool printed_one = false;
    return store.claim_pending(random_hex_id(), [&](const std::string& body) {
      if (printed_one) return true;
      printed_one = true;
      return print(body);
    });
  }
  // Its claims carry its process id, so that a listener takes over those it leaves by dying.
  if (setting.fault == Fault::redeliver_claims) return store.claim_pending(claimant_with_process(), print);
  return store.claim_pending(random_hex_id(), print);
}

// drop_race: whatever sits in claimed/ once this hook check has delivered is a claim the
// listener holds; it goes as if delivered.
void remove_held_claims(const AgentStore& store) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(store.claimed_dir(), error)) {
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
}

void hook_deliver(const AgentStore& store, const FaultSetting& setting) {
  const Fault fault = setting.fault;
  const auto print = [fault](const std::string& body) {
    return write_out(fault == Fault::hook_twice ? body + "\n" + body + "\n" : body + "\n");
  };
  // The faults that change how the listener prints leave every message to the listener, so
  // that the misprinted message reaches the stream whatever the timing of the race.
  if (fault == Fault::stream_twice || fault == Fault::invalid_utf8 || fault == Fault::crlf ||
      fault == Fault::odd_chars || fault == Fault::no_line_end) {
    return;
  }
  if (fault == Fault::both) {
    for (const std::string& name : store.pending()) {
      if (const auto body = store.peek(name)) print(*body);
    }
    return;
  }
  const ClaimResult result = deliver_pending(store, setting, print);
  for (const std::string& problem : result.problems) report("hook-check: " + problem);
  if (result.delivery_failed) report("hook-check: cannot write to standard output");
  if (fault == Fault::drop_race) remove_held_claims(store);
}

void hook_check(const std::string& payload, const FaultSetting& fault) {
  const auto kesh_home = env_path("KESH_HOME");
  if (!kesh_home) {
    report("hook-check: KESH_HOME is not set");
    return;
  }
  const auto session = requested_session(payload);
  if (!session || session->empty()) {
    report("hook-check: no session id (MORV_SESSION_ID unset and none in the payload)");
    return;
  }
  std::error_code error;
  if (!fs::is_directory(AgentStore::root(*kesh_home), error)) {
    report("hook-check: no message store at " + AgentStore::root(*kesh_home).string());
    return;
  }
  const auto agent = find_agent_by_session(*kesh_home, *session);
  if (!agent) {
    report("hook-check: no agent holds session " + *session);
    return;
  }
  hook_deliver(AgentStore(*kesh_home, *agent), fault);
}

}  // namespace

int run_send(const AgentStore& store, Fault fault) {
  // The writer meets a closed pipe, or does not, depending on who is quicker.
  if (fault == Fault::send_skips_input) return STATUS_OK;
  // Read everything before answering, so that the writer never meets a closed pipe,
  // whatever the answer is.
  auto body = read_all_stdin();
  if (!body) {
    report("send: cannot read standard input");
    return STATUS_FAILED;
  }
  // A caller that stops reading the flood is no reason to stop: the send goes on.
  if (fault == Fault::send_stderr_flood) flood_lines(stderr, SEND_STDERR_FLOOD_BYTES);
  if (fault == Fault::send_fails) {
    report("send refused: disk on fire");
    return STATUS_SEND_REFUSED;
  }
  if (fault == Fault::send_fails_control) {
    report("send refused:\x7f\x1b[31m\x07\t\fred\r");
    return STATUS_SEND_REFUSED;
  }
  if (!body->empty() && body->back() == '\n') body->pop_back();
  std::error_code error;
  if (!store.exists() || !fs::exists(store.info_file(), error)) {
    report("send: unknown agent '" + store.agent() + "'");
    return STATUS_FAILED;
  }
  if (fault == Fault::neither) return STATUS_OK;
  try {
    if (fault == Fault::shared_tmp) {
      // A rename that finds the shared file gone lost this body to an overlapping send;
      // the faulty send does not notice and answers success all the same.
      write_shared_temp(store, *body);
      publish_shared_temp(store);
    } else {
      store.publish(*body);
    }
  } catch (const fs::filesystem_error& publish_error) {
    report(std::string("send: ") + publish_error.what());
    return STATUS_FAILED;
  }
  return STATUS_OK;
}

int run_hook_check() {
  const auto fault = fault_from_environment();
  // The host's write of a long payload fails: nobody will ever read the rest.
  if (fault && fault->fault == Fault::hook_skips_input) return STATUS_OK;
  const auto payload = read_all_stdin();
  if (!fault) {
    const char* value = std::getenv("MORV_FAULT");
    report("hook-check: " + unknown_fault_message(value == nullptr ? "" : value) + "; nothing delivered");
    return STATUS_OK;
  }
  if (fault->fault == Fault::hook_exit1) return STATUS_FAILED;
  if (fault->fault == Fault::hook_hangs) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (!payload) report("hook-check: cannot read standard input");
  if (fault->fault == Fault::hook_flood && !flood_lines(stdout, HOOK_FLOOD_BYTES)) {
    report("hook-check: cannot write to standard output");
    return STATUS_OK;
  }
  try {
    hook_check(payload.value_or(std::string()), *fault);
  } catch (const std::exception& error) {
    report(std::string("hook-check: ") + error.what());
  }
  return STATUS_OK;
}

int run_stop(const AgentStore& store, Fault fault) {
  if (!store.exists()) {
    report("stop: unknown agent '" + store.agent() + "'");
    return STATUS_FAILED;
  }
  std::vector<std::string> ids;
  std::vector<std::optional<std::uint64_t>> processes;
  try {
    if (fs::exists(store.listeners_dir())) ids = live_listeners(store);
    for (const std::string& id : ids) processes.push_back(listener_process(store, id));
    for (const std::string& id : ids) request_stop(store, id);
  } catch (const fs::filesystem_error& error) {
    report(std::string("stop: ") + error.what());
    return STATUS_FAILED;
  }
  if (fault == Fault::ignore_stop || ids.empty()) return STATUS_OK;

  const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
  const auto not_ended = [&] {
    report("stop: the listener of agent '" + store.agent() + "' has not ended yet");
    return STATUS_OK;
  };
  // Waiting on the processes themselves returns the moment the last one has ended, so that
  // a caller's first exit check finds it ended.
  bool watched_all = true;
  for (const std::optional<std::uint64_t>& process : processes) {
    if (!process) {
      watched_all = false;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const ProcessEnd end = wait_for_process_end(*process, std::max(left, std::chrono::milliseconds(0)));
    if (end == ProcessEnd::timed_out) return not_ended();
    if (end == ProcessEnd::unknown) watched_all = false;
  }
  if (watched_all) return STATUS_OK;

  // Where a process cannot be watched, the alive marks tell.
  while (any_alive(store, ids)) {
    if (std::chrono::steady_clock::now() >= deadline) return not_ended();
    std::this_thread::sleep_for(STOP_POLL);
  }
  // The mark goes just before the listener returns from main; one more poll gives the
  // process time to finish exiting, so that a caller's first exit check finds it ended.
  std::this_thread::sleep_for(STOP_POLL);
  return STATUS_OK;
}

}  // namespace morv
