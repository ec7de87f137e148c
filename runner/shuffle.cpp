#include "runner/shuffle.h"

#include <utility>

#include "runner/siphash.h"

namespace skorrel {
namespace {

// Digest of the names in their current order. The markers 2 and 0 around each name and
// the 0xFF after it keep neighbouring names from running into each other.
std::uint64_t names_hash(const std::vector<TestDescriptor>& tests) {
  SipHasher hasher = SipHasher::sip13_zero_key();
  hasher.write_u64(tests.size());
  for (const TestDescriptor& desc : tests) {
    hasher.write_u64(2);
    hasher.write(desc.name);
    hasher.write_u8(0xFF);
    hasher.write_u64(0);
  }
  return hasher.finish();
}

std::uint64_t next_state(std::uint64_t state, std::uint64_t extra) {
  SipHasher hasher = SipHasher::sip13_zero_key();
  hasher.write_u64(state);
  hasher.write_u64(extra);
  return hasher.finish();
}

}  // namespace

void shuffle_tests(std::vector<TestDescriptor>& tests, std::uint64_t seed) {
  const std::uint64_t extra = names_hash(tests);
  const std::uint64_t count = tests.size();
  std::uint64_t state = seed;
  for (std::uint64_t i = 0; i < count; ++i) {
    state = next_state(state, extra);
    const std::uint64_t j = i + state % (count - i);
    std::swap(tests[static_cast<std::size_t>(i)], tests[static_cast<std::size_t>(j)]);
  }
}

}  // namespace skorrel
