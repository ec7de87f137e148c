#pragma once
// SipHash with 64-bit output, fed incrementally.

#include <cstdint>
#include <string_view>

namespace skorrel {

// A streaming SipHash-c-d hasher: the round counts are parameters so that the same code
// serves SipHash-1-3 (the shuffle's hash) and SipHash-2-4 (the one with published vectors).
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1, unsigned compression_rounds, unsigned finalization_rounds);

  // SipHash-1-3 with both keys zero.
  static SipHasher sip13_zero_key() { return SipHasher(0, 0, 1, 3); }

  void write(std::string_view bytes);
  void write_u8(std::uint8_t byte);
  // Feeds the 8 bytes of `value`, least significant first.
  void write_u64(std::uint64_t value);
  // The digest of everything written so far; the hasher can go on taking bytes afterwards.
  std::uint64_t finish() const;

 private:
  struct State {
    std::uint64_t v0, v1, v2, v3;
  };
  void compress(std::uint64_t block);

  State state_;
  unsigned compression_rounds_;
  unsigned finalization_rounds_;
  std::uint64_t tail_ = 0;      // bytes not yet forming a whole block, least significant first
  unsigned tail_size_ = 0;      // 0 to 7
  std::uint64_t length_ = 0;    // bytes written; only its low byte enters the digest
};

}  // namespace skorrel
