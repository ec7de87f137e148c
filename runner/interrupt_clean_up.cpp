#include "runner/interrupt_clean_up.h"

#include "platform/cleanup_registry.h"
#include "platform/interrupt.h"
#include "platform/os_error.h"

namespace skorrel {
namespace {

void clean_up_registered() noexcept { platform::CleanupRegistry::process().clean_up(); }

}  // namespace

void clean_up_on_interrupt() noexcept {
  try {
    platform::end_process_on_interrupt(&clean_up_registered);
  } catch (const platform::OsError&) {
    // Not worth failing a run for: an interrupt then only ends it at once, leaving its
    // children and homes, as it would without this.
  }
}

}  // namespace skorrel
