/*
 * Builds a temporary home directory and writes two settings files into it. The directory is made
 * and registered for clean-up first, then `.claude`, then the files, as each step needs the one
 * before. An exception while creating or writing fails the test with its message.
 */
#include "race/isolated_home.h"

#include <algorithm>
#include <exception>

#include "failure/panic.h"
#include "platform/file_io.h"
#include "race/product_exe.h"
#include "text/json_string.h"

namespace skorrel {

std::string settings_json_text(std::string_view product_exe) {
  std::string product(product_exe);
  // `C:\bin\p.exe` becomes `C:/bin/p.exe`, so the path puts no backslash into either JSON value.
  std::replace(product.begin(), product.end(), '\\', '/');
  return R"({"env":{"MORV":)" + text::json_string(product, text::JsonEscaping::minimal) + R"(,"LIVE":)" +
         text::json_string(product + " live", text::JsonEscaping::minimal) +
         R"(},"hooks":{}})";
}

IsolatedHome setup_isolated_home(std::string_view product_exe) {
  return setup_isolated_home_in(&platform::TempDir::create, product_exe);
}

IsolatedHome setup_isolated_home_in(platform::TempDir (*make_dir)(), std::string_view product_exe) {
  std::optional<IsolatedHome> home;
  {
    // Prepared before the directory exists, so that an interrupt's clean-up finds no gap between
    // creation and registration.
    platform::PendingRegistration pending = platform::CleanupRegistry::process().prepare();
    std::optional<platform::TempDir> dir;
    try {
      dir.emplace(make_dir());
    } catch (const std::exception& error) {
      panic_unexpected_error(error.what());
    }
    // Needs the path while `dir` still owns the directory; the next statement moves it away.
    platform::CleanupToken registration = pending.register_directory(dir->path());
    home.emplace(std::move(*dir), std::move(registration));
  }
  // A failure below releases the home on the way out, which removes the directory.
  const std::filesystem::path claude = home->path() / ".claude";
  try {
    platform::create_dir_all(claude);
  } catch (const std::exception& error) {
    panic_unexpected_error(error.what());
  }
  try {
    platform::write_file(claude / "settings.json", settings_json_text(product_exe));
  } catch (const std::exception& error) {
    panic_unexpected_error(error.what());
  }
  try {
    platform::write_file(claude / "LIVE_AGENT_IDS.json", LIVE_AGENT_IDS_TEXT);
  } catch (const std::exception& error) {
    panic_unexpected_error(error.what());
  }
  // `*home` is an lvalue, so without the move this would ask for a copy.
  return std::move(*home);
}

}  // namespace skorrel
