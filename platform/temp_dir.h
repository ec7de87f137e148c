#pragma once
// A uniquely named directory directly under the system's temporary directory.

#include <filesystem>

namespace skorrel::platform {

// Owns one new, empty, owner-only directory under the system temp dir. Released: the
// directory and everything below it are removed; removal errors are ignored.
class TempDir {
 public:
  // Throws OsError when the directory cannot be created.
  static TempDir create();

  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // Absolute path, valid while this object lives.
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;
};

// The system's temporary directory, absolute: TMPDIR, a relative one against the working
// directory, or /tmp (GetTempPathW on Windows). Throws OsError when a relative TMPDIR cannot
// be made absolute (the working directory is gone).
std::filesystem::path system_temp_dir();

}  // namespace skorrel::platform
