// Loading a description into buffers and float weights, preparing one
// kernel call per layer, and running them in order.
#include "nn/network.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#if defined(QELFX_NN_X86)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

#include "nn/kernels/kernels.h"

namespace {

std::size_t elementCount(const TensorShape& s) {
  // A negative product turns into a huge size, which the allocation rejects
  // with std::length_error.
  const std::int64_t n = static_cast<std::int64_t>(s.n) * s.h * s.w * s.c;
  return static_cast<std::size_t>(n);
}

// Leading pad of the Same rule for one dimension.
int samePad(int out, int stride, int kernel, int in) {
  const int t = (out - 1) * stride + kernel - in;
  return t > 0 ? t / 2 : 0;
}

bool isWeighted(std::int32_t op) {
  return op == kOpConv2D || op == kOpDepthwiseConv2D || op == kOpTransposeConv2D;
}

// A Pad that appends zero channels to every position and nothing else, with
// buffers that hold exactly those positions.
bool channelPadOnly(const nn::OpArgs& a) {
  if (a.op != kOpPad || a.padTop != 0 || a.padLeft != 0 || a.padFront != 0) return false;
  if (a.hin != a.hout || a.win != a.wout || a.cin <= 0 || a.cin > a.cout) return false;
  const std::ptrdiff_t positions = static_cast<std::ptrdiff_t>(a.hin) * a.win;
  return a.xCount == positions * a.cin && a.yCount == positions * a.cout;
}

}  // namespace

bool Network::load(const ModelSpec& spec) {
  // A load that throws part-way leaves the network not loaded: the old
  // layers' prepared calls would point into buffers already replaced.
  struct Unload {
    Network* net;
    ~Unload() {
      if (net == nullptr) return;
      net->layers_.clear();
      net->plans_.clear();
      net->views_.clear();
      net->arena_.clear();
      net->tensors_.clear();
    }
  } unload{this};

  copyShapes(spec);
  allocateTensors();
  expandLayers(spec);
  prepareCalls();
  foldElementwise();
  planMemory();
  unload.net = nullptr;
  return true;
}

void Network::copyShapes(const ModelSpec& spec) {
  shapes_.assign(spec.shapes, spec.shapes + spec.tensorCount);
  inputIndex_ = spec.inputIndex;
  outputIndex0_ = spec.outputIndex0;
  outputIndex1_ = spec.outputCount >= 2 ? spec.outputIndex1 : spec.outputIndex0;
}

void Network::allocateTensors() {
  tensors_.resize(shapes_.size());
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    tensors_[i].assign(elementCount(shapes_[i]), 0.0f);
  }
}

void Network::expandLayers(const ModelSpec& spec) {
  layers_.clear();
  plans_.clear();
  layers_.reserve(static_cast<std::size_t>(spec.layerCount));
  for (std::int32_t li = 0; li < spec.layerCount; ++li) {
    const LayerSpec& s = spec.layers[li];
    LayerRecord r{
        s.op,         s.input,       s.input2,    s.output,  s.strideW, s.strideH, s.padMode,
        s.activation, s.weightStart, s.biasStart, s.kernelH, s.kernelW, {},        {}};
    if (isWeighted(s.op)) widenWeights(spec, r);
    layers_.push_back(std::move(r));
  }
}

void Network::widenWeights(const ModelSpec& spec, LayerRecord& r) const {
  const std::int64_t cout = shapes_[r.output].c;
  const std::int64_t cin = r.op == kOpDepthwiseConv2D ? 1 : shapes_[r.input].c;
  const std::int64_t kh = r.kernelH, kw = r.kernelW;
  const std::int64_t count = kh * cout * kw * cin;
  const std::uint16_t* stored = spec.weights + r.weightStart;
  r.kernel.resize(static_cast<std::size_t>(count));
  if (r.op == kOpConv2D) {
    // [Cout][KH][KW][Cin] -> [KH][KW][Cin][Cout]: one input value then
    // meets a contiguous row of output-channel weights.
    for (std::int64_t o = 0; o < cout; ++o)
      for (std::int64_t i = 0; i < kh; ++i)
        for (std::int64_t j = 0; j < kw; ++j)
          for (std::int64_t k = 0; k < cin; ++k)
            r.kernel[static_cast<std::size_t>(((i * kw + j) * cin + k) * cout + o)] =
                halfToFloat(stored[((o * kh + i) * kw + j) * cin + k]);
  } else {
    for (std::int64_t i = 0; i < count; ++i)
      r.kernel[static_cast<std::size_t>(i)] = halfToFloat(stored[i]);
  }
  r.bias.assign(static_cast<std::size_t>(cout), 0.0f);
  if (r.biasStart >= 0) {
    for (std::int64_t o = 0; o < cout; ++o)
      r.bias[static_cast<std::size_t>(o)] = halfToFloat(spec.weights[r.biasStart + o]);
  }
}

