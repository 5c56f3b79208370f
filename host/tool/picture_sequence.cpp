// Picture sequences through stb, by fxhost itself.
#include "host/tool/picture_sequence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "host/tool/temp_files.h"

namespace fs = std::filesystem;

namespace fxhost {

namespace {

// "dir/frame%04d.png": the text around the number and how it is written.
// Only one number, written %d or %0Nd; "%%" is a percent sign.
struct Pattern {
  std::string before, after;
  int width = 0;
  bool valid = false;

  // Splits the path once, so that name() only has to join the pieces. Any early return leaves
  // `valid` false. "50%%_%02d.png" becomes "50%_", width 2 and ".png", and name(3) gives
  // "50%_03.png".
  explicit Pattern(const std::string& path) {
    std::string* part = &before;
    bool number = false;
    // The folder is taken as it is; the number is in the file's name.
    const std::size_t leaf = path.find_last_of("/\\");
    const std::size_t from = leaf == std::string::npos ? 0 : leaf + 1;
    before = path.substr(0, from);
    for (std::size_t i = from; i < path.size(); ++i) {
      if (path[i] != '%') {
        *part += path[i];
        continue;
      }
      if (i + 1 < path.size() && path[i + 1] == '%') {
        *part += path[++i];
        continue;
      }
      // Takes at most three digits, which keeps std::stoi within range; a fourth digit is then
      // found where the 'd' should be, and the pattern is refused.
      std::size_t j = i + 1;
      while (j < path.size() && path[j] >= '0' && path[j] <= '9' && j - i <= 3) ++j;
      if (number || j >= path.size() || path[j] != 'd') return;  // not a frame number
      width = j > i + 1 ? std::stoi(path.substr(i + 1, j - i - 1)) : 0;
      number = true;
      part = &after;
      // Leaves i on the 'd'; the loop's own step moves past it.
      i = j;
    }
    valid = number;
  }
  std::string name(long n) const {
    std::string digits = std::to_string(n);
    // Width is a minimum: with %04d, 7 becomes "0007" but 12345 keeps its five digits.
    if (static_cast<int>(digits.size()) < width)
      digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return before + digits + after;
  }
};

bool exists(const std::string& path) {
  // The error_code form does not throw, so a path that cannot be examined counts as absent, as
  // does a folder of that name.
  std::error_code ec;
  return fs::is_regular_file(host::filePath(path), ec);
}

std::string lowerExtension(const std::string& path) {
  std::string ext = host::pathText(host::filePath(path).extension());
  if (!ext.empty()) ext.erase(0, 1);
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
  // through unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Reads numbered pictures one by one. open() finds the first number, the length and the size;
// start() then picks the window from next_ up to but not including end_, both file numbers; next()
// walks through it. open() must succeed before start(), which relies on first_ and clipFrames.
class SequenceSource : public FrameSource {
 public:
  SequenceSource(const std::string& path, long long maxPixels)
      : path_(path), pattern_(path), maxPixels_(maxPixels) {}

  bool open(const SourceRequest& request, std::string* error) {
    first_ = -1;
    // The lowest number present from 0 to 4 begins the sequence, so numbering from 0 or from 1
    // both work.
    for (long n = 0; n <= 4 && first_ < 0; ++n)
      if (exists(pattern_.name(n))) first_ = n;
    if (first_ < 0) {
      *error = "cannot read input '" + path_ + "': no picture numbered 0 to 4 (" +
               pattern_.name(0) + " ...)";
      return false;
    }
    // Counts up to the first gap: with pictures 1, 2, 3 and 5 the clip has 3 frames. Only
    // existence is checked here, so a damaged later picture shows up in next().
    clipFrames = 0;
    while (exists(pattern_.name(first_ + clipFrames))) ++clipFrames;
    if (!host::readPictureSize(pattern_.name(first_), &width, &height, error)) return false;
    // Widened before multiplying, so a huge size cannot overflow int and slip under the limit.
    if (static_cast<long long>(width) * height > maxPixels_) {
      *error = "input '" + path_ + "' at " + std::to_string(width) + "x" + std::to_string(height) +
               " is more than the limit of " + std::to_string(maxPixels_) +
               " pixels (--max-pixels raises it)";
      return false;
    }
    // One picture a frame, at the rate asked for.
    fps = request.fps > 0 ? request.fps : 25.0;
    return true;
  }

  bool start(long first, long count, std::string*) override {
    // Turns frame positions into file numbers. With pictures 1 to 10, first 4 and count 3 give
    // next_ 5, end_ 8 and frameCount 3. A start past the end is held at the end and delivers 0
    // frames.
    next_ = first_ + std::min(std::max(first, 0L), clipFrames);
    end_ = first_ + clipFrames;
    if (count >= 0) end_ = std::min(end_, next_ + count);
    frameCount = end_ - next_;
    return true;
  }

  bool next(host::Image* frame, std::string* error) override {
    // The end of the window is no failure, so `error` is left alone.
    if (next_ >= end_) return false;
    const std::string name = pattern_.name(next_++);
    // The limit is passed again because open() measured only the first picture.
    if (!host::loadImage(name, frame, error, maxPixels_)) return false;
    if (frame->width != width || frame->height != height) {
      *error = "'" + name + "' is " + std::to_string(frame->width) + "x" +
               std::to_string(frame->height) + ", but the sequence '" + path_ + "' began at " +
               std::to_string(width) + "x" + std::to_string(height);
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  Pattern pattern_;
  long long maxPixels_;
  long first_ = 0, next_ = 0, end_ = 0;
};

// Writes each frame into a temporary folder under its final file name, and finish() moves them to
// the output path one by one. Output numbers start at 1. Destroying the sink without finish()
// removes the folder.
class SequenceSink : public FrameSink {
 public:
  explicit SequenceSink(const std::string& path)
      : path_(path), format_(lowerExtension(path)), final_(path) {}
  ~SequenceSink() override {
    if (!finished_) abort();
  }

  bool open(std::string* error) {
    folder_ = tempSibling(path_, "frames");
    const std::string leaf = host::pathText(host::filePath(path_).filename());
    // Uses the same file name pattern as the output, so frame n has the same name in both places.
    // Percent signs in the folder part are harmless, since Pattern reads a number only in the
    // file's name.
    temporary_ = Pattern(host::pathText(host::filePath(folder_) / host::filePath(leaf)));
    std::error_code ec;
    fs::create_directories(host::filePath(folder_), ec);
    if (ec) *error = "cannot create '" + folder_ + "': " + ec.message();
    return !ec;
  }

  bool write(const host::Image& frame, std::string* error) override {
    std::string why;
    if (!host::encodePicture(frame, format_, &bytes_, &why) ||
        !host::writeWholeFile(temporary_.name(++written_), bytes_.data(), bytes_.size(), &why)) {
      *error = "cannot write '" + path_ + "': " + why;
      return false;
    }
    return true;
  }

  bool finish(std::string* error) override {
    // Each frame was synced as it was written; now they take their places.
    for (long n = 1; n <= written_; ++n) {
      std::string why;
      if (!host::replaceFile(temporary_.name(n), final_.name(n), &why)) {
        *error = "cannot move the output into place at '" + path_ + "': " + why;
        abort();
        return false;
      }
    }
    std::error_code ec;
    // Removes the folder only if it is empty, which it should be once the frames are moved. An
    // error here is ignored, because the output is already in place.
    fs::remove(host::filePath(folder_), ec);
    finished_ = true;
    return true;
  }

  void abort() override {
    std::error_code ec;
    // folder_ is empty until open() has run, and then there is nothing to remove.
    if (!folder_.empty()) fs::remove_all(host::filePath(folder_), ec);
    finished_ = true;
  }

 private:
  std::string path_, format_, folder_;
  // An empty, invalid pattern holds the place until open() knows the folder.
  Pattern final_, temporary_{""};
  std::vector<std::uint8_t> bytes_;
  long written_ = 0;
  bool finished_ = false;
};

}  // namespace

// Decides whether a sequence is handled here: one plain frame number and one of these extensions,
// in either case. "a%d_%d.png" fails for its second number. The two functions below don't test the
// pattern again, so callers should ask this first.
bool isOwnSequence(const std::string& path) {
  if (!isSequencePattern(path) || !Pattern(path).valid) return false;
  const std::string ext = lowerExtension(path);
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "tga";
}

std::unique_ptr<FrameSource> openPictureSequence(const SourceRequest& request, std::string* error) {
  auto source = std::make_unique<SequenceSource>(request.path, request.maxPixels);
  if (!source->open(request, error)) return nullptr;
  return source;
}

std::unique_ptr<FrameSink> openPictureSequenceSink(const std::string& path, std::string* error) {
  auto sink = std::make_unique<SequenceSink>(path);
  // On failure the sink is destroyed here, and its destructor clears whatever was made of the
  // folder.
  if (!sink->open(error)) return nullptr;
  return sink;
}

}  // namespace fxhost
