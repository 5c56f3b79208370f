// Binding the calls to the arena and the weights, and running them.
#include "nn/runtime.h"

#include <variant>

#if defined(QELFX_NN_X86)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

#include "nn/kernels/kernels.h"
#include "nn/same_pad.h"

namespace nn {
namespace {

// An operator's parameter record into its call's fields. The window offsets
// come from the sizes, which the call already holds.
struct ParamsToCall {
  OpArgs& a;
  void operator()(std::monostate) const {}
  void operator()(const WindowParams& p) const {
    a.kh = p.kernelH, a.kw = p.kernelW, a.sh = p.strideH, a.sw = p.strideW;
    a.act = p.activation;
    if (p.same) {
      a.padTop = samePad(a.hout, a.sh, a.kh, a.hin);
      a.padLeft = samePad(a.wout, a.sw, a.kw, a.win);
    }
  }
  void operator()(const TransposeConvParams& p) const {
    a.kh = p.kernelH, a.kw = p.kernelW, a.sh = p.strideH, a.sw = p.strideW;
    // The crop: the Same rule with input and output swapped.
    a.padTop = samePad(a.hin, a.sh, a.kh, a.hout);
    a.padLeft = samePad(a.win, a.sw, a.kw, a.wout);
  }
  void operator()(const BinaryParams& p) const { a.act = p.activation; }
  void operator()(const ResizeParams& p) const {
    a.alignCorners = p.alignCorners ? 1 : 0;
    a.halfPixel = p.halfPixel ? 1 : 0;
    a.nearest = p.nearest ? 1 : 0;
  }
  void operator()(const PadParams& p) const {
    a.padTop = p.top, a.padLeft = p.left, a.padFront = p.front;
  }
  void operator()(const ConcatParams& p) const { a.axis = p.channels ? 3 : 0; }
};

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

void Runtime::bind(const Graph& g, const std::vector<LayerRecord>& layers, const MemoryPlan& plan) {
  calls_.clear();
  views_.clear();
  // An arena too small for this plan goes before the new one is taken, so a
  // reload never holds both.
  if (arena_.capacity() < plan.size) std::vector<float>().swap(arena_);
  arena_.assign(plan.size, 0.0f);
  views_.resize(g.tensors.size());
  for (std::size_t t = 0; t < g.tensors.size(); ++t)
    if (g.tensors[t].count > 0) views_[t] = {arena_.data() + plan.offsets[t], g.tensors[t].count};

  calls_.reserve(g.nodes.size());
  for (const Node& n : g.nodes) {
    OpArgs a;
    if (n.op != 0) {
      const LayerRecord& r = layers[static_cast<std::size_t>(n.layer)];
      const TensorShape& xs = g.tensors[static_cast<std::size_t>(n.input)].shape;
      const TensorShape& ys = g.tensors[static_cast<std::size_t>(n.output)].shape;
      a.op = n.op;
      a.x = data(n.input), a.xCount = static_cast<std::ptrdiff_t>(count(n.input));
      a.y = data(n.output), a.yCount = static_cast<std::ptrdiff_t>(count(n.output));
      a.hin = xs.h, a.win = xs.w, a.cin = xs.c;
      a.hout = ys.h, a.wout = ys.w, a.cout = ys.c;
      if (n.input2 >= 0) {
        a.x2 = data(n.input2), a.x2Count = static_cast<std::ptrdiff_t>(count(n.input2));
        a.c2 = g.tensors[static_cast<std::size_t>(n.input2)].shape.c;
      }
      a.kernel = r.kernel.data();
      a.bias = r.bias.data();
      std::visit(ParamsToCall{a}, n.params);
      for (int s = 0; s < n.foldedCount; ++s) {
        const FoldedStep& f = n.folded[static_cast<std::size_t>(s)];
        a.post[a.postCount++] = {f.op,           data(f.operand), f.full,
                                 f.operandFirst, f.activation,    f.operandChannels};
      }
    }
    calls_.push_back(a);
  }
}

void Runtime::clear() {
  calls_.clear();
  views_.clear();
  arena_.clear();
}

float* Runtime::data(int t) const {
  return t >= 0 && static_cast<std::size_t>(t) < views_.size()
             ? views_[static_cast<std::size_t>(t)].data
             : nullptr;
}

std::size_t Runtime::count(int t) const {
  return t >= 0 && static_cast<std::size_t>(t) < views_.size()
             ? views_[static_cast<std::size_t>(t)].count
             : 0;
}

void Runtime::run() {
  const DefaultFloatEnvironment environment;
  const KernelSet& set = activeKernels();
  for (const OpArgs& a : calls_)
    if (a.op != 0) kernelFor(set.kernels, a.op)(a);
}

}  // namespace nn
