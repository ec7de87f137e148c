#pragma once
// UTF-8 checks, lossy decoding and code-point iteration.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace skorrel::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD, one per maximal subpart (the
// longest prefix of a well-formed sequence, or else one byte), as Unicode, W3C and WHATWG
// recommend. Valid input is returned unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of `code_point`; surrogates and values beyond U+10FFFF are
// written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The first character of a byte sequence.
struct DecodedChar {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes taken: the sequence, or the maximal subpart when !valid
  bool valid;
};

// Decodes the character at the start of `bytes`; empty input gives length 0.
DecodedChar decode_first(std::string_view bytes);

// The code points of a text, for range-for. Ill-formed sequences come out as U+FFFD, one per
// maximal subpart, like decode_utf8_lossy(). The text must outlive the view.
class CodePoints {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(std::string_view bytes, std::size_t offset);

    char32_t operator*() const { return current_.code_point; }
    Iterator& operator++();
    Iterator operator++(int);
    bool operator==(const Iterator& other) const { return offset_ == other.offset_; }

    // Byte offset of the current character in the text.
    std::size_t offset() const { return offset_; }
    // Whether the current character was well formed in the text.
    bool valid() const { return current_.valid; }

   private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
    DecodedChar current_{REPLACEMENT_CHARACTER, 0, false};
  };

  explicit CodePoints(std::string_view bytes) : bytes_(bytes) {}
  Iterator begin() const { return Iterator(bytes_, 0); }
  Iterator end() const { return Iterator(bytes_, bytes_.size()); }

 private:
  std::string_view bytes_;
};

}  // namespace skorrel::text
