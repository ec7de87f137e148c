/*
 * Returns the arguments unchanged, patterns included, as a plain copy.
 */
#include "platform/wildcard.h"

namespace skorrel::platform {

std::vector<std::string> expand_wildcards(const std::vector<std::string>& args) { return args; }

}  // namespace skorrel::platform
