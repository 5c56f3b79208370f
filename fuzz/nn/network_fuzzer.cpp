// Fuzzes Network::load and Network::run with descriptions that keep the
// documented invariants: the bytes choose an input shape and a chain of
// layers, each shaped consistently with its operation, reading only tensors
// written before it, with kernel and bias ranges inside the weights (whose
// half values are arbitrary, NaN and infinities included). The network runs
// on the scalar path and on every other path the CPU has; every tensor must
// match bit for bit (NaN only as NaN), and the sanitizers watch every read
// and write. Then one field the loader checks (a tensor index, a weight
// range, a size, a count) is broken: loading that must throw one of the
// documented errors or succeed, never read outside an array, and a throwing
// load leaves the network not loaded.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "nn/kernels/kernels.h"
#include "nn/network.h"

namespace {

// Reads the fuzz bytes as small numbers; zeros once they run out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }  // [lo, hi]
  std::uint16_t half() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  bool empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr int kMaxLayers = 12;
constexpr long kMaxElements = 6000;

long count(const TensorShape& s) { return static_cast<long>(s.n) * s.h * s.w * s.c; }

struct Description {
  std::vector<TensorShape> shapes;
  std::vector<LayerSpec> layers;
  std::vector<std::uint16_t> weights;

  int add(const TensorShape& s) {
    shapes.push_back(s);
    return static_cast<int>(shapes.size()) - 1;
  }
  int halves(Bytes& in, long n) {
    const int start = static_cast<int>(weights.size());
    for (long i = 0; i < n; ++i) {
      // Mostly small finite values; the top byte picks NaN, inf or subnormals now and then.
      std::uint16_t h = in.half();
      if ((h & 0x7C00u) == 0x7C00u && (h & 0x0300u) != 0)
        h = static_cast<std::uint16_t>(h & 0xBBFFu);
      weights.push_back(h);
    }
    return start;
  }
  ModelSpec spec(int output0, int output1) const {
    return ModelSpec{shapes.data(),
                     static_cast<std::int32_t>(shapes.size()),
                     layers.data(),
                     static_cast<std::int32_t>(layers.size()),
                     weights.data(),
                     static_cast<std::int32_t>(weights.size()),
                     0,
                     output0,
                     output1,
                     output1 >= 0 ? 2 : 1};
  }
};

int windowOut(int in, int k, int s, int padMode) {
  return padMode == kPadSame ? (in + s - 1) / s : (in - k) / s + 1;
}

// Appends one layer reading tensor x, or nothing when the bytes ask for
// something these shapes cannot take.
bool appendLayer(Description& d, Bytes& in, int x) {
  const TensorShape xs = d.shapes[static_cast<std::size_t>(x)];
  const int op = in.range(0, 17);  // 0 and 17: codes that do nothing
  LayerSpec l{op, x, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TensorShape ys = xs;
  switch (op) {
    case kOpConv2D:
    case kOpDepthwiseConv2D:
    case kOpAvgPool2D:
    case kOpMaxPool2D: {
      const int k = in.range(1, 5), s = in.range(1, 2), padMode = in.range(0, 1);
      if (padMode == kPadValid && (xs.h < k || xs.w < k)) return false;
      l.kernelH = l.kernelW = k, l.strideH = l.strideW = s, l.padMode = padMode;
      l.activation = in.range(0, 3);
      ys.h = windowOut(xs.h, k, s, padMode), ys.w = windowOut(xs.w, k, s, padMode);
      if (op == kOpConv2D) ys.c = in.range(1, 40);
      if (op == kOpConv2D || op == kOpDepthwiseConv2D) {
        const long kernel = static_cast<long>(k) * k * ys.c * (op == kOpConv2D ? xs.c : 1);
        l.weightStart = d.halves(in, kernel);
        l.biasStart = in.range(0, 3) == 0 ? -1 : d.halves(in, ys.c);
      }
      break;
    }
    case kOpTransposeConv2D: {
      const int k = in.range(1, 3), s = in.range(1, 2);
      l.kernelH = l.kernelW = k, l.strideH = l.strideW = s;
      ys.c = in.range(1, 6);
      ys.h = (xs.h - 1) * s + k - in.range(0, k - 1);
      ys.w = (xs.w - 1) * s + k - in.range(0, k - 1);
      l.weightStart = d.halves(in, static_cast<long>(k) * k * ys.c * xs.c);
      l.biasStart = in.range(0, 3) == 0 ? -1 : d.halves(in, ys.c);
      break;
    }
    case kOpAdd:
    case kOpMul:
    case kOpConcat: {
      // The second input: an earlier tensor that fits, else x itself.
      const int pick = in.range(0, static_cast<int>(d.shapes.size()) - 1);
      const TensorShape& b = d.shapes[static_cast<std::size_t>(pick)];
      if (op == kOpConcat) {
        l.strideW = in.range(0, 1) == 0 ? 3 : 1;
        const bool fits = l.strideW == 3 ? (b.h == xs.h && b.w == xs.w) : true;
        l.input2 = fits ? pick : x;
        const TensorShape& bs = d.shapes[static_cast<std::size_t>(l.input2)];
        if (l.strideW == 3)
          ys.c = xs.c + bs.c;
        else
          ys = TensorShape{1, 1, static_cast<std::int32_t>(count(xs) + count(bs)), 1};
      } else {
        const bool fits = count(b) == count(xs) || (b.h == 1 && b.w == 1 && b.c == xs.c);
        l.input2 = fits ? pick : x;
        if (in.range(0, 1) == 1) std::swap(l.input, l.input2);
        l.activation = in.range(0, 3);
      }
      break;
    }
    case kOpGlobalAvgPool:
      ys.h = ys.w = 1;
      break;
    case kOpResizeImage:
      ys.h = in.range(1, 24), ys.w = in.range(1, 24);
      l.strideW = in.range(0, 1), l.strideH = in.range(0, 1), l.padMode = in.range(0, 1);
      break;
    case kOpPad:
      l.strideW = in.range(0, 2), l.padMode = in.range(0, 2), l.weightStart = in.range(0, 3);
      ys.h = xs.h + l.strideW + in.range(0, 2);
      ys.w = xs.w + l.padMode + in.range(0, 2);
      ys.c = xs.c + l.weightStart + in.range(0, 3);
      break;
    case kOpReshape: {
      const long n = count(xs);
      ys = in.range(0, 1) == 0 ? TensorShape{1, 1, static_cast<std::int32_t>(n), 1}
                               : TensorShape{1, xs.h * xs.w, 1, xs.c};
      break;
    }
    default:  // element-wise and the do-nothing codes
      break;
  }
  if (ys.h <= 0 || ys.w <= 0 || ys.c <= 0 || count(ys) > kMaxElements) {
    return false;
  }
  l.output = d.add(ys);
  d.layers.push_back(l);
  return true;
}

// Breaks one field that the loader checks, as the bytes choose.
void breakCheckedField(Description& d, ModelSpec& spec, Bytes& in) {
  constexpr std::int32_t kHuge = std::numeric_limits<std::int32_t>::max();
  const std::int32_t tensors = static_cast<std::int32_t>(d.shapes.size());
  const std::int32_t outside = in.range(0, 1) ? tensors + in.range(0, 3) : -1 - in.range(0, 3);
  LayerSpec none{};
  LayerSpec& layer = d.layers.empty() ? none : d.layers[in.byte() % d.layers.size()];
  TensorShape& shape = d.shapes[in.byte() % d.shapes.size()];
  switch (in.range(0, 11)) {
    case 0:
      layer.input = outside;
      break;
    case 1:
      layer.output = outside;
      break;
    case 2:
      layer.input2 = outside;
      break;
    case 3:
      layer.weightStart = in.range(0, 1) ? spec.weightCount + in.range(0, 3) : -1 - in.range(0, 3);
      break;
    case 4:
      layer.biasStart = spec.weightCount + in.range(0, 3);
      break;
    case 5:
      // A weighted layer's kernel size sets its weight range, which is
      // checked; a pooling window's is trusted like every other parameter.
      if (layer.op == kOpConv2D || layer.op == kOpDepthwiseConv2D || layer.op == kOpTransposeConv2D)
        layer.kernelH = kHuge, layer.kernelW = in.range(0, 1) ? kHuge : layer.kernelW;
      break;
    case 6:
      shape.c = -in.range(1, 4);
      break;
    case 7:
      shape.h = shape.w = shape.c = kHuge;
      break;
    case 8:
      spec.inputIndex = outside;
      break;
    case 9:
      (in.range(0, 1) ? spec.outputIndex0 : spec.outputIndex1) = outside;
      spec.outputCount = 2;
      break;
    case 10:
      spec.tensorCount = -1 - in.range(0, 3);
      break;
    default:
      spec.layerCount = -1 - in.range(0, 3);
      break;
  }
}

bool sameFloat(float a, float b) {
  std::uint32_t ua, ub;
  std::memcpy(&ua, &a, 4);
  std::memcpy(&ub, &b, 4);
  return ua == ub || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  Description d;
  d.add(TensorShape{1, in.range(1, 12), in.range(1, 20), in.range(1, 20)});
  const int layers = in.range(1, kMaxLayers);
  for (int i = 0; i < layers && !in.empty(); ++i) {
    // Mostly the newest tensor, sometimes an earlier one (branches).
    const int newest = static_cast<int>(d.shapes.size()) - 1;
    const int x = in.range(0, 3) == 0 ? in.range(0, newest) : newest;
    appendLayer(d, in, x);  // a request the shapes cannot take adds nothing
  }
  const int last = static_cast<int>(d.shapes.size()) - 1;
  const int second = in.range(0, 1) == 0 ? -1 : in.range(0, last);
  const ModelSpec spec = d.spec(last, second);

  std::vector<float> input(static_cast<std::size_t>(count(d.shapes[0])));
  for (float& v : input) {
    const std::uint8_t b = in.byte();
    v = b == 255 ? NAN : (static_cast<float>(b) - 128.0f) * 0.0625f;
  }

  const nn::KernelPath previous = nn::activeKernelPath();
  nn::setKernelPath(nn::KernelPath::Scalar);
  Network reference;
  reference.load(spec);
  std::memcpy(reference.inputData(), input.data(), input.size() * sizeof(float));
  reference.run();
  for (int i = 0; i < nn::kernelSetCount(); ++i) {
    const nn::KernelSet& set = nn::kernelSets()[i];
    if (set.path == nn::KernelPath::Scalar || !nn::setKernelPath(set.path)) continue;
    Network net;
    net.load(spec);
    net.load(spec);  // loading again starts over
    std::memcpy(net.inputData(), input.data(), input.size() * sizeof(float));
    net.run();
    for (std::size_t t = 0; t < d.shapes.size(); ++t) {
      const std::vector<float>& got = net.tensor(static_cast<int>(t));
      const std::vector<float>& want = reference.tensor(static_cast<int>(t));
      for (std::size_t e = 0; e < want.size(); ++e) {
        if (!sameFloat(got[e], want[e])) {
          std::fprintf(stderr, "%s differs from scalar: tensor %zu element %zu\n", set.name, t, e);
          std::abort();
        }
      }
    }
  }
  nn::setKernelPath(previous);

  // A broken description, over a network that was loaded.
  ModelSpec broken = spec;
  breakCheckedField(d, broken, in);
  bool threw = true;
  try {
    reference.load(broken);
    threw = false;
  } catch (const std::length_error&) {
  } catch (const std::out_of_range&) {
  } catch (const std::bad_alloc&) {
  }
  if (threw && reference.isLoaded()) {
    std::fprintf(stderr, "a load that threw left the network loaded\n");
    std::abort();
  }
  return 0;
}
