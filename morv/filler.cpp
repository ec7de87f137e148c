/*
 * Pads one line with dots to 99 bytes, adds the newline and repeats it 10,000 times.
 */
#include "morv/filler.h"

namespace morv {

std::string filler_chunk() {
  std::string line = "flood ";
  line.resize(99, '.');
  line += '\n';
  std::string chunk;
  chunk.reserve(line.size() * 10'000);
  for (int i = 0; i < 10'000; ++i) chunk += line;
  return chunk;
}

}  // namespace morv
