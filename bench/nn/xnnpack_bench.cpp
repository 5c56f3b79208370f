// The interpreter against XNNPACK (Debian's libxnnpack-dev) in one process,
// on the three embedded networks. XNNPACK gets the same weights widened to
// float and the same graph built with its subgraph API, single-threaded.
// First both outputs are compared (a small tolerance: XNNPACK fuses
// multiply-adds and approximates sigmoid), then runs alternate run by run
// (which goes first alternates too) and the median thread CPU time per run
// and the ratio ours / XNNPACK are printed, for the whole network and per
// operator kind (each layer timed alone, summed per kind per round).
//
//   nn_xnnpack_bench [rounds] [path...] [--xnnpack-avx2] [--layers]
//   paths: avx512 avx2 sse2 scalar
//   --layers: also each layer's medians, with its output shape
//
// XNNPACK picks its own kernels from the CPU through cpuinfo. It has no
// switch of its own; with --xnnpack-avx2 (and libcpuinfo-dev present at
// build time) the benchmark clears cpuinfo's AVX-512 flags before XNNPACK
// initialises, so XNNPACK runs its AVX2/FMA kernels: the baseline for our
// AVX2 path. Without it every path meets XNNPACK's best kernels.
#include <xnnpack.h>
#if defined(QELFX_HAVE_CPUINFO)
#include <cpuinfo.h>
#endif

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nn/kernels/kernels.h"
#include "nn/models/models.h"
#include "nn/network.h"
#include "nn/same_pad.h"

namespace {

// Work done on other threads would not show here, so both sides must compute on the calling
// thread.
double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// Takes a copy because sorting reorders it. An even count gives the upper middle value, so {1, 2,
// 3, 4} gives 3; an empty list, from a kind or layer that was not timed, gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t elements(const TensorShape& s) {
  return static_cast<std::size_t>(s.n) * s.h * s.w * s.c;
}

// One XNNPACK runtime for a range of layers. Tensors read from outside the
// range and tensors the caller reads become external values with their own
// buffers. Concat (absent from this XNNPACK) is done by the harness after
// the runtime, as a copy.
class XnnGraph {
 public:
  XnnGraph() = default;
  // Not copyable: the object owns the runtime handle, and externals_ holds pointers into its own
  // buffers_.
  XnnGraph(const XnnGraph&) = delete;
  XnnGraph& operator=(const XnnGraph&) = delete;
  // The runtime goes first, in the destructor body, while the weights and buffers it points to
  // still exist; the members are destroyed after it.
  ~XnnGraph() {
    if (runtime_ != nullptr) xnn_delete_runtime(runtime_);
  }

