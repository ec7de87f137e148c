# Sanitizer and fuzzing builds. Every target of the tree, the stand-in morv included, is
# instrumented, so that the race runs instrumented end to end.
#   -DSKORREL_SANITIZE=address   AddressSanitizer (with LeakSanitizer) and UBSan
#   -DSKORREL_SANITIZE=thread    ThreadSanitizer
#   -DSKORREL_FUZZ=ON            libFuzzer targets of fuzz/ (clang only), with ASan and UBSan
# The asan and tsan test presets (CMakePresets.json) and scripts/run-fuzzers set the run-time
# options.

set(SKORREL_SANITIZE "" CACHE STRING "Sanitizers to build with: address, thread or empty for none")
set_property(CACHE SKORREL_SANITIZE PROPERTY STRINGS "" address thread)
option(SKORREL_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang)" OFF)

if(SKORREL_FUZZ)
  # Coverage feedback for the whole tree; the fuzzer's own main is linked into the targets.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/fuzz/source_location_shim.h")
  endif()
elseif(SKORREL_SANITIZE STREQUAL "address")
  # A finding must fail the test that made it, not scroll past: no recovery from UBSan.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(SKORREL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT SKORREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SKORREL_SANITIZE must be address, thread or empty, not '${SKORREL_SANITIZE}'")
endif()

if(NOT SKORREL_SANITIZE STREQUAL "")
  # The instrumentation finds the same faults at -O1 as at the build type's -O2, which
  # costs far more to compile for no finding (the later -O wins). -O1 is what the
  # sanitizers' own documentation suggests for a usable pace at run time.
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1>)
endif()

if(NOT SKORREL_SANITIZE STREQUAL "" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The instrumentation defeats g++'s flow analysis: it then warns of uninitialised members
  # inside libstdc++'s own <regex> and <functional>. The ordinary build keeps the warning.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
