// The vertex-array-only triangle that covers the viewport. Positions come from
// gl_VertexID, so there are no buffers.
#pragma once

#include <cstdint>

struct FullscreenTriangle {
  std::uint32_t vertexArray = 0;

  bool ensure();  // a vertex array exists afterwards
  void draw() const;
  void release();
};
