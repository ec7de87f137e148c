# Programs that start often link their run-time libraries in: resolving libstdc++'s symbols
# is most of the start-up of a short dynamically linked run. Sanitizer builds keep the shared
# run-time, whose operator new the sanitizers replace, and cannot link statically at all;
# Windows builds are static already (cmake/mingw-w64.cmake).
#
#   skorrel_link_runtime_statically(<target> CXX_RUNTIME [NO_PIE])
#       libstdc++ and libgcc linked in, the C library shared (libdw loads plug-ins through
#       it). NO_PIE: not position independent either, so the run-time's vtables need no
#       relocation at each start.
#   skorrel_link_runtime_statically(<target> EVERYTHING)
#       a fully static program: no dynamic loader at all.
function(skorrel_link_runtime_statically target mode)
  if(WIN32 OR NOT "${SKORREL_SANITIZE}" STREQUAL "" OR SKORREL_FUZZ)
    return()
  endif()
  if(mode STREQUAL "EVERYTHING")
    target_link_options(${target} PRIVATE -static)
  elseif(mode STREQUAL "CXX_RUNTIME")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    if("NO_PIE" IN_LIST ARGN)
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  else()
    message(FATAL_ERROR "skorrel_link_runtime_statically: unknown mode ${mode}")
  endif()
endfunction()