  // Covers the layers from first up to but not including last: 0 and layerCount for the whole
  // network, l and l + 1 for a single layer. Call it once per object, because constants and
  // concats are appended. The spec must outlive the object, as run() reads it again. Returns false
  // as soon as any step fails.
  bool build(const ModelSpec& spec, int first, int last) {
    spec_ = &spec;
    const int tensors = spec.tensorCount;
    // Stays -1 for a tensor that no layer writes, such as the network's input.
    std::vector<int> producer(static_cast<std::size_t>(tensors), -1);
    std::vector<bool> readOutside(static_cast<std::size_t>(tensors), false);
    for (int l = 0; l < spec.layerCount; ++l) producer[spec.layers[l].output] = l;
    for (int l = 0; l < spec.layerCount; ++l) {
      const LayerSpec& s = spec.layers[l];
      // A Concat counts as outside even within the range: run() copies its inputs from buffers_,
      // so they must not stay hidden inside the runtime.
      const bool inside = l >= first && l < last && s.op != kOpConcat;
      for (int t : {s.input, s.input2})
        if (t >= 0 && !inside) readOutside[static_cast<std::size_t>(t)] = true;
    }
    // The network's outputs may have no reading layer, yet the caller compares them, so they are
    // marked by hand.
    readOutside[spec.outputIndex0] = true;
    if (spec.outputCount >= 2) readOutside[spec.outputIndex1] = true;
    xnn_subgraph_t graph = nullptr;
    // Tensor indices double as external value ids, so one id is reserved per tensor.
    if (xnn_create_subgraph(static_cast<std::uint32_t>(tensors), 0, &graph) != xnn_status_success)
      return false;
    ids_.assign(static_cast<std::size_t>(tensors), XNN_INVALID_VALUE_ID);
    buffers_.assign(static_cast<std::size_t>(tensors), {});
    bool ok = true;
    // Defines a tensor on first use and returns the same id afterwards, so layers that share a
    // tensor are connected through it.
    auto value = [&](int t) -> std::uint32_t {
      if (ids_[t] != XNN_INVALID_VALUE_ID) return ids_[t];
      const TensorShape& s = spec.shapes[t];
      const std::size_t dims[4] = {static_cast<std::size_t>(s.n), static_cast<std::size_t>(s.h),
                                   static_cast<std::size_t>(s.w), static_cast<std::size_t>(s.c)};
      // The range tests come first, so a producer of -1 never indexes the layers. With layer 5
      // built alone, a tensor made by layer 4 is not produced inside and becomes an external
      // input.
      const bool producedInside =
          producer[t] >= first && producer[t] < last && spec.layers[producer[t]].op != kOpConcat;
      std::uint32_t flags = 0;
      // A tensor made and read only inside the range gets no flag and no buffer here; XNNPACK
      // places it in its own memory.
      if (!producedInside)
        flags = XNN_VALUE_FLAG_EXTERNAL_INPUT;
      else if (readOutside[t])
        flags = XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
      const std::uint32_t external =
          flags != 0 ? static_cast<std::uint32_t>(t) : XNN_INVALID_VALUE_ID;
      if (flags != 0) buffers_[t].assign(elements(s) + 16, 0.0f);  // XNNPACK may over-read
      std::uint32_t id = XNN_INVALID_VALUE_ID;
      // Once ok is false the call is skipped, so a failure carries through to the end without
      // further definitions.
      ok = ok && xnn_define_tensor_value(graph, xnn_datatype_fp32, 4, dims, nullptr, external,
                                         flags, &id) == xnn_status_success;
      ids_[t] = id;
      return id;
    };
    auto constant = [&](std::vector<std::size_t> dims, std::vector<float> data) -> std::uint32_t {
      // XNNPACK keeps the pointer rather than a copy, so the data must live as long as the
      // runtime. Growing weights_ moves the inner vectors but not their heap storage, so pointers
      // given out earlier stay valid.
      weights_.push_back(std::move(data));
      std::uint32_t id = XNN_INVALID_VALUE_ID;
      ok = ok && xnn_define_tensor_value(graph, xnn_datatype_fp32, dims.size(), dims.data(),
                                         weights_.back().data(), XNN_INVALID_VALUE_ID, 0,
                                         &id) == xnn_status_success;
      return id;
    };
    // The spec stores weights as half floats; start is an index into that array, not a byte
    // offset.
    auto widen = [&](int start, std::size_t n) {
      std::vector<float> v(n);
      for (std::size_t i = 0; i < n; ++i)
        v[i] = halfToFloat(spec.weights[start + static_cast<int>(i)]);
      return v;
    };
    for (int l = first; l < last && ok; ++l) {
      const LayerSpec& s = spec.layers[l];
      if (s.op == kOpConcat) {
        concats_.push_back(l);
        // Called for its side effect: it gives both inputs a buffer if nothing has defined them
        // yet.
        value(s.input), value(s.input2);
        buffers_[s.output].assign(elements(spec.shapes[s.output]), 0.0f);  // written by run()
        continue;
      }
      const TensorShape& xs = spec.shapes[s.input];
      const TensorShape& ys = spec.shapes[s.output];
      // A fused activation becomes the operator's output range: Relu gives 0 to infinity, Relu6
      // gives 0 to 6, and anything else leaves the range unbounded.
      const float lo = s.activation == kActRelu || s.activation == kActRelu6
                           ? 0.0f
                           : -std::numeric_limits<float>::infinity();
      const float hi = s.activation == kActRelu6 ? 6.0f : std::numeric_limits<float>::infinity();
      const std::uint32_t x = value(s.input);
      const std::uint32_t y = value(s.output);
      const bool same = s.padMode == kPadSame;
      // The back padding is the total minus the front, so an odd total is still fully used: a
      // total of 3 with 1 at the top leaves 2 at the bottom. Any mode other than Same pads
      // nothing.
      const std::uint32_t pt = same ? nn::samePad(ys.h, s.strideH, s.kernelH, xs.h) : 0;
      const std::uint32_t pl = same ? nn::samePad(ys.w, s.strideW, s.kernelW, xs.w) : 0;
      const std::uint32_t pb = same ? nn::samePadTotal(ys.h, s.strideH, s.kernelH, xs.h) - pt : 0;
      const std::uint32_t pr = same ? nn::samePadTotal(ys.w, s.strideW, s.kernelW, xs.w) - pl : 0;
      const std::size_t cout = static_cast<std::size_t>(ys.c), cin = static_cast<std::size_t>(xs.c);
      const std::size_t kh = static_cast<std::size_t>(s.kernelH),
                        kw = static_cast<std::size_t>(s.kernelW);
      // A negative biasStart means the layer has no bias, and zeros take its place. Only the
      // convolution cases use the vector.
      std::vector<float> bias =
          s.biasStart >= 0 ? widen(s.biasStart, cout) : std::vector<float>(cout, 0.0f);
      xnn_status st = xnn_status_success;
      switch (s.op) {
        case kOpConv2D: {
          // The weights are already ordered as output channel, height, width, input channel, which
          // is the layout XNNPACK expects, so they are widened without reordering.
          const std::uint32_t k =
              constant({cout, kh, kw, cin}, widen(s.weightStart, cout * kh * kw * cin));
          const std::uint32_t b = constant({cout}, std::move(bias));
          st = xnn_define_convolution_2d(graph, pt, pr, pb, pl, s.kernelH, s.kernelW, s.strideH,
                                         s.strideW, 1, 1, 1, cin, cout, lo, hi, x, k, b, y, 0);
          break;
        }
        case kOpDepthwiseConv2D: {
          // Depthwise filters keep the channel last behind a leading 1. The depth multiplier is
          // fixed at 1, so the layer must have as many input as output channels.
          const std::uint32_t k = constant({1, kh, kw, cout}, widen(s.weightStart, kh * kw * cout));
          const std::uint32_t b = constant({cout}, std::move(bias));
          st = xnn_define_depthwise_convolution_2d(graph, pt, pr, pb, pl, s.kernelH, s.kernelW,
                                                   s.strideH, s.strideW, 1, 1, 1, cout, lo, hi, x,
                                                   k, b, y, 0);
          break;
        }
        case kOpTransposeConv2D: {
          const std::uint32_t k =
              constant({cout, kh, kw, cin}, widen(s.weightStart, cout * kh * kw * cin));
          const std::uint32_t b = constant({cout}, std::move(bias));
          // The crop: the Same rule with input and output swapped.
          const int th = nn::samePadTotal(xs.h, s.strideH, s.kernelH, ys.h),
                    tw = nn::samePadTotal(xs.w, s.strideW, s.kernelW, ys.w);
          // The smaller half is cropped at the top and left. With input 16, stride 2, kernel 3 and
          // output 32, the full result is 15 * 2 + 3 = 33 rows, so the total is 1: none cropped at
          // the top, one at the bottom.
          const std::uint32_t top = th / 2, left = tw / 2;
          st = xnn_define_deconvolution_2d(graph, top, tw - left, th - top, left, 0, 0, s.kernelH,
                                           s.kernelW, s.strideH, s.strideW, 1, 1, 1, cin, cout,
                                           -std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::infinity(), x, k, b, y, 0);
          break;
        }
        case kOpHardSwish:
          st = xnn_define_hardswish(graph, x, y, 0);
          break;
        case kOpRelu:
          st = xnn_define_clamp(graph, 0.0f, std::numeric_limits<float>::infinity(), x, y, 0);
          break;
        case kOpRelu6:
          st = xnn_define_clamp(graph, 0.0f, 6.0f, x, y, 0);
          break;
        case kOpSigmoid:
          st = xnn_define_sigmoid(graph, x, y, 0);
          break;
        case kOpAdd:
          st = xnn_define_add2(graph, lo, hi, x, value(s.input2), y, 0);
          break;
        case kOpMul:
          st = xnn_define_multiply2(graph, lo, hi, x, value(s.input2), y, 0);
          break;
        case kOpGlobalAvgPool:
          st =
              xnn_define_global_average_pooling_2d(graph, -std::numeric_limits<float>::infinity(),
                                                   std::numeric_limits<float>::infinity(), x, y, 0);
          break;
        case kOpMaxPool2D:
          st = xnn_define_max_pooling_2d(graph, pt, pr, pb, pl, s.kernelH, s.kernelW, s.strideH,
                                         s.strideW, 1, 1, lo, hi, x, y, 0);
          break;
        case kOpResizeImage: {
          // For this operation the stride fields hold options: a nonzero strideW aligns corners,
          // otherwise a nonzero strideH selects half-pixel centres, which is XNNPACK's behaviour
          // without flags. With both zero the legacy TensorFlow sampling applies.
          const std::uint32_t flags = s.strideW != 0
                                          ? XNN_FLAG_ALIGN_CORNERS
                                          : (s.strideH != 0 ? 0 : XNN_FLAG_TENSORFLOW_LEGACY_MODE);
          st = xnn_define_static_resize_bilinear_2d(graph, ys.h, ys.w, x, y, flags);
          break;
        }
        case kOpPad: {
          // Pad reuses unrelated fields for its front amounts: strideW for height, padMode for
          // width and weightStart for channels. The back amounts are what the output shape leaves
          // over: going from 16 to 32 channels with weightStart 0 adds 16 behind. The batch axis
          // is not padded.
          const std::size_t pre[4] = {0, static_cast<std::size_t>(s.strideW),
                                      static_cast<std::size_t>(s.padMode),
                                      static_cast<std::size_t>(s.weightStart)};
          const std::size_t post[4] = {0, static_cast<std::size_t>(ys.h - xs.h - s.strideW),
                                       static_cast<std::size_t>(ys.w - xs.w - s.padMode),
                                       static_cast<std::size_t>(ys.c - xs.c - s.weightStart)};
          st = xnn_define_static_constant_pad(graph, pre, post, 0.0f, x, y, 0);
          break;
        }
        case kOpReshape: {
          const std::size_t dims[4] = {
              static_cast<std::size_t>(ys.n), static_cast<std::size_t>(ys.h),
              static_cast<std::size_t>(ys.w), static_cast<std::size_t>(ys.c)};
          st = xnn_define_static_reshape(graph, 4, dims, x, y, 0);
          break;
        }
        default:
          // Failing the whole build here keeps a graph with a layer left out from being timed.
          std::fprintf(stderr, "layer %d: operation %d has no XNNPACK form here\n", l, s.op);
          st = xnn_status_unsupported_parameter;
      }
      ok = ok && st == xnn_status_success;
    }
    // The null thread pool keeps all work on the calling thread, which the thread CPU clock
    // depends on.
    if (ok) ok = xnn_create_runtime_v2(graph, nullptr, 0, &runtime_) == xnn_status_success;
    // The runtime no longer needs the subgraph once created, and deleting it before the check also
    // covers the failure path.
    xnn_delete_subgraph(graph);
    if (!ok) return false;
    // Pointers are gathered only now, because value() may assign a Concat's output buffer a second
    // time when a later layer reads it. After this, buffers_ must not be resized. A Concat output
    // that no layer here reads has a buffer but no id, so it is not passed on.
    for (int t = 0; t < tensors; ++t)
      if (!buffers_[t].empty() && ids_[t] != XNN_INVALID_VALUE_ID)
        externals_.push_back({static_cast<std::uint32_t>(t), buffers_[t].data()});
    return xnn_setup_runtime(runtime_, externals_.size(), externals_.data()) == xnn_status_success;
  }

