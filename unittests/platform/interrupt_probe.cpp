// A process for the interrupt tests: sets up end_process_on_interrupt with a clean-up that
// announces itself on standard output, says "ready" and waits. With the argument "block"
// the clean-up never ends, so that a second interrupt can be sent while it runs.

#include <unistd.h>

#include <string_view>

#include "platform/interrupt.h"

namespace {

bool block_in_clean_up = false;

void say(std::string_view text) noexcept {
  [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
}

void clean_up() noexcept {
  say("cleaning\n");
  while (block_in_clean_up) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  block_in_clean_up = argc > 1 && std::string_view(argv[1]) == "block";
  skorrel::platform::end_process_on_interrupt(clean_up);
  say("ready\n");
  for (;;) ::pause();
}
