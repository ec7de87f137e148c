/*
 * Turns the text of a strace report into StraceCall events, handed out one at a time. next()
 * serves a queue of ready events and, while that is empty, has read_line assemble a line from
 * buffered blocks and take_line parse it. A parsed call goes straight to the queue, waits under
 * its pid for its second half, or waits for the pid's next line, which may tell more about it. At
 * the end of input, flush_all empties both waiting places before the stream is dropped. The last
 * function separately rewrites a fault run's strace options into those whose output this parser
 * reads.
 */
#include "explore/strace_log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "explore/error.h"

namespace skorrel::explore {
namespace {

constexpr std::string_view UNFINISHED_TAIL = " <unfinished ...>";
constexpr std::string_view LINE_CUT = "…";
constexpr std::size_t READ_BLOCK = 64 * 1024;

// A failed stream, in the C library's errno, which on Windows is no system error code:
// described by the C library.
ExploreError c_library_error(const std::string& what) {
  // Saved first, because building the message below may itself change errno.
  const int code = errno;
  return ExploreError(what + ": " + std::generic_category().message(code) + " (os error " + std::to_string(code) +
                      ")");
}

// "26740 " or "741   ": a number taken off the front of `text` with the spaces after it.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  // On failure `text` stays as it was. The digits must be followed by a space, so a number that
  // ends the text is refused too.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ' ') {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  // When nothing but spaces remains, find_first_not_of gives npos; the minimum turns that into
  // taking off the whole rest.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  return value;
}

// "1797720877.397636" or "0.000039": seconds with six places, as microseconds.
std::optional<std::int64_t> microseconds(std::string_view text) {
  const std::size_t dot = text.find('.');
  // Exactly six places are required (the dot and six digits make 7), since the fraction is read as
  // a plain count of microseconds: "0.000039" has its dot at 1 and size 8, and gives 0 * 1000000 +
  // 39 = 39.
  if (dot == std::string_view::npos || dot == 0 || text.size() - dot != 7) return std::nullopt;
  std::int64_t seconds = 0;
  std::int64_t micros = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto whole = std::from_chars(begin, begin + dot, seconds);
  const auto fraction = std::from_chars(begin + dot + 1, end, micros);
  // from_chars stops without an error at the first character that is no digit, so the end pointers
  // are compared as well: "12x.000001" is refused.
  if (whole.ec != std::errc() || whole.ptr != begin + dot || fraction.ec != std::errc() || fraction.ptr != end) {
    return std::nullopt;
  }
  return seconds * 1'000'000 + micros;
}

// -ttt's time, with the space after it, taken off the front of `text`.
std::optional<std::int64_t> take_time(std::string_view& text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> time = microseconds(text.substr(0, space));
  if (time) text.remove_prefix(space + 1);
  return time;
}

// Empty when `text` starts with any other character; callers use that to tell a line that is no
// call.
std::string_view call_name_at(std::string_view text) {
  const auto end = std::find_if(text.begin(), text.end(), [](char c) {
    return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  });
  return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// "<0.000039>" at the end: -T, in microseconds.
std::optional<std::int64_t> take_duration(std::string_view& text) {
  // Trailing spaces go even when no duration follows; beyond that, `text` changes only when one is
  // read.
  text = trim_right(text);
  if (!text.ends_with('>')) return std::nullopt;
  const std::size_t open = text.rfind('<');
  // The space before "<" tells a duration from a descriptor's decoration: in
  // "3</home/inbox/m.msg>" the "<" follows a digit, so the result stays whole.
  if (open == std::string_view::npos || open == 0 || text[open - 1] != ' ') return std::nullopt;
  const std::optional<std::int64_t> micros = microseconds(text.substr(open + 1, text.size() - open - 2));
  if (micros) text = trim_right(text.substr(0, open));
  return micros;
}

// The end of a call's line, from its arguments on: "args) = result (INJECTED) <0.000001>".
// False when it is no such end.
bool read_ending(std::string_view text, StraceCall& call) {
  // The line is taken apart from its right end: duration, markers, result, then the closing
  // parenthesis. When this returns false, `call` may be partly filled, and the callers drop it.
  call.duration_us = take_duration(text);
  for (bool more = true; more;) {
    more = false;
    // Passes repeat until one removes nothing, so the markers may stand in either order: with "
    // (INJECTED) (DELAYED)" the first pass takes only the second marker, and the next pass takes
    // the other.
    for (const auto& [marker, flag] : {std::pair<std::string_view, bool*>{" (INJECTED)", &call.injected},
                                       std::pair<std::string_view, bool*>{" (DELAYED)", &call.delayed}}) {
      if (text.ends_with(marker)) {
        *flag = true;
        text = trim_right(text.substr(0, text.size() - marker.size()));
        more = true;
      }
    }
  }
  // Read from the end, where no quoted argument reaches.
  const std::size_t equals = text.rfind(" = ");
  if (equals == std::string_view::npos) return false;
  call.result = std::string(text.substr(equals + 3));
  std::string_view args = trim_right(text.substr(0, equals));
  if (!args.ends_with(')')) return false;
  args.remove_suffix(1);
  // A call killed while unfinished ends in "<unfinished ...>) = ?", so the marker sits inside the
  // parentheses and would otherwise be shown as an argument.
  if (args.ends_with(UNFINISHED_TAIL)) args.remove_suffix(UNFINISHED_TAIL.size());
  // Appended, not assigned: for a resumed call, `args` already holds what its entry line showed.
  call.args += args;
  std::string_view result = call.result;
  // "-1 ENOENT (No such file or directory)" gives "ENOENT". A result such as "? ERESTARTSYS (...)"
  // gets a name too, but failed() stays false for it, as that asks for "-1 ", and returned() is
  // true, as the result is more than "?".
  if (result.starts_with("-1 ") || result.starts_with("? ")) {
    result.remove_prefix(result.find(' ') + 1);
    const std::string_view name = call_name_at(result);
    if (name.size() > 1 && name[0] == 'E') call.errno_name = std::string(name);
  }
  return true;
}

}  // namespace

StraceLog::StraceLog(std::unique_ptr<std::istream> in, std::string name)
    : in_(std::move(in)), name_(std::move(name)), buffer_(READ_BLOCK) {}
StraceLog::StraceLog(StraceLog&&) noexcept = default;
StraceLog& StraceLog::operator=(StraceLog&&) noexcept = default;
StraceLog::~StraceLog() = default;

StraceLog StraceLog::open(const std::filesystem::path& path) {
  // Cleared so that a failure which sets no errno is not described by an older one.
  errno = 0;
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*in) throw c_library_error("cannot open " + path.string());
  return StraceLog(std::move(in), path.string());
}