  // Null for a tensor that lives inside the runtime or that the range does not touch. The caller
  // writes the network's input and reads its outputs through this pointer.
  float* buffer(int t) { return buffers_[t].empty() ? nullptr : buffers_[t].data(); }

  void run() {
    // The copies below come after the whole runtime, so they see this run's values, but the
    // runtime itself must not depend on a Concat result.
    xnn_invoke_runtime(runtime_);
    for (int l : concats_) {
      const LayerSpec& s = spec_->layers[l];
      const std::size_t na = elements(spec_->shapes[s.input]),
                        nb = elements(spec_->shapes[s.input2]);
      float* y = buffers_[s.output].data();
      // strideW holds the axis to join. Axis 3 is the channels, so the inputs are interleaved
      // pixel by pixel: with 16 and 8 channels, pixel 1 starts at float 24 of the output.
      if (s.strideW == 3) {
        const std::size_t ca = spec_->shapes[s.input].c, cb = spec_->shapes[s.input2].c;
        for (std::size_t p = 0; p < na / ca; ++p) {
          std::memcpy(y + p * (ca + cb), buffers_[s.input].data() + p * ca, ca * sizeof(float));
          std::memcpy(y + p * (ca + cb) + ca, buffers_[s.input2].data() + p * cb,
                      cb * sizeof(float));
        }
      } else {
        // Placing one input whole after the other is a correct join only when every axis before
        // the joined one has size 1.
        std::memcpy(y, buffers_[s.input].data(), na * sizeof(float));
        std::memcpy(y + na, buffers_[s.input2].data(), nb * sizeof(float));
      }
    }
  }

