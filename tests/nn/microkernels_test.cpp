// Every vector kernel called directly, bit for bit against the scalar
// reference of its operator, on each path the CPU has. The cases come from
// the kernel list: for each operator slot of each runnable set whose kernel
// is not the scalar loop itself, the operator's case list below is run. Sizes
// go below, at and above every vector width (4, 8, 16) and conv tile (up to
// 24 pixels, four channel vectors), so every tail runs. The output buffer
// has guard elements after its end that no kernel may touch.
//
// Test names read <operator>/<path>_<case>, e.g.
// Microkernels/Kernel.MatchesScalar/conv2d_avx512_k3s2_9x26x3_to_17.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "nn/kernels/kernels.h"
#include "nn/same_pad.h"
#include "tests/nn/test_util.h"

namespace {

struct KernelCase {
  std::string name;
  nn::OpArgs args;  // sizes and parameters; buffers are filled per run
  // Add/Mul: which input is repeated by channel (0 none, 1 first, 2 second).
  int broadcast = 0;
};

struct KernelParam {
  const nn::OpSlot* slot;
  const nn::KernelSet* set;
  KernelCase c;
};

void PrintTo(const KernelParam& p, std::ostream* os) {
  *os << p.slot->name << " " << p.set->name << " " << p.c.name;
}

// Channel counts around every vector width and twice, four and five times it.
const int kChannels[] = {1,  3,  4,  5,  7,  8,  9,  15, 16, 17, 24,
                         31, 32, 33, 48, 63, 64, 65, 72, 80, 88};

nn::OpArgs geometry(int hin, int win, int cin, int hout, int wout, int cout) {
  nn::OpArgs a;
  a.hin = hin, a.win = win, a.cin = cin, a.hout = hout, a.wout = wout, a.cout = cout;
  a.xCount = static_cast<std::ptrdiff_t>(hin) * win * cin;
  a.yCount = static_cast<std::ptrdiff_t>(hout) * wout * cout;
  return a;
}

std::string shapeName(int h, int w, int c) {
  return std::to_string(h) + "x" + std::to_string(w) + "x" + std::to_string(c);
}

// A windowed layer (convolution or pool) with Same or Valid pads.
KernelCase windowed(int op, int k, int s, bool same, int hin, int win, int cin, int cout, int act) {
  const int hout = same ? (hin + s - 1) / s : (hin - k) / s + 1;
  const int wout = same ? (win + s - 1) / s : (win - k) / s + 1;
  KernelCase c;
  c.args = geometry(hin, win, cin, hout, wout, cout);
  c.args.op = op, c.args.kh = k, c.args.kw = k, c.args.sh = s, c.args.sw = s, c.args.act = act;
  if (same) {
    c.args.padTop = nn::samePad(hout, s, k, hin);
    c.args.padLeft = nn::samePad(wout, s, k, win);
  }
  c.name = std::string("k") + std::to_string(k) + "s" + std::to_string(s) +
           (same ? "same" : "valid") + "_" + shapeName(hin, win, cin) + "_to_" +
           std::to_string(cout) + "_act" + std::to_string(act);
  return c;
}

// Folded element-wise layers after a convolution (OpArgs::post): each kind
// of step, Add/Mul with full and per-channel operands on either side.
void addEpilogueCases(std::vector<KernelCase>& cases, KernelCase base) {
  struct Steps {
    const char* name;
    std::vector<nn::EpilogueStep> steps;
  };
  const Steps variants[] = {
      {"relu", {{kOpRelu}}},
      {"relu6", {{kOpRelu6}}},
      {"hardswish", {{kOpHardSwish}}},
      {"add_full_relu", {{kOpAdd, nullptr, true, true, 0}, {kOpRelu}}},
      {"relu_add_full", {{kOpRelu}, {kOpAdd, nullptr, true, false, 0}}},
      {"mul_by_channel_act2_hardswish",
       {{kOpMul, nullptr, false, true, kActRelu6}, {kOpHardSwish}}},
      {"add_by_channel_act1", {{kOpAdd, nullptr, false, false, kActRelu}}},
  };
  base.args.act = 0;
  for (const Steps& v : variants) {
    KernelCase c = base;
    c.name += "_post_" + std::string(v.name);
    for (const nn::EpilogueStep& step : v.steps) c.args.post[c.args.postCount++] = step;
    cases.push_back(c);
  }
}

// A folded channel Pad as the Add's operand (convolutions only): its
// channels end below, at and across a vector boundary and one short of the
// output's, with the operand on either side and a step after it.
void addPaddedOperandCases(std::vector<KernelCase>& cases, KernelCase base) {
  base.args.act = 0;
  for (int channels : {5, 8, 16, 21, 36}) {
    if (channels > base.args.cout) continue;
    KernelCase c = base;
    c.name += "_post_add_pad_" + std::to_string(channels);
    c.args.post[c.args.postCount++] = {kOpAdd, nullptr, true, channels % 2 == 0, 0, channels};
    c.args.post[c.args.postCount++] = {kOpRelu};
    cases.push_back(c);
  }
}

std::vector<KernelCase> conv2dCases() {
  std::vector<KernelCase> cases;
  // Pointwise: rows of 1..49 pixels (tiles of up to 24 and their remainders)
  // over every channel count.
  for (int cout : kChannels)
    for (int pixels : {1, 7, 13, 25, 49})
      cases.push_back(
          windowed(kOpConv2D, 1, 1, false, 1, pixels, cout % 2 == 0 ? 3 : 17, cout, cout % 3));
  for (int k : {2, 3, 5})
    for (int s : {1, 2})
      for (int cout : {5, 16, 17, 33, 64, 72})
        cases.push_back(
            windowed(kOpConv2D, k, s, true, 9, 26, cout % 2 == 0 ? 3 : 8, cout, cout % 3));
  cases.push_back(windowed(kOpConv2D, 3, 1, false, 5, 30, 4, 24, 0));
  addEpilogueCases(cases, windowed(kOpConv2D, 1, 1, false, 1, 29, 5, 37, 0));
  addEpilogueCases(cases, windowed(kOpConv2D, 3, 2, true, 7, 9, 3, 17, 0));
  addPaddedOperandCases(cases, windowed(kOpConv2D, 1, 1, false, 1, 29, 5, 37, 0));
  addPaddedOperandCases(cases, windowed(kOpConv2D, 1, 1, false, 3, 9, 24, 28, 0));
  addPaddedOperandCases(cases, windowed(kOpConv2D, 3, 2, true, 7, 9, 3, 17, 0));
  return cases;
}

std::vector<KernelCase> depthwiseCases() {
  std::vector<KernelCase> cases;
  for (int k : {1, 3, 5})
    for (int s : {1, 2})
      for (int c : kChannels)
        if (k != 1 || s != 2)
          cases.push_back(windowed(kOpDepthwiseConv2D, k, s, true, 8, 11, c, c, c % 3));
  cases.push_back(windowed(kOpDepthwiseConv2D, 3, 1, false, 6, 7, 17, 17, 0));
  cases.push_back(windowed(kOpDepthwiseConv2D, 3, 1, true, 1, 40, 16, 16, 0));  // no full row
  addEpilogueCases(cases, windowed(kOpDepthwiseConv2D, 3, 1, true, 6, 9, 37, 37, 0));
  addEpilogueCases(cases, windowed(kOpDepthwiseConv2D, 5, 2, true, 9, 11, 19, 19, 0));
  return cases;
}

std::vector<KernelCase> transposeCases() {
  std::vector<KernelCase> cases;
  for (int cin : {1, 3, 16, 17, 33, 64})
    for (int cout : {1, 2, 5})
      for (int win : {1, 7, 16, 17, 33}) {
        KernelCase c;
        c.args = geometry(3, win, cin, 6, 2 * win, cout);
        c.args.op = kOpTransposeConv2D, c.args.kh = 2, c.args.kw = 2, c.args.sh = 2, c.args.sw = 2;
        c.name = "k2s2_" + shapeName(3, win, cin) + "_to_" + std::to_string(cout);
        cases.push_back(c);
      }
  // Rows that overlap (stride 1 down, 2 across): each output row meets two
  // input rows, in ascending order.
  {
    KernelCase c;
    c.args = geometry(3, 33, 16, 4, 66, 1);
    c.args.op = kOpTransposeConv2D, c.args.kh = 2, c.args.kw = 2, c.args.sh = 1, c.args.sw = 2;
    c.name = "k2s1x2_" + shapeName(3, 33, 16) + "_to_1";
    cases.push_back(c);
  }
  // Cropped output (padTop/padLeft from the sizes) and overlapping windows.
  for (int k : {2, 3}) {
    KernelCase c;
    c.args = geometry(4, 9, 5, 7, 16, 3);
    c.args.op = kOpTransposeConv2D, c.args.kh = k, c.args.kw = k, c.args.sh = 2, c.args.sw = 2;
    c.args.padTop = nn::samePad(4, 2, k, 7), c.args.padLeft = nn::samePad(9, 2, k, 16);
    c.name = std::string("k") + std::to_string(k) + "s2_cropped_4x9x5_to_3";
    cases.push_back(c);
  }
  return cases;
}

std::vector<KernelCase> elementwiseCases(int op) {
  std::vector<KernelCase> cases;
  for (int n : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 1000}) {
    KernelCase c;
    c.args = geometry(1, 1, n, 1, 1, n);
    c.args.op = op;
    c.name = std::to_string(n);
    cases.push_back(c);
  }
  return cases;
}

