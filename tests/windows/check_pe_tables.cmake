# Reads MODULE's export and import tables with OBJDUMP (-p) and fails unless
# it exports exactly plugMain and SetLogCallback and imports only from
# KERNEL32, the C runtime (msvcrt or the UCRT's api-ms-win-crt-*) and OPENGL32.
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${MODULE}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${listing}")
set(imports "")
set(unexpected "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  list(APPEND imports "${dll}")
  if(NOT lower MATCHES "^(kernel32|msvcrt|opengl32)\\.dll$" AND
     NOT lower MATCHES "^api-ms-win-crt-[a-z0-9-]+\\.dll$")
    list(APPEND unexpected "${dll}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "${MODULE} imports from [${unexpected}]; allowed: KERNEL32, msvcrt or "
                      "api-ms-win-crt-*, OPENGL32")
endif()
if(NOT imports)
  message(FATAL_ERROR "no import table found in ${MODULE}")
endif()

# The name table follows "[Ordinal/Name Pointer] Table": one "[ n] name" a
# line. Brackets would confuse CMake's lists, so the lines are matched as
# "<spaces><digits>) name" after turning each "]" into ")".
string(FIND "${listing}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${MODULE} has no export name table")
endif()
string(SUBSTRING "${listing}" ${at} -1 tail)
string(REPLACE "[" "(" tail "${tail}")
string(REPLACE "]" ")" tail "${tail}")
string(REGEX MATCH "Table\n(([ \t]+\\( *[0-9]+\\) [^\n]+\n)*)" block "${tail}")
string(REGEX MATCHALL "\\) [^\n]+" name_lines "${CMAKE_MATCH_1}")
set(exports "")
foreach(line IN LISTS name_lines)
  string(REGEX REPLACE "^\\) " "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "SetLogCallback;plugMain")
  message(FATAL_ERROR "${MODULE} exports [${exports}], expected [SetLogCallback;plugMain]")
endif()
message(STATUS "${MODULE}: exports ${exports}; imports ${imports}")
