/*
 * Walks the calling thread's stack into raw addresses first, then resolves them one by one,
 * innermost first, into plain StackFrame values.
 */
#include "platform/backtrace.h"

// Resolve through libdw, which reads the DWARF line tables of every loaded object.
#define BACKWARD_HAS_DW 1
#include <backward.hpp>

namespace skorrel::platform {

std::vector<StackFrame> capture_stack() {
  backward::StackTrace trace;
  trace.load_here(128);
  trace.skip_n_firsts(1);
  backward::TraceResolver resolver;
  resolver.load_stacktrace(trace);

  std::vector<StackFrame> frames;
  frames.reserve(trace.size());
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const backward::ResolvedTrace resolved = resolver.resolve(trace[i]);
    StackFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(resolved.addr);
    // Without DWARF for the address the source function is empty, so the object file's symbol name
    // stands in; both may be empty.
    frame.function = resolved.source.function.empty() ? resolved.object_function : resolved.source.function;
    frame.file = resolved.source.filename;
    frame.line = resolved.source.line;
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace skorrel::platform
