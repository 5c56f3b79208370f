// Picture sequences ("frame%04d.png") of the formats fxhost reads and writes
// itself (PNG, JPEG, BMP, TGA), frame by frame, with no ffmpeg. Numbered as
// ffmpeg numbers them: reading starts at the first of 0 to 4 that exists and
// goes on while the next number does; writing starts at 1. Sequences of other
// formats go through ffmpeg.
#pragma once

#include <memory>
#include <string>

#include "host/tool/media_io.h"

namespace fxhost {

// Whether `path` is a sequence of a picture format fxhost handles itself.
bool isOwnSequence(const std::string& path);

// 25 frames a second unless the request names a rate, as ffmpeg reads them.
std::unique_ptr<FrameSource> openPictureSequence(const SourceRequest& request, std::string* error);
// Frames go to a temporary folder beside the output and into place, each
// replacing what is there, only when finish() succeeds.
std::unique_ptr<FrameSink> openPictureSequenceSink(const std::string& path, std::string* error);

}  // namespace fxhost