 private:
  const ModelSpec* spec_ = nullptr;
  xnn_runtime_t runtime_ = nullptr;
  // Indexed by tensor; XNN_INVALID_VALUE_ID marks one that is not defined yet.
  std::vector<std::uint32_t> ids_;
  // Indexed by tensor; an empty entry means the caller cannot reach that tensor.
  std::vector<std::vector<float>> buffers_;
  std::vector<std::vector<float>> weights_;
  std::vector<xnn_external_value> externals_;
  // Kept in layer order, so a Concat fed by an earlier Concat finds its input already written.
  std::vector<int> concats_;
};

// Writes a fixed pattern, so both sides and every execution get the same input. It assumes one
// image of three channels. Row 1, column 2, channel 1 gives 7 + 6 + 50 = 63 before scaling.
void fillInput(float* x, const TensorShape& s, float scale, float offset) {
  for (int y = 0; y < s.h; ++y)
    for (int c = 0; c < s.w; ++c)
      for (int ch = 0; ch < 3; ++ch)
        x[(y * s.w + c) * 3 + ch] =
            static_cast<float>((y * 7 + c * 3 + ch * 50) % 256) * scale + offset;
}

struct Net {
  const char* name;
  const ModelSpec* spec;
  float scale, offset;
};

// Largest difference relative to max(1, |reference|) over the outputs.
double outputError(const Network& ours, XnnGraph& xnn, const ModelSpec& spec) {
  // The error is absolute for references up to 1 and relative above: 10.01 against 10 counts as
  // 0.001, and 0.02 against 0.01 as 0.01.
  double worst = 0;
  for (int k = 0; k < spec.outputCount; ++k) {
    const int t = k == 0 ? spec.outputIndex0 : spec.outputIndex1;
    const float* a = ours.outputData(k);
    const float* b = xnn.buffer(t);
    for (std::size_t i = 0; i < elements(spec.shapes[t]); ++i)
      worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]) /
                                  std::max(1.0, std::fabs(double(b[i]))));
  }
  return worst;
}

