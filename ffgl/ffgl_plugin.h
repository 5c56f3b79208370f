// Base class of every plug-in instance the kit creates. The virtual operations
// keep this slot order; the entry point dispatches the host's function codes to
// them. Default behaviour is the kit's; a plug-in overrides what it needs.
#pragma once

#include "ffgl/ffgl_plugin_manager.h"

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  // supportTopLeftTextureOrientation is what capability 16 reports.
  explicit CFFGLPlugin(bool supportTopLeftTextureOrientation);
  ~CFFGLPlugin() override = default;

  // Slots 2 and 3: GL life cycle on the host's context.
  virtual FFResult InitGL(const FFGLViewportStruct* viewport);
  virtual FFResult DeInitGL();
  // Slots 4 to 8: parameter values.
  virtual char* GetParameterDisplay(FFUInt32 index);
  virtual FFResult SetFloatParameter(FFUInt32 index, float value);
  virtual FFResult SetTextParameter(FFUInt32 index, const char* value);
  virtual float GetFloatParameter(FFUInt32 index);
  virtual char* GetTextParameter(FFUInt32 index);
  // Slot 9: one frame.
  virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame);
  // Slots 10 and 11: host time and tempo.
  virtual FFResult SetTime(double time);
  virtual void SetBeatInfo(float bpm, float barPhase);
  // Slots 12 to 17: host information, input status, connection.
  virtual FFResult SetHostInfo(const char* name, const char* version);
  virtual FFResult SetSampleRate(FFUInt32 sampleRate);
  virtual FFUInt32 GetInputStatus(FFUInt32 inputIndex);
  virtual FFResult Connect();
  virtual FFResult Disconnect();
  virtual FFResult EnablePluginCapability(FFUInt32 capability);
  // Slot 18: the host's viewport changed.
  virtual FFResult Resize(const FFGLViewportStruct* viewport);

  // Capability answers for FF_GET_PLUGIN_CAPS.
  FFUInt32 GetPluginCaps(FFUInt32 capability) const;
  FFUInt32 GetMinInputs() const { return minInputs; }
  FFUInt32 GetMaxInputs() const { return maxInputs; }
  bool IsConnected() const { return connected; }

 protected:
  void SetMinInputs(FFUInt32 count) { minInputs = count; }
  void SetMaxInputs(FFUInt32 count) { maxInputs = count; }

  FFGLViewportStruct currentViewport{0, 0, 0, 0};
  float bpm = 120.0f;
  float barPhase = 0.0f;
  double hostTime = 0.0;  // FF_SET_TIME; the shell keeps its own clock

 private:
  bool topLeftTextureOrientation;
  FFUInt32 minInputs = 0;
  FFUInt32 maxInputs = 0;
  bool connected = false;
};
