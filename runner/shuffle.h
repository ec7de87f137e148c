#pragma once
// The seeded order of a shuffled run.

#include <cstdint>
#include <vector>

#include "runner/test_descriptor.h"

namespace skorrel {

// Permutes `tests` by `seed`: the same seed and names always give the same order.
void shuffle_tests(std::vector<TestDescriptor>& tests, std::uint64_t seed);

}  // namespace skorrel
