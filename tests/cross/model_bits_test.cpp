// The embedded networks on the reference pictures, as bit patterns: every
// build (x86 with its vector paths, x86 scalar, ARM64, Windows) must produce
// exactly the checksums below, which an x86-64 Linux build wrote. Decoded
// picture, network input and every output are checked separately, so a
// difference shows where it starts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "nn/kernel_path.h"
#include "nn/models/models.h"
#include "nn/network.h"
#include "tests/models/capture_downscale.h"
#include "tests/models/test_image.h"

namespace {

// FNV-1a over bytes; floats go in as their IEEE bits, little-endian.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void byte(std::uint8_t b) {
    // The xor comes before the multiply; that order is what makes this FNV-1a and not FNV-1, and
    // swapping the two lines would change every recorded checksum.
    h ^= b;
    h *= 0x100000001b3ull;
  }
  void word(std::uint32_t w) {
    // Shifts take the lowest byte first whatever the host's byte order, so 1.0f (0x3f800000) goes
    // in as 00, 00, 80, 3f.
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(w >> (8 * i)));
  }
};

std::uint64_t hashBytes(const std::uint8_t* p, std::size_t n) {
  Fnv f;
  for (std::size_t i = 0; i < n; ++i) f.byte(p[i]);
  return f.h;
}

std::uint64_t hashFloats(const float* p, std::size_t n) {
  Fnv f;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    // Copying the bits avoids an aliasing violation and keeps differences that a float comparison
    // hides: 0.0f and -0.0f compare equal but hash differently.
    std::memcpy(&bits, &p[i], sizeof bits);
    f.word(bits);
  }
  return f.h;
}

enum class Net { Square, Landscape, Face };

struct BitsCase {
  const char* name;
  const char* file;
  Net net;
  std::array<float, 4> region;  // x0, y0, w, h in frame coordinates, y up
  // Depends on the file alone, so cases that share a picture repeat the same value whatever their
  // net or region.
  std::uint64_t picture;        // decoded RGB bytes
  std::uint64_t input;          // network input floats
  std::uint64_t output0;
  std::uint64_t output1;  // second output (face boxes, logits); else 0
};

// googletest finds this by argument-dependent lookup and prints the case name in place of a raw
// byte dump of the struct.
void PrintTo(const BitsCase& c, std::ostream* os) { *os << c.name; }

const ModelSpec& specOf(Net net) {
  switch (net) {
    case Net::Square:
      return kSegmentSquareModel;
    case Net::Landscape:
      return kSegmentLandscapeModel;
    case Net::Face:
      return kFaceDetectModel;
  }
  // Reached only by a value outside the enumerators; it keeps the function from running off its
  // end without a return.
  return kFaceDetectModel;
}

std::size_t elementsOf(const TensorShape& s) {
  // The cast comes first so that the whole product is computed in size_t.
  return static_cast<std::size_t>(s.n) * s.h * s.w * s.c;
}

struct Result {
  std::uint64_t picture = 0, input = 0, output0 = 0, output1 = 0;
};

// Captures, feeds and runs as the analysis does: segmentation input in 0..1,
// face input in -1..1.
Result runCase(const BitsCase& c) {
  Result r;
  const RgbImage img = loadTestImage(c.file);
  // A picture without width leaves all four checksums at 0, which fails against the nonzero
  // recorded values instead of passing unnoticed.
  if (img.width == 0) return r;
  r.picture = hashBytes(img.rgb.data(), img.rgb.size());
  const ModelSpec& spec = specOf(c.net);
  // A new network for each call, so nothing carries over from the previous kernel path or case.
  Network net;
  net.load(spec);
  const TensorShape& in = net.shapes()[net.inputIndex()];
  const RgbImage small = captureDownscale(img, c.region, in.w, in.h);
  const bool face = c.net == Net::Face;
  // About 2/255 and 1/255. For the face net byte 0 becomes -1 and byte 255 about 1; for the others
  // the same bytes become 0 and about 1.
  const float scale = face ? 0.007843138f : 0.003921569f;
  const float offset = face ? -1.0f : 0.0f;
  float* data = net.inputData();
  for (std::size_t i = 0; i < small.rgb.size(); ++i) {
    data[i] = static_cast<float>(small.rgb[i]) * scale + offset;
  }
  // Taken before the run, so it covers exactly what the loop wrote.
  r.input = hashFloats(data, small.rgb.size());
  net.run();
  r.output0 = hashFloats(net.outputData(0), elementsOf(net.shapes()[net.outputIndex0()]));
  // Equal indices mean there is no separate second output; output1 then stays 0, as the
  // segmentation rows record it.
  if (net.outputIndex1() != net.outputIndex0()) {
    r.output1 = hashFloats(net.outputData(1), elementsOf(net.shapes()[net.outputIndex1()]));
  }
  return r;
}

