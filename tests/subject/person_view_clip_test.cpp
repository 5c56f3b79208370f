// End to end as a user would run it: a clip made from a real photo by
// panning and zooming (ffmpeg), rendered through Person View by fxhost with
// frames at their timestamps on the real clock, as a live host shows them. The
// face box stays on her face while the camera moves, and the person box moves
// with her.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/image.h"
#include "tests/subject/shape_finder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 90;
constexpr int kSize = 256;
// Her face in the 512 x 512 photo (pixels, rows top-down).
constexpr double kFaceX = 226.0;
constexpr double kFaceY = 123.0;

// The camera of frame n: zoom and the top-left corner of the window it
// shows, in photo pixels; the same expressions the clip is made with.
double zoomOf(int n) { return 1.2 + 0.4 * n / (kFrames - 1); }
double windowX(int n) { return (512.0 - 512.0 / zoomOf(n)) * n / (kFrames - 1); }
double windowY(int n) { return (512.0 - 512.0 / zoomOf(n)) * 0.3; }

// Where the face centre lands in the output of frame n.
double expectedFaceX(int n) { return (kFaceX - windowX(n)) * zoomOf(n) * kSize / 512.0; }
double expectedFaceY(int n) { return (kFaceY - windowY(n)) * zoomOf(n) * kSize / 512.0; }

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return status;
}

TEST(PersonViewClip, FaceBoxStaysOnTheFaceAndThePersonBoxFollows) {
  const fs::path dir =
      fs::temp_directory_path() / ("qelfx-person-clip-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string photo = std::string(QELFX_TEST_DATA) + "/astronaut.jpg";
  const std::string clip = (dir / "pan.mp4").string();
  char filter[512];
  std::snprintf(filter, sizeof filter,
                "zoompan=z='1.2+0.4*on/%d':x='(iw-iw/zoom)*on/%d':y='(ih-ih/zoom)*0.3':d=%d:"
                "s=%dx%d:fps=30",
                kFrames - 1, kFrames - 1, kFrames, kSize, kSize);
  ASSERT_EQ(run("ffmpeg -loglevel error -y -i '" + photo + "' -vf \"" + filter + "\" -frames:v " +
                std::to_string(kFrames) + " -c:v libx264 -crf 12 -pix_fmt yuv420p '" + clip + "'"),
            0);
  const std::string frames = (dir / "out%03d.png").string();
  ASSERT_EQ(run(std::string("'") + QELFX_FXHOST + "' render '" + QELFX_PERSON_VIEW_MODULE +
                "' --in '" + clip + "' --out '" + frames + "' --realtime --quiet"),
            0);

  int firstFace = -1;
  int framesWithFace = 0;
  int onFace = 0;
  double firstBoxX = 0.0, lastBoxX = 0.0;
  int firstBoxFrame = -1, lastBoxFrame = -1;
  for (int n = 0; n < kFrames; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.png", n + 1);
    host::Image picture;
    std::string error;
    ASSERT_TRUE(host::loadImage((dir / name).string(), &picture, &error)) << error;
    ASSERT_EQ(picture.width, kSize);
    const Shape face = findShape(picture, kFaceColour);
    const Shape box = findShape(picture, kBoxColour);
    if (box.found) {
      const double x = (box.x0 + box.x1) / 2.0;
      if (firstBoxFrame < 0) firstBoxFrame = n, firstBoxX = x;
      lastBoxFrame = n;
      lastBoxX = x;
    }
    if (!face.found) continue;
    if (firstFace < 0) firstFace = n;
    ++framesWithFace;
    const double dx = (face.x0 + face.x1) / 2.0 - expectedFaceX(n);
    const double dy = (face.y0 + face.y1) / 2.0 - expectedFaceY(n);
    // The eased box trails a moving face by a few frames.
    if (std::fabs(dx) < 0.12 * kSize && std::fabs(dy) < 0.12 * kSize) ++onFace;
    EXPECT_TRUE(box.contains(face)) << "frame " << n;
  }
  ASSERT_GE(firstFace, 0) << "no face box in any frame";
  // Found while the camera still moves, however busy the machine is.
  EXPECT_LT(firstFace, kFrames - 20);
  // Once found, the face is held in (nearly) every frame and stays on her face.
  EXPECT_GE(framesWithFace, (kFrames - firstFace) * 8 / 10);
  EXPECT_GE(onFace, framesWithFace * 9 / 10);
  // The camera pans right and zooms in: she moves left in the picture.
  ASSERT_GE(firstBoxFrame, 0);
  const double expectedShift = expectedFaceX(lastBoxFrame) - expectedFaceX(firstBoxFrame);
  EXPECT_LT(lastBoxX - firstBoxX, 0.3 * expectedShift);
  fs::remove_all(dir);
}

}  // namespace
