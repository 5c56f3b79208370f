// The context on EGL's surfaceless platform.
#include "host/platform/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "gl/gl_api.h"

namespace host {

namespace {

std::string eglErrorText(const char* what) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04x)", what, eglGetError());
  return buffer;
}

// The surfaceless display is one per process: eglInitialize on a live one
// does nothing and eglTerminate ends it for every thread, so only the last
// context alive terminates it (one thread's teardown must not fail another's
// eglCreateContext).
std::mutex gDisplayMutex;
int gDisplayUsers = 0;

// Mesa unloads its driver when the display is terminated, leaving what the
// driver still held as memory no code can name: LeakSanitizer reports it as
// leaked from nowhere (in every process that ends after eglTerminate, the
// children of fxhost included), and the next context loads the driver
// again. Once loaded, the driver stays for the process's life.
void keepDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const char* path = info->dlpi_name;
        if (path && (std::strstr(path, "/dri/") || std::strstr(path, "/libgallium")))
          dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // never unloaded now
        return 0;
      },
      nullptr);
}

}  // namespace

GlContext::~GlContext() { destroy(); }

bool GlContext::create(int major, int minor) {
  destroy();
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error_ = "EGL has no eglGetPlatformDisplayEXT";
    return false;
  }
  EGLDisplay display =
      getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    error_ = eglErrorText("eglGetPlatformDisplayEXT(surfaceless)");
    return false;
  }
  {
    const std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (!eglInitialize(display, nullptr, nullptr)) {
      error_ = eglErrorText("eglInitialize");
      return false;
    }
    if (gDisplayUsers++ == 0) keepDriverLoaded();
  }
  display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error_ = eglErrorText("eglBindAPI(OpenGL)");
    destroy();
    return false;
  }
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                   major,
                                   EGL_CONTEXT_MINOR_VERSION,
                                   minor,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    error_ = eglErrorText("eglCreateContext(OpenGL core)");
    destroy();
    return false;
  }
  context_ = context;
  if (!makeCurrent()) {
    error_ = eglErrorText("eglMakeCurrent");
    destroy();
    return false;
  }
  return true;
}

void GlContext::destroy() {
  if (display_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    const std::lock_guard<std::mutex> lock(gDisplayMutex);
    if (--gDisplayUsers == 0) eglTerminate(display_);
  }
  context_ = nullptr;
  display_ = nullptr;
}

bool GlContext::makeCurrent() const {
  return context_ && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

bool loadHostGl(std::string* error) {
  // Debian's GLEW is built for GLX: glewInit loads the core entry points and
  // then reports the missing GLX display, which does not matter on EGL.
  glewExperimental = GL_TRUE;
  const GLenum status = glewInit();
  const bool coreLoaded = glCreateProgram && glGenVertexArrays && glFenceSync;
  if ((status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) || !coreLoaded) {
    if (error) *error = "cannot load GL entry points";
    return false;
  }
  return true;
}

}  // namespace host
