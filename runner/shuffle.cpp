#include "runner/shuffle.h"

namespace skorrel {

// Placeholder until the seeded permutation lands: keeps the table order.
void shuffle_tests(std::vector<TestDescriptor>&, std::uint64_t) {}

}  // namespace skorrel
