// The host's headless OpenGL 4.1+ core context: made current on the calling
// thread, no window shown, no GPU needed. One side per system:
// gl_context_posix.cpp uses EGL's surfaceless platform (Mesa llvmpipe without
// a GPU, no display server); gl_context_windows.cpp a hidden window, a pixel
// format and wglCreateContextAttribsARB. A macOS side would need no window
// either: CGLChoosePixelFormat with kCGLOGLPVersion_GL4_Core, then
// CGLCreateContext and CGLSetCurrentContext.
#pragma once

#include <string>

namespace host {

class GlContext {
 public:
  GlContext() = default;
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Creates the context and makes it current on the calling thread. On
  // failure error() says why.
  bool create(int major = 4, int minor = 1);
  // On the thread that created it.
  void destroy();
  bool makeCurrent() const;
  bool valid() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  void* display_ = nullptr;  // EGL: the display; Windows: the window's device context
  void* context_ = nullptr;
  void* window_ = nullptr;  // Windows: the hidden window
  std::string error_;
};

// Loads the GL entry points for the host's own GL calls on the current
// context. Safe to call more than once.
bool loadHostGl(std::string* error);

}  // namespace host
