// Instance life cycle and the per-frame calls.
#include "host/instance.h"

#include <cstdint>

#include "gl/gl_api.h"

namespace host {

namespace {}  // namespace

// Wraps one FFGL instance, turning each operation into a Module::call that carries the instance's
// handle. create asks the module for the instance, then sends host information and FF_CONNECT; the
// destructor disconnects and removes it. Argument structs live on the stack, so their addresses
// hold only during the call. The process methods bind the target framebuffer, set the viewport
// from the stored size, call the module and bind framebuffer 0 again. The instance keeps a
// reference to its Module, which must therefore outlive it.
std::unique_ptr<Instance> Instance::create(Module& module, int width, int height,
                                           std::string* error) {
  if (width <= 0 || height <= 0) {
    if (error)
      *error = "cannot instantiate '" + module.name() + "' at size " + std::to_string(width) + "x" +
               std::to_string(height);
    return nullptr;
  }
  // Marks where this attempt's log begins: with 3 messages before and 5 after, entries 3 and 4 go
  // into the error.
  const std::size_t messagesBefore = module.messages().size();
  FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width), static_cast<FFUInt32>(height)};
  const FFMixed answer = module.call(FF_INSTANTIATE_GL, ffMixedFromPointer(&viewport));
  if (isFailedPointer(answer.PointerValue)) {
    if (error) {
      *error = "'" + module.name() + "' failed to instantiate at " + std::to_string(width) + "x" +
               std::to_string(height);
      const auto messages = module.messages();
      for (std::size_t i = messagesBefore; i < messages.size(); ++i)
        *error += "\n  module: " + messages[i];
    }
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it. Once handle_ is set, the
  // destructor takes care of removing the instance.
  std::unique_ptr<Instance> instance(new Instance(module));
  instance->handle_ = answer.PointerValue;
  instance->width_ = width;
  instance->height_ = height;
  // What a live host says next: who it is, and that the instance is in its
  // chain. Modules that do not care answer FF_FAIL, which is fine.
  static const char kHostName[] = "fxhost";
  // Static strings stay valid after create returns; hostInfo itself does not.
  static const char kHostVersion[] = "1.0";
  SetHostinfoStruct hostInfo{kHostName, kHostVersion};
  module.call(FF_SET_HOSTINFO, ffMixedFromPointer(&hostInfo), instance->handle_);
  module.call(FF_CONNECT, 0u, instance->handle_);
  return instance;
}

// Disconnects before removal, because the handle means nothing to the module afterwards.
Instance::~Instance() {
  if (!handle_) return;
  module_.call(FF_DISCONNECT, 0u, handle_);
  module_.call(FF_DEINSTANTIATE_GL, 0u, handle_);
}

bool Instance::setParameter(int index, float value) {
  // A negative index would become a huge unsigned one in the cast below.
  if (index < 0) return false;
  SetParameterStruct set{static_cast<FFUInt32>(index), ffMixedFromFloat(value)};
  return module_.call(FF_SET_PARAMETER, ffMixedFromPointer(&set), handle_).UIntValue == FF_SUCCESS;
}

// An unknown name returns false without calling the module. Names must be spelled as in ParamInfo,
// escapes included.
bool Instance::setParameter(std::string_view name, float value) {
  const ParamInfo* param = module_.findParam(name);
  return param && setParameter(param->index, value);
}

// A negative index gives 0, which can also be a real value.
float Instance::getParameter(int index) const {
  if (index < 0) return 0.0f;
  return ffFloatFromMixed(module_.call(FF_GET_PARAMETER, static_cast<FFUInt32>(index), handle_));
}

float Instance::getParameter(std::string_view name) const {
  const ParamInfo* param = module_.findParam(name);
  return param ? getParameter(param->index) : 0.0f;
}

// The module gets a pointer into `text`, good only while the caller's string lives unchanged.
bool Instance::setText(int index, const std::string& text) {
  if (index < 0) return false;
  SetParameterStruct set{static_cast<FFUInt32>(index), ffMixedFromPointer(text.c_str())};
  return module_.call(FF_SET_PARAMETER, ffMixedFromPointer(&set), handle_).UIntValue == FF_SUCCESS;
}

// Copies at most 4096 characters; a null or FF_FAIL answer gives an empty string.
std::string Instance::getText(int index) const {
  std::string text;
  if (index >= 0)
    answerText(module_.call(FF_GET_PARAMETER, static_cast<FFUInt32>(index), handle_), 4096, &text);
  return text;
}

std::string Instance::display(int index) const {
  if (index < 0) return {};
  std::string text;
  answerText(module_.call(FF_GET_PARAMETER_DISPLAY, static_cast<FFUInt32>(index), handle_), 256,
             &text);
  return text;
}

bool Instance::setTime(double seconds) {
  // The time travels as the address of a double, read by the module during the call.
  return module_.call(FF_SET_TIME, ffMixedFromPointer(&seconds), handle_).UIntValue == FF_SUCCESS;
}

bool Instance::setBeatInfo(float bpm, float barPhase) {
  SetBeatinfoStruct beat{bpm, barPhase};
  return module_.call(FF_SET_BEATINFO, ffMixedFromPointer(&beat), handle_).UIntValue == FF_SUCCESS;
}

bool Instance::resize(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width), static_cast<FFUInt32>(height)};
  if (module_.call(FF_RESIZE, ffMixedFromPointer(&viewport), handle_).UIntValue != FF_SUCCESS)
    return false;
  // The new size is stored only after the module accepts it, so a refused resize leaves the
  // viewport in process as it was.
  width_ = width;
  height_ = height;
  return true;
}

bool Instance::process(const FFGLTextureStruct* input, unsigned fbo) {
  FFGLTextureStruct texture{};
  FFGLTextureStruct* inputs[1] = {&texture};
  // Works on a copy because the struct wants a non-const pointer and the caller's texture is
  // const.
  if (input) texture = *input;
  ProcessOpenGLStruct frame{input ? 1u : 0u, input ? inputs : nullptr, fbo};
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, width_, height_);
  const bool ok =
      module_.call(FF_PROCESS_OPENGL, ffMixedFromPointer(&frame), handle_).UIntValue == FF_SUCCESS;
  // Runs whether or not the module succeeded, so a failed frame does not leave `fbo` bound.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

bool Instance::process(const std::vector<const InputTexture*>& inputs, const OutputTarget& output) {
  std::vector<FFGLTextureStruct> textures;
  std::vector<FFGLTextureStruct*> pointers;
  textures.reserve(inputs.size());
  for (const InputTexture* input : inputs) textures.push_back(input->textureStruct());
  // Addresses are taken only once `textures` is complete, since growth would move its elements.
  // Entries of `inputs` must not be null; an empty list sends a null array and count 0.
  for (FFGLTextureStruct& texture : textures) pointers.push_back(&texture);
  ProcessOpenGLStruct frame{static_cast<FFUInt32>(pointers.size()),
                            pointers.empty() ? nullptr : pointers.data(), output.fbo()};
  glBindFramebuffer(GL_FRAMEBUFFER, output.fbo());
  glViewport(0, 0, width_, height_);
  const bool ok =
      module_.call(FF_PROCESS_OPENGL, ffMixedFromPointer(&frame), handle_).UIntValue == FF_SUCCESS;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

bool Instance::process(const InputTexture& input, unsigned fbo) {
  const FFGLTextureStruct texture = input.textureStruct();
  return process(&texture, fbo);
}

}  // namespace host