StraceLog StraceLog::from_text(std::string text) {
  return StraceLog(std::make_unique<std::istringstream>(std::move(text)), "the trace");
}

// True only for a line whose newline was seen. A line may span several blocks, so its pieces are
// gathered in `line` and, once it is too long, in `tail`.
bool StraceLog::read_line(std::string& line, bool& cut) {
  line.clear();
  cut = false;
  std::string tail;  // a cut line's last bytes, kept as they pass
  const auto append = [&](const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
    if (!cut && line.size() + size <= STRACE_LINE_BYTES) {
      line.append(begin, size);
      return;
    }
    if (!cut) {
      cut = true;
      tail = line.substr(std::min(line.size(), STRACE_LINE_HEAD));
      line.resize(std::min(line.size(), STRACE_LINE_HEAD));
    }
    tail.append(begin, size);
    // Trimmed only when it passes four times the size needed, so that small pieces do not each
    // move the kept bytes; it then drops to the last STRACE_LINE_TAIL.
    if (tail.size() > 4 * STRACE_LINE_TAIL) tail.erase(0, tail.size() - STRACE_LINE_TAIL);
  };
  for (;;) {
    if (buffer_at_ == buffer_end_) {
      if (ended_) {
        // An empty `line` here means that the input ended right after a newline, so nothing was
        // lost.
        if (!line.empty()) ++passed_over_;
        return false;
      }
      errno = 0;
      in_->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
      // Only bad() is an error: the last, short read sets the end and fail bits as a matter of
      // course.
      if (in_->bad()) throw c_library_error("cannot read " + name_);
      buffer_at_ = 0;
      buffer_end_ = static_cast<std::size_t>(in_->gcount());
      // A short read marks the end. Input that fills its last block exactly takes one more read,
      // which gives 0 bytes.
      if (buffer_end_ < buffer_.size()) ended_ = true;
      continue;
    }
    const char* begin = buffer_.data() + buffer_at_;
    const char* end = buffer_.data() + buffer_end_;
    const char* newline = std::find(begin, end, '\n');
    append(begin, newline);
    buffer_at_ = static_cast<std::size_t>(newline - buffer_.data());
    // No newline in this block: buffer_at_ now equals buffer_end_, so the next pass reads on and
    // the line continues.
    if (newline == end) continue;
    ++buffer_at_;
    if (cut) {
      line += LINE_CUT;
      // `tail` may hold up to four times STRACE_LINE_TAIL at this point, so its end is picked out.
      line += std::string_view(tail).substr(tail.size() - std::min(tail.size(), STRACE_LINE_TAIL));
    }
    return true;
  }
}

