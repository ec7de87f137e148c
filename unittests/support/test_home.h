#pragma once
// A throw-away home directory for a child process: its HOME, its KESH_HOME below it, and
// files the test puts there or the child leaves there.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace skorrel::testing {

class TestHome {
 public:
  const std::filesystem::path& path() const noexcept { return dir_.path(); }
  // Where the product keeps its state when given this home.
  std::filesystem::path kesh() const { return path() / ".kesh"; }
  void set(const std::string& file, std::string_view bytes) const { platform::write_file(path() / file, bytes); }
  std::string record(const std::string& file) const { return platform::read_file(path() / file); }

 private:
  platform::TempDir dir_ = platform::TempDir::create();
};

}  // namespace skorrel::testing