void Network::prepareCalls() {
  plans_.clear();
  plans_.reserve(layers_.size());
  for (const LayerRecord& r : layers_) plans_.push_back(prepareCall(r));
}

// A Relu, Relu6, HardSwish, Add or Mul whose input is the output of a
// convolution (or of an Add or Mul) that nothing else reads is folded into
// that layer's pass: the producer moves to the consumer's place in the order (its
// inputs are written once and never change, and nothing between reads its
// output), writes the consumer's output, and applies the consumer's
// arithmetic to each value it stores, in the same order as the separate
// layer would. The unread intermediate tensor keeps its zeros.
// A convolution's folded Add whose other operand is a Pad of channels only
// (at the back, nothing else reading it) reads the Pad's input directly and
// takes zeros for the padded channels, and the Pad is skipped: the same
// additions of the same values, without writing and reading the padded copy.
void Network::foldElementwise() {
  const std::size_t tensorCount = shapes_.size();
  std::vector<int> readers(tensorCount, 0), reader(tensorCount, -1);
  std::vector<int> writers(tensorCount, 0), producer(tensorCount, -1);
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    if (plans_[i].op == 0) continue;
    const LayerRecord& r = layers_[i];
    producer[static_cast<std::size_t>(r.output)] = static_cast<int>(i);
    ++writers[static_cast<std::size_t>(r.output)];
    const bool two = r.op == kOpAdd || r.op == kOpMul || r.op == kOpConcat;
    for (int t : {r.input, two ? r.input2 : -1}) {
      if (t < 0) continue;
      ++readers[static_cast<std::size_t>(t)];
      reader[static_cast<std::size_t>(t)] = static_cast<int>(i);
    }
  }
  auto sameShape = [&](int u, int v) {
    const TensorShape &a = shapes_[static_cast<std::size_t>(u)],
                      &b = shapes_[static_cast<std::size_t>(v)];
    return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c;
  };
  std::vector<bool> absorbed(layers_.size(), false);
  for (std::size_t p = 0; p < layers_.size(); ++p) {
    const bool binary = plans_[p].op == kOpAdd || plans_[p].op == kOpMul;
    if (plans_[p].op != kOpConv2D && plans_[p].op != kOpDepthwiseConv2D && !binary) continue;
    // Add and Mul write their output element by element: their output's
    // channel count must divide it into positions (it does when the shapes
    // hold; checked so a broadcast read stays inside its operand).
    if (binary && (plans_[p].cout <= 0 || plans_[p].yCount % plans_[p].cout != 0)) continue;
    std::size_t at = p;
    int t = layers_[p].output;
    while (plans_[at].postCount < nn::OpArgs::kMaxEpilogue) {
      if (t == inputIndex_ || t == outputIndex0_ || t == outputIndex1_ ||
          readers[static_cast<std::size_t>(t)] != 1)
        break;
      const std::size_t c = static_cast<std::size_t>(reader[static_cast<std::size_t>(t)]);
      const LayerRecord& cr = layers_[c];
      if (c <= at || absorbed[c] || !sameShape(t, cr.output)) break;
      nn::EpilogueStep step;
      step.op = cr.op;
      if (cr.op == kOpAdd || cr.op == kOpMul) {
        const int other = cr.input == t ? cr.input2 : cr.input;
        if (other == t) break;
        const std::size_t count = tensors_[static_cast<std::size_t>(other)].size();
        if (count == tensors_[static_cast<std::size_t>(t)].size())
          step.bFull = true;
        else if (count != static_cast<std::size_t>(shapes_[static_cast<std::size_t>(t)].c))
          break;
        step.b = tensors_[static_cast<std::size_t>(other)].data();
        step.bFirst = cr.input == other;
        step.act = cr.activation;
        // The Pad's input is then read at the convolution's place instead of
        // the Pad's: only where nothing writes it (or the Pad's output) in
        // between.
        const int q = producer[static_cast<std::size_t>(other)];
        const int padIn = q >= 0 ? layers_[static_cast<std::size_t>(q)].input : -1;
        if (step.bFull && plans_[at].op == kOpConv2D && q >= 0 && channelPadOnly(plans_[q]) &&
            sameShape(other, t) && writers[static_cast<std::size_t>(other)] == 1 &&
            writers[static_cast<std::size_t>(padIn)] <= 1 &&
            producer[static_cast<std::size_t>(padIn)] < q &&
            readers[static_cast<std::size_t>(other)] == 1 && other != outputIndex0_ &&
            other != outputIndex1_) {
          step.b = plans_[q].x;
          step.bChannels = plans_[q].cin;
          plans_[q] = nn::OpArgs{};
          absorbed[static_cast<std::size_t>(q)] = true;
        }
      } else if (cr.op != kOpRelu && cr.op != kOpRelu6 && cr.op != kOpHardSwish) {
        break;
      }
      nn::OpArgs moved = plans_[at];
      moved.y = tensors_[static_cast<std::size_t>(cr.output)].data();
      moved.post[moved.postCount++] = step;
      plans_[c] = moved;
      plans_[at] = nn::OpArgs{};
      absorbed[c] = true;
      at = c;
      t = cr.output;
    }
  }
}

