# Lists the defined dynamic symbols of MODULE with NM and fails unless they
# are exactly plugMain and SetLogCallback.
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${listing}")
set(exported "")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
if(NOT exported STREQUAL "SetLogCallback;plugMain")
  message(FATAL_ERROR "module exports [${exported}], expected [SetLogCallback;plugMain]")
endif()
message(STATUS "module exports: ${exported}")
