# The fake FFGL modules of the host tests, on Linux (.so) and Windows (.dll):
# one source, variants by compile definitions (fake_effect_module.cpp says
# which). Included by tests/host and tests/windows; each module lands in the
# including folder's build folder.
function(qelfx_fake_module name)
  add_library(${name} MODULE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fake_effect_module.cpp)
  set_target_properties(${name} PROPERTIES PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${name} PRIVATE qelfx_options GLEW::GLEW OpenGL::OpenGL Threads::Threads)
  target_compile_definitions(${name} PRIVATE ${ARGN})
endfunction()

qelfx_fake_module(fake_effect)
qelfx_fake_module(fake_effect_twin)
qelfx_fake_module(fake_effect_api1 FAKE_API_MAJOR=1)
qelfx_fake_module(fake_effect_source FAKE_TYPE=FF_SOURCE FAKE_INPUTS=0)
qelfx_fake_module(fake_effect_mixer FAKE_TYPE=FF_MIXER FAKE_INPUTS=2)
qelfx_fake_module(fake_effect_no_entry FAKE_NO_PLUGMAIN)
qelfx_fake_module(fake_effect_fail_pointers FAKE_FAIL_POINTERS)
qelfx_fake_module(fake_effect_crash FAKE_CRASH_FRAME=3)
qelfx_fake_module(fake_effect_bad_name FAKE_BAD_NAME)
qelfx_fake_module(fake_effect_slow FAKE_SLOW_MS=40)
qelfx_fake_module(fake_effect_no_gl_load FAKE_NO_GL_LOAD)
qelfx_fake_module(fake_effect_no_mix FAKE_NO_MIX)
qelfx_fake_module(fake_effect_worker FAKE_WORKER)
qelfx_fake_module(fake_effect_spin FAKE_SPIN_THREAD)
qelfx_fake_module(fake_effect_hang_instance FAKE_HANG_INSTANCE)
qelfx_fake_module(fake_effect_slow_instance FAKE_SLOW_INSTANCE_MS=300)
# What a check must tell apart from a fault, or name rightly (what modules
# built as published samples do, and a source that seeds particles).
qelfx_fake_module(fake_effect_random_source FAKE_TYPE=FF_SOURCE FAKE_INPUTS=0 FAKE_RANDOM_PARTICLES)
qelfx_fake_module(fake_effect_one_thread FAKE_ONE_THREAD)
qelfx_fake_module(fake_effect_draw_nothing FAKE_DRAW_NOTHING)
qelfx_fake_module(fake_effect_program_per_instance FAKE_PROGRAM_PER_INSTANCE)
# One planted fault per conformance check of fxhost check.
set(QELFX_FAKE_FAULTS EXTRA_EXPORT DUP_NAME LEAK LEAVE_STATE NULL_CRASH HANG TRANSPARENT NAN
  SHARED_STATE GLOBAL_GL TRUST_HOST_STATE SLOW_1080P)
foreach(fault ${QELFX_FAKE_FAULTS})
  string(TOLOWER ${fault} lower)
  qelfx_fake_module(fake_fault_${lower} FAKE_${fault})
endforeach()
