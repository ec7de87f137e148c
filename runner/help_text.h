#pragma once
// The runner's help text.

#include <string>
#include <string_view>

namespace skorrel {

// The whole help for the program called `program`: usage line, option rows and the
// explanation that follows them, ending with a line end.
std::string help_text(std::string_view program);

namespace detail {
// Packs the words of each line of `description` (outer white space trimmed) into rows of
// at most `width` characters; a longer word stands alone. Empty lines give no row.
std::string wrap_description(std::string_view description, std::size_t width, std::string_view row_separator);
}  // namespace detail

}  // namespace skorrel
