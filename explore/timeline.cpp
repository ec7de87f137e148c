#include "explore/timeline.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace skorrel::explore {
namespace {

// The arguments of a held call's return, shown in full at its entry.
constexpr std::string_view RETURN_ARGS = "…";

// Calls that give a file a second name: the message follows it there.
constexpr std::array<std::string_view, 5> RENAME_CALLS{"rename", "renameat", "renameat2", "link", "linkat"};
constexpr std::array<std::string_view, 3> DUP_CALLS{"dup", "dup2", "dup3"};
// The renames below the home held back while their files were not the message's.
constexpr std::size_t UNKEPT_RENAMES_AT_MOST = 1024;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string format_ms(std::int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>((us + 500) / 1000));
  return text;
}

// A kept event, with what its mark needs once the events are in order.
struct Kept {
  TimelineEvent event;
  std::uint64_t order = 0;
  std::size_t copies = 0;      // deliveries in its data
  std::string delivery_where;  // "stream" or the hook check's label
  std::uint64_t repeats = 0;
  double last_repeat_ms = 0;
};

// What the trace has shown of one process.
struct ProcessState {
  // Open descriptors: their paths, and an open not kept (yet) that returned them.
  std::unordered_map<int, std::string> fds;
  std::unordered_map<int, Kept> unkept_opens;
  std::optional<std::size_t> last_kept;  // index into the kept events
  std::string last_failure;              // the call and result of the last kept failure
  std::size_t left_out = 0;              // index into Timeline::left_out
};

std::int64_t effect_us(const StraceCall& call);

class Builder {
 public:
  explicit Builder(const TimelineInput& input)
      : input_(input), shown_(input.home, input.shown_from.empty() ? input.home : input.shown_from, input.tokens) {}

  void add_steps() {
    for (const HarnessStep& step : input_.steps) {
      Kept kept;
      kept.event.time_ms = step.time_ms;
      kept.event.who = "harness";
      kept.event.call = step.label;
      keep(std::move(kept));
    }
  }

  void take(const TimelineSource& source, const StraceCall& call) {
    ProcessState& process = process_of(source, call.pid);
    switch (call.kind) {
      case StraceCall::Kind::signal:
        ++timeline_.left_out[process.left_out].calls;
        return;
      case StraceCall::Kind::exited:
      case StraceCall::Kind::killed: {
        Kept kept = event_of(source, call, call.start_us);
        kept.event.call = call.kind == StraceCall::Kind::exited ? "exited" : "killed";
        kept.event.result =
            call.kind == StraceCall::Kind::exited ? std::to_string(call.exit_code.value_or(0)) : call.name;
        keep_for(process, std::move(kept));
        return;
      }
      case StraceCall::Kind::call:
        take_call(source, process, call);
        return;
    }
  }