std::vector<KernelCase> binaryCases(int op) {
  std::vector<KernelCase> cases;
  for (int c : kChannels)
    for (int broadcast : {0, 1, 2}) {
      KernelCase k;
      k.args = geometry(1, 3, c, 1, 3, c);
      k.args.op = op, k.args.act = c % 3, k.args.c2 = c;
      k.broadcast = broadcast;
      if (broadcast == 1) k.args.xCount = c;
      k.args.x2Count = broadcast == 2 ? c : k.args.yCount;
      k.name = shapeName(1, 3, c) +
               (broadcast == 0   ? "_full"
                : broadcast == 1 ? "_first_by_channel"
                                 : "_second_by_channel") +
               "_act" + std::to_string(c % 3);
      cases.push_back(k);
    }
  // Folded layers after an Add or Mul (full and first-by-channel inputs),
  // with channels that split into vectors and channels that do not.
  for (int c : {37, 48})
    for (int broadcast : {0, 1}) {
      KernelCase k;
      k.args = geometry(3, 5, c, 3, 5, c);
      k.args.op = op, k.args.c2 = c, k.args.x2Count = k.args.yCount;
      if (broadcast == 1) k.args.xCount = c;
      k.name = shapeName(3, 5, c) + (broadcast == 1 ? "_first_by_channel" : "_full");
      addEpilogueCases(cases, k);
    }
  return cases;
}

