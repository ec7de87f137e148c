# cmake/absolute_path.cmake's check of the product's path, run with cmake -P against a table
# of paths for each system. A refusal stops the process it happens in, so each row runs in a
# cmake process of its own: this script again, given -DSYSTEM and -DPRODUCT_PATH, which then
# only checks.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/absolute_path.cmake")

if(DEFINED PRODUCT_PATH)
  skorrel_require_absolute_path(MORV_EXE "${PRODUCT_PATH}" ${SYSTEM})
  return()
endif()

# System, verdict, path.
set(cases
  [[WINDOWS absolute Z:\x\morv.exe]]
  [[WINDOWS absolute C:/x/morv.exe]]
  [[WINDOWS absolute c:\Program Files (x86)\morv\morv.cmd]]
  [[WINDOWS absolute \\server\share\morv.exe]]
  [[WINDOWS absolute //server/share/morv.exe]]
  [[WINDOWS absolute \\?\C:\x\morv.exe]]
  [[WINDOWS refused C:morv.exe]]
  [[WINDOWS refused \morv.exe]]
  [[WINDOWS refused /morv.exe]]
  [[WINDOWS refused morv\morv.exe]]
  [[WINDOWS refused .\morv.exe]]
  [[WINDOWS refused \\server]]
  [[WINDOWS refused 1:\morv.exe]]
  [[POSIX absolute /opt/morv/bin/morv]]
  [[POSIX absolute //opt/morv]]
  [[POSIX refused morv/morv]]
  [[POSIX refused ./morv]]
  [[POSIX refused ~/morv]]
  [[POSIX refused C:\x\morv.exe]]
)

set(failures "")
foreach(case IN LISTS cases)
  string(REGEX REPLACE "^([A-Z]+) ([a-z]+) (.*)$" "\\1" system "${case}")
  string(REGEX REPLACE "^([A-Z]+) ([a-z]+) (.*)$" "\\2" verdict "${case}")
  string(REGEX REPLACE "^([A-Z]+) ([a-z]+) (.*)$" "\\3" path "${case}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSYSTEM=${system}" "-DPRODUCT_PATH=${path}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE status
    ERROR_VARIABLE err)
  string(FIND "${err}" "MORV_EXE must be an absolute path" refusal)
  if(verdict STREQUAL "absolute" AND NOT (status EQUAL 0 AND refusal EQUAL -1))
    string(APPEND failures "  ${system} ${path}: refused (status ${status})\n${err}")
  elseif(verdict STREQUAL "refused" AND (status EQUAL 0 OR refusal EQUAL -1))
    string(APPEND failures "  ${system} ${path}: not refused (status ${status})\n${err}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "The product path check went wrong:\n${failures}")
endif()
