// Frame sources and sinks.
#include "host/tool/media_io.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "host/tool/args.h"
#include "host/tool/picture_sequence.h"
#include "host/tool/temp_files.h"

namespace fs = std::filesystem;

namespace fxhost {

namespace {

// Without the dot: "out.MP4" gives "mp4", and a name with no extension gives an empty string. The
// lambda takes an unsigned char because tolower is undefined for negative values.
std::string lowerExtension(const std::string& path) {
  std::string ext = host::pathText(host::filePath(path).extension());
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string pixelLimitText(int width, int height, long long maxPixels) {
  return std::to_string(width) + "x" + std::to_string(height) + " is more than the limit of " +
         std::to_string(maxPixels) + " pixels (--max-pixels raises it)";
}

std::string fpsText(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", fps);
  return text;
}

// Microseconds however long the clip: "%g" would round an hour's seconds.
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// --- sources ----------------------------------------------------------------

// The card's marker crosses it once over the clip: frame `first + i` of a
// clip that ends with the last frame delivered.
class CardSource : public FrameSource {
 public:
  CardSource(int w, int h) {
    width = w;
    height = h;
    still = true;
  }
  bool start(long first, long count, std::string*) override {
    first_ = first;
    // A count of zero or less, meaning no set length, still gives one frame.
    frameCount = std::max(count, 1L);
    return true;
  }
  // With first 30 and count 10 the marker runs from 30/40 = 0.75 to 39/40 = 0.975, so it never
  // reaches 1.
  bool next(host::Image* frame, std::string*) override {
    if (index_ >= frameCount) return false;
    *frame = host::makeTestCard(width, height,
                                static_cast<double>(first_ + index_) / (first_ + frameCount));
    ++index_;
    return true;
  }

 private:
  long first_ = 0, index_ = 0;
};

// Hands out one decoded picture again and again, as many times as start was asked for and at least
// once.
class PictureSource : public FrameSource {
 public:
  explicit PictureSource(host::Image picture) : picture_(std::move(picture)) {
    width = picture_.width;
    height = picture_.height;
    still = true;
  }
  bool start(long, long count, std::string*) override {
    frameCount = std::max(count, 1L);
    return true;
  }
  bool next(host::Image* frame, std::string*) override {
    if (index_ >= frameCount) return false;
    // The picture is copied for the first frame only, or when the buffer's size differs. A caller
    // that passes the same image again must therefore leave its pixels alone between calls.
    if (index_ == 0 || frame->rgba.size() != picture_.rgba.size()) *frame = picture_;
    ++index_;
    return true;
  }

 private:
  host::Image picture_;
  long index_ = 0;
};

// Reads video through ffmpeg. open asks ffprobe for size, rate and length, start launches the
// decoder from a given frame, and next cuts its byte stream into frames; they must be called in
// that order, since next relies on the size found by open.
class FfmpegSource : public FrameSource {
 public:
  bool open(const SourceRequest& request, std::string* error) {
    // A requested rate means two things: for a numbered sequence it is the rate at which the
    // pictures are read, for a video file it asks for a conversion to that rate.
    sequence_ = isSequencePattern(request.path);
    resampled_ = !sequence_ && request.fps > 0;
    if (sequence_) sequenceRate_ = request.fps;
    // Probe size, rate and length first: the raw frames carry no header.
    std::vector<std::string> probe = {"ffprobe", "-v", "error"};
    if (sequence_ && request.fps > 0)
      probe.insert(probe.end(), {"-framerate", fpsText(request.fps)});
    // The output is bare key=value lines for the first video stream, plus the container's
    // duration.
    probe.insert(
        probe.end(),
        {"-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,avg_frame_rate,r_frame_rate,nb_frames:format=duration",
         "-of", "default=noprint_wrappers=1", request.path});
    Subprocess prober;
    if (!prober.start(probe, Subprocess::Pipe::ReadStdout, error)) return false;
    // Output is read to its end before the exit status is asked for, because a child stuck on a
    // full pipe would not exit.
    const std::string text = prober.readAll();
    std::string why;
    if (!prober.finish(&why)) {
      *error = "cannot read input '" + request.path + "': " + why;
      return false;
    }
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    // Splits at the first '=' and keeps the first value of a key that comes twice.
    for (std::string line; std::getline(lines, line);)
      if (auto eq = line.find('='); eq != std::string::npos && !fields.count(line.substr(0, eq)))
        fields[line.substr(0, eq)] = line.substr(eq + 1);
    long w = 0, h = 0;
    // A key that ffprobe did not print reads as an empty string, and w and h start at 0, so a file
    // without video ends here.
    if (!parseCount(fields["width"], &w) || !parseCount(fields["height"], &h) || w < 1 || h < 1) {
      *error = "input '" + request.path + "' has no video stream";
      return false;
    }
    // The sides are tested before the product, which keeps the product small and makes the later
    // conversion to int lossless. The clamping serves the message only.
    if (w > 65535 || h > 65535 || static_cast<long long>(w) * h > request.maxPixels) {
      *error = "input '" + request.path + "' at " +
               pixelLimitText(static_cast<int>(std::min(w, 65535L)),
                              static_cast<int>(std::min(h, 65535L)), request.maxPixels);
      return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    // An unknown average comes as "0/0", which rate turns into 0; the stream's base rate then
    // stands in.
    double sourceFps = rate(fields["avg_frame_rate"]);
    if (sourceFps <= 0) sourceFps = rate(fields["r_frame_rate"]);
    fps = request.fps > 0 ? request.fps : sourceFps;
    double duration = -1;
    long frames = -1;
    // A duration that is no number, such as "N/A", counts as unknown.
    if (!parseNumber(fields["duration"], &duration)) duration = -1;
    // For a sequence with a given rate the stored count is passed over, and the length follows
    // from the duration below.
    if (!sequence_ || request.fps <= 0) parseCount(fields["nb_frames"], &frames);
    if ((frames <= 0 || request.fps > 0) && duration > 0 && fps > 0) {
      // After a conversion the stored count no longer fits: ten seconds stored as 250 frames at 25
      // fps become 300 at 30. The flag tells that the number is computed, not read.
      frames = std::lround(duration * fps);
      clipFramesEstimated = true;
    }
    clipFrames = frames;
    codec_ = fields["codec_name"];
    path_ = request.path;
    return true;
  }

  bool start(long first, long count, std::string* error) override {
    // -1 stands for an unknown length, and a start past the end gives 0 frames.
    frameCount = clipFrames > 0 ? std::max(0L, clipFrames - first) : -1;
    // A count of zero or less means up to the end. In a clip of 100 frames, first 90 and count 20
    // leave 10.
    if (count > 0) frameCount = frameCount >= 0 ? std::min(frameCount, count) : count;
    // -nostdin keeps ffmpeg off fxhost's own input. -noautorotate keeps the stored width and
    // height, which were probed; a turned picture would swap them, and next would cut frames at
    // the wrong bytes.
    std::vector<std::string> decode = {"ffmpeg", "-v", "error", "-nostdin", "-noautorotate"};
    if (sequenceRate_ > 0) decode.insert(decode.end(), {"-framerate", fpsText(sequenceRate_)});
    // Seeking lands on frame `first` exactly: at the input's own rate half a
    // frame early keeps it and drops the one before; a resampled input seeks
    // onto the output's grid a second early and trims the frames before
    // `first` by their time on that grid (the rate conversion may leave out
    // its first slot), so it picks the same frames as from the start.
    const long trimmed = resampled_ ? std::min(first, static_cast<long>(std::ceil(fps))) : 0;
    // At 25 fps frame 100 seeks to 99.5 / 25 = 3.98 s. Resampled to 30 fps it seeks to 70 / 30 =
    // 2.333333 s and trims 30 frames.
    const double seek = resampled_ ? (first - trimmed) / fps : (first - 0.5) / fps;
    // Within the first second of a resampled clip the seek is 0 and trimming alone does the work:
    // frame 20 at 30 fps trims 20.
    if (first > 0 && seek > 0) decode.insert(decode.end(), {"-ss", secondsText(seek)});
    // FFmpeg's own VP8/VP9 decoders drop the alpha plane; libvpx keeps it.
    if (codec_ == "vp9") decode.insert(decode.end(), {"-c:v", "libvpx-vp9"});
    if (codec_ == "vp8") decode.insert(decode.end(), {"-c:v", "libvpx"});
    // Options before -i act on the input, such as the seek and the decoder choice; those after it
    // act on the output. Sound and subtitles are dropped, as only raw pictures may enter the pipe.
    decode.insert(decode.end(), {"-i", path_, "-an", "-sn"});
    if (resampled_)
      decode.insert(decode.end(),
                    {"-vf", "fps=" + fpsText(fps) +
                                (trimmed > 0 ? ",trim=start_pts=" + std::to_string(trimmed) : "")});
    // The rate conversion already gives one frame per slot; left to itself
    // ffmpeg would fill the trimmed slots before the first with copies of it
    // (where a sound stream starts before the picture).
    if (resampled_) decode.insert(decode.end(), {"-fps_mode", "passthrough"});
    // Makes ffmpeg stop by itself instead of decoding frames that nobody will read.
    if (count > 0) decode.insert(decode.end(), {"-frames:v", std::to_string(count)});
    // Raw RGBA has neither header nor padding, so each frame is exactly width * height * 4 bytes.
    decode.insert(decode.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    return decoder_.start(decode, Subprocess::Pipe::ReadStdout, error);
  }

  // False with an empty error is the normal end of the clip; false with a message is a failure.
  bool next(host::Image* frame, std::string* error) override {
    if (done_) return false;
    frame->width = width;
    frame->height = height;
    // FFmpeg's rgba holds straight alpha.
    frame->premultiplied = false;
    frame->rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::size_t got = 0;
    if (decoder_.readExactly(frame->rgba.data(), frame->rgba.size(), &got)) return true;
    // A short read means the stream is over. The decoder's exit status is looked at first, since
    // it explains a broken stream better than the leftover bytes do.
    done_ = true;
    std::string why;
    if (!decoder_.finish(&why)) {
      *error = "cannot decode '" + path_ + "': " + why;
      return false;
    }
    if (got != 0) *error = "cannot decode '" + path_ + "': the last frame is incomplete";
    return false;
  }

 private:
  // Takes "30000/1001" (about 29.97) as well as a plain number. Unreadable text or a zero
  // denominator gives 0, which open treats as no rate.
  static double rate(const std::string& text) {
    const auto slash = text.find('/');
    double num = 0, den = 1;
    if (slash == std::string::npos) return parseNumber(text, &num) ? num : 0.0;
    if (!parseNumber(text.substr(0, slash), &num) || !parseNumber(text.substr(slash + 1), &den) ||
        den == 0)
      return 0;
    return num / den;
  }

  Subprocess decoder_;
  std::string path_, codec_;
  double sequenceRate_ = 0;  // -framerate of a sequence, 0 = ffmpeg's default
  bool sequence_ = false, resampled_ = false, done_ = false;
};

// --- sinks ------------------------------------------------------------------

class PictureSink : public FrameSink {
 public:
  explicit PictureSink(std::string path) : path_(std::move(path)) {}
  bool write(const host::Image& frame, std::string* error) override {
    // Refusing a second frame keeps the first from being replaced unnoticed.
    if (written_) {
      *error = "'" + path_ + "' holds one picture only";
      return false;
    }
    // Held in memory until finish, so a render that fails midway leaves an existing file as it
    // was.
    picture_ = frame;
    written_ = true;
    return true;
  }
  bool finish(std::string* error) override {
    if (!written_) {
      *error = "no frame was rendered";
      return false;
    }
    return writePictureAtomically(path_, picture_, error);
  }
  // Nothing is on disk before finish, so there is nothing to undo.
  void abort() override {}

 private:
  std::string path_;
  host::Image picture_;
  bool written_ = false;
};

// Chosen by the output's extension. An empty list leaves the codec to ffmpeg's default for that
// container.
std::vector<std::string> codecArguments(const std::string& ext) {
  if (ext == "mp4" || ext == "m4v") return {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18"};
  if (ext == "mov") return {"-c:v", "qtrle"};  // keeps alpha, lossless
  // For libvpx-vp9 a bit rate of 0 makes -crf a constant quality instead of a cap, and yuva420p
  // keeps alpha.
  if (ext == "webm")
    return {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30"};
  if (ext == "mkv" || ext == "nut")
    return {"-c:v", "ffv1", "-pix_fmt", "bgra"};  // lossless with alpha
  if (ext == "png" || ext == "tif" || ext == "tiff") return {"-pix_fmt", "rgba"};
  return {};
}

// Audio codecs each container holds as they are, and the encoder for any
// other; containers not listed here get no audio.
struct AudioRule {
  // Names stand between spaces, at both ends of the list too, so that a search for " mp4 " finds
  // whole names only.
  const char* extensions;
  const char* copied;  // space-separated codec names, "*" = any
  const char* encoder;
  // Copied packets from before a start point (a seek lands on the video's
  // key frame) are cut by an edit list; elsewhere they must be left out, or
  // the muxer shifts the picture after them.
  bool editList;
};
// Rows with "*" copy whatever comes, so their empty encoder is never used. A new row needs the
// outer spaces in both lists.
const AudioRule kAudioRules[] = {
    {" mkv nut ", "*", "", false},
    {" mp4 m4v ", " aac mp3 alac ac3 eac3 opus flac ", "aac", true},
    {" mov ", " aac mp3 alac ac3 eac3 pcm_s16le pcm_s16be pcm_s24le pcm_s24be ", "aac", true},
    {" webm ", " opus vorbis ", "libvorbis", false},
    {" avi ", " mp3 ac3 pcm_s16le ", "libmp3lame", false},
};

// Null means that the container gets no sound. The result points into the static table and stays
// valid.
const AudioRule* audioRule(const std::string& ext) {
  for (const AudioRule& rule : kAudioRules)
    if (!ext.empty() && std::strstr(rule.extensions, (" " + ext + " ").c_str())) return &rule;
  return nullptr;
}

// The codec names of a file's audio streams, in order; empty when it has
// none or cannot be read.
std::vector<std::string> audioCodecs(const std::string& path, std::string* why) {
  Subprocess prober;
  std::vector<std::string> codecs;
  // nokey leaves just the values, one codec name per line.
  if (!prober.start({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                     "stream=codec_name", "-of", "default=noprint_wrappers=1:nokey=1", path},
                    Subprocess::Pipe::ReadStdout, why))
    return codecs;
  std::istringstream lines(prober.readAll());
  if (!prober.finish(why)) return codecs;
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) codecs.push_back(line);
  }
  return codecs;
}

// Encoder arguments that put the audio streams of the second input into a
// clip: copied when the container holds every codec, else re-encoded.
std::vector<std::string> audioArguments(const AudioSource& audio, const std::string& ext,
                                        int* streams) {
  *streams = 0;
  const AudioRule* rule = audioRule(ext);
  if (audio.path.empty() || !rule) return {};
  std::string why;
  const std::vector<std::string> codecs = audioCodecs(audio.path, &why);
  // An input with no sound, or one whose sound cannot be probed, gives a clip without sound rather
  // than an error.
  if (codecs.empty()) return {};
  bool copy = std::strcmp(rule->copied, "*") == 0;
  if (!copy) {
    copy = true;
    // One codec the container does not hold makes every stream be encoded, as -c:a covers them
    // all: aac next to vorbis in an mp4 both go through the aac encoder.
    for (const std::string& codec : codecs)
      copy = copy && std::strstr(rule->copied, (" " + codec + " ").c_str()) != nullptr;
  }
  *streams = static_cast<int>(codecs.size());
  std::vector<std::string> args;
  // Placed before -i, so the seek applies to the sound input and not to the pictures coming from
  // the pipe.
  if (audio.start > 0) args.insert(args.end(), {"-ss", secondsText(audio.start)});
  // Input 0 is the pipe with the rendered pictures, input 1 the original file. The explicit maps
  // take only sound from the latter, never its video.
  args.insert(args.end(), {"-i", audio.path, "-map", "0:v", "-map", "1:a", "-c:a",
                           copy ? "copy" : rule->encoder, "-shortest"});
  if (copy && audio.start > 0 && !rule->editList) args.insert(args.end(), {"-copypriorss", "0"});
  return args;
}

// Frames in a finished clip, counted by ffprobe from its packets; -1 when it
// cannot tell.
long countVideoFrames(const std::string& path, std::string* why) {
  // Counting packets reads through the file without decoding it, which is much quicker than
  // counting decoded frames.
  Subprocess prober;
  if (!prober.start(
          {"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
           "stream=nb_read_packets", "-of", "default=noprint_wrappers=1:nokey=1", path},
          Subprocess::Pipe::ReadStdout, why))
    return -1;
  std::string text = prober.readAll();
  if (!prober.finish(why)) return -1;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  long count = -1;
  if (!parseCount(text, &count)) {
    *why = "ffprobe reports no frame count";
    return -1;
  }
  return count;
}

// Encodes through ffmpeg under a temporary name. open starts the encoder, write feeds it frames,
// and finish checks the result before moving it to the wanted name; abort removes what was
// written.
class FfmpegSink : public FrameSink {
 public:
  // An early return anywhere between open and finish thus leaves no temporary files behind.
  ~FfmpegSink() override {
    if (!finished_) abort();
  }

  bool open(const std::string& path, int width, int height, double fps, std::string* error,
            const AudioSource& audio) {
    path_ = path;
    std::string& target = target_;
    // Either tempDir_ or tempFile_ gets set here, never both, and the later methods tell a
    // sequence from a single file by which one is empty.
    if (isSequencePattern(path)) {
      const fs::path p = host::filePath(path);
      tempDir_ = tempSibling(path, "frames");
      finalDir_ = outputFolder(path);
      std::error_code ec;
      fs::create_directories(host::filePath(tempDir_), ec);
      if (ec) {
        *error = "cannot create '" + tempDir_ + "': " + ec.message();
        return false;
      }
      // The pattern itself is kept, so ffmpeg numbers the pictures inside the temporary folder
      // under their final names.
      target = host::pathText(host::filePath(tempDir_) / p.filename());
    } else {
      tempFile_ = tempSibling(path, host::pathText(host::filePath(path).filename()));
      target = tempFile_;
    }
    // Raw pictures say nothing about themselves, so format, size and rate have to be given before
    // the -i.
    std::vector<std::string> encode = {"ffmpeg",
                                       "-v",
                                       "error",
                                       "-nostdin",
                                       "-y",
                                       "-f",
                                       "rawvideo",
                                       "-pix_fmt",
                                       "rgba",
                                       "-s",
                                       std::to_string(width) + "x" + std::to_string(height),
                                       "-framerate",
                                       fpsText(fps),
                                       "-i",
                                       "-"};
    // The audio input's own options (-ss) come before its -i, the codecs
    // after every input.
    const std::string ext = lowerExtension(path);
    const auto sound =
        tempFile_.empty() ? std::vector<std::string>{} : audioArguments(audio, ext, &audioStreams_);
    // Splits the sound arguments in two: "-ss 2.000000 -i in.mp4" belongs with the inputs,
    // everything from "-map" on with the output options. Without sound both halves are empty.
    const auto split = std::find(sound.begin(), sound.end(), "-map");
    encode.insert(encode.end(), sound.begin(), split);
    const auto codec = codecArguments(ext);
    encode.insert(encode.end(), codec.begin(), codec.end());
    encode.insert(encode.end(), split, sound.end());
    encode.push_back(target);
    frame_.premultiplied = false;
    if (!encoder_.start(encode, Subprocess::Pipe::WriteStdin, error)) {
      // Removes the temporary folder that may have been created above.
      abort();
      return false;
    }
    return true;
  }

  bool write(const host::Image& frame, std::string* error) override {
    // A copy, because the alpha is divided out in place and the caller's frame must stay as it is.
    // The member's buffer can be reused from frame to frame.
    frame_ = frame;
    host::unpremultiply(frame_);
    if (encoder_.writeAll(frame_.rgba.data(), frame_.rgba.size())) {
      // Counts only frames that were passed on whole; verify compares the finished output with
      // this number.
      ++written_;
      return true;
    }
    std::string why;
    // A failed write says little by itself, so the encoder is ended to collect its own reason.
    encoder_.finish(&why);
    *error = "cannot encode '" + path_ +
             "': " + (why.empty() ? "ffmpeg stopped reading" : underUserName(why));
    return false;
  }

  // The order matters: the encoder must have ended before its output can be checked, and the
  // output is checked before it replaces anything.
  bool finish(std::string* error) override {
    std::string why;
    if (!encoder_.finish(&why)) {
      *error = "cannot encode '" + path_ + "': " + underUserName(why);
      abort();
      return false;
    }
    // ffmpeg can exit with 0 after a failed write ("No space left on
    // device"): any error it printed, or a frame count short of what was
    // sent, fails the render before anything replaces the output.
    if (!verify(&why)) {
      *error = "cannot write '" + path_ + "': " + underUserName(why);
      abort();
      return false;
    }
    std::error_code ec;
    bool moved = true;
    if (!tempFile_.empty()) {
      moved = host::replaceFile(tempFile_, path_, &why);
    } else {
      // The pictures are moved one at a time, and the first that cannot be moved ends the loop.
      for (const auto& entry : fs::directory_iterator(host::filePath(tempDir_), ec)) {
        moved = host::replaceFile(
            host::pathText(entry.path()),
            host::pathText(host::filePath(finalDir_) / entry.path().filename()), &why);
        if (!moved) break;
      }
      if (ec) why = ec.message();
      // Only the emptied folder is left by now; remove takes away no folder that still holds
      // files.
      if (moved && !ec) fs::remove(host::filePath(tempDir_), ec);
    }
    if (!moved || ec) {
      *error = "cannot move the output into place at '" + path_ + "': " + why;
      abort();
      return false;
    }
    // Tells the destructor that nothing is left to clean up.
    finished_ = true;
    return true;
  }

  void abort() override {
    // The encoder is stopped before the deletion, so that it does not go on writing to files being
    // removed.
    encoder_.stop();
    std::error_code ec;
    if (!tempFile_.empty()) fs::remove(host::filePath(tempFile_), ec);
    if (!tempDir_.empty()) fs::remove_all(host::filePath(tempDir_), ec);
    finished_ = true;
  }

 private:
  // ffmpeg's words name the temporary it writes; the user knows the output
  // by the name given.
  std::string underUserName(std::string text) const {
    // The search goes on after the inserted name, so it ends even when that name contains the
    // temporary one.
    for (std::size_t at = 0; (at = text.find(target_, at)) != std::string::npos;) {
      text.replace(at, target_.size(), path_);
      at += path_.size();
    }
    return text;
  }

  bool verify(std::string* why) {
    // ffmpeg runs with "-v error", so whatever it prints is an error and not progress.
    if (const std::string said = encoder_.errorOutput(); !said.empty()) {
      *why = "ffmpeg reported:\n" + said;
      return false;
    }
    long found = 0;
    if (!tempFile_.empty()) {
      found = countVideoFrames(tempFile_, why);
      if (found < 0) return false;
      // A lost sound stream would not show in the frame count, so the streams are counted
      // separately.
      if (audioStreams_ > 0 &&
          audioCodecs(tempFile_, why).size() != static_cast<std::size_t>(audioStreams_)) {
        *why = "the finished output lacks the input's " + std::to_string(audioStreams_) +
               " audio stream(s)" + (why->empty() ? "" : ": " + *why);
        return false;
      }
      // Forced to disk before the rename, so that after a power loss the final name does not stand
      // for data that was never stored.
      if (!host::syncFile(tempFile_, why)) return false;
    } else {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(host::filePath(tempDir_), ec)) {
        if (!host::syncFile(host::pathText(entry.path()), why)) return false;
        // In a sequence each file is one frame.
        ++found;
      }
      if (ec) {
        *why = ec.message();
        return false;
      }
    }
    // Both kinds of output end here: 300 frames sent and 299 found fails the render.
    if (found != written_) {
      *why = "the finished output holds " + std::to_string(found) + " of the " +
             std::to_string(written_) + " frames sent";
      return false;
    }
    return true;
  }

  Subprocess encoder_;
  // path_ is the name the user gave, target_ the one ffmpeg writes to. finalDir_ is set for
  // sequences only.
  std::string path_, target_, tempFile_, tempDir_, finalDir_;
  host::Image frame_;
  long written_ = 0;
  int audioStreams_ = 0;  // passed through from the input
  bool finished_ = false;
};

}  // namespace

// Looks at the file name alone, so a '%' in a folder's name does not make a sequence.
bool isSequencePattern(const std::string& path) {
  return host::pathText(host::filePath(path).filename()).find('%') != std::string::npos;
}

bool isPicturePath(const std::string& path) {
  if (path == "-") return true;
  // Tested before the extension, as "frame%04d.png" is many pictures and not one.
  if (isSequencePattern(path)) return false;
  const std::string ext = lowerExtension(path);
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "tga";
}

// Picks the source by the path: empty gives the test card, "-" a picture from standard input, then
// come single pictures, picture sequences and, for the rest, ffmpeg. A null result comes with a
// message in *error.
std::unique_ptr<FrameSource> openSource(const SourceRequest& request, std::string* error) {
  if (request.path.empty()) {
    // Widened before multiplying, since the product of two large ints could overflow.
    if (static_cast<long long>(request.cardWidth) * request.cardHeight > request.maxPixels) {
      *error = "the test card at " +
               pixelLimitText(request.cardWidth, request.cardHeight, request.maxPixels);
      return nullptr;
    }
    return std::make_unique<CardSource>(request.cardWidth, request.cardHeight);
  }
  if (request.path == "-") {
    // A picture on standard input: read whole, then decoded from memory.
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = read(0, buffer, sizeof buffer);
      // A signal can interrupt the read before any data came; that is no failure, so it tries
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = std::string("cannot read standard input: ") + std::strerror(errno);
        return nullptr;
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    host::Image picture;
    if (!host::loadImageFromMemory(bytes, "standard input", &picture, error, request.maxPixels))
      return nullptr;
    return std::make_unique<PictureSource>(std::move(picture));
  }
  // A pattern names no single file, so these tests are for plain paths. They give a short, clear
  // message before any decoder is started.
  if (!isSequencePattern(request.path)) {
    std::error_code ec;
    if (!fs::exists(host::filePath(request.path), ec)) {
      *error = "input '" + request.path + "' does not exist";
      return nullptr;
    }
    if (fs::is_directory(host::filePath(request.path), ec)) {
      *error = "cannot read input '" + request.path + "': " + std::strerror(EISDIR);
      return nullptr;
    }
    // Opening the file is the test for read permission; it is closed again at once.
    std::FILE* readable = host::openFile(request.path, "rb");
    if (!readable) {
      *error = "cannot read input '" + request.path + "': " + std::strerror(errno);
      return nullptr;
    }
    std::fclose(readable);
  }
  if (isPicturePath(request.path)) {
    host::Image picture;
    if (!host::loadImage(request.path, &picture, error, request.maxPixels)) return nullptr;
    return std::make_unique<PictureSource>(std::move(picture));
  }
  if (isOwnSequence(request.path)) return openPictureSequence(request, error);
  auto source = std::make_unique<FfmpegSource>();
  if (!source->open(request, error)) return nullptr;
  return source;
}

// Takes the first frame of any kind of input, a video's included.
bool readPicture(const SourceRequest& request, host::Image* picture, std::string* error) {
  auto source = openSource(request, error);
  if (!source || !source->start(0, 1, error)) return false;
  if (source->next(picture, error)) return true;
  // A source that simply ends sets no message, so one is supplied here.
  if (error->empty()) *error = "the input gave no frame";
  return false;
}

bool outputExists(const std::string& path) {
  if (path == "-") return false;
  std::error_code ec;
  if (!isSequencePattern(path)) return fs::exists(host::filePath(path), ec);
  // "prefix%04dsuffix": a name with the prefix, digits, then the suffix.
  const std::string name = host::pathText(host::filePath(path).filename());
  // "frame%04d.png" splits into the prefix "frame" and the suffix ".png", so "frame0012.png"
  // leaves "0012" between them.
  const std::size_t percent = name.find('%');
  const std::size_t d = name.find('d', percent);
  if (d == std::string::npos) return false;
  const std::string prefix = name.substr(0, percent), suffix = name.substr(d + 1);
  for (const auto& entry : fs::directory_iterator(host::filePath(outputFolder(path)), ec)) {
    const std::string other = host::pathText(entry.path().filename());
    // The name must be longer than both together. This keeps prefix and suffix from overlapping
    // and leaves at least one character, without which the digit test would pass on nothing:
    // "frame.png" is no match.
    if (other.size() <= prefix.size() + suffix.size() ||
        other.compare(0, prefix.size(), prefix) != 0 ||
        other.compare(other.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string digits =
        other.substr(prefix.size(), other.size() - prefix.size() - suffix.size());
    if (std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      return true;
  }
  return false;
}

bool checkOutput(const std::string& path, int width, int height, long frames, long long maxPixels,
                 std::string* error) {
  if (path.empty()) {
    *error = "no output given (--out)";
    return false;
  }
  if (static_cast<long long>(width) * height > maxPixels) {
    *error = "output '" + path + "' at " + pixelLimitText(width, height, maxPixels);
    return false;
  }
  const fs::path p = host::filePath(path);
  // A bare file name has no parent path and means the current folder.
  const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    *error = "output directory '" + host::pathText(dir) + "' does not exist";
    return false;
  }
  // A frame count below 1 is one not known beforehand, and the message then says "several".
  if (isPicturePath(path) && frames != 1) {
    *error = "'" + path + "' holds one picture, but " +
             (frames > 1 ? std::to_string(frames) : std::string("several")) +
             " frames are rendered; write a video (out.mp4) or a sequence (frame%04d.png)";
    return false;
  }
  const std::string ext = lowerExtension(path);
  // yuv420p stores colour at half the width and height, so both have to be even.
  if ((ext == "mp4" || ext == "m4v") && (width % 2 || height % 2)) {
    *error = "H.264 in ." + ext + " needs an even width and height, not " + std::to_string(width) +
             "x" + std::to_string(height) + " (use --size, or write .mkv or .mov)";
    return false;
  }
  return true;
}

// Sound goes from one video file to another only; the test card, pictures and sequences have none
// to give or no place for it.
bool carriesAudio(const std::string& input, const std::string& output) {
  return !input.empty() && !isPicturePath(input) && !isSequencePattern(input) &&
         !isPicturePath(output) && !isSequencePattern(output);
}

// The same order of cases as in openSource. Size, rate and sound matter to ffmpeg only, as the
// other two take them from the frames or do without.
std::unique_ptr<FrameSink> openSink(const std::string& path, int width, int height, double fps,
                                    std::string* error, const AudioSource& audio) {
  if (isPicturePath(path)) return std::make_unique<PictureSink>(path);
  if (isOwnSequence(path)) return openPictureSequenceSink(path, error);
  auto sink = std::make_unique<FfmpegSink>();
  if (!sink->open(path, width, height, fps, error, audio)) return nullptr;
  return sink;
}

// The picture is encoded in memory first, so a failure there touches no file. It is then written
// under a temporary name and moved, so that the wanted name never holds half a picture.
bool writePictureAtomically(const std::string& path, const host::Image& image, std::string* error) {
  // Standard output has no extension to go by and gets PNG, as does a file name without one.
  const std::string ext = path == "-" ? "png" : lowerExtension(path);
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!host::encodePicture(image, ext.empty() ? "png" : ext, &bytes, &why)) {
    *error = "cannot write '" + path + "': " + why;
    return false;
  }
  if (path == "-") {
    for (std::size_t done = 0; done < bytes.size();) {
      // A pipe may take fewer bytes than offered, so the loop goes on from the bytes already
      // written.
      const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 sets no errno, so it is reported as a full device; this also keeps the loop
      // from spinning without progress.
      if (n <= 0) {
        *error = std::string("cannot write to standard output: ") +
                 std::strerror(n < 0 ? errno : ENOSPC);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  const std::string temp = tempSibling(path, host::pathText(host::filePath(path).filename()));
  if (!host::writeWholeFile(temp, bytes.data(), bytes.size(), &why)) {
    // The reason, named after the file the user asked for.
    const auto colon = why.rfind(": ");
    *error = "cannot write '" + path +
             "': " + (colon == std::string::npos ? why : why.substr(colon + 2));
    return false;
  }
  if (!host::replaceFile(temp, path, &why)) {
    *error = "cannot move the output into place at '" + path + "': " + why;
    // A failed removal is ignored, because the failed move is the error worth reporting.
    std::error_code ignored;
    fs::remove(host::filePath(temp), ignored);
    return false;
  }
  return true;
}

}  // namespace fxhost
