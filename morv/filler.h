#pragma once
// The filler the flooding faults write: lines of 100 bytes that hold no token.

#include <string>

namespace morv {

// A megabyte of filler lines, written a chunk at a time.
std::string filler_chunk();

}  // namespace morv
