// Test descriptions in memory, including the synthetic copies of the
// embedded network structures.
#include "tests/nn/model_builder.h"

#include <cmath>
#include <cstring>

namespace nn_test {

// Assembles network descriptions from three growing arrays: shapes, layers and half-precision
// weights. Each operator helper derives an output shape, appends any random weights it needs, and
// hands a positional LayerSpec to layer(), which adds the output tensor and returns its index for
// the next helper to take as input. The two model functions chain these helpers into whole
// structures, and spec() finally exposes the arrays by pointer. Call order matters throughout: it
// fixes the tensor indices, the weight offsets and the random values drawn for a given seed.
std::uint16_t floatToHalf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  // NaN has to be caught first, because the range comparisons below are false for it. Its payload
  // is dropped and a quiet NaN with the same sign is returned.
  if (std::isnan(value)) return static_cast<std::uint16_t>(sign | 0x7E00u);
  const float mag = std::fabs(value);
  // 65520 lies midway between 65504, the largest finite half, and 65536. Ties round to even, so
  // from here up the result is infinity.
  if (mag >= 65520.0f) return static_cast<std::uint16_t>(sign | 0x7C00u);
  if (mag < std::ldexp(1.0f, -14)) {
    // Subnormal: multiples of 2^-24.
    const float m = std::nearbyint(mag * std::ldexp(1.0f, 24));
    // Zero comes through here and keeps only its sign. If rounding gives 1024, the bits are
    // 0x0400, which is already the smallest normal half, so that carry needs no special case.
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(m));
  }
  int exponent;
  const float frac = std::frexp(mag, &exponent);  // mag = frac * 2^exponent, frac in [0.5, 1)
  float m = std::nearbyint(frac * 2048.0f);       // 11 significant bits
  // Rounding can carry into a twelfth bit. For 1.99999, frac * 2048 rounds to 2048; halving it and
  // raising the exponent encodes 2.0, or 0x4000.
  if (m == 2048.0f) {
    m = 1024.0f;
    ++exponent;
  }
  // frexp's fraction is in [0.5, 1) while the format counts from [1, 2), hence the minus 1; 15 is
  // the exponent bias. For 1.0 frexp gives exponent 1, so e is 15 and the result 0x3C00.
  const int e = exponent - 1 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  // The leading bit is implied by a nonzero exponent, so 1024 is taken off. For 1.5, m is 1536 and
  // 512 remains, giving 0x3E00.
  return static_cast<std::uint16_t>(sign | (e << 10) | (static_cast<int>(m) - 1024));
}

int ModelBuilder::tensor(int h, int w, int c) {
  shapes_.push_back(TensorShape{1, h, w, c});
  return static_cast<int>(shapes_.size()) - 1;
}

// Returns the offset of the first value in the shared weight array, which is what a LayerSpec
// stores. Values that a half cannot hold exactly are rounded here.
int ModelBuilder::weights(const std::vector<float>& values) {
  const int start = static_cast<int>(weights_.size());
  for (float v : values) weights_.push_back(floatToHalf(v));
  return start;
}

// Draws from the builder's one generator, so inserting or reordering a call changes the weights of
// every later layer.
int ModelBuilder::randomWeights(int count, float scale) {
  std::uniform_real_distribution<float> dist(-scale, scale);
  const int start = static_cast<int>(weights_.size());
  for (int i = 0; i < count; ++i) weights_.push_back(floatToHalf(dist(rng_)));
  return start;
}

// Whatever the caller put in spec.output is overwritten; the helpers pass 0 there. As long as one
// input tensor was added before any layer, layer i writes tensor i + 1.
int ModelBuilder::layer(LayerSpec spec, int h, int w, int c) {
  spec.output = tensor(h, w, c);
  layers_.push_back(spec);
  return spec.output;
}

namespace {
// Rounds up, as Same padding does: 9 at stride 2 gives 5.
int outSize(int in, int stride) { return (in + stride - 1) / stride; }
}  // namespace

