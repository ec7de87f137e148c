/*
 * Reads and writes whole files, turning a failed step into an exception. The read and the plain
 * write clear errno first, so the code that throw_io picks up belongs to this call and not to an
 * earlier one. The atomic write goes through the plain one and then swaps the result into place.
 */
#include "morv/file_util.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

#include "morv/names.h"
#include "morv/system.h"

namespace morv {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throw_io(const char* operation, const fs::path& path) {
  // The streams leave errno as the failed open/read/write set it; keep a code even where
  // they did not.
  const int code = errno != 0 ? errno : EIO;
  throw fs::filesystem_error(operation, path, std::error_code(code, std::generic_category()));
}

}  // namespace

std::string read_file(const fs::path& path) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_for_reading(path), std::fclose);
  if (!in) throw_io("cannot open file for reading", path);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in.get());
    bytes.append(buffer, got);
    // A short count means end of file or an error, and ferror below tells them apart. A file of
    // exactly 65536 bytes takes a second read, which returns 0.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(in.get())) throw_io("cannot read file", path);
  return bytes;
}

void write_file(const fs::path& path, std::string_view bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw_io("cannot open file for writing", path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Pushes buffered bytes out now, so a full disk shows up in the next check.
  out.flush();
  if (!out) throw_io("cannot write file", path);
  out.close();
  if (!out) throw_io("cannot close file", path);
}

void write_file_atomically(const fs::path& target, std::string_view bytes,
                           const fs::path& temp_dir) {
  const fs::path temp = temp_dir / (target.filename().string() + "." + random_hex_id() + ".tmp");
  try {
    write_file(temp, bytes);
    const std::error_code error = replace_file(temp, target);
    if (error) throw fs::filesystem_error("cannot rename", temp, target, error);
  } catch (...) {
    // The error_code overload does not throw, so a failed removal cannot replace the exception
    // being passed on.
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
}

}  // namespace morv
