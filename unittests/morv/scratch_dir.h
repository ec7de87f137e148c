#pragma once
// A fresh directory under the system's temporary directory, removed with its contents
// when the test is done.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace morv::test_support {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("morv_test_" + std::to_string(device()) + std::to_string(device()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace morv::test_support
