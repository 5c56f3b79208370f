# Fails unless a library of a fuzz build is instrumented as meant: the
# interpreter and tables the modules link carry no sanitizer or coverage call
# (instrumented, the networks slow the plugMain fuzzers several times over),
# and nn_fuzzer's copy carries both (plain, it would fuzz blind and miss every
# bad read). A flag that comes later on the command line, or one CMake stops
# passing, changes either silently. Run with -DNM=... -DLIBRARY=...
# -DEXPECT=plain|instrumented; a post-build step of those libraries.
execute_process(COMMAND ${NM} --undefined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "__(sanitizer_cov|asan|ubsan)_[A-Za-z0-9_]*" calls "${symbols}")
list(LENGTH calls count)
if(EXPECT STREQUAL "plain")
  if(count GREATER 0)
    list(GET calls 0 first)
    message(FATAL_ERROR "${LIBRARY} should be plain but calls ${count} sanitizer or coverage hooks, first: ${first}")
  endif()
elseif(EXPECT STREQUAL "instrumented")
  foreach(hook __sanitizer_cov_ __asan_ __ubsan_)
    string(FIND "${symbols}" "${hook}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${LIBRARY} should be instrumented but calls no ${hook}* hook")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "EXPECT must be plain or instrumented, not '${EXPECT}'")
endif()