namespace {

// Whether a call overwrites every element of its output. The invariants
// promise it; Reshape and Concat with inconsistent sizes break it, and such
// an output keeps storage of its own.
bool writesWholeOutput(const nn::OpArgs& a) {
  if (a.op == kOpReshape) return a.xCount >= a.yCount;
  if (a.op == kOpConcat) {
    if (a.axis != 3) return a.xCount + a.x2Count == a.yCount;
    if (a.cin <= 0 || a.xCount % a.cin != 0) return false;
    const std::ptrdiff_t positions = a.xCount / a.cin;
    return positions * (a.cin + a.c2) == a.yCount && a.x2Count >= positions * a.c2;
  }
  return true;
}

}  // namespace

// Gives each tensor a place in one arena. Two tensors share bytes only when
// the calls that touch them (in run order, after folding) do not overlap:
// a tensor lives from the call that writes it to the last call that reads
// it. The input, the outputs, tensors no call writes (they must stay zero)
// and outputs a call may leave partly unwritten get bytes of their own.
// Largest first, each at the lowest offset free for its lifetime. Tensors
// no call touches go after the rest, so the touched bytes are a prefix.
void Network::planMemory() {
  const std::size_t n = shapes_.size();
  std::vector<std::pair<const float*, int>> byPointer;
  for (std::size_t t = 0; t < n; ++t)
    if (!tensors_[t].empty()) byPointer.emplace_back(tensors_[t].data(), static_cast<int>(t));
  std::sort(byPointer.begin(), byPointer.end());
  auto indexOf = [&](const float* p) {
    const auto it = std::lower_bound(byPointer.begin(), byPointer.end(), std::make_pair(p, -1));
    return it != byPointer.end() && it->first == p ? it->second : -1;
  };
  constexpr int kNever = -1;
  std::vector<int> first(n, kNever), last(n, kNever);
  std::vector<bool> written(n, false), partial(n, false);
  auto use = [&](const float* p, int call) {
    const int t = indexOf(p);
    if (t < 0) return;
    if (first[t] == kNever) first[t] = call;
    last[t] = call;
  };
  for (std::size_t i = 0; i < plans_.size(); ++i) {
    const nn::OpArgs& a = plans_[i];
    if (a.op == 0) continue;
    const int call = static_cast<int>(i);
    use(a.x, call);
    if (a.op == kOpAdd || a.op == kOpMul || a.op == kOpConcat) use(a.x2, call);
    for (int s = 0; s < a.postCount; ++s) use(a.post[s].b, call);
    use(a.y, call);
    const int y = indexOf(a.y);
    if (y >= 0) {
      written[y] = true;
      if (!writesWholeOutput(a)) partial[y] = true;
    }
  }
  struct Block {
    std::size_t offset, size;
    int first, last;
  };
  std::vector<std::size_t> order;
  for (std::size_t t = 0; t < n; ++t) order.push_back(t);
  auto touched = [&](std::size_t t) { return first[t] != kNever; };
  auto own = [&](std::size_t t) {
    return !written[t] || partial[t] || static_cast<std::int32_t>(t) == inputIndex_ ||
           static_cast<std::int32_t>(t) == outputIndex0_ ||
           static_cast<std::int32_t>(t) == outputIndex1_;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t u, std::size_t v) {
    if (touched(u) != touched(v)) return touched(u);
    return tensors_[u].size() > tensors_[v].size();
  });
  constexpr std::size_t kAlign = 16;  // floats: a cache line
  std::vector<Block> placed;
  std::vector<std::size_t> offset(n, 0);
  std::size_t total = 0;
  touchedBytes_ = 0;
  for (std::size_t t : order) {
    const std::size_t size = (tensors_[t].size() + kAlign - 1) / kAlign * kAlign;
    if (size == 0) continue;
    Block b{0, size, 0, 0};
    if (own(t) || !touched(t)) {
      b.first = std::numeric_limits<int>::min(), b.last = std::numeric_limits<int>::max();
    } else {
      b.first = first[t], b.last = last[t];
    }
    // Lowest offset clear of every placed block whose lifetime overlaps.
    bool moved = true;
    while (moved) {
      moved = false;
      for (const Block& o : placed) {
        const bool live = o.first <= b.last && b.first <= o.last;
        if (live && o.offset < b.offset + b.size && b.offset < o.offset + o.size) {
          b.offset = o.offset + o.size;
          moved = true;
        }
      }
    }
    placed.push_back(b);
    offset[t] = b.offset;
    total = std::max(total, b.offset + b.size);
    if (touched(t)) touchedBytes_ = std::max(touchedBytes_, (b.offset + b.size) * sizeof(float));
  }
  arena_.assign(total, 0.0f);
  views_.assign(n, View{nullptr, 0});
  for (std::size_t t = 0; t < n; ++t)
    if (!tensors_[t].empty()) views_[t] = View{arena_.data() + offset[t], tensors_[t].size()};
  auto rebind = [&](const float* p) -> float* {
    const int t = indexOf(p);
    return t >= 0 ? views_[static_cast<std::size_t>(t)].data : nullptr;
  };
  for (nn::OpArgs& a : plans_) {
    if (a.op == 0) continue;
    a.x = rebind(a.x);
    a.x2 = rebind(a.x2);
    a.y = rebind(a.y);
    for (int s = 0; s < a.postCount; ++s) a.post[s].b = rebind(a.post[s].b);
  }
  tensors_.clear();
  tensors_.shrink_to_fit();
}

