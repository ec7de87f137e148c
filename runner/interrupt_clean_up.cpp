#include "runner/interrupt_clean_up.h"

#include "platform/child_reaper.h"
#include "platform/cleanup_registry.h"
#include "platform/interrupt.h"
#include "platform/os_error.h"

namespace skorrel {

void clean_up_on_interrupt() noexcept {
  try {
    platform::become_child_reaper();
  } catch (const platform::OsError&) {
    // A process that leaves a product's tree then outlives the run, as it would without this.
  }
  try {
    platform::end_process_on_interrupt([] {
      platform::CleanupRegistry::process().clean_up();
      // The trees ended above hand over what had left them; a listener that a failed test
      // left running goes too.
      platform::end_unowned_children();
    });
  } catch (const platform::OsError&) {
    // Not worth failing a run for: an interrupt then only ends it at once, leaving its
    // children and homes, as it would without this.
  }
}

}  // namespace skorrel
