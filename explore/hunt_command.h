#pragma once
// `skorrel-explore hunt`: the product's delivery faults found with no hint of where they are.
// A profile of a few clean traced trials gives the places; the search tries delays, kills and
// errors there under a budget, spending it where the outcomes change; each distinct violation
// is shrunk, confirmed and explained by its timeline.

#include <string>
#include <vector>

namespace skorrel::explore {

// `args` after "hunt", `program` how this explorer was started; the exit status.
int hunt_command(const std::vector<std::string>& args, const std::string& program);

}  // namespace skorrel::explore