nn::OpArgs Network::prepareCall(const LayerRecord& r) {
  nn::OpArgs a;
  a.op = nn::opSlot(r.op) != nullptr ? r.op : 0;
  if (a.op == 0) return a;
  const TensorShape& xs = shapes_[r.input];
  const TensorShape& ys = shapes_[r.output];
  a.x = tensors_[r.input].data();
  a.xCount = static_cast<std::ptrdiff_t>(tensors_[r.input].size());
  a.y = tensors_[r.output].data();
  a.yCount = static_cast<std::ptrdiff_t>(tensors_[r.output].size());
  a.hin = xs.h, a.win = xs.w, a.cin = xs.c;
  a.hout = ys.h, a.wout = ys.w, a.cout = ys.c;
  if (r.op == kOpAdd || r.op == kOpMul || r.op == kOpConcat) {
    a.x2 = tensors_[r.input2].data();
    a.x2Count = static_cast<std::ptrdiff_t>(tensors_[r.input2].size());
    a.c2 = shapes_[r.input2].c;
  }
  a.kernel = r.kernel.data();
  a.bias = r.bias.data();
  a.kh = r.kernelH, a.kw = r.kernelW, a.sh = r.strideH, a.sw = r.strideW;
  a.act = r.activation;
  switch (r.op) {
    case kOpConv2D:
    case kOpDepthwiseConv2D:
    case kOpAvgPool2D:
    case kOpMaxPool2D:
      if (r.padMode == kPadSame) {
        a.padTop = samePad(a.hout, a.sh, a.kh, a.hin);
        a.padLeft = samePad(a.wout, a.sw, a.kw, a.win);
      }
      break;
    case kOpTransposeConv2D:
      // The crop: the same rule with input and output swapped.
      a.padTop = samePad(a.hin, a.sh, a.kh, a.hout);
      a.padLeft = samePad(a.win, a.sw, a.kw, a.wout);
      a.act = kActNone;
      break;
    case kOpResizeImage:
      a.alignCorners = r.strideW, a.halfPixel = r.strideH, a.nearest = r.padMode;
      break;
    case kOpPad:
      a.padTop = r.strideW, a.padLeft = r.padMode, a.padFront = r.weightStart;
      break;
    case kOpConcat:
      a.axis = r.strideW;
      break;
    default:
      break;
  }
  return a;
}

namespace {

// The arithmetic is defined as IEEE single precision rounding to nearest,
// with subnormals. A host may run its threads with flush-to-zero,
// denormals-are-zero, another rounding mode or unmasked exceptions, and the
// worker thread inherits that; the embedded weights hold subnormals. Each run
// therefore works in the default environment and gives the caller's back.
class DefaultFloatEnvironment {
 public:
#if defined(QELFX_NN_X86)
  DefaultFloatEnvironment() : saved_(_mm_getcsr()) { _mm_setcsr(kDefaultMxcsr); }
  ~DefaultFloatEnvironment() { _mm_setcsr(saved_); }

 private:
  static constexpr unsigned kDefaultMxcsr = 0x1F80;  // all masked, nearest, no FTZ/DAZ
  unsigned saved_;
#else
  DefaultFloatEnvironment() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~DefaultFloatEnvironment() { std::fesetenv(&saved_); }

 private:
  std::fenv_t saved_;
#endif
  DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
  DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;
};

}  // namespace

void Network::run() {
  const DefaultFloatEnvironment environment;
  const nn::KernelSet& set = nn::activeKernels();
  for (const nn::OpArgs& a : plans_) {
    if (a.op != 0) kernelFor(set.kernels, a.op)(a);
  }
}
