#include "explore/fault_trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace skorrel::explore {
namespace {


constexpr std::size_t NO_CALL = static_cast<std::size_t>(-1);
constexpr std::string_view UNFINISHED = "<unfinished ...>";

// A call name the faults trace, the faults whose set holds it, and the one strace injects
// into it with: the last of those that inject, since strace keeps only the last -e inject of
// a call.
struct TracedCall {
  std::string_view name;  // into the faults' traced_syscalls
  std::vector<std::size_t> faults;
  std::optional<std::size_t> injector;
};

// What the trace has shown of one process (a thread, for strace: it counts each on its own).
struct ProcessCalls {
  std::vector<std::uint64_t> counts;  // by TracedCall index
  std::size_t call = NO_CALL;         // the call it last entered
  std::uint64_t number = 0;           // that call's number among its name's
  bool returned = false;              // whether that call has returned
};

class TraceReader {
 public:
  explicit TraceReader(const std::vector<Fault>& faults) : faults_(faults) {
    findings_.faults.resize(faults.size());
    for (std::size_t i = 0; i < faults.size(); ++i) {
      for (const std::string& name : faults[i].traced_syscalls) {
        TracedCall& call = calls_[call_index_or_add(name)];
        call.faults.push_back(i);
        if (!action_info(faults[i].action.kind).inject.empty()) call.injector = i;
      }
    }
  }

  void read_line(std::string_view line) {
    const std::optional<std::uint64_t> pid = take_pid(line);
    if (!pid) return;
    skip_time(line);
    if (line.starts_with("+++ ")) {
      ended(*pid, line);
    } else if (line.starts_with("<... ")) {
      resumed(*pid, line);
    } else {
      entered(*pid, line);
    }
  }

  TraceFindings take_findings() { return std::move(findings_); }

 private:
  std::size_t call_index_or_add(std::string_view name) {
    const std::size_t known = call_index(name);
    if (known != NO_CALL) return known;
    calls_.push_back({name, {}, std::nullopt});
    return calls_.size() - 1;
  }

  // Few names, looked up by a view into the trace: a scan beats hashing a copy.
  std::size_t call_index(std::string_view name) const {
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].name == name) return i;
    }
    return NO_CALL;
  }

  // "26740 " or "741   ": the pid, taken off the line with the spaces that pad it to five
  // places.
  static std::optional<std::uint64_t> take_pid(std::string_view& line) {
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) return std::nullopt;
    std::uint64_t pid = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + space, pid);
    if (error != std::errc() || end != line.data() + space) return std::nullopt;
    line.remove_prefix(std::min(line.find_first_not_of(' ', space), line.size()));
    return pid;
  }

  // "1766185200.123456 ": the time that a timeline's trace (-ttt) writes after the pid.
  static void skip_time(std::string_view& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) return;
    const std::string_view time = line.substr(0, space);
    const bool digits_and_dot = time.find_first_not_of("0123456789.") == std::string_view::npos &&
                                std::count(time.begin(), time.end(), '.') == 1;
    if (digits_and_dot) line.remove_prefix(space + 1);
  }

  static std::string_view leading_name(std::string_view text) {
    const auto end = std::find_if(text.begin(), text.end(), [](char c) {
      return !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    });
    return text.substr(0, static_cast<std::size_t>(end - text.begin()));
  }

  // "renameat2(AT_FDCWD, ...) = ..." or "read(3,  <unfinished ...>".
  void entered(std::uint64_t pid, std::string_view line) {
    const std::string_view name = leading_name(line);
    if (name.empty() || line.size() == name.size() || line[name.size()] != '(') return;
    const std::size_t call = call_index(name);
    if (call == NO_CALL) return;
    ProcessCalls& calls = processes_[pid];
    calls.counts.resize(calls_.size());
    calls.call = call;
    calls.number = ++calls.counts[call];
    calls.returned = false;
    for (const std::size_t fault : calls_[call].faults) {
      findings_.faults[fault].most_calls = std::max(findings_.faults[fault].most_calls, calls.number);
    }
    returned(calls, call, line);
  }

  // "<... read resumed>"abc", 10) = 3 (DELAYED)": the rest of a call entered before.
  void resumed(std::uint64_t pid, std::string_view line) {
    line.remove_prefix(5);
    const std::string_view name = leading_name(line);
    if (name.empty() || !line.substr(name.size()).starts_with(" resumed>")) return;
    const std::size_t call = call_index(name);
    const auto found = processes_.find(pid);
    if (call == NO_CALL || found == processes_.end() || found->second.call != call) return;
    returned(found->second, call, line);
  }

  // The result of a call's line, read from its end, where no quoted argument reaches: what
  // follows the last " = " of a line that is not left unfinished.
  void returned(ProcessCalls& calls, std::size_t call, std::string_view line) {
    if (line.ends_with(UNFINISHED)) return;
    const std::size_t equals = line.rfind(" = ");
    if (equals == std::string_view::npos) return;
    const std::string_view result = line.substr(equals + 3);
    // "= ?": the call never returned, as when the process died in it.
    calls.returned = !result.starts_with('?');
    const std::optional<std::size_t> injector = calls_[call].injector;
    if (!injector) return;
    const ActionInfo::Shows shows = action_info(faults_[*injector].action.kind).shows;
    const bool injected = shows == ActionInfo::Shows::injected && result.find("(INJECTED)") != std::string_view::npos;
    const bool delayed = shows == ActionInfo::Shows::delayed && result.find("(DELAYED)") != std::string_view::npos;
    if (injected || delayed) ++findings_.faults[*injector].fired;
  }

  // "+++ killed by SIGKILL +++" and the like: the process is gone, and a later one of the
  // same pid starts its counts afresh, as strace's do.
  void ended(std::uint64_t pid, std::string_view line) {
    const auto found = processes_.find(pid);
    if (found == processes_.end()) return;
    const ProcessCalls& calls = found->second;
    if (line.starts_with("+++ killed by SIGKILL +++") && calls.call != NO_CALL && !calls.returned) {
      const std::optional<std::size_t> injector = calls_[calls.call].injector;
      if (injector) {
        const Fault& fault = faults_[*injector];
        if (action_info(fault.action.kind).shows == ActionInfo::Shows::killed &&
            (!fault.nth_call || *fault.nth_call == calls.number)) {
          ++findings_.faults[*injector].fired;
          if (!findings_.killed_by) findings_.killed_by = *injector;
        }
      }
    }
    if (line.starts_with("+++ killed by ") || line.starts_with("+++ exited with ")) processes_.erase(found);
  }

  const std::vector<Fault>& faults_;
  std::vector<TracedCall> calls_;
  std::unordered_map<std::uint64_t, ProcessCalls> processes_;
  TraceFindings findings_;
};

}  // namespace

TraceFindings read_trace_file(const std::filesystem::path& path, const std::vector<Fault>& faults) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ExploreError("cannot open " + path.string(), errno);
  TraceReader reader(faults);
  for (std::string line; std::getline(in, line);) {
    // A last line without its newline was cut short, as read_trace passes it over.
    if (in.eof()) break;
    reader.read_line(line);
  }
  return reader.take_findings();
}

TraceFindings read_trace(std::string_view trace, const std::vector<Fault>& faults) {
  TraceReader reader(faults);
  for (std::size_t end = trace.find('\n'); end != std::string_view::npos; end = trace.find('\n')) {
    reader.read_line(trace.substr(0, end));
    trace.remove_prefix(end + 1);
  }
  return reader.take_findings();
}

}  // namespace skorrel::explore
