// What fxhost render does once its command line is read: the module, the
// inputs and the output made ready (render_setup.cpp), then the frames drawn
// on the clip's own timeline (render_frames.cpp).
//
// The clip's frame n is at n / rate seconds. A render writes the part of
// the clip from `startFrame` on; the `prerollFrames` before it are drawn but
// not written, for modules that build on earlier frames. The module's clock,
// FF_SET_TIME, the bar phase, pulses and sweeps all follow the clip's time,
// so the parts of a clip rendered apart join into the whole render.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/tool/media_io.h"
#include "host/tool/param_values.h"
#include "host/tool/session.h"

namespace fxhost {

struct RenderOptions {
  std::string modulePath, out;
  std::vector<std::string> ins;  // one per input, in order
  std::vector<std::string> params;
  int width = 0, height = 0;        // 0 = the input's size
  int fitWidth = 0, fitHeight = 0;  // --fit: the largest size within, in the input's aspect
  long frames = -1;
  double fps = 0, start = 0, preroll = 0, bpm = 0, hold = 0;
  double timeout = 0;  // seconds a module call may take; 0 = no limit
  long long maxPixels = host::kDefaultMaxPixels;
  bool realtime = false, quiet = false, trace = false, log = false, allowShort = false,
       loadGl = false;
};

// Everything a render holds; the context outlives the rest.
struct RenderJob {
  Session session;
  std::vector<ParamTrack> tracks;
  // One per --in; for none, the test card (sent to an effect, or only
  // counting frames for a module that takes no input).
  std::vector<std::unique_ptr<FrameSource>> sources;
  std::unique_ptr<host::Instance> instance;
  std::vector<std::unique_ptr<host::InputTexture>> inputs;  // what each frame sends
  host::OutputTarget target;
  std::unique_ptr<FrameSink> sink;
  int width = 0, height = 0;
  double rate = 30.0;
  long startFrame = 0, prerollFrames = 0;
  long clipFrames = -1;  // the whole clip's length, which sweeps span; -1 unknown
  long total = -1;       // frames to write; -1 unknown
  bool totalEstimated = false;
  // One still picture through the module: held until its output settles,
  // the last frame written.
  bool hold = false;
  bool textsSent = false;
};

// The module and the parameters given for it; the exit status of a failure
// (a bad --param gets its option's), with `error`.
int openModule(const RenderOptions& o, RenderJob* job, std::string* error);
// Inputs, timeline, instance, GL targets and output, each checked before
// the first frame renders.
bool prepareRender(const RenderOptions& o, RenderJob* job, std::string* error);

struct RenderCount {
  long written = 0;
  long held = 0;       // frames drawn of a held still
  double seconds = 0;  // from the first frame drawn to the last written
};
// Draws the frames and writes the part asked for into the sink. False with
// `error` set on failure or interruption.
bool renderFrames(const RenderOptions& o, RenderJob& job, RenderCount* count, std::string* error);

}  // namespace fxhost
