// Default behaviour of the kit's instance base.
#include "ffgl/ffgl_plugin.h"

// Supplies the fallback behaviour for operations a derived class leaves alone. Life cycle,
// connection and host information calls succeed, while parameter setters and frame rendering
// answer FF_FAIL, so a plug-in with parameters or output has to override those. Viewport, tempo,
// time and connection state are merely stored for other code to read. Capability answers come from
// the input limits and from the orientation flag, which is set here and has no setter.
CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation)
    : topLeftTextureOrientation(supportTopLeftTextureOrientation) {}

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
  // A null viewport is tolerated and leaves the stored one in place, whereas Resize treats null as
  // a failure.
  if (viewport) currentViewport = *viewport;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

char* CFFGLPlugin::GetParameterDisplay(FFUInt32 index) {
  (void)index;
  return nullptr;
}

FFResult CFFGLPlugin::SetFloatParameter(FFUInt32 index, float value) {
  (void)index;
  (void)value;
  return FF_FAIL;
}

FFResult CFFGLPlugin::SetTextParameter(FFUInt32 index, const char* value) {
  (void)index;
  (void)value;
  return FF_FAIL;
}

float CFFGLPlugin::GetFloatParameter(FFUInt32 index) {
  (void)index;
  return 0.0f;
}

char* CFFGLPlugin::GetTextParameter(FFUInt32 index) {
  (void)index;
  return nullptr;
}

FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
  (void)frame;
  return FF_FAIL;
}

FFResult CFFGLPlugin::SetTime(double time) {
  hostTime = time;
  return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
  bpm = newBpm;
  barPhase = newBarPhase;
}

// Accepted and not kept: nothing reads who the host is or its audio rate.
FFResult CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
  (void)name;
  (void)version;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetSampleRate(FFUInt32 rate) {
  (void)rate;
  return FF_SUCCESS;
}

FFUInt32 CFFGLPlugin::GetInputStatus(FFUInt32 inputIndex) {
  // maxInputs starts at 0, so every index answers FF_FAIL until a derived class raises the limit.
  return inputIndex < maxInputs ? FF_INPUT_INUSE : FF_FAIL;
}

FFResult CFFGLPlugin::Connect() {
  connected = true;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::Disconnect() {
  connected = false;
  return FF_SUCCESS;
}

FFResult CFFGLPlugin::EnablePluginCapability(FFUInt32 capability) {
  // Changes no state: success means that GetPluginCaps already reports the capability as FF_TRUE.
  return GetPluginCaps(capability) == FF_TRUE ? FF_SUCCESS : FF_FAIL;
}

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
  if (!viewport) return FF_FAIL;
  currentViewport = *viewport;
  return FF_SUCCESS;
}

FFUInt32 CFFGLPlugin::GetPluginCaps(FFUInt32 capability) const {
  switch (capability) {
    case FF_CAP_MINIMUM_INPUT_FRAMES:
      return minInputs;
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
      return maxInputs;
    case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
      return topLeftTextureOrientation ? FF_TRUE : FF_FALSE;
    default:
      // Host time is not wanted: instances keep their own clock.
      return FF_FALSE;
  }
}
