# GL for Windows builds: OpenGL::OpenGL names the system's opengl32, and
# GLEW::GLEW is GLEW's generated loader (glew.c from Debian's glew source
# package, which scripts/build-windows.sh fetches) built statically into
# whatever links it. QELFX_GLEW_SOURCE_DIR is the unpacked source tree.
set(QELFX_GLEW_SOURCE_DIR "" CACHE PATH "GLEW source tree holding src/glew.c and include/GL/glew.h")
if(NOT EXISTS "${QELFX_GLEW_SOURCE_DIR}/src/glew.c" OR
   NOT EXISTS "${QELFX_GLEW_SOURCE_DIR}/include/GL/glew.h")
  message(FATAL_ERROR "Windows builds need GLEW's source: set QELFX_GLEW_SOURCE_DIR "
                      "(scripts/build-windows.sh fetches Debian's)")
endif()

find_package(OpenGL REQUIRED)
if(NOT TARGET OpenGL::OpenGL)
  add_library(OpenGL::OpenGL INTERFACE IMPORTED)
  set_target_properties(OpenGL::OpenGL PROPERTIES INTERFACE_LINK_LIBRARIES OpenGL::GL)
endif()

add_library(qelfx_glew STATIC ${QELFX_GLEW_SOURCE_DIR}/src/glew.c)
target_include_directories(qelfx_glew SYSTEM PUBLIC ${QELFX_GLEW_SOURCE_DIR}/include)
# GLEW_NO_GLU: nothing here uses GLU, so no glu32 import.
target_compile_definitions(qelfx_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
# Generated code, not ours to warn about.
target_compile_options(qelfx_glew PRIVATE -w)
target_link_libraries(qelfx_glew PUBLIC OpenGL::OpenGL)
add_library(GLEW::GLEW ALIAS qelfx_glew)