  Timeline finish() {
    std::stable_sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
      return a.event.time_ms != b.event.time_ms ? a.event.time_ms < b.event.time_ms : a.order < b.order;
    });
    std::size_t deliveries = 0;
    for (Kept& kept : kept_) {
      std::vector<std::string> marks;
      if (!kept.event.mark.empty()) marks.push_back(kept.event.mark);
      if (kept.copies > 0) {
        std::string numbers;
        for (std::size_t i = 0; i < kept.copies; ++i) numbers += (i == 0 ? "" : ", ") + std::to_string(++deliveries);
        marks.push_back((kept.copies == 1 ? "delivery " : "deliveries ") + numbers + ": " + kept.delivery_where);
      }
      if (kept.repeats > 0) {
        char last[32];
        std::snprintf(last, sizeof last, "%.3f", kept.last_repeat_ms);
        marks.push_back(kept.repeats == 1
                            ? std::string("repeated once more, at ") + last
                            : "repeated " + std::to_string(kept.repeats) + " more times, the last at " + last);
      }
      std::string mark;
      for (const std::string& piece : marks) mark += (mark.empty() ? "" : "; ") + piece;
      kept.event.mark = std::move(mark);
      timeline_.events.push_back(std::move(kept.event));
    }
    return std::move(timeline_);
  }

 private:
  ProcessState& process_of(const TimelineSource& source, std::uint64_t pid) {
    // By invocation too: a pid used again by a later invocation is another process.
    const std::string key = source.who + " " + std::to_string(pid);
    const auto found = processes_.find(key);
    if (found != processes_.end()) return found->second;
    ProcessState& process = processes_[key];
    process.left_out = timeline_.left_out.size();
    timeline_.left_out.push_back({source.who, pid, 0});
    return process;
  }

  double ms_of(std::int64_t us) const { return static_cast<double>(us - input_.start_us) / 1000.0; }

  Kept event_of(const TimelineSource& source, const StraceCall& call, std::int64_t at_us) const {
    Kept kept;
    kept.event.time_ms = ms_of(at_us);
    kept.event.who = source.who;
    kept.event.pid = call.pid;
    kept.event.call = call.name;
    return kept;
  }

  bool keep(Kept kept) {
    if (kept_.size() >= TIMELINE_MAX_EVENTS) {
      ++timeline_.events_dropped;
      return false;
    }
    kept.order = order_++;
    kept_.push_back(std::move(kept));
    return true;
  }

  void keep_for(ProcessState& process, Kept kept) {
    if (keep(std::move(kept))) process.last_kept = kept_.size() - 1;
    process.last_failure.clear();
  }

  // The delay that struck a (DELAYED) call, in ms, and whether it held the return.
  static std::pair<std::int64_t, bool> delay_of(const TimelineSource& source, const StraceCall& call) {
    for (std::size_t i = 0; i < source.faults.size(); ++i) {
      const Fault& fault = source.faults[i];
      const bool on_entry = fault.action.kind == FaultAction::Kind::delay;
      if (!on_entry && fault.action.kind != FaultAction::Kind::delay_exit) continue;
      const auto& names = fault.traced_syscalls;
      if (std::find(names.begin(), names.end(), call.name) == names.end()) continue;
      const unsigned ms = i < source.delays_ms.size() ? source.delays_ms[i] : fault.action.delay.from_ms;
      return {static_cast<std::int64_t>(ms) * 1000, !on_entry};
    }
    const std::int64_t held = call.duration_us.value_or(0);
    const std::int64_t after = call.next_line_after_us.value_or(0);
    return after > held ? std::pair{after, true} : std::pair{held, false};
  }

  void take_call(const TimelineSource& source, ProcessState& process, const StraceCall& call) {
    const StraceArgs args = parse_strace_args(call.args);
    const bool path_call = is_path_call(call.name);
    std::vector<std::string> paths;
    if (path_call) {
      for (const StringArg& arg : args.strings) paths.push_back(absolute_path(arg.text, arg.dir));
    }
    std::string fd_path = args.first_fd_path;
    if (!path_call && args.first_fd && fd_path.empty()) {
      const auto known = process.fds.find(*args.first_fd);
      if (known != process.fds.end()) fd_path = known->second;
    }
    const bool on_file = fd_path.starts_with('/');
    const std::size_t tokens = count_tokens(call.args, input_.tokens) + count_tokens(call.result, input_.tokens);
    const bool succeeded = call.returned() && !call.failed();

    bool concerns = tokens > 0 || call.injected || call.delayed || call.killed;
    bool message_fd = false;
    if (on_file && message_files_.contains(fd_path)) concerns = message_fd = true;
    for (const std::string& path : paths) concerns = concerns || message_files_.contains(path);

    // A write that a kill cut short, or that failed, delivered nothing.
    const bool delivery =
        tokens > 0 && args.first_fd == 1 && is_write_call(call.name) && call.returned() && !call.failed() &&
        (source.invocation == ProductInvocation::listener || source.invocation == ProductInvocation::hook_check);
    // A file becomes the message's once a token is written to it or named in its path; the
    // file a delivery goes to (a listener's output in a file) is the reader's, not the message's.
    if (tokens > 0) {
      if (on_file && !message_fd && !delivery) {
        add_message_file(fd_path, call.start_us);
        message_fd = true;
        release_open(process, *args.first_fd);
      }
      for (const std::string& path : paths) {
        if (count_tokens(path, input_.tokens) > 0) add_message_file(path, call.start_us);
      }
    }
    const bool renames = is_one_of(RENAME_CALLS, call.name) && succeeded && paths.size() >= 2;
    if (renames && message_files_.contains(paths[0])) {
      if (!call.name.starts_with("link")) message_files_.erase(paths[0]);
      add_message_file(paths[1], call.start_us);
    }

    bool failure_only = false;
    if (!concerns && call.failed()) {
      const bool on_state =
          shown_.under_home(fd_path) ||
          std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return shown_.under_home(p); });
      concerns = failure_only = on_state;
    }

    Kept kept = event_of(source, call, call.start_us);
    kept.event.args = shown_.args(call.args, path_call);
    kept.event.result = "= " + shown_.args(call.result, false);
    if (delivery) {
      kept.copies = tokens;
      kept.delivery_where = source.invocation == ProductInvocation::listener ? "stream" : source.who;
    }

    // Descriptors: followed from the open that returned them to their close.
    const std::optional<int> opened = opened_fd(call);
    if (opened) {
      std::string path = paths.empty() ? std::string() : paths.front();
      if (const auto decoration = strace_decoration_at(call.result, call.result.find('<'))) path = decoration->second;
      process.fds[*opened] = path;
      process.unkept_opens.erase(*opened);
      if (!concerns && path.starts_with('/')) {
        Kept open = std::move(kept);
        if (const auto at = call.return_us()) open.event.time_ms = ms_of(*at);
        process.unkept_opens[*opened] = std::move(open);
        ++timeline_.left_out[process.left_out].calls;
        return;
      }
    }
    if (args.first_fd && call.name == "close") {
      process.fds.erase(*args.first_fd);
      process.unkept_opens.erase(*args.first_fd);
    }
    if (args.first_fd && is_one_of(DUP_CALLS, call.name) && succeeded) {
      const auto copied = process.fds.find(*args.first_fd);
      int to = 0;
      const auto [end, error] = std::from_chars(call.result.data(), call.result.data() + call.result.size(), to);
      if (copied != process.fds.end() && error == std::errc() && end != call.result.data())
        process.fds[to] = copied->second;
    }

    if (!concerns) {
      ++timeline_.left_out[process.left_out].calls;
      if (renames && shown_.under_home(paths[0])) hold_rename(source, process, call, std::move(kept), paths);
      return;
    }
    if (failure_only) {
      const std::string failure = call.name + "(" + call.args + ") = " + call.result;
      if (process.last_kept && failure == process.last_failure) {
        Kept& first = kept_[*process.last_kept];
        ++first.repeats;
        first.last_repeat_ms = ms_of(call.return_us().value_or(call.start_us));
        return;
      }
      show_call(source, process, call, std::move(kept));
      process.last_failure = failure;
      return;
    }
    show_call(source, process, call, std::move(kept));
  }

  // `path` is the message's from now on, since a call that began at `since_us`. A rename of
  // it held back (hold_rename) that took effect after that began is kept, and the message
  // follows it.
  void add_message_file(std::string path, std::int64_t since_us) {
    for (;;) {
      message_files_.insert(path);
      const auto found = unkept_renames_.find(path);
      if (found == unkept_renames_.end() || effect_us(found->second.call) < since_us) return;
      UnkeptRename rename = std::move(found->second);
      unkept_renames_.erase(found);
      if (timeline_.left_out[rename.process->left_out].calls > 0) --timeline_.left_out[rename.process->left_out].calls;
      show_call(*rename.source, *rename.process, rename.call, std::move(rename.kept));
      if (!rename.call.name.starts_with("link")) message_files_.erase(path);
      path = std::move(rename.to);
    }
  }

  // A rename below the home whose file is not the message's, left out for now: the sources
  // are merged by when each call took effect, as strace logged its return, and strace logs
  // a return only once it runs again, late on a busy machine. So the rename that makes a name
  // the message's (a send's into the inbox) can come after another process's rename of that
  // name (a listener's claim), which is then kept once the name is the message's.
  void hold_rename(const TimelineSource& source, ProcessState& process, const StraceCall& call, Kept kept,
                   const std::vector<std::string>& paths) {
    while (unkept_renames_.size() >= UNKEPT_RENAMES_AT_MOST && !unkept_order_.empty()) {
      const auto [number, oldest] = unkept_order_.front();
      unkept_order_.pop_front();
      const auto found = unkept_renames_.find(oldest);
      if (found != unkept_renames_.end() && found->second.number == number) unkept_renames_.erase(found);
    }
    const std::uint64_t number = ++unkept_numbers_;
    unkept_renames_.insert_or_assign(paths[0], UnkeptRename{std::move(kept), call, &source, &process, paths[1], number});
    unkept_order_.emplace_back(number, paths[0]);
    if (unkept_order_.size() > 2 * UNKEPT_RENAMES_AT_MOST) {
      std::erase_if(unkept_order_, [&](const auto& entry) {
        const auto found = unkept_renames_.find(entry.second);
        return found == unkept_renames_.end() || found->second.number != entry.first;
      });
    }
  }

  // A descriptor's open, left out while its file was not yet the message's, kept now that
  // it is.
  void release_open(ProcessState& process, int fd) {
    const auto found = process.unkept_opens.find(fd);
    if (found == process.unkept_opens.end()) return;
    Kept open = std::move(found->second);
    process.unkept_opens.erase(found);
    if (timeline_.left_out[process.left_out].calls > 0) --timeline_.left_out[process.left_out].calls;
    keep_for(process, std::move(open));
  }

  static std::optional<int> opened_fd(const StraceCall& call) {
    if (!is_open_call(call.name) || !call.returned() || call.failed()) return std::nullopt;
    int fd = 0;
    const auto [end, error] = std::from_chars(call.result.data(), call.result.data() + call.result.size(), fd);
    if (error != std::errc() || end == call.result.data()) return std::nullopt;
    return fd;
  }

  // One event, or its entry and its return for a call held long or split by strace.
  void show_call(const TimelineSource& source, ProcessState& process, const StraceCall& call, Kept kept) {
    std::vector<std::string> marks;
    if (call.injected) marks.emplace_back("error injected");
    std::string entry_mark;
    if (call.delayed) {
      const auto [delay_us, on_return] = delay_of(source, call);
      if (on_return) {
        marks.push_back("delayed " + format_ms(delay_us) + " ms on return");
      } else {
        entry_mark = "delayed " + format_ms(delay_us) + " ms";
      }
    }
    const auto join = [](const std::vector<std::string>& pieces) {
      std::string text;
      for (const std::string& piece : pieces) text += (text.empty() ? "" : "; ") + piece;
      return text;
    };
    const std::optional<std::int64_t> returned = call.returned() ? call.return_us() : std::nullopt;
    if (!returned) {
      if (call.killed) marks.insert(marks.begin(), "killed here");
      if (!entry_mark.empty()) marks.insert(marks.begin(), entry_mark);
      kept.event.mark = join(marks);
      keep_for(process, std::move(kept));
      return;
    }
    const bool held = call.split || *returned - call.start_us > TIMELINE_HELD_US;
    if (!held) {
      if (!entry_mark.empty()) marks.insert(marks.begin(), entry_mark);
      kept.event.time_ms = ms_of(*returned);
      kept.event.mark = join(marks);
      keep_for(process, std::move(kept));
      return;
    }
    Kept entry;
    entry.event = kept.event;
    entry.event.result.clear();
    entry.event.mark = entry_mark.empty() ? "entered" : "entered; " + entry_mark;
    keep_for(process, std::move(entry));
    kept.event.time_ms = ms_of(*returned);
    kept.event.args = std::string(RETURN_ARGS);
    char held_for[48];
    std::snprintf(held_for, sizeof held_for, "returned after %.3f ms",
                  static_cast<double>(*returned - call.start_us) / 1000.0);
    marks.insert(marks.begin(), held_for);
    kept.event.mark = join(marks);
    keep_for(process, std::move(kept));
  }

  struct UnkeptRename {
    Kept kept;
    StraceCall call;
    const TimelineSource* source;
    ProcessState* process;  // of processes_, whose elements stay where they are
    std::string to;
    std::uint64_t number;  // in the order held
  };

  const TimelineInput& input_;
  ArgsShown shown_;
  std::unordered_set<std::string> message_files_;
  // By the path renamed; the oldest are dropped first.
  std::unordered_map<std::string, UnkeptRename> unkept_renames_;
  std::deque<std::pair<std::uint64_t, std::string>> unkept_order_;
  std::uint64_t unkept_numbers_ = 0;
  std::unordered_map<std::string, ProcessState> processes_;
  std::vector<Kept> kept_;
  std::uint64_t order_ = 0;
  Timeline timeline_;
};

// When a source's call took effect, for merging the sources: its return, or when it was
// cut short or ended its process, its line's time.
std::int64_t effect_us(const StraceCall& call) {
  if (call.kind == StraceCall::Kind::call && call.returned()) return call.return_us().value_or(call.start_us);
  return call.start_us;
}

}  // namespace

Timeline build_timeline(const TimelineInput& input, std::vector<TimelineSource> sources) {
  Builder builder(input);
  builder.add_steps();
  std::vector<std::optional<StraceCall>> heads(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) heads[i] = sources[i].log.next();
  for (;;) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < heads.size(); ++i) {
      if (heads[i] && (!first || effect_us(*heads[i]) < effect_us(*heads[*first]))) first = i;
    }
    if (!first) break;
    builder.take(sources[*first], *heads[*first]);
    heads[*first] = sources[*first].log.next();
  }
  return builder.finish();
}

}  // namespace skorrel::explore
