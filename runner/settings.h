/*
 * Gives each environment setting one spelling, as a character array that converts to the `const
 * char*` a lookup takes; being inline, each name is one object across all the files that include
 * it.
 */
#pragma once
// Names of the environment settings the runner reads.

#include "failure/backtrace_setting.h"

namespace skorrel {

inline constexpr char TEST_THREADS_SETTING[] = "SKORREL_TEST_THREADS";
inline constexpr char MIN_STACK_SETTING[] = "SKORREL_MIN_STACK";
inline constexpr char NOCAPTURE_SETTING[] = "SKORREL_NOCAPTURE";
inline constexpr char SHUFFLE_SETTING[] = "SKORREL_SHUFFLE";
inline constexpr char SHUFFLE_SEED_SETTING[] = "SKORREL_SHUFFLE_SEED";
inline constexpr char TIME_UNIT_SETTING[] = "SKORREL_TIME_UNIT";
inline constexpr char TIME_INTEGRATION_SETTING[] = "SKORREL_TIME_INTEGRATION";
inline constexpr char TIME_DOC_SETTING[] = "SKORREL_TIME_DOC";
inline constexpr char BOOTSTRAP_SETTING[] = "SKORREL_BOOTSTRAP";

}  // namespace skorrel