std::vector<KernelCase> globalAvgPoolCases() {
  std::vector<KernelCase> cases;
  for (int c : kChannels)
    for (int hw : {1, 3, 7}) {
      KernelCase k;
      k.args = geometry(hw, hw + 1, c, 1, 1, c);
      k.args.op = kOpGlobalAvgPool;
      k.name = shapeName(hw, hw + 1, c);
      cases.push_back(k);
    }
  return cases;
}

std::vector<KernelCase> poolCases(int op) {
  std::vector<KernelCase> cases;
  for (int k : {1, 2, 3})
    for (int s : {1, 2})
      for (int c : {1, 4, 5, 8, 9, 16, 17, 33, 65}) {
        cases.push_back(windowed(op, k, s, true, 7, 9, c, c, c % 3));
        cases.push_back(windowed(op, k, s, false, 7, 9, c, c, c % 3));
      }
  return cases;
}

std::vector<KernelCase> resizeCases() {
  std::vector<KernelCase> cases;
  struct Size {
    int hin, win, hout, wout;
  };
  const Size sizes[] = {{4, 5, 8, 10}, {8, 10, 4, 5}, {9, 11, 3, 3},
                        {13, 1, 3, 1}, {1, 1, 3, 4},  {5, 3, 1, 1}};
  for (const Size& s : sizes)
    for (int c : {1, 3, 4, 8, 9, 16, 17, 33})
      for (int mode = 0; mode < 5; ++mode) {
        KernelCase k;
        k.args = geometry(s.hin, s.win, c, s.hout, s.wout, c);
        k.args.op = kOpResizeImage;
        k.args.alignCorners = mode & 1, k.args.halfPixel = (mode >> 1) & 1,
        k.args.nearest = mode == 4;
        k.name = shapeName(s.hin, s.win, c) + "_to_" + std::to_string(s.hout) + "x" +
                 std::to_string(s.wout) +
                 (mode == 4 ? "_nearest"
                            : "_align" + std::to_string(mode & 1) + "_half" +
                                  std::to_string((mode >> 1) & 1));
        cases.push_back(k);
      }
  return cases;
}