void StraceLog::finish(StraceCall call) {
  // Only a bare "?" waits, to learn whether a kill follows. Any delayed call waits, as its marker
  // does not say whether the delay came on entry or on exit.
  if (call.result == "?" || call.delayed) {
    release_held(call.pid, call.start_us, false);
    held_[call.pid] = std::move(call);
    return;
  }
  ready_.push_back(std::move(call));
}

void StraceLog::release_held(std::uint64_t pid, std::int64_t now_us, bool killed) {
  const auto found = held_.find(pid);
  if (found == held_.end()) return;
  StraceCall call = std::move(found->second);
  held_.erase(found);
  // A call that has its result is not marked, even when the next line is a kill: it returned
  // before the process died.
  if (killed && call.result == "?") call.killed = true;
  // Left unset without -T, or when the clock shows the next line before the return. Entered at
  // 1000000 with -T 121 and followed by a line at 1200200, the call gets 1200200 - 1000121 =
  // 200079.
  if (call.delayed && call.return_us() && now_us >= *call.return_us())
    call.next_line_after_us = now_us - *call.return_us();
  ready_.push_back(std::move(call));
}

void StraceLog::take_line(std::string_view line, bool cut) {
  const std::optional<std::uint64_t> pid = take_number(line);
  const std::optional<std::int64_t> time = pid ? take_time(line) : std::nullopt;
  if (!time) {
    ++passed_over_;
    return;
  }
  StraceCall call;
  call.pid = *pid;
  call.start_us = *time;
  call.cut = cut;
  const bool killed = line.starts_with("+++ killed by ");
  // Done before the rest of the line is understood: even a line passed over below shows when the
  // process ran again. It also queues the held call ahead of this line's own event.
  release_held(*pid, *time, killed);

  if (line.starts_with("+++ ")) {
    const auto unfinished = unfinished_.find(*pid);
    if (unfinished != unfinished_.end()) {
      // Never resumed: the process ended inside the call.
      StraceCall cut_short = std::move(unfinished->second);
      unfinished_.erase(unfinished);
      cut_short.result = "?";
      cut_short.killed = killed;
      // Queued before the process's end, which is added below.
      ready_.push_back(std::move(cut_short));
    }
    if (killed) {
      call.kind = StraceCall::Kind::killed;
      call.name = std::string(call_name_at(line.substr(14)));
    } else if (line.starts_with("+++ exited with ")) {
      call.kind = StraceCall::Kind::exited;
      int code = 0;
      std::string_view value = line.substr(16);
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
      if (error != std::errc() || end == value.data()) {
        ++passed_over_;
        return;
      }
      call.exit_code = code;
    } else {
      ++passed_over_;  // "+++ superseded by execve ..."
      return;
    }
    ready_.push_back(std::move(call));
    return;
  }
  if (line.starts_with("--- ")) {
    const std::string_view name = call_name_at(line.substr(4));
    if (!name.starts_with("SIG")) {
      ++passed_over_;  // "--- stopped by SIGSTOP ---"
      return;
    }
    call.kind = StraceCall::Kind::signal;
    call.name = std::string(name);
    // From the first "{" to the last "}", so braces nested in the signal's details stay in the
    // text. Without braces, `args` stays empty.
    const std::size_t open = line.find('{');
    const std::size_t close = line.rfind('}');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
      call.args = std::string(line.substr(open + 1, close - open - 1));
    }
    ready_.push_back(std::move(call));
    return;
  }
  if (line.starts_with("<... ")) {
    line.remove_prefix(5);
    const std::string_view name = call_name_at(line);
    constexpr std::string_view RESUMED = " resumed>";
    if (name.empty() || !line.substr(name.size()).starts_with(RESUMED)) {
      ++passed_over_;
      return;
    }
    const auto unfinished = unfinished_.find(*pid);
    // The names must agree, or the return would be joined to another call's arguments; an entry
    // that does not match stays where it is.
    if (unfinished != unfinished_.end() && unfinished->second.name == name) {
      // Replaces this line's time with the entry's, from which -T counts, so that return_us()
      // comes out right.
      call = std::move(unfinished->second);
      unfinished_.erase(unfinished);
      call.cut = call.cut || cut;
    } else {
      // Its entry line is not in this trace: the entry is not known.
      call.name = std::string(name);
      call.args = std::string(LINE_CUT);
    }
    call.split = true;
    if (!read_ending(line.substr(name.size() + RESUMED.size()), call)) {
      ++passed_over_;
      return;
    }
    finish(std::move(call));
    return;
  }
  const std::string_view name = call_name_at(line);
  if (name.empty() || line.size() == name.size() || line[name.size()] != '(') {
    ++passed_over_;
    return;
  }
  call.name = std::string(name);
  line.remove_prefix(name.size() + 1);
  // Only an entry line ends in this marker. In a killed call's "<unfinished ...>) = ?" more text
  // follows it, so that line goes to read_ending.
  if (line.ends_with(UNFINISHED_TAIL)) {
    call.args = std::string(line.substr(0, line.size() - UNFINISHED_TAIL.size()));
    const auto earlier = unfinished_.find(*pid);
    if (earlier != unfinished_.end()) {
      // Two entries without a return between: the first never returned.
      earlier->second.result = "?";
      ready_.push_back(std::move(earlier->second));
    }
    // Overwrites the slot an earlier entry was just moved out of, so each pid has at most one open
    // entry.
    unfinished_[*pid] = std::move(call);
    return;
  }
  if (!read_ending(line, call)) {
    ++passed_over_;
    return;
  }
  finish(std::move(call));
}

