#pragma once
// The environment setting that asks failure reports for a backtrace: unset or "0" for none
// (a one-time hint instead), "full" for every frame, anything else for the test's own frames.

namespace skorrel {

inline constexpr char BACKTRACE_SETTING[] = "SKORREL_BACKTRACE";

}  // namespace skorrel