std::vector<KernelCase> dataMoveCases(int op) {
  std::vector<KernelCase> cases;
  for (int c : {1, 5, 16, 17}) {
    KernelCase k;
    if (op == kOpPad) {
      k.args = geometry(2, 3, c, 4, 5, c + 3);
      k.args.padTop = 1, k.args.padLeft = 1, k.args.padFront = 2;
    } else if (op == kOpConcat) {
      k.args = geometry(2, 3, c, 2, 3, c + 4);
      k.args.c2 = 4, k.args.x2Count = 2 * 3 * 4, k.args.axis = 3;
    } else {
      k.args = geometry(2, 3, c, 1, 1, 6 * c);
    }
    k.args.op = op;
    k.name = shapeName(2, 3, c);
    cases.push_back(k);
  }
  return cases;
}

// The case list of each operator, by code.
std::vector<KernelCase> casesFor(int op) {
  switch (op) {
    case kOpConv2D:
      return conv2dCases();
    case kOpDepthwiseConv2D:
      return depthwiseCases();
    case kOpTransposeConv2D:
      return transposeCases();
    case kOpAdd:
    case kOpMul:
      return binaryCases(op);
    case kOpGlobalAvgPool:
      return globalAvgPoolCases();
    case kOpAvgPool2D:
    case kOpMaxPool2D:
      return poolCases(op);
    case kOpResizeImage:
      return resizeCases();
    case kOpPad:
    case kOpReshape:
    case kOpConcat:
      return dataMoveCases(op);
    default:
      return elementwiseCases(op);
  }
}

std::vector<KernelParam> allParams() {
  std::vector<KernelParam> params;
  const nn::KernelSet* scalar = nn::kernelSet(nn::KernelPath::Scalar);
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    if (set == scalar) continue;
    for (const nn::OpSlot& slot : nn::kOpSlots) {
      if (set->kernels.*(slot.kernel) == scalar->kernels.*(slot.kernel))
        continue;  // the reference itself
      for (KernelCase& c : casesFor(slot.op)) params.push_back({&slot, set, std::move(c)});
    }
  }
  return params;
}

// Random values with NaN, infinities, signed zeros and subnormals mixed in.
std::vector<float> randomValues(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<float> v(n);
  for (float& f : v) {
    switch (pick(rng)) {
      case 0:
        f = std::numeric_limits<float>::quiet_NaN();
        break;
      case 1:
        f = std::numeric_limits<float>::infinity();
        break;
      case 2:
        f = -std::numeric_limits<float>::infinity();
        break;
      case 3:
        f = -0.0f;
        break;
      case 4:
        f = 1e-41f;
        break;
      default:
        f = value(rng);
    }
  }
  return v;
}

std::size_t kernelSize(const nn::OpArgs& a) {
  const std::size_t taps = static_cast<std::size_t>(a.kh) * a.kw;
  switch (a.op) {
    case kOpConv2D:
    case kOpTransposeConv2D:
      return taps * a.cin * a.cout;
    case kOpDepthwiseConv2D:
      return taps * a.cout;
    default:
      return 0;
  }
}

class Kernel : public testing::TestWithParam<KernelParam> {};

TEST_P(Kernel, MatchesScalar) {
  const KernelParam& p = GetParam();
  std::mt19937 rng(static_cast<std::uint32_t>(std::hash<std::string>()(p.c.name)));
  const std::vector<float> x = randomValues(static_cast<std::size_t>(p.c.args.xCount), rng);
  const std::vector<float> x2 = randomValues(static_cast<std::size_t>(p.c.args.x2Count), rng);
  const std::vector<float> kernel = randomValues(kernelSize(p.c.args), rng);
  const std::vector<float> bias = randomValues(static_cast<std::size_t>(p.c.args.cout), rng);
  constexpr std::size_t kGuard = 37;
  const std::vector<float> initial =
      randomValues(static_cast<std::size_t>(p.c.args.yCount) + kGuard, rng);

  std::vector<std::vector<float>> operands;
  for (int s = 0; s < p.c.args.postCount; ++s) {
    const nn::EpilogueStep& e = p.c.args.post[s];
    std::ptrdiff_t size = e.bFull ? p.c.args.yCount : p.c.args.cout;
    if (e.bFull && e.bChannels > 0) size = p.c.args.yCount / p.c.args.cout * e.bChannels;
    operands.push_back(randomValues(static_cast<std::size_t>(size), rng));
  }
  auto run = [&](nn::KernelFn fn) {
    std::vector<float> y = initial;
    nn::OpArgs a = p.c.args;
    for (int s = 0; s < a.postCount; ++s)
      a.post[s].b = operands[static_cast<std::size_t>(s)].data();
    a.x = x.data(), a.x2 = x2.data(), a.kernel = kernel.data(), a.bias = bias.data(),
    a.y = y.data();
    fn(a);
    return y;
  };
  const std::vector<float> want =
      run(nn::kernelSet(nn::KernelPath::Scalar)->kernels.*(p.slot->kernel));
  const std::vector<float> got = run(p.set->kernels.*(p.slot->kernel));
  const std::size_t n = static_cast<std::size_t>(p.c.args.yCount);
  const long bad = nn_test::firstMismatch(got.data(), want.data(), n);
  EXPECT_EQ(bad, -1) << "element " << bad << ": " << (bad >= 0 ? got[bad] : 0.0f) << " vs "
                     << (bad >= 0 ? want[bad] : 0.0f);
  for (std::size_t i = n; i < n + kGuard; ++i)
    ASSERT_EQ(nn_test::bitsOf(got[i]), nn_test::bitsOf(initial[i]))
        << "wrote past the output at " << i - n;
}

