# Whether a path is absolute by the rules of the system the programs are built for, not of the
# one that builds them: CMake's IS_ABSOLUTE on a Linux host calls every Windows path relative.
#
#   skorrel_path_is_absolute(<out> <path> WINDOWS|POSIX)
#
# WINDOWS: a drive and a slash or backslash (C:\x, C:/x), or a UNC path (\\server\share\x);
# not C:x, which is relative to the current folder of drive C:, nor \x, which is relative to
# the current drive. POSIX: a leading slash.
function(skorrel_path_is_absolute out path system)
  if(system STREQUAL "WINDOWS")
    set(pattern "^([A-Za-z]:[/\\]|[/\\][/\\][^/\\]+[/\\][^/\\]+)")
  elseif(system STREQUAL "POSIX")
    set(pattern "^/")
  else()
    message(FATAL_ERROR "skorrel_path_is_absolute: no rules for the system \"${system}\"")
  endif()
  if(path MATCHES "${pattern}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Stops the configure step unless `path`, the value of the cache variable `name`, is absolute
# by the rules of `system` (WINDOWS or POSIX).
function(skorrel_require_absolute_path name path system)
  skorrel_path_is_absolute(absolute "${path}" ${system})
  if(absolute)
    return()
  endif()
  if(system STREQUAL "WINDOWS")
    set(example [[C:\path\to\morv.exe or \\server\share\morv.exe]])
  else()
    set(example "/opt/morv/bin/morv")
  endif()
  message(FATAL_ERROR "${name} must be an absolute path, such as ${example}, not \"${path}\": the programs "
                      "start it from whatever folder they are run in.")
endfunction()
