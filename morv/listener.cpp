// The streaming listener: `morv poll <agent> listen`.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <vector>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "morv/commands.h"
#include "morv/console_io.h"
#include "morv/deliver_then_claim.h"
#include "morv/file_util.h"
#include "morv/filler.h"
#include "morv/info_file.h"
#include "morv/left_claims.h"
#include "morv/liveness.h"
#include "morv/names.h"
#include "morv/system.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

// Prints delivered bodies, one line each, in the shape the fault asks for.
class LinePrinter {
 public:
  explicit LinePrinter(Fault fault) : fault_(fault) {}

  bool print(const std::string& body) {
    switch (fault_) {
      case Fault::crlf:
        return write_out(body + "\r\n");
      case Fault::no_line_end:
        return write_out(body);
      case Fault::stream_twice:
        return write_out(body + "\n" + body + "\n");
      case Fault::odd_chars:
        return write_out("tab\there \"quoted\" back\\slash " + body + "\n");
      case Fault::invalid_utf8:
        if (first_) {
          first_ = false;
          return write_out("before\n\xFF" + body + "\n");
        }
        return write_out(body + "\n");
      default:
        return write_out(body + "\n");
    }
  }

 private:
  Fault fault_;
  bool first_ = true;
};

// One listener's life after it has announced itself.
class Listener {
 public:
  using Clock = std::chrono::steady_clock;

  Listener(const AgentStore& store, std::string id, const FaultSetting& fault)
      : store_(store), id_(std::move(id)), fault_(fault.fault), window_(fault.window), printer_(fault.fault) {}

  // One round over the inbox; false when standard output is gone.
  bool pulse() {
    if (fault_ == Fault::hook_only) return true;
    if (fault_ == Fault::both) return print_unclaimed();
    if (fault_ == Fault::claim_late) return print_then_remove_late();
    if (fault_ == Fault::drop_race) return claim_then_print_late();
    const Deliver print = [this](const std::string& body) { return printer_.print(body); };
    if (fault_ == Fault::redeliver_claims) {
      // The claims of dead claimants first, as the oldest messages; then as the sound one.
      const ClaimResult left = redeliver_left_claims(store_, id_, print);
      for (const std::string& problem : left.problems) report(problem);
      if (left.delivery_failed) return false;
    }
    const ClaimResult result = fault_ == Fault::print_then_claim ? deliver_then_claim_pending(store_, id_, print)
                               : fault_ == Fault::guarded_print_then_claim
                                   ? marked_deliver_then_claim_pending(store_, id_, print)
                                   : store_.claim_pending(id_, print);
    for (const std::string& problem : result.problems) report(problem);
    return !result.delivery_failed;
  }

  // How long to sleep before the next pulse: the pulse interval, or less when a delayed
  // step of a timing fault falls due earlier, so that its window ends where it says.
  std::chrono::milliseconds sleep_before_next(std::chrono::milliseconds pulse_interval) const {
    auto sleep = std::chrono::duration_cast<Clock::duration>(pulse_interval);
    const auto now = Clock::now();
    for (const Delayed& step : delayed_) sleep = std::min(sleep, std::max(Clock::duration::zero(), step.due - now));
    return std::chrono::ceil<std::chrono::milliseconds>(sleep);
  }

 private:
  // A message whose removal (claim_late) or printing (drop_race) waits until `due`.
  struct Delayed {
    std::string name;
    std::filesystem::path claimed;
    Clock::time_point due;
  };

  // claim_late: printed from the inbox at once, removed from it only once the window has
  // passed.
  bool print_then_remove_late() {
    const auto now = Clock::now();
    std::erase_if(delayed_, [&](const Delayed& step) {
      if (step.due > now) return false;
      std::error_code ignored;
      fs::remove(store_.inbox_dir() / step.name, ignored);
      return true;
    });
    return print_new_pending([&](const std::string& name) { delayed_.push_back({name, {}, now + window_}); });
  }

  // drop_race: claimed at once, printed only once the window has passed, and only if the
  // claim is still there.
  bool claim_then_print_late() {
    const auto now = Clock::now();
    bool printed_all = true;
    std::erase_if(delayed_, [&](const Delayed& step) {
      if (step.due > now || !printed_all) return false;
      std::optional<std::string> body;
      try {
        body = read_file(step.claimed);
      } catch (const fs::filesystem_error&) {
      }
      if (body && !printer_.print(*body)) {
        printed_all = false;
        return false;
      }
      std::error_code ignored;
      fs::remove(step.claimed, ignored);
      return true;
    });
    std::vector<std::string> problems;
    for (const std::string& name : store_.pending()) {
      if (const auto taken = store_.take(name, id_, problems)) delayed_.push_back({name, *taken, now + window_});
    }
    for (const std::string& problem : problems) report(problem);
    return printed_all;
  }

