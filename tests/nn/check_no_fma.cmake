# Disassembles the interpreter library and fails on any fused multiply-add:
# the results are defined with every product rounded before it is added, so
# one vfmadd anywhere changes bits. Run with -DOBJDUMP=... -DLIBRARY=...
# -DEXPECT_AVX512=ON|OFF; the last also proves the AVX-512 kernels really are
# AVX-512 code (a compiler flag that silently drops the instruction set
# would otherwise pass unseen).
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE disassembly RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]v?f(n)?m(add|sub|addsub|subadd)[0-9a-z]*[ \t][^\n]*" fused "${disassembly}")
list(LENGTH fused count)
if(count GREATER 0)
  list(GET fused 0 first)
  message(FATAL_ERROR "${count} fused multiply-add instructions in ${LIBRARY}, first: ${first}")
endif()
if(EXPECT_AVX512)
  string(FIND "${disassembly}" "%zmm" zmm)
  if(zmm EQUAL -1)
    message(FATAL_ERROR "no AVX-512 instruction in ${LIBRARY}: the avx512 kernels lost their instruction set")
  endif()
endif()
message(STATUS "no fused multiply-add in ${LIBRARY}")
