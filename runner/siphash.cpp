/*
 * Computes SipHash incrementally: bytes gather in a tail word, each full word is mixed into the
 * four-word state, and finish pads and finalizes a copy. Since every write goes through write_u8,
 * the digest depends on the byte sequence alone and not on how it was split into calls.
 */
#include "runner/siphash.h"

#include <bit>

namespace skorrel {
namespace {

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, unsigned compression_rounds,
                     unsigned finalization_rounds)
    : state_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL},
      compression_rounds_(compression_rounds),
      finalization_rounds_(finalization_rounds) {}

void SipHasher::compress(std::uint64_t block) {
  state_.v3 ^= block;
  for (unsigned r = 0; r < compression_rounds_; ++r) sip_round(state_.v0, state_.v1, state_.v2, state_.v3);
  state_.v0 ^= block;
}

void SipHasher::write_u8(std::uint8_t byte) {
  // With two bytes already held, the next one lands in bits 16 to 23.
  tail_ |= static_cast<std::uint64_t>(byte) << (8 * tail_size_);
  ++length_;
  if (++tail_size_ == 8) {
    compress(tail_);
    tail_ = 0;
    tail_size_ = 0;
  }
}

void SipHasher::write(std::string_view bytes) {
  for (char c : bytes) write_u8(static_cast<std::uint8_t>(c));
}

void SipHasher::write_u64(std::uint64_t value) {
  for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t SipHasher::finish() const {
  SipHasher last = *this;
  // The last block holds the leftover bytes low and the length modulo 256 in its top byte: after
  // 10 bytes, two are left over and the top byte is 0x0A. At most seven bytes are left over, so
  // the two parts cannot overlap.
  const std::uint64_t block = last.tail_ | (length_ << 56);
  last.compress(block);
  State& s = last.state_;
  s.v2 ^= 0xff;
  for (unsigned r = 0; r < finalization_rounds_; ++r) sip_round(s.v0, s.v1, s.v2, s.v3);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace skorrel
