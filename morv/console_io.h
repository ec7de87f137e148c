#pragma once
// The stand-in's standard streams: whole-input reads, flushed output, one-line errors.

#include <optional>
#include <string>
#include <string_view>

namespace morv {

// Everything on standard input up to its end; nothing when reading fails.
std::optional<std::string> read_all_stdin();

// Writes `bytes` to standard output and flushes at once; false when that failed.
bool write_out(std::string_view bytes);

// Writes "morv: <message>" and a line feed to standard error.
void report(std::string_view message);

}  // namespace morv
