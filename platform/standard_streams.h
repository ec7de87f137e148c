#pragma once
// Standard streams that the process was started without.

namespace skorrel::platform {

// Keeps a standard stream that was closed at the first call from being reused: its slot is
// held by the null device, so no file or pipe opened later can take it (and receive the
// report meant for standard output), while write_stdout and write_stderr keep failing for
// it as for the closed handle it was. Call it before anything opens a file; later calls do
// nothing. No effect where new files never take a standard stream's place (Windows).
void hold_standard_streams();

// Whether standard input (0), output (1) or error (2) was closed when
// hold_standard_streams() first ran.
bool standard_stream_was_closed(int stream);

}  // namespace skorrel::platform