int ModelBuilder::conv(int x, int cout, int k, int stride) {
  const TensorShape s = shape(x);
  const int count = cout * k * k * s.c;
  // The range shrinks with the square root of the inputs summed per output, so values stay
  // moderate through deep chains. A 3x3 kernel over 16 channels sums 144 products and gets a scale
  // of 1.5/12 = 0.125. Valid padding for k = 1 still fits outSize, since a one-pixel window needs
  // no padding.
  const int w = randomWeights(count, 1.5f / std::sqrt(static_cast<float>(k * k * s.c)));
  const int b = randomWeights(cout, 0.1f);
  return layer({kOpConv2D, x, -1, 0, stride, stride, k > 1 ? kPadSame : kPadValid, 0, w, b, k, k},
               outSize(s.h, stride), outSize(s.w, stride), cout);
}

int ModelBuilder::depthwise(int x, int k, int stride) {
  const TensorShape s = shape(x);
  const int w = randomWeights(k * k * s.c, 1.5f / static_cast<float>(k));
  const int b = randomWeights(s.c, 0.1f);
  return layer({kOpDepthwiseConv2D, x, -1, 0, stride, stride, kPadSame, 0, w, b, k, k},
               outSize(s.h, stride), outSize(s.w, stride), s.c);
}

int ModelBuilder::unary(OpCode op, int x) {
  const TensorShape s = shape(x);
  return layer({op, x, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, s.h, s.w, s.c);
}

int ModelBuilder::binary(OpCode op, int a, int b) {
  const TensorShape sa = shape(a), sb = shape(b);
  // The output follows the operand with more pixels, the first one on a tie. A 1x1xC operand on
  // either side thus yields the full image's shape. Compatibility of the channels is up to the
  // caller.
  const TensorShape s = sa.h * sa.w >= sb.h * sb.w ? sa : sb;
  return layer({op, a, b, 0, 0, 0, 0, 0, 0, 0, 0, 0}, s.h, s.w, s.c);
}

int ModelBuilder::globalAvgPool(int x, bool carryWindow) {
  const TensorShape s = shape(x);
  LayerSpec spec{kOpGlobalAvgPool, x, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The window fields describe the whole input and do not change the output shape, so both
  // variants describe the same pooling.
  if (carryWindow) {
    spec.strideW = s.w, spec.strideH = s.h, spec.padMode = 1;
    spec.kernelH = s.h, spec.kernelW = s.w;
  }
  return layer(spec, 1, 1, s.c);
}

int ModelBuilder::resize2x(int x) {
  const TensorShape s = shape(x);
  return layer({kOpResizeImage, x, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, s.h * 2, s.w * 2, s.c);
}

// The output is simply the input size times the stride. That matches unpadded windows when k
// equals stride, as in the 2, 2 call of segmentationModel, where they tile the output without
// overlap.
int ModelBuilder::transposeConv(int x, int cout, int k, int stride) {
  const TensorShape s = shape(x);
  const int w = randomWeights(cout * k * k * s.c, 1.5f / std::sqrt(static_cast<float>(s.c)));
  const int b = randomWeights(cout, 0.1f);
  return layer({kOpTransposeConv2D, x, -1, 0, stride, stride, kPadValid, 0, w, b, k, k},
               s.h * stride, s.w * stride, cout);
}

int ModelBuilder::maxPool(int x, int k, int stride) {
  const TensorShape s = shape(x);
  return layer({kOpMaxPool2D, x, -1, 0, stride, stride, kPadSame, 0, 0, 0, k, k},
               outSize(s.h, stride), outSize(s.w, stride), s.c);
}

int ModelBuilder::padChannels(int x, int back) {
  const TensorShape s = shape(x);
  // The number of added channels travels in the slot where convolutions keep their bias start.
  return layer({kOpPad, x, -1, 0, 0, 0, 0, 0, 0, back, 0, 0}, s.h, s.w, s.c + back);
}

// The element count must equal the input's; nothing here checks it.
int ModelBuilder::reshape(int x, int h, int w, int c) {
  return layer({kOpReshape, x, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, h, w, c);
}

// The axis occupies the first stride slot. The caller supplies the joined shape, which is not
// checked against the inputs.
int ModelBuilder::concat(int a, int b, int axis, int h, int w, int c) {
  return layer({kOpConcat, a, b, 0, axis, 0, 0, 0, 0, 0, 0, 0}, h, w, c);
}

// The returned pointers refer to the builder's own vectors: adding a tensor, weight or layer later
// may move them, so take the spec last and keep the builder alive while it is used. A negative
// output1 means a single output.
ModelSpec ModelBuilder::spec(int input, int output0, int output1) const {
  return ModelSpec{shapes_.data(),  static_cast<std::int32_t>(shapes_.size()),
                   layers_.data(),  static_cast<std::int32_t>(layers_.size()),
                   weights_.data(), static_cast<std::int32_t>(weights_.size()),
                   input,           output0,
                   output1,         output1 >= 0 ? 2 : 1};
}

// ---------------------------------------------------------------------------
// Segmentation structure

namespace {

int squeezeExcite(ModelBuilder& b, int t, int reduced, bool carryWindow) {
  const int c = b.shape(t).c;
  int g = b.globalAvgPool(t, carryWindow);
  g = b.conv(g, reduced, 1, 1);
  g = b.unary(kOpRelu, g);
  g = b.conv(g, c, 1, 1);
  g = b.unary(kOpSigmoid, g);
  // The gate g is 1x1 with as many channels as t, so it scales each channel of t as a whole.
  return b.binary(kOpMul, t, g);
}

// Expand, depthwise, optional SE, project, optional residual add.
int invertedBlock(ModelBuilder& b, int x, int expand, OpCode act, int k, int stride, int se,
                  int out, bool residual, bool window) {
  int t = b.conv(x, expand, 1, 1);
  t = b.unary(act, t);
  t = b.depthwise(t, k, stride);
  t = b.unary(act, t);
  if (se > 0) t = squeezeExcite(b, t, se, window);
  t = b.conv(t, out, 1, 1);
  // The add needs x and t of equal shape, so callers ask for it only with stride 1 and out equal
  // to x's channels.
  if (residual) t = b.binary(kOpAdd, t, x);
  return t;
}

// Expects s to be twice the height and width of p and to have c channels, otherwise the
// element-wise layers do not fit. In the first stage at 256 rows, p is 16x16x128 and becomes
// 32x32x24 to meet s3.
int decoderStage(ModelBuilder& b, int p, int s, int c, bool window) {
  const int up = b.resize2x(p);
  const int u = b.conv(up, c, 1, 1);
  const int t = b.binary(kOpAdd, s, u);
  int w = b.globalAvgPool(t, window);
  w = b.conv(w, c, 1, 1);
  w = b.unary(kOpRelu, w);
  w = b.conv(w, c, 1, 1);
  w = b.unary(kOpSigmoid, w);
  // The pooled gate w is computed from s + u but weights only s; the upsampled u is then added at
  // full strength.
  const int v = b.binary(kOpAdd, b.binary(kOpMul, s, w), u);
  const int r = b.unary(kOpRelu, b.conv(v, c, 1, 1));
  const int d = b.unary(kOpRelu, b.depthwise(r, 3, 1));
  return b.binary(kOpAdd, r, d);
}

}  // namespace

// Four stride-2 steps halve the height, and the decoder and final transpose double it again, so
// rows should be a multiple of 16. With 144 the heights run 72, 36, 18, 9 and back; with 100 they
// would be 50, 25, 13, 7, and doubling 7 gives 14 against a skip of 13.
ModelBuilder segmentationModel(int rows, std::uint32_t seed) {
  ModelBuilder b(seed);
  const bool window = rows == 256;  // the square records carry their window
  const int input = b.tensor(rows, 256, 3);
  const int s1 = b.unary(kOpHardSwish, b.conv(input, 16, 3, 2));
  // E1
  int t = b.unary(kOpRelu, b.conv(s1, 16, 1, 1));
  t = b.unary(kOpRelu, b.depthwise(t, 3, 2));
  t = squeezeExcite(b, t, 8, window);
  const int s2 = b.conv(t, 16, 1, 1);
  const int e2 = invertedBlock(b, s2, 72, kOpRelu, 3, 2, 0, 24, false, window);
  const int s3 = invertedBlock(b, e2, 88, kOpRelu, 3, 1, 0, 24, true, window);
  const int e4 = invertedBlock(b, s3, 96, kOpHardSwish, 5, 2, 24, 32, false, window);
  const int e5 = invertedBlock(b, e4, 128, kOpHardSwish, 5, 1, 32, 32, true, window);
  const int e6 = invertedBlock(b, e5, 128, kOpHardSwish, 5, 1, 32, 32, true, window);
  const int e7 = invertedBlock(b, e6, 96, kOpHardSwish, 5, 1, 24, 32, true, window);
  const int e8 = invertedBlock(b, e7, 96, kOpHardSwish, 5, 1, 24, 32, true, window);
  // Head
  const int g = b.globalAvgPool(e8, window);
  const int f = b.conv(e8, 128, 1, 1);
  const int a = b.conv(g, 128, 1, 1);
  const int fr = b.unary(kOpRelu, f);
  const int as = b.unary(kOpSigmoid, a);
  // as is 1x1x128, pooled from the whole image, and scales the 128 channels of fr.
  const int d0 = b.binary(kOpMul, fr, as);
  const int d1 = decoderStage(b, d0, s3, 24, window);
  const int d2 = decoderStage(b, d1, s2, 16, window);
  const int d3 = decoderStage(b, d2, s1, 16, window);
  b.unary(kOpSigmoid, b.transposeConv(d3, 1, 2, 2));
  return b;
}

ModelSpec segmentationSpec(const ModelBuilder& b) {
  const int last = b.layerCount();  // layer i writes tensor i + 1
  return b.spec(0, last);
}

// ---------------------------------------------------------------------------
// Face detector structure

namespace {

int faceBlock(ModelBuilder& b, int x, int cout, int stride) {
  const int cin = b.shape(x).c;
  const int d = b.depthwise(x, 3, stride);
  int shortcut = x;
  // The shortcut must match the main path before the add: pooling halves its size and zero
  // channels fill up its depth. The third block turns 64x64x28 into 32x32x28 and then pads 4
  // channels to reach 32. Blocks that reduce the channels are not supported.
  if (stride == 2) shortcut = b.maxPool(x, 2, 2);
  const int p = b.conv(d, cout, 1, 1);
  if (cout > cin) shortcut = b.padChannels(shortcut, cout - cin);
  return b.unary(kOpRelu, b.binary(kOpAdd, shortcut, p));
}

}  // namespace

ModelBuilder faceDetectorModel(std::uint32_t seed) {
  ModelBuilder b(seed);
  const int input = b.tensor(128, 128, 3);
  int t = b.unary(kOpRelu, b.conv(input, 24, 5, 2));
  const int plan[16][2] = {{24, 1}, {28, 1}, {32, 2}, {36, 1}, {42, 1}, {48, 2}, {56, 1}, {64, 1},
                           {72, 1}, {80, 1}, {88, 1}, {96, 2}, {96, 1}, {96, 1}, {96, 1}, {96, 1}};
  int f16 = -1;
  for (int i = 0; i < 16; ++i) {
    t = faceBlock(b, t, plan[i][0], plan[i][1]);
    // Block 10 is the last before the third stride-2 block, so f16 is 16x16x88, while the final f8
    // is 8x8x96.
    if (i == 10) f16 = t;
  }
  const int f8 = t;
  const int s16 = b.conv(f16, 2, 1, 1);
  const int s8 = b.conv(f8, 6, 1, 1);
  const int r16 = b.conv(f16, 32, 1, 1);
  const int r8 = b.conv(f8, 96, 1, 1);
  // The flattened sizes follow from the convolutions: 16*16*2 = 512 and 8*8*6 = 384 for the
  // single-channel branch, 16*16*32 = 512*16 and 8*8*96 = 384*16 for the other. Joined along axis
  // 1 they give 896 rows.
  const int sl16 = b.reshape(s16, 1, 512, 1);
  const int sl8 = b.reshape(s8, 1, 384, 1);
  const int rl16 = b.reshape(r16, 1, 512, 16);
  const int rl8 = b.reshape(r8, 1, 384, 16);
  b.concat(sl16, sl8, 1, 1, 896, 1);
  b.concat(rl16, rl8, 1, 1, 896, 16);
  return b;
}

// The indices are fixed by the layer count: 2 opening layers, 16 blocks of 4, 3 pools and 11
// channel pads make 80, then 4 convolutions, 4 reshapes and 2 concats end at 90. Output 0 is the
// 16-channel concat and output 1 the single-channel one before it. Adding or removing a layer in
// faceDetectorModel means updating both numbers.
ModelSpec faceDetectorSpec(const ModelBuilder& b) { return b.spec(0, 90, 89); }

}  // namespace nn_test
