// A headless OpenGL 4.1+ core context on EGL's surfaceless platform (Mesa
// llvmpipe when there is no GPU). No window and no display server.
#pragma once

#include <string>

namespace host {

class EglContext {
 public:
  EglContext() = default;
  ~EglContext();
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  // Creates the context and makes it current on the calling thread. On
  // failure error() says why.
  bool create(int major = 4, int minor = 1);
  void destroy();
  bool makeCurrent() const;
  bool valid() const { return context_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  std::string error_;
};

// Loads the GL entry points for the host's own GL calls on the current
// context. Safe to call more than once.
bool loadHostGl(std::string* error);

}  // namespace host