const char* opName(int op) {
  const nn::OpSlot* slot = nn::opSlot(op);
  return slot != nullptr ? slot->name : "none";
}

// Checks the outputs, then times whole runs, then single layers. The kernel path is process-wide
// and is set before the network is loaded; the caller has already checked that the CPU supports
// it. Returns false, without timings, if the graph cannot be built or the outputs disagree.
bool benchNetwork(const Net& n, nn::KernelPath path, int rounds, bool layers) {
  const ModelSpec& spec = *n.spec;
  nn::setKernelPath(path);
  Network ours;
  ours.load(spec);
  XnnGraph xnn;
  if (!xnn.build(spec, 0, spec.layerCount)) {
    std::fprintf(stderr, "%s: XNNPACK graph failed\n", n.name);
    return false;
  }
  const TensorShape& in = spec.shapes[spec.inputIndex];
  fillInput(ours.inputData(), in, n.scale, n.offset);
  fillInput(xnn.buffer(spec.inputIndex), in, n.scale, n.offset);
  // This first pair of runs is not timed; it feeds the comparison and also warms up both sides.
  ours.run();
  xnn.run();
  const double error = outputError(ours, xnn, spec);
  if (!(error < 1e-3)) {
    std::fprintf(stderr,
                 "%s: outputs differ from XNNPACK by %g (relative); timing would not be honest\n",
                 n.name, error);
    return false;
  }
  std::vector<double> oursMs, xnnMs;
  for (int r = 0; r < rounds; ++r) {
    for (int turn = 0; turn < 2; ++turn) {
      // Even rounds run ours first and odd rounds XNNPACK first, so neither side keeps the benefit
      // of going second.
      const bool oursNow = (turn == 0) == (r % 2 == 0);
      const double start = threadMs();
      if (oursNow)
        ours.run();
      else
        xnn.run();
      (oursNow ? oursMs : xnnMs).push_back(threadMs() - start);
    }
  }
  // The printed ratio is a / b, so a value below 1 means ours is faster.
  const double a = median(oursMs), b = median(xnnMs);
  std::size_t allBytes = 0;
  for (int t = 0; t < spec.tensorCount; ++t) allBytes += elements(spec.shapes[t]) * sizeof(float);
  std::printf(
      "%-10s %-7s ours %7.3f ms  xnnpack %7.3f ms  ratio %5.2f  (output diff %.1e; tensor bytes "
      "touched per run %.1f MiB, one buffer per tensor would be %.1f MiB)\n",
      n.name, nn::kernelPathName(path), a, b, a / b, error, ours.touchedBytes() / 1048576.0,
      allBytes / 1048576.0);

  // Per operator kind: each layer alone in its own XNNPACK runtime.
  std::vector<std::unique_ptr<XnnGraph>> single(static_cast<std::size_t>(spec.layerCount));
  for (int l = 0; l < spec.layerCount; ++l) {
    if (spec.layers[l].op == kOpConcat) continue;
    single[l] = std::make_unique<XnnGraph>();
    // A layer that does not build leaves a null entry and is skipped on the XNNPACK side. Nothing
    // fills the inputs of these graphs, so they run on the zeros that build() assigned.
    if (!single[l]->build(spec, l, l + 1)) single[l].reset();
  }
  const nn::KernelSet& set = nn::activeKernels();
  std::map<int, std::vector<double>> oursKind, xnnKind;
  std::vector<std::vector<double>> oursLayer(static_cast<std::size_t>(spec.layerCount)),
      xnnLayer(static_cast<std::size_t>(spec.layerCount));
  for (int r = 0; r < rounds; ++r) {
    std::map<int, double> oursSum, xnnSum;
    // Ours: each prepared call under its own kind; a layer folded into a
    // convolution has no call of its own and its time counts there.
    for (int l = 0; l < spec.layerCount; ++l) {
      const nn::OpArgs& call = ours.layerArgs(l);
      for (int turn = 0; turn < 2; ++turn) {
        const bool oursNow = (turn == 0) == (r % 2 == 0);
        // A prepared call with operation 0 is a layer without a call of its own.
        if (oursNow && call.op == 0) continue;
        if (!oursNow && !single[l]) continue;
        const double start = threadMs();
        if (oursNow)
          nn::kernelFor(set.kernels, call.op)(call);
        else
          single[l]->run();
        // Ours is filed under the prepared call's kind, XNNPACK's under the spec's. If a Relu is
        // folded into a convolution, our Relu row lacks its time while XNNPACK's row still has it.
        const double ms = threadMs() - start;
        (oursNow ? oursSum : xnnSum)[oursNow ? call.op : spec.layers[l].op] += ms;
        (oursNow ? oursLayer : xnnLayer)[static_cast<std::size_t>(l)].push_back(ms);
      }
    }
    // Each round adds one total per kind, so the medians below are of round totals, not of single
    // layers.
    for (auto& [op, ms] : oursSum) oursKind[op].push_back(ms);
    for (auto& [op, ms] : xnnSum) xnnKind[op].push_back(ms);
  }
  // Rows follow the kinds timed for XNNPACK, so Concat gets none. A kind missing on our side is
  // created empty by the lookup and prints as 0.
  for (auto& [op, v] : xnnKind) {
    const double oa = median(oursKind[op]), xb = median(v);
    std::printf("    %-18s ours %7.3f ms  xnnpack %7.3f ms  ratio %5.2f\n", opName(op), oa, xb,
                xb > 0 ? oa / xb : 0.0);
  }
  if (layers) {
    // Lists every layer, including untimed ones, whose median of an empty list prints as 0.
    for (int l = 0; l < spec.layerCount; ++l) {
      const LayerSpec& s = spec.layers[l];
      const TensorShape& i = spec.shapes[s.input];
      const TensorShape& o = spec.shapes[s.output];
      const double oa = median(oursLayer[l]), xb = median(xnnLayer[l]);
      std::printf(
          "      %3d %-18s %3dx%3dx%3d -> %3dx%3dx%3d k%dx%d s%d  ours %6.3f  xnnpack %6.3f\n", l,
          opName(s.op), i.h, i.w, i.c, o.h, o.w, o.c, s.kernelH, s.kernelW, s.strideH, oa, xb);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering makes each result appear when it is ready, even when the output goes to a pipe
  // or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int rounds = 21;
  bool xnnpackAvx2 = false;
  bool layers = false;
  std::vector<nn::KernelPath> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "avx512")
      paths.push_back(nn::KernelPath::Avx512);
    else if (a == "avx2")
      paths.push_back(nn::KernelPath::Avx2);
    else if (a == "sse2")
      paths.push_back(nn::KernelPath::Sse2);
    else if (a == "scalar")
      paths.push_back(nn::KernelPath::Scalar);
    else if (a == "--xnnpack-avx2")
      xnnpackAvx2 = true;
    else if (a == "--layers")
      layers = true;
    else
      rounds = std::max(1, std::atoi(a.c_str()));
  }
  if (paths.empty()) paths = {nn::KernelPath::Avx512, nn::KernelPath::Avx2};
  if (xnnpackAvx2) {
#if defined(QELFX_HAVE_CPUINFO)
    // Detection must run first, since it fills in the flags cleared below. It happens only once
    // per process, so XNNPACK's own call later does not set them again.
    cpuinfo_initialize();
    cpuinfo_isa.avx512f = cpuinfo_isa.avx512pf = cpuinfo_isa.avx512er = cpuinfo_isa.avx512cd =
        false;
    cpuinfo_isa.avx512dq = cpuinfo_isa.avx512bw = cpuinfo_isa.avx512vl = cpuinfo_isa.avx512ifma =
        false;
    cpuinfo_isa.avx512vbmi = cpuinfo_isa.avx512vbmi2 = cpuinfo_isa.avx512bitalg = false;
    cpuinfo_isa.avx512vpopcntdq = cpuinfo_isa.avx512vnni = cpuinfo_isa.avx512bf16 = false;
    cpuinfo_isa.avx512vp2intersect = cpuinfo_isa.avx512_4vnniw = cpuinfo_isa.avx512_4fmaps = false;
    std::printf("XNNPACK restricted to AVX2/FMA kernels\n");
#else
    std::fprintf(stderr, "--xnnpack-avx2 needs libcpuinfo-dev at build time\n");
    return 1;
#endif
  }
  // Must succeed before any subgraph is created.
  if (xnn_initialize(nullptr) != xnn_status_success) {
    std::fprintf(stderr, "XNNPACK does not initialise on this CPU\n");
    return 1;
  }
  // Scale and offset map the 0 to 255 pattern to each network's input range: 0 to 1 for the two
  // segmentation networks, and -1 to 1 for the face detector, where 255 * 0.007843138 - 1 is about
  // 1.
  const Net nets[] = {{"square", &kSegmentSquareModel, 0.003921569f, 0.0f},
                      {"landscape", &kSegmentLandscapeModel, 0.003921569f, 0.0f},
                      {"face", &kFaceDetectModel, 0.007843138f, -1.0f}};
  bool ok = true;
  for (nn::KernelPath path : paths) {
    if (!nn::kernelPathSupported(path)) {
      // An unsupported path is reported and skipped without affecting the exit code.
      std::printf("%s: not supported here\n", nn::kernelPathName(path));
      continue;
    }
    // The call stands left of the && so the remaining networks still run after one has failed.
    for (const Net& n : nets) ok = benchNetwork(n, path, rounds, layers) && ok;
  }
  // Every graph was local to benchNetwork(), so all runtimes are already deleted here.
  xnn_deinitialize();
  return ok ? 0 : 1;
}
