// GLEW initialisation for the plug-in side.
#include "ffgl/ffgl_gl_loader.h"

#include <GL/glew.h>

namespace {

bool loadGl() {
  glewExperimental = GL_TRUE;
  const GLenum status = glewInit();
  // Debian's GLEW is a GLX build: on an EGL context it loads the core entry
  // points and then reports the missing GLX display. The pointers decide.
  const bool coreLoaded =
      glCreateProgram && glGenVertexArrays && glBindFramebuffer && glUseProgram && glActiveTexture;
  return (status == GLEW_OK || status == GLEW_ERROR_NO_GLX_DISPLAY) && coreLoaded;
}

}  // namespace

bool ffglLoadGlOnce() {
  static const bool loaded = loadGl();
  return loaded;
}
