#include "platform/process.h"

#include <utility>

namespace skorrel::platform {

Command& Command::arg(std::string value) {
  args.push_back(std::move(value));
  return *this;
}

Command& Command::set_env(std::string name, std::string value) {
  env.emplace_back(std::move(name), std::move(value));
  return *this;
}

Pipe::Pipe(Pipe&& other) noexcept : handle_(std::exchange(other.handle_, invalid)) {}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalid);
  }
  return *this;
}

Pipe::~Pipe() { close(); }

void Pipe::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t put = write(bytes);
    if (put == 0) throw OsError("write to pipe", "the pipe took no bytes");
    bytes.remove_prefix(put);
  }
}

}  // namespace skorrel::platform