  // Prints each pending message once and leaves it for the hook check to deliver again.
  bool print_unclaimed() {
    return print_new_pending([](const std::string&) {});
  }

  // Prints each pending message not printed before, without claiming it; `on_printed` learns
  // its name. False when the output has gone.
  template <typename OnPrinted>
  bool print_new_pending(const OnPrinted& on_printed) {
    for (const std::string& name : store_.pending()) {
      if (printed_.count(name) != 0) continue;
      const auto body = store_.peek(name);
      if (!body) continue;
      if (!printer_.print(*body)) return false;
      printed_.insert(name);
      on_printed(name);
    }
    return true;
  }

  const AgentStore& store_;
  std::string id_;
  Fault fault_;
  std::chrono::milliseconds window_;
  LinePrinter printer_;
  std::set<std::string> printed_;
  std::vector<Delayed> delayed_;
};

void flood_stderr() {
  const std::string chunk(1024, 'x');
  for (int i = 0; i < 1024; ++i) std::fwrite(chunk.data(), 1, chunk.size(), stderr);
  std::fflush(stderr);
}

// Writes `total` bytes made of `chunk` repeated (the last one cut short); false when
// standard output is gone.
bool write_filler(const std::string& chunk, std::size_t total) {
  for (std::size_t left = total; left > 0;) {
    const std::size_t size = left < chunk.size() ? left : chunk.size();
    if (!write_out(std::string_view(chunk).substr(0, size))) return false;
    left -= size;
  }
  return true;
}

bool flood_stdout() { return write_filler(filler_chunk(), STREAM_FLOOD_BYTES); }

bool write_long_line() { return write_filler(std::string(1'000'000, 'x'), LONG_LINE_BYTES); }

// A session id too long for one pipe buffer as a hook payload.
std::string long_session_id() {
  std::string id;
  while (id.size() < LONG_SESSION_BYTES) id += random_hex_id();
  id.resize(LONG_SESSION_BYTES);
  return id;
}

}  // namespace

int run_listener(const AgentStore& store, const ListenOptions& options, const FaultSetting& setting) {
  const Fault fault = setting.fault;
  if (!options.setup && !store.exists()) {
    report("unknown agent '" + store.agent() + "' (--setup creates it)");
    return STATUS_FAILED;
  }
  if (fault == Fault::listener_dies_at_once) {
    report("the listener dies at once");
    return STATUS_FAILED;
  }
  const std::string id = random_hex_id();
  try {
    store.create();
    mark_listener_alive(store, id);
    const std::string session = fault == Fault::hook_skips_input ? long_session_id() : random_hex_id();
    if (fault != Fault::no_info) write_info(store, session, fault);
  } catch (const fs::filesystem_error& error) {
    report(std::string("cannot set up the listener: ") + error.what());
    clear_listener(store, id);
    return STATUS_FAILED;
  }
  if (fault == Fault::listener_dies) {
    clear_listener(store, id);
    return STATUS_OK;
  }
  if (fault == Fault::stderr_flood) flood_stderr();
  const bool filled = fault == Fault::stream_flood ? flood_stdout()
                      : fault == Fault::long_line  ? write_long_line()
                                                   : true;
  if (!filled) {
    report("cannot write to standard output; listener ends");
    clear_listener(store, id);
    return STATUS_FAILED;
  }

  Listener listener(store, id, setting);
  // Without its directory nobody can reach or stop this listener any more (the home of a
  // failed test run has been removed, say): end instead of running on for ever.
  const auto directory_gone = [&] {
    report("agent directory " + store.dir().string() + " has gone; listener ends");
    return STATUS_FAILED;
  };
  for (;;) {
    try {
      if (fault != Fault::ignore_stop && stop_requested(store, id)) {
        clear_listener(store, id);
        return STATUS_OK;
      }
      if (!store.exists()) return directory_gone();
      if (!listener.pulse()) {
        report("cannot write to standard output; listener ends");
        clear_listener(store, id);
        return STATUS_FAILED;
      }
    } catch (const std::exception& error) {
      // The directory may vanish in the middle of a round, while it is being removed.
      if (!store.exists()) return directory_gone();
      report(error.what());
    }
    std::this_thread::sleep_for(listener.sleep_before_next(options.pulse_interval));
  }
}

}  // namespace morv
