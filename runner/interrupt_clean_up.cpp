#include "runner/interrupt_clean_up.h"

#include "platform/cleanup_registry.h"
#include "platform/interrupt.h"
#include "platform/os_error.h"

namespace skorrel {

void clean_up_on_interrupt() noexcept {
  try {
    platform::end_process_on_interrupt([] { platform::CleanupRegistry::process().clean_up(); });
  } catch (const platform::OsError&) {
    // Not worth failing a run for: an interrupt then only ends it at once, leaving its
    // children and homes, as it would without this.
  }
}

}  // namespace skorrel
