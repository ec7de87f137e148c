#pragma once
// The throw-away home directory of one race run, holding the host tool's two settings
// files. Released: the directory is removed with everything below it. Registered for an
// interrupt's clean-up from its creation to its removal.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/cleanup_registry.h"
#include "platform/temp_dir.h"
#include "race/product_exe.h"

namespace skorrel {

class IsolatedHome {
 public:
  explicit IsolatedHome(platform::TempDir dir, platform::CleanupToken registration = {})
      : registration_(std::move(registration)), dir_(std::move(dir)) {}
  const std::filesystem::path& path() const noexcept { return dir_.path(); }

 private:
  // Declared first, so released last: unregistered only once the directory is gone.
  platform::CleanupToken registration_;
  platform::TempDir dir_;
};

// Creates the home with `.claude/settings.json` (naming `product_exe`) and
// `.claude/LIVE_AGENT_IDS.json`, or fails the test (leaving nothing behind).
IsolatedHome setup_isolated_home(std::string_view product_exe = PRODUCT_EXE);

// The same, in a directory made by `make_dir` (for tests that make a step fail).
IsolatedHome setup_isolated_home_in(platform::TempDir (*make_dir)(), std::string_view product_exe = PRODUCT_EXE);

// The one-line settings text for a product path (backslashes become forward slashes).
std::string settings_json_text(std::string_view product_exe);

inline constexpr std::string_view LIVE_AGENT_IDS_TEXT = R"({"ids":[],"last_used":""})";

}  // namespace skorrel
