// Network::load: the phases in order, and the layer records with their
// weights widened to float.
#include "nn/network.h"

#include <cstddef>
#include <utility>

#include "nn/fusion.h"
#include "nn/graph.h"
#include "nn/memory_planner.h"
#include "nn/tensor_lifetimes.h"

namespace {

// Offsets and sizes in the arena are rounded to a cache line.
constexpr std::size_t kArenaAlignment = 64 / sizeof(float);

// The description's layer with its weights widened: the Conv2D kernel
// re-ordered from [Cout][KH][KW][Cin] to [KH][KW][Cin][Cout], so that one
// input value meets a contiguous row of output-channel weights; the other
// kernels in stored order; Cout bias values, zeros without a stored bias.
// The graph has checked every range read here.
LayerRecord widenLayer(const ModelSpec& spec, const nn::Graph& g, int i) {
  const LayerSpec& s = spec.layers[i];
  LayerRecord r{
      s.op,         s.input,       s.input2,    s.output,  s.strideW, s.strideH, s.padMode,
      s.activation, s.weightStart, s.biasStart, s.kernelH, s.kernelW, {},        {}};
  const nn::Node& node = g.nodes[static_cast<std::size_t>(i)];
  if (!nn::isWeighted(node.op)) return r;
  const nn::KernelSize k = nn::kernelSize(g, node);
  const std::uint16_t* stored = spec.weights + s.weightStart;
  r.kernel.resize(static_cast<std::size_t>(k.count));
  if (node.op == kOpConv2D) {
    for (std::int64_t o = 0; o < k.cout; ++o)
      for (std::int64_t y = 0; y < k.kernelH; ++y)
        for (std::int64_t x = 0; x < k.kernelW; ++x)
          for (std::int64_t c = 0; c < k.cin; ++c)
            r.kernel[static_cast<std::size_t>(((y * k.kernelW + x) * k.cin + c) * k.cout + o)] =
                halfToFloat(stored[((o * k.kernelH + y) * k.kernelW + x) * k.cin + c]);
  } else {
    for (std::int64_t v = 0; v < k.count; ++v)
      r.kernel[static_cast<std::size_t>(v)] = halfToFloat(stored[v]);
  }
  r.bias.assign(static_cast<std::size_t>(k.cout), 0.0f);
  if (s.biasStart >= 0)
    for (std::int64_t o = 0; o < k.cout; ++o)
      r.bias[static_cast<std::size_t>(o)] = halfToFloat(spec.weights[s.biasStart + o]);
  return r;
}

}  // namespace

bool Network::load(const ModelSpec& spec) {
  // Whatever was loaded goes first, so a reload never holds two networks'
  // weights, and a load that throws part-way leaves the network not loaded.
  unload();
  struct UnloadOnThrow {
    Network* net;
    ~UnloadOnThrow() {
      if (net != nullptr) net->unload();
    }
  } guard{this};

  nn::Graph graph = nn::readDescription(spec);
  layers_.reserve(graph.nodes.size());
  for (int i = 0; i < spec.layerCount; ++i) layers_.push_back(widenLayer(spec, graph, i));
  nn::fuse(graph);
  const nn::MemoryPlan plan = nn::planMemory(nn::tensorLifetimes(graph), kArenaAlignment);
  runtime_.bind(graph, layers_, plan);

  shapes_.assign(spec.shapes, spec.shapes + spec.tensorCount);
  touchedBytes_ = plan.touchedSize * sizeof(float);
  inputIndex_ = graph.input;
  outputIndex0_ = graph.output0;
  outputIndex1_ = graph.output1;
  guard.net = nullptr;
  return true;
}

void Network::unload() {
  layers_.clear();
  runtime_.clear();
  shapes_.clear();
  touchedBytes_ = 0;
}
