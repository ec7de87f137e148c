# Header-only and source dependencies of a cross build, taken from the build host.

# nlohmann/json: a copy of its header directory alone, so that the rest of the host's
# /usr/include (with headers for the host's C library) never reaches the target's compiler.
set(SKORREL_HOST_JSON_DIR "/usr/include/nlohmann" CACHE PATH "The host's nlohmann/json header directory")
if(NOT EXISTS "${SKORREL_HOST_JSON_DIR}/json.hpp")
  message(FATAL_ERROR "nlohmann/json not found in ${SKORREL_HOST_JSON_DIR} (install nlohmann-json3-dev)")
endif()
set(SKORREL_CROSS_INCLUDE_DIR "${CMAKE_BINARY_DIR}/cross-include")
file(COPY "${SKORREL_HOST_JSON_DIR}" DESTINATION "${SKORREL_CROSS_INCLUDE_DIR}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${SKORREL_CROSS_INCLUDE_DIR}")

# CLI11 (skorrel-explore's command line), header-only: its header directory likewise.
set(SKORREL_HOST_CLI11_DIR "/usr/include/CLI" CACHE PATH "The host's CLI11 header directory")
if(NOT EXISTS "${SKORREL_HOST_CLI11_DIR}/CLI.hpp")
  message(FATAL_ERROR "CLI11 not found in ${SKORREL_HOST_CLI11_DIR} (install libcli11-dev)")
endif()
file(COPY "${SKORREL_HOST_CLI11_DIR}" DESTINATION "${SKORREL_CROSS_INCLUDE_DIR}")
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${SKORREL_CROSS_INCLUDE_DIR}")

# GoogleTest built from the host's sources, with the names find_package(GTest) gives.
set(SKORREL_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS "${SKORREL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${SKORREL_GOOGLETEST_SOURCE_DIR} (install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${SKORREL_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
# Our warning flags are not GoogleTest's business.
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -Wno-error)
endforeach()
foreach(target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${target})
    add_library(GTest::${target} ALIAS ${target})
  endif()
endforeach()

# One ctest test per test program, standing in for GoogleTest's discovery of every case:
# under Wine each program start costs a second or more, and a run per case would take the
# better part of an hour. The program's own output names each failing case.
function(gtest_discover_tests target)
  add_test(NAME ${target} COMMAND ${target})
  # A child left running with the test's output pipe would hold ctest for its default 25
  # minutes; every program here ends within a few.
  set_tests_properties(${target} PROPERTIES TIMEOUT 900)
endfunction()
