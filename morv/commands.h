#pragma once
// The four commands of the stand-in. The command line has been checked by the caller:
// agent names are valid and KESH_HOME is known.

#include <chrono>
#include <filesystem>

#include "morv/fault.h"
#include "morv/store.h"

namespace morv {

// Exit statuses.
constexpr int STATUS_OK = 0;
// Unknown agent, an I/O failure, a listener whose agent directory has gone.
constexpr int STATUS_FAILED = 1;
// Bad command line: unknown command, wrong arguments, bad agent name, unknown MORV_FAULT,
// KESH_HOME unset.
constexpr int STATUS_USAGE = 2;
// Only under MORV_FAULT=send_fails and send_fails_control.
constexpr int STATUS_SEND_REFUSED = 3;

struct ListenOptions {
  // Create the agent's directory when it is missing (else the agent must exist).
  bool setup = false;
  std::chrono::milliseconds pulse_interval{100};
};

// `poll <agent> listen`: announces the agent's session in info.json, then every pulse
// claims and prints the agent's pending messages until stopped or until the agent's
// directory disappears.
int run_listener(const AgentStore& store, const ListenOptions& options, const FaultSetting& fault);

// `send <agent> <sender>`: publishes standard input, less one trailing line feed.
int run_send(const AgentStore& store, Fault fault);

// `hook-check`: delivers the pending messages of the agent holding the session of
// MORV_SESSION_ID or of the JSON payload on standard input. Exits 0 whatever happens
// (a failing hook would disturb the host), except under MORV_FAULT=hook_exit1 (and never
// under hook_hangs).
int run_hook_check();

// `stop <agent>`: asks the agent's listeners to end and waits (about 2 s at most) until
// they have.
int run_stop(const AgentStore& store, Fault fault);

}  // namespace morv
