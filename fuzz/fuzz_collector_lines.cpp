// The listener output collector: the input goes through a real pipe (a `cat` child stands
// in for the listener) into StreamCollector, whose text must hold exactly the input's lines,
// each ended by one "\n", up to the first line that is not UTF-8.

#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "fuzz/fuzz_check.h"
#include "platform/process.h"
#include "race/collector.h"
#include "text/utf8.h"

namespace {

using skorrel::fuzz::check;

// What the collector must gather from `bytes`, from the rules rather than from its code.
std::string expected_text(std::string_view bytes) {
  std::string text;
  while (!bytes.empty()) {
    const std::size_t feed = bytes.find('\n');
    const std::size_t length = feed == std::string_view::npos ? bytes.size() : feed + 1;
    std::string_view line = bytes.substr(0, length);
    bytes.remove_prefix(length);
    if (!skorrel::text::is_valid_utf8(line)) break;
    if (line.ends_with('\n')) {
      line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    text.append(line);
    text += '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(skorrel::fuzz::as_text(data, size));
  skorrel::platform::Command command("/bin/cat");
  command.stdin_mode = skorrel::platform::Stdio::pipe;
  command.stdout_mode = skorrel::platform::Stdio::pipe;
  command.stderr_mode = skorrel::platform::Stdio::null;
  skorrel::platform::Child child = skorrel::platform::Child::spawn(command);
  std::optional<skorrel::platform::Pipe> to_child = child.take_stdin();
  check(to_child.has_value(), "cat has a standard input");
  // The collector reads while this thread writes, so input larger than a pipe buffer flows.
  std::thread writer([pipe = std::move(*to_child), &input]() mutable {
    try {
      pipe.write_all(input);
    } catch (const std::exception&) {
      // cat stops reading only by ending, which the text below shows.
    }
  });

  skorrel::StreamCollector collector = skorrel::StreamCollector::start_child(std::move(child));
  writer.join();
  collector.listener.wait();
  collector.join_reader();
  check(collector.snapshot() == expected_text(input), "the gathered text holds the input's lines");
  return 0;
}
