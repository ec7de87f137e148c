/*
 * Decodes and encodes UTF-8 around decode_first(), which alone judges what is well formed.
 * Validation, lossy decoding and the iterator all advance by the length it reports, so they agree
 * on where each bad sequence ends.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace skorrel::text {
namespace {

constexpr std::string_view REPLACEMENT_BYTES = "\xEF\xBF\xBD";

unsigned char byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// Offset of the first ill-formed sequence, or bytes.size() when there is none.
std::size_t first_invalid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Most text is ASCII: eight bytes at a time while none has its high bit set.
    std::uint64_t word = 0;
    // memcpy reads the word at any alignment, and the mask is the same for every byte, so byte
    // order does not matter. Shorter tails go byte by byte.
    if (bytes.size() - i >= sizeof word) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (byte_at(bytes, i) < 0x80) {
      ++i;
      continue;
    }
    // The iterator and the lossy decoder rely on the same call, so a text passes here exactly when
    // decoding it replaces nothing.
    const DecodedChar decoded = decode_first(bytes.substr(i));
    if (!decoded.valid) return i;
    i += decoded.length;
  }
  return i;
}

}  // namespace

DecodedChar decode_first(std::string_view bytes) {
  if (bytes.empty()) return {REPLACEMENT_CHARACTER, 0, false};
  const unsigned char lead = byte_at(bytes, 0);
  if (lead < 0x80) return {lead, 1, true};

  // The lead byte fixes the length and the range of the first continuation byte; the
  // narrowed ranges exclude overlong forms, surrogates and values beyond U+10FFFF.
  std::size_t continuation_count = 0;
  char32_t code_point = 0;
  // These bounds hold for the first continuation byte only; the loop below widens them again after
  // it.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_count = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would give U+D800. A0 is above 9F, so the sequence is refused with length 1, and
    // the two bytes after it are then refused singly.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_count = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot start a character.
    return {REPLACEMENT_CHARACTER, 1, false};
  }

  for (std::size_t i = 1; i <= continuation_count; ++i) {
    if (i >= bytes.size()) return {REPLACEMENT_CHARACTER, i, false};
    const unsigned char next = byte_at(bytes, i);
    // The offending byte is not counted in the length, so it is decoded again as a possible start:
    // E2 82 41 gives one U+FFFD for two bytes, then "A".
    if (next < low || next > high) return {REPLACEMENT_CHARACTER, i, false};
    // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, continuation_count + 1, true};
}

bool is_valid_utf8(std::string_view bytes) { return first_invalid(bytes) == bytes.size(); }

std::string decode_utf8_lossy(std::string_view bytes) {
  // The valid prefix is copied as a block, and decoding starts only at the first bad sequence.
  std::size_t i = first_invalid(bytes);
  if (i == bytes.size()) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + REPLACEMENT_BYTES.size());
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    const DecodedChar decoded = decode_first(bytes.substr(i));
    if (decoded.valid) {
      out.append(bytes.substr(i, decoded.length));
    } else {
      out.append(REPLACEMENT_BYTES);
    }
    // The length is at least 1 here because the input is not empty, so the loop always advances.
    i += decoded.length;
  }
  return out;
}

// The ranges choose the shortest form, the only one decode_first() accepts: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      out.append(REPLACEMENT_BYTES);
      return;
    }
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.append(REPLACEMENT_BYTES);
  }
}

// Decodes at once, so dereferencing only reads a stored value. At the end offset the rest is empty
// and the length 0, which makes the end iterator valid to build.
CodePoints::Iterator::Iterator(std::string_view bytes, std::size_t offset)
    : bytes_(bytes), offset_(offset), current_(decode_first(bytes.substr(offset))) {}

CodePoints::Iterator& CodePoints::Iterator::operator++() {
  offset_ += current_.length;
  current_ = decode_first(bytes_.substr(offset_));
  return *this;
}

CodePoints::Iterator CodePoints::Iterator::operator++(int) {
  Iterator previous = *this;
  ++*this;
  return previous;
}

}  // namespace skorrel::text