std::string paramName(const testing::TestParamInfo<KernelParam>& info) {
  std::string name =
      std::string(info.param.slot->name) + "_" + info.param.set->name + "_" + info.param.c.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Microkernels, Kernel, testing::ValuesIn(allParams()), paramName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Kernel);  // scalar-only builds

}  // namespace

namespace {

// Every sigmoid kernel of every runnable path on x, bit for bit against
// sigmoidOf.
void expectSigmoidKernelsMatchScalar(const std::vector<float>& x) {
  std::vector<float> want(x.size()), got(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) want[i] = nn::sigmoidOf(x[i]);
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    nn::OpArgs a;
    a.x = x.data(), a.y = got.data(), a.xCount = a.yCount = static_cast<std::ptrdiff_t>(x.size());
    set->kernels.sigmoid(a);
    const std::ptrdiff_t bad = nn_test::firstMismatch(got.data(), want.data(), x.size());
    EXPECT_EQ(bad, -1) << set->name
                       << " x = " << (bad >= 0 ? x[static_cast<std::size_t>(bad)] : 0.0f);
  }
}

// Sigmoid's vector kernels keep a lane only where their own exp provably
// rounds like the platform's: a sweep over about a million float bit
// patterns of every sign and exponent, each kernel against sigmoidOf.
TEST(SigmoidKernels, MatchScalarAcrossTheFloatRange) {
  std::vector<float> x;
  for (std::uint64_t u = 0; u < (1ull << 32); u += 4099)
    x.push_back(nn_test::fromBits(static_cast<std::uint32_t>(u)));
  expectSigmoidKernelsMatchScalar(x);
}

// Where a lane's few ulps of error could matter: every float of narrow
// intervals around the edges of the kept range (-x = +-17, +-700, the float
// overflow of exp near 88.72, where 1/(e + 1) reaches the float subnormals
// and zero, zero itself), and the inputs of long runs of floats whose double
// exp(-x) lies within 2^16 double ulps of a float rounding midpoint (the
// kernels give those within 4096 to sigmoidOf and keep the rest).
TEST(SigmoidKernels, MatchScalarNearRoundingMidpointsAndRangeEdges) {
  std::vector<float> x;
  auto around = [&](float centre, int each) {
    const std::uint32_t c = nn_test::bitsOf(centre);
    for (int i = -each; i <= each; ++i)
      x.push_back(nn_test::fromBits(c + static_cast<std::uint32_t>(i)));
  };
  for (float edge : {17.0f, -17.0f, 700.0f, -700.0f, 88.72284f, -88.72284f, 87.33655f, -87.33655f,
                     103.97208f, -103.97208f, 0.0f, -0.0f})
    around(edge, 4096);
  int nearTies = 0;
  for (float start : {0.001f, 0.4f, 3.0f, 16.5f, 60.0f, 88.0f}) {
    for (float sign : {1.0f, -1.0f}) {
      const std::uint32_t s = nn_test::bitsOf(sign * start);
      for (std::uint32_t i = 0; i < (1u << 19); ++i) {
        const float v = nn_test::fromBits(s + i);
        const double e = std::exp(-static_cast<double>(v));
        std::uint64_t bits;
        std::memcpy(&bits, &e, sizeof bits);
        const std::int64_t low = static_cast<std::int64_t>(bits & ((1u << 29) - 1));
        if (std::abs(low - (std::int64_t{1} << 28)) <= (1 << 16)) {
          x.push_back(v);
          ++nearTies;
        }
      }
    }
  }
  ASSERT_GT(nearTies, 1000);  // the scan found enough of them to mean something
  for (float special :
       {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max()})
    x.push_back(special);
  expectSigmoidKernelsMatchScalar(x);
}

}  // namespace
