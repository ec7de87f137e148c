// The streaming listener: `morv poll <agent> listen`.

#include <cstddef>
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "morv/commands.h"
#include "morv/console_io.h"
#include "morv/info_file.h"
#include "morv/liveness.h"
#include "morv/names.h"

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
  Listener(const AgentStore& store, std::string id, Fault fault)
      : store_(store), id_(std::move(id)), fault_(fault), printer_(fault) {}

  // One round over the inbox; false when standard output is gone.
  bool pulse() {
    if (fault_ == Fault::hook_only) return true;
    if (fault_ == Fault::both) return print_unclaimed();
    const ClaimResult result =
        store_.claim_pending(id_, [this](const std::string& body) { return printer_.print(body); });
    for (const std::string& problem : result.problems) report(problem);
    return !result.delivery_failed;
  }

 private:
  // Prints each pending message once and leaves it for the hook check to deliver again.
  bool print_unclaimed() {
    for (const std::string& name : store_.pending()) {
      if (printed_.count(name) != 0) continue;
      const auto body = store_.peek(name);
      if (!body) continue;
      if (!printer_.print(*body)) return false;
      printed_.insert(name);
    }
    return true;
  }

  const AgentStore& store_;
  std::string id_;
  Fault fault_;
  LinePrinter printer_;
  std::set<std::string> printed_;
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

// Filler lines of 100 bytes each, written a megabyte at a time.
bool flood_stdout() {
  std::string line = "flood ";
  line.resize(99, '.');
  line += '\n';
  std::string chunk;
  for (int i = 0; i < 10'000; ++i) chunk += line;
  return write_filler(chunk, STREAM_FLOOD_BYTES);
}

bool write_long_line() { return write_filler(std::string(1'000'000, 'x'), LONG_LINE_BYTES); }

// A session id too long for one pipe buffer as a hook payload.
std::string long_session_id() {
  std::string id;
  while (id.size() < LONG_SESSION_BYTES) id += random_hex_id();
  id.resize(LONG_SESSION_BYTES);
  return id;
}

}  // namespace

int run_listener(const AgentStore& store, const ListenOptions& options, Fault fault) {
  if (!options.setup && !store.exists()) {
    report("unknown agent '" + store.agent() + "' (--setup creates it)");
    return STATUS_FAILED;
  }
  if (fault == Fault::listener_dies_at_once) return STATUS_FAILED;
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

  Listener listener(store, id, fault);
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
    std::this_thread::sleep_for(options.pulse_interval);
  }
}

}  // namespace morv
