// Where frames come from and where they go: the test card, single pictures,
// and video files or image sequences decoded and encoded by the ffmpeg
// program through pipes of raw RGBA frames.
#pragma once

#include <memory>
#include <string>

#include "host/image.h"
#include "host/platform/subprocess.h"

namespace fxhost {

// Single pictures are read and written directly; anything else (video files,
// "frame%04d.png" sequences) goes through ffmpeg. "-" is standard input or
// output, a single picture (PNG when written).
bool isPicturePath(const std::string& path);
bool isSequencePattern(const std::string& path);

// An input: opened (and probed) first, then started at a frame of its own.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Delivers `count` frames (-1: all there are) from frame `first` of the
  // input on, at its rate `fps`; sets frameCount.
  virtual bool start(long first, long count, std::string* error) = 0;
  // False at the end of the input (error left empty) or on failure.
  virtual bool next(host::Image* frame, std::string* error) = 0;
  int width = 0, height = 0;
  double fps = 0.0;  // 0 = the input has no rate of its own
  // The frames of the whole input at `fps`; -1 for the test card and
  // pictures (any number) or an unknown length.
  long clipFrames = -1;
  // clipFrames is an estimate from the duration (may be one frame high).
  bool clipFramesEstimated = false;
  // No timeline of its own: a picture or the test card, which a clip of
  // any length or a held frame can take.
  bool still = false;
  long frameCount = -1;  // what start() delivers; -1 = unknown
};

struct SourceRequest {
  std::string path;  // empty = the test card
  int cardWidth = 1280, cardHeight = 720;
  double fps = 0.0;                               // 0 = the input's own rate
  long long maxPixels = host::kDefaultMaxPixels;  // input pictures and frames larger are refused
};

std::unique_ptr<FrameSource> openSource(const SourceRequest& request, std::string* error);
// The first frame of an input, for commands that draw one picture.
bool readPicture(const SourceRequest& request, host::Image* picture, std::string* error);

// Frames arrive premultiplied (as read back from the module) and are written
// with straight alpha. Output goes to a temporary name first and appears under
// its real name only when finish() succeeds; abort() (or destruction without
// finish) removes it.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool write(const host::Image& frame, std::string* error) = 0;
  virtual bool finish(std::string* error) = 0;
  virtual void abort() = 0;
};

// Whether something is at the output path already: the file, or for a
// sequence "frame%04d.png" any file the pattern names.
bool outputExists(const std::string& path);
// Checks the output path and size before anything renders.
bool checkOutput(const std::string& path, int width, int height, long frames, long long maxPixels,
                 std::string* error);
// The audio a clip passes through: the audio streams of a video input,
// from `start` seconds on, as long as the rendered picture.
struct AudioSource {
  std::string path;  // empty = no audio
  double start = 0.0;
};

// Whether audio can pass from `input` to `output`: a video file into a clip;
// pictures, sequences and the test card carry none.
bool carriesAudio(const std::string& input, const std::string& output);
std::unique_ptr<FrameSink> openSink(const std::string& path, int width, int height, double fps,
                                    std::string* error, const AudioSource& audio = {});

// Writes a single picture (PNG, or JPEG/BMP/TGA by extension) through a
// temporary name: every byte written, synced and closed before it replaces
// what is at `path`; on failure `path` is untouched.
bool writePictureAtomically(const std::string& path, const host::Image& image, std::string* error);

}  // namespace fxhost
