// One instance of a loaded module on the host's GL context: created with
// FF_INSTANTIATE_GL, driven per frame, removed with FF_DEINSTANTIATE_GL. All
// calls on the thread whose context is current.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/gl_targets.h"
#include "host/module.h"

namespace host {

class Instance {
 public:
  // Null on failure; `error` then holds the reason and the module's log
  // messages written during the attempt.
  static std::unique_ptr<Instance> create(Module& module, int width, int height,
                                          std::string* error);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool setParameter(int index, float value);
  bool setParameter(std::string_view name, float value);  // host name
  float getParameter(int index) const;
  float getParameter(std::string_view name) const;
  // Text and file parameters: the value is a pointer to text.
  bool setText(int index, const std::string& text);
  std::string getText(int index) const;
  std::string display(int index) const;  // FF_GET_PARAMETER_DISPLAY

  bool setTime(double seconds);  // FF_SET_TIME
  bool setBeatInfo(float bpm, float barPhase);
  bool resize(int width, int height);

  // FF_PROCESS_OPENGL with `fbo` bound and named as HostFBO and the viewport
  // covering the instance's size; the default framebuffer is bound again
  // afterwards. A null input sends no input texture.
  bool process(const FFGLTextureStruct* input, unsigned fbo);
  bool process(const InputTexture& input, unsigned fbo);
  bool process(const InputTexture& input, const OutputTarget& output) {
    return process(input, output.fbo());
  }
  // Any number of inputs, in order (none for a source).
  bool process(const std::vector<const InputTexture*>& inputs, const OutputTarget& output);

  Module& module() const { return module_; }
  FFInstanceID handle() const { return handle_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  Instance(Module& module) : module_(module) {}

  Module& module_;
  FFInstanceID handle_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace host