void StraceLog::flush_all() {
  std::vector<StraceCall> left;
  for (auto& [pid, call] : held_) left.push_back(std::move(call));
  for (auto& [pid, call] : unfinished_) {
    // `killed` stays false, as no line told how the process ended.
    call.result = "?";
    left.push_back(std::move(call));
  }
  held_.clear();
  unfinished_.clear();
  // The maps give their calls in no particular order; entry time is the order left for calls whose
  // process wrote no further line.
  std::sort(left.begin(), left.end(), [](const StraceCall& a, const StraceCall& b) { return a.start_us < b.start_us; });
  for (StraceCall& call : left) ready_.push_back(std::move(call));
}

std::optional<StraceCall> StraceLog::next() {
  std::string line;
  bool cut = false;
  // A loop, because one line may give no event, or several.
  while (ready_.empty()) {
    // The dropped stream marks the end: once the queue is empty, each further call returns nothing
    // again.
    if (!in_) return std::nullopt;
    if (!read_line(line, cut)) {
      flush_all();
      in_.reset();
      continue;
    }
    take_line(line, cut);
  }
  StraceCall call = std::move(ready_.front());
  ready_.pop_front();
  return call;
}

std::vector<StraceCall> read_strace_text(std::string text) {
  StraceLog log = StraceLog::from_text(std::move(text));
  std::vector<StraceCall> calls;
  while (std::optional<StraceCall> call = log.next()) calls.push_back(std::move(*call));
  return calls;
}

std::vector<std::string> timeline_strace_arguments(const std::vector<Fault>& faults,
                                                   const std::vector<unsigned>& delay_ms,
                                                   const std::string& trace_output,
                                                   const std::string& agent_dir) {
  std::vector<std::string> fault_args = strace_arguments(faults, delay_ms, trace_output, agent_dir);
  std::vector<std::string> args;
  // By index, because "trace=" counts as the list of calls only right after "-e".
  for (std::size_t i = 0; i < fault_args.size(); ++i) {
    const std::string& arg = fault_args[i];
    if (arg == "--seccomp-bpf") continue;
    if (arg == "-qq") {
      // Attaching and detaching stay out; the ends of processes stay in.
      args.emplace_back("-q");
    } else if (arg.starts_with("trace=") && i > 0 && fault_args[i - 1] == "-e") {
      // Every call is traced; the injections that follow still name only the faults' own.
      args.emplace_back("trace=all");
    } else if (arg == "--") {
      // The options go in just before "--", where strace's own options end; a list without "--"
      // would not get them.
      for (const char* timing : {"-ttt", "-T", "-yy"}) args.emplace_back(timing);
      args.emplace_back("-s");
      args.push_back(std::to_string(TIMELINE_STRING_BYTES));
      args.push_back(arg);
    } else {
      args.push_back(arg);
    }
  }
  return args;
}

}  // namespace skorrel::explore
