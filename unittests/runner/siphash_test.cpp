#include "runner/siphash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace skorrel {
namespace {

std::string bytes_up_to(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// The digest as the reference vectors print it: its 8 bytes, least significant first.
std::string little_endian_hex(std::uint64_t value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned>((value >> (8 * i)) & 0xff);
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0xf]);
  }
  return text;
}

std::uint64_t sip13(const std::string& message) {
  SipHasher hasher = SipHasher::sip13_zero_key();
  hasher.write(message);
  return hasher.finish();
}

// The 64 SipHash-2-4 vectors published with the reference implementation (vectors_sip64):
// key 00 01 .. 0f, message i holds the bytes 00 01 .. i-1.
constexpr std::array<const char*, 64> SIP24_VECTORS = {
    "310e0edd47db6f72", "fd67dc93c539f874", "5a4fa9d909806c0d", "2d7efbd796666785",
    "b7877127e09427cf", "8da699cd64557618", "cee3fe586e46c9cb", "37d1018bf50002ab",
    "6224939a79f5f593", "b0e4a90bdf82009e", "f3b9dd94c5bb5d7a", "a7ad6b22462fb3f4",
    "fbe50e86bc8f1e75", "903d84c02756ea14", "eef27a8e90ca23f7", "e545be4961ca29a1",
    "db9bc2577fcc2a3f", "9447be2cf5e99a69", "9cd38d96f0b3c14b", "bd6179a71dc96dbb",
    "98eea21af25cd6be", "c7673b2eb0cbf2d0", "883ea3e395675393", "c8ce5ccd8c030ca8",
    "94af49f6c650adb8", "eab8858ade92e1bc", "f315bb5bb835d817", "adcf6b0763612e2f",
    "a5c91da7acaa4dde", "716595876650a2a6", "28ef495c53a387ad", "42c341d8fa92d832",
    "ce7cf2722f512771", "e37859f94623f3a7", "381205bb1ab0e012", "ae97a10fd434e015",
    "b4a31508beff4d31", "81396229f0907902", "4d0cf49ee5d4dcca", "5c73336a76d8bf9a",
    "d0a704536ba93e0e", "925958fcd6420cad", "a915c29bc8067318", "952b79f3bc0aa6d4",
    "f21df2e41d4535f9", "87577519048f53a9", "10a56cf5dfcd9adb", "eb75095ccd986cd0",
    "51a9cb9ecba312e6", "96afadfc2ce666c7", "72fe52975a4364ee", "5a1645b276d592a1",
    "b274cb8ebf87870a", "6f9bb4203de7b381", "eaecb2a30b22a87f", "9924a43cc1315724",
    "bd838d3aafbf8db7", "0b1a2a3265d51aea", "135079a3231ce660", "932b2846e4d70666",
    "e1915f5cb1eca46c", "f325965ca16d629f", "575ff28e60381be5", "724506eb4c328a95",
};

TEST(SipHash24, MatchesTheReferenceVectors) {
  for (std::size_t length = 0; length < SIP24_VECTORS.size(); ++length) {
    SipHasher hasher(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4);
    hasher.write(bytes_up_to(length));
    EXPECT_EQ(little_endian_hex(hasher.finish()), SIP24_VECTORS[length]) << "message length " << length;
  }
}

// SipHash-1-3 has no published vector set of its own. The expected digests come from two
// independent sources that agree with each other:
//  - CPython 3.11, whose bytes hash is SipHash-1-3 and whose key is all zeros under
//    PYTHONHASHSEED=0: `hash(message) & (2**64 - 1)`. The "abc" value is also the one
//    CPython's own test suite lists for siphash13 with seed 0 (-4594863902769663758).
//    CPython maps the empty message to 0 without hashing, so that case comes only from:
//  - this small Python implementation, which also reproduces the SipHash-2-4 table above
//    with sip(2, 4, 0x0706050403020100, 0x0f0e0d0c0b0a0908, bytes(range(i))):
//
//      M = (1 << 64) - 1
//      def rotl(x, b): return ((x << b) | (x >> (64 - b))) & M
//      def sip(c, d, k0, k1, data):
//          v = [k0 ^ 0x736f6d6570736575, k1 ^ 0x646f72616e646f6d,
//               k0 ^ 0x6c7967656e657261, k1 ^ 0x7465646279746573]
//          def rnd():
//              v[0] = (v[0] + v[1]) & M; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32)
//              v[2] = (v[2] + v[3]) & M; v[3] = rotl(v[3], 16); v[3] ^= v[2]
//              v[0] = (v[0] + v[3]) & M; v[3] = rotl(v[3], 21); v[3] ^= v[0]
//              v[2] = (v[2] + v[1]) & M; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32)
//          n = len(data) - len(data) % 8
//          blocks = [int.from_bytes(data[i:i + 8], 'little') for i in range(0, n, 8)]
//          blocks.append(int.from_bytes(data[n:], 'little') | ((len(data) & 0xff) << 56))
//          for m in blocks:
//              v[3] ^= m
//              for _ in range(c): rnd()
//              v[0] ^= m
//          v[2] ^= 0xff
//          for _ in range(d): rnd()
//          return v[0] ^ v[1] ^ v[2] ^ v[3]
struct Sip13Case {
  std::string message;
  std::uint64_t digest;
};

TEST(SipHash13, MatchesIndependentlyComputedDigests) {
  const Sip13Case cases[] = {
      {"", 0xd1fba762150c532cULL},
      {"a", 0x407448d2b89b1813ULL},
      {"abc", 0xc03bc3a0042630f2ULL},
      {bytes_up_to(7), 0x2f098ab0c751325aULL},
      {bytes_up_to(8), 0xead411e67ebe2eeaULL},
      {bytes_up_to(9), 0x75927f9d95124362ULL},
      {bytes_up_to(16), 0x8972188433a5c5b7ULL},
      {"stream_and_hook_check_deliver_exactly_once", 0x779b7e02a529b09aULL},
  };
  for (const Sip13Case& c : cases) {
    EXPECT_EQ(sip13(c.message), c.digest) << "message of " << c.message.size() << " bytes";
  }
}

TEST(SipHasher, SplittingTheInputDoesNotChangeTheDigest) {
  const std::string message = bytes_up_to(27);
  const std::uint64_t whole = sip13(message);
  for (std::size_t first = 0; first <= message.size(); ++first) {
    for (std::size_t second = first; second <= message.size(); ++second) {
      SipHasher hasher = SipHasher::sip13_zero_key();
      hasher.write(message.substr(0, first));
      hasher.write(message.substr(first, second - first));
      hasher.write(message.substr(second));
      ASSERT_EQ(hasher.finish(), whole) << "split at " << first << " and " << second;
    }
  }
}

TEST(SipHasher, IntegersAreFedLeastSignificantByteFirst) {
  SipHasher by_integer = SipHasher::sip13_zero_key();
  by_integer.write_u8(0xFF);
  by_integer.write_u64(0x0123456789abcdefULL);
  EXPECT_EQ(by_integer.finish(), sip13(std::string("\xff\xef\xcd\xab\x89\x67\x45\x23\x01", 9)));
}

TEST(SipHasher, FinishLeavesTheHasherUsable) {
  SipHasher hasher = SipHasher::sip13_zero_key();
  hasher.write("ab");
  EXPECT_EQ(hasher.finish(), sip13("ab"));
  EXPECT_EQ(hasher.finish(), sip13("ab"));
  hasher.write("c");
  EXPECT_EQ(hasher.finish(), sip13("abc"));
}

}  // namespace
}  // namespace skorrel
