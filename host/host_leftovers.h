// State a host may leave behind when it calls a module, one kind at a time or
// all together, made with plain GL calls and the host's own objects. Each
// kind is chosen to change a module's picture if the module relied on it:
// samplers with the other filter than the texture's or one that makes any
// texture without mipmaps unreadable, tests that reject every
// fragment, a blend that subtracts, pixel-store settings that shear rows.
// fxhost check's hostile-host check and the module tests share this table.
// All calls on the thread whose context is current (GL loaded).
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct HostLeftovers {
  std::uint32_t linearSampler = 0;
  std::uint32_t nearestSampler = 0;
  std::uint32_t mipmapSampler = 0;  // its filter wants mipmaps
  std::uint32_t pixelBuffer = 0;    // filled with junk
  std::uint32_t program = 0;
  std::uint32_t vertexArray = 0;

  // The host's own objects: samplers, pixel buffers, a program, a vertex
  // array. False, with the reason, when GL refuses them (nothing is kept).
  bool create(std::string* error);
  void release();

  static int kinds();
  static const char* name(int kind);
  // Leaves one kind of state behind.
  void leave(int kind) const;
  void leaveAll() const;
  // Everything back to GL's defaults, so the host can read its picture.
  void clear() const;
};

}  // namespace host
