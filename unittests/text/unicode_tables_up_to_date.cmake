# Regenerates the Unicode tables into a scratch file and compares it with the committed one.
# Prints a line starting with "SKIPPED: " (which the test treats as a skip) when the data or
# Python is missing. Inputs: PYTHON, GENERATOR, UCD_DIR, COMMITTED, OUTPUT.

if(NOT EXISTS "${UCD_DIR}/UnicodeData.txt")
  message("SKIPPED: ${UCD_DIR}/UnicodeData.txt not found (Debian package unicode-data)")
  return()
endif()
if(NOT PYTHON)
  message("SKIPPED: no Python 3 interpreter found to run the generator")
  return()
endif()

execute_process(
  COMMAND "${PYTHON}" "${GENERATOR}" "${UCD_DIR}" --output "${OUTPUT}"
  RESULT_VARIABLE generator_status)
if(NOT generator_status EQUAL 0)
  message(FATAL_ERROR "gen_unicode_tables.py failed: ${generator_status}")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${COMMITTED}"
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "text/unicode_tables.cpp differs from what tools/gen_unicode_tables.py "
                      "makes from ${UCD_DIR}; regenerate it (kept for comparison: ${OUTPUT})")
endif()
file(REMOVE "${OUTPUT}")
