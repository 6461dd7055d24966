cmake_minimum_required(VERSION 3.22)
# The kit's order: each group may include only the groups below it (besides
# itself), and the upward arrows that docs/design.md names, file by file.
# Run with -DSOURCE_DIR=...
set(ORDER records drivers screen output wait lifecycle dialogue sysop)
# The documented exceptions: the status line's redraw on a clear, the full
# page's prompt from within the pipeline (re-entry), the sysop key table from
# the key wait (re-entry) and DoorFail from the key wait, which never returns.
set(UPWARD
  "screen/local_ansi.cpp>wait/status_line.h"
  "output/output.cpp>dialogue/paging.h"
  "output/mci.cpp>dialogue/paging.h"
  "wait/key_wait.cpp>sysop/sysop_keys.h"
  "wait/key_wait.cpp>lifecycle/shutdown.h")

file(GLOB groups LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/kit ${SOURCE_DIR}/kit/*)
set(faults "")
foreach(group ${groups})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/kit/${group})
    continue()
  endif()
  list(FIND ORDER ${group} rank)
  if(rank LESS 0)
    string(APPEND faults "kit/${group}: a group without its place in tests/layers/kit_parts.cmake\n")
    continue()
  endif()
  file(GLOB files RELATIVE ${SOURCE_DIR}/kit ${SOURCE_DIR}/kit/${group}/*)
  foreach(f ${files})
    file(STRINGS ${SOURCE_DIR}/kit/${f} includes REGEX "^#include \"kit/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"kit/([^\"]+)\".*" "\\1" target "${line}")
      string(REGEX REPLACE "/.*" "" other "${target}")
      list(FIND ORDER ${other} otherRank)
      if(otherRank LESS 0)
        string(APPEND faults "kit/${f}: includes kit/${target}, outside every group\n")
      elseif(otherRank GREATER rank AND NOT "${f}>${target}" IN_LIST UPWARD)
        string(APPEND faults "kit/${f}: kit/${group} may not include kit/${target}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(edge ${UPWARD})
  string(REGEX REPLACE ">.*" "" from "${edge}")
  string(REGEX REPLACE ".*>" "" to "${edge}")
  file(STRINGS ${SOURCE_DIR}/kit/${from} found REGEX "^#include \"kit/${to}\"")
  if(NOT found)
    string(APPEND faults "kit/${from}: the upward arrow to kit/${to} is gone: drop it from the list\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
