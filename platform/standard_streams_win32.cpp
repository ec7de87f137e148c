#include "platform/standard_streams.h"

namespace skorrel::platform {

// A closed standard handle stays closed: files opened later never become one.
void hold_standard_streams() {}

bool standard_stream_was_closed(int) { return false; }

}  // namespace skorrel::platform