constexpr std::array<float, 4> kWhole = {0.0f, 0.0f, 1.0f, 1.0f};
// With y up, 0.4375 + 0.5625 = 1, so the band ends at the top edge. Its height is 9/16 of the
// frame, which cuts a 16:9 strip from a square picture.
constexpr std::array<float, 4> kTopBand = {0.0f, 0.4375f, 1.0f, 0.5625f};
constexpr std::array<float, 4> kAstronautFace = {0.23f, 0.58f, 0.41f, 0.41f};
constexpr std::array<float, 4> kRocketMiddle = {0.3f, 0.3f, 0.4f, 0.4f};

// Written by QELFX_PRINT_BITS=1 on x86-64 Linux (GCC, glibc).
const BitsCase kCases[] = {
    {"AstronautSquare", "astronaut.jpg", Net::Square, kWhole, 0xa11fa98facdbd8b2ull,
     0xd363dedbf2316c4dull, 0xa44b691cfbf6859cull, 0},
    {"CameraSquare", "camera.png", Net::Square, kWhole, 0x350bdd5a5fceb30eull,
     0x240776db015e2036ull, 0xaa5b12f89672e8b9ull, 0},
    {"RocketSquare", "rocket.jpg", Net::Square, kWhole, 0x5b289d67286b3c83ull,
     0x4e656f14a655beb4ull, 0x6b6774f3837bce48ull, 0},
    {"AstronautLandscape", "astronaut.jpg", Net::Landscape, kTopBand, 0xa11fa98facdbd8b2ull,
     0x4d381bd253fb725cull, 0xe9a4d79357e236abull, 0},
    {"CameraLandscape", "camera.png", Net::Landscape, kTopBand, 0x350bdd5a5fceb30eull,
     0x4c84e4ce3dafa74dull, 0x6587b37908ca22f9ull, 0},
    {"RocketLandscape", "rocket.jpg", Net::Landscape, kWhole, 0x5b289d67286b3c83ull,
     0xa45c1f87f7b22f3full, 0xf67681c0d954f22full, 0},
    {"AstronautFace", "astronaut.jpg", Net::Face, kAstronautFace, 0xa11fa98facdbd8b2ull,
     0xe35dafedf7ff0579ull, 0xe4bcd63b0f813f79ull, 0x599a175dd6af37eaull},
    {"RocketFace", "rocket.jpg", Net::Face, kRocketMiddle, 0x5b289d67286b3c83ull,
     0x34ed38095a213857ull, 0x350afaf3458f53e5ull, 0x6cb3980c4607171cull},
};

class ModelBits : public ::testing::TestWithParam<BitsCase> {};

void expectBits(const BitsCase& c, const Result& r) {
  // EXPECT rather than ASSERT, so one run reports every stage that differs and the first one
  // listed shows where the difference begins.
  EXPECT_EQ(r.picture, c.picture) << "decoded picture";
  EXPECT_EQ(r.input, c.input) << "network input";
  EXPECT_EQ(r.output0, c.output0) << "output 0";
  EXPECT_EQ(r.output1, c.output1) << "output 1";
}

TEST_P(ModelBits, EveryKernelPathGivesTheRecordedBits) {
  const BitsCase& c = GetParam();
  for (nn::KernelPath path : {nn::KernelPath::Scalar, nn::KernelPath::Sse2, nn::KernelPath::Avx2,
                              nn::KernelPath::Avx512}) {
    // A path that cannot be selected is skipped, not failed. The selection has to come before
    // runCase, which loads and runs the network under it.
    if (!nn::setKernelPath(path)) continue;
    SCOPED_TRACE(nn::kernelPathName(path));
    const Result r = runCase(c);
    // Printing does not replace the comparison: with the variable set, outdated rows are printed
    // and still fail.
    if (std::getenv("QELFX_PRINT_BITS")) {
      std::printf(
          "    {\"%s\", ... 0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", c.name,
          static_cast<unsigned long long>(r.picture), static_cast<unsigned long long>(r.input),
          static_cast<unsigned long long>(r.output0), static_cast<unsigned long long>(r.output1));
    }
    expectBits(c, r);
  }
  // The path outlives this test, so the automatic choice is put back for whatever runs next in the
  // process.
  nn::setKernelPath(nn::KernelPath::Auto);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ModelBits, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BitsCase>& info) {
                           // Becomes part of the test's name, so each case name must be unique and
                           // use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
