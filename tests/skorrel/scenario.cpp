#include "tests/skorrel/scenario.h"

#include "tests/skorrel/isolated_home.h"

namespace skorrel {

void stream_and_hook_check_deliver_exactly_once() {
  const IsolatedHome home = setup_isolated_home();
}

}  // namespace skorrel
