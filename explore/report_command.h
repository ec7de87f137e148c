#pragma once
// `skorrel-explore report`: the end of the exploration that records make up, printed as one
// run of their trials would have printed it.

#include <string>
#include <vector>

namespace skorrel::explore {

// `args` after "report"; the exit status.
int report_command(const std::vector<std::string>& args);

}  // namespace skorrel::explore
