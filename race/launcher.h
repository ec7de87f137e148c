#pragma once
// Every contact with the product under test: the isolated environment of a home and the
// four invocations the race makes (listener, send, hook check, stop).
//
// Each function takes the product as its last parameter, the one this program was built
// for by default, so that the unit tests can point it at a small fake and the race explorer
// at the product of its choice.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cleanup_registry.h"
#include "platform/process.h"
#include "race/product_exe.h"

namespace skorrel {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The listener's pulse interval in the race test, in milliseconds.
inline constexpr unsigned DEFAULT_PULSE_INTERVAL_MS = 10;

// How one run reaches the product: its executable, and the clean-up registry its children
// are registered with while owned: the process's, or one inside it (platform::CleanupRegistry)
// so that a caller can end the children of one run, a run past its deadline for instance.
// The four invocations of the product the race makes.
enum class ProductInvocation { listener, send, hook_check, stop };
inline constexpr std::size_t PRODUCT_INVOCATIONS = 4;

// Where the product keeps its state in a home: the KESH_HOME each invocation is given.
std::filesystem::path product_state_dir(const std::filesystem::path& home);

struct ProductRun {
  ProductRun() = default;
  ProductRun(std::string_view executable) : exe(executable) {}
  ProductRun(const char* executable) : exe(executable) {}

  // A program to start an invocation under (a tracer, say) and its arguments, which the
  // product's path and arguments follow; empty: the product is started itself. `number`
  // tells the invocations of one kind in a run apart: from 1, in the order they start.
  using StartUnder = std::function<std::vector<std::string>(ProductInvocation invocation, unsigned number)>;

  std::string_view exe = PRODUCT_EXE;
  platform::CleanupRegistry* run_registry = nullptr;
  // Unset: every invocation starts the product itself.
  StartUnder start_under;
  // Every invocation, and whatever it starts, runs on one processor only
  // (platform::Command::one_processor).
  bool one_processor = false;
  // Variables every invocation gets besides this process's (a value of nothing: one it does
  // not get), before those of the isolated home.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

// How a product process ended: its exit code (-1 when the platform reports none), or the
// signal that ended it (POSIX only; the code is -1 then).
struct ProcessEnd {
  std::int32_t code = -1;
  std::optional<int> signal;

  bool ok() const noexcept { return !signal && code == 0; }
  // "exited 3", "killed by SIGSEGV".
  std::string text() const;
  friend bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
};

// What one hook check printed (UTF-8, invalid sequences as U+FFFD) and its exit code
// (-1 when the platform reports none). Not called `stdout`: the C library may define that
// name as a macro (mingw-w64 does).
struct HookCheckResult {
  std::string stdout_text;
  std::int32_t code = -1;
  std::optional<int> signal;  // the signal that ended it (POSIX only)
  std::chrono::steady_clock::time_point started{};  // when its process had been started
  // The bytes of its standard output past the limit it was run with, read and dropped.
  std::uint64_t stdout_dropped = 0;

  ProcessEnd end() const { return {code, signal}; }
};

// What the send gives back: its exit code and its standard-error bytes as written, up to the
// limit it was run with, and how many more were read and dropped.
struct SendResult {
  std::int32_t code = -1;
  std::string stderr_bytes;
  std::optional<int> signal;  // the signal that ended it (POSIX only)
  std::uint64_t stderr_dropped = 0;

  ProcessEnd end() const { return {code, signal}; }
};

// The executable with HOME, USERPROFILE and KESH_HOME pointing into `home`; no arguments
// and no standard stream chosen. Started at the root of a process tree of its own
// (platform::Command::own_process_tree), so that ending it ends whatever it started too.
platform::Command product_command(const std::filesystem::path& home, std::string_view exe = PRODUCT_EXE);

// product_command for invocation `number` of its kind of `product`, under the program it
// names for it.
platform::Command invocation_command(const std::filesystem::path& home, const ProductRun& product,
                                     ProductInvocation invocation, unsigned number = 1);

// A product child, registered with a clean-up registry for as long as `registration`
// lives, so that an interrupted run ends it (see runner/interrupt_clean_up.h). Released: it
// is unregistered, never ended.
struct RegisteredChild {
  platform::Child child;
  platform::CleanupToken registration;
};

// Starts `command` and registers it with `run_registry`, or the process's registry when
// there is none, with no gap between the two for an interrupt's clean-up to miss it in.
// Throws OsError.
RegisteredChild spawn_registered(const platform::Command& command, platform::CleanupRegistry* run_registry = nullptr);

// Starts a listener with `args` and `extra_env` (applied after the isolated environment) whose
// standard output is a pipe left in the child for the caller. Standard input is inherited;
// standard error goes to the null device, since nobody drains it. Fails the test with
// "spawn failed".
platform::Child spawn_product(const std::filesystem::path& home, const std::vector<std::string>& args,
                              const EnvPairs& extra_env, const ProductRun& product = {}, unsigned number = 1);

// spawn_product, registered; with `error_pipe`, its standard error is a pipe left in the
// child too, for a caller that drains it.
RegisteredChild spawn_registered_product(const std::filesystem::path& home, const std::vector<std::string>& args,
                                         const EnvPairs& extra_env, const ProductRun& product = {},
                                         unsigned number = 1, bool error_pipe = false);

// The listener's arguments for an agent.
std::vector<std::string> listener_args(std::string_view agent_name,
                                       unsigned pulse_interval_ms = DEFAULT_PULSE_INTERVAL_MS);

// Sends `token` and a line feed to `agent_name` and runs the send to its end, keeping its
// standard error up to `keep.err`. Its standard output is read and never kept: nothing
// judges it.
SendResult run_send(const std::filesystem::path& home, std::string_view agent_name, std::string_view token,
                    const ProductRun& product = {}, unsigned number = 1, const platform::OutputLimits& keep = {});

// The hook check's standard-input payload: {"session_id":"<id>"}.
std::string hook_check_payload(std::string_view session_id);

// Runs the host's hook check for a session to its end, keeping its standard output up to
// `keep.out` and its standard error, which nothing reads, up to `keep.err`.
HookCheckResult run_hook_check(const std::filesystem::path& home, std::string_view session_id,
                               const ProductRun& product = {}, unsigned number = 1,
                               const platform::OutputLimits& keep = {});

// Asks the agent's listener to end; every outcome, a failed start included, is ignored.
void run_stop(const std::filesystem::path& home, std::string_view agent_name, const ProductRun& product = {});

}  // namespace skorrel
