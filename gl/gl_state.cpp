// resetGlState, the matching state check and drainGlErrors. One table holds
// every item: how to put it back and how to tell it differs, so the reset and
// the check cannot drift apart.
#include "gl/gl_state.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Puts a fixed list of GL bindings and switches back to known values, and reports which of them
// differ. Both jobs walk kStateItems in order: resetGlState calls the reset functions, while
// describeGlStateDifference calls the differs functions and gathers a bit and a phrase for each
// hit. Nothing is remembered between calls, so the current GL context is the only shared state. A
// row's position sets its place in the reset and its bit number. drainGlErrors works apart from
// the table.
constexpr int kTextureUnits = 8;

GLint integer(GLenum what) {
  // A query that raises a GL error writes nothing, so the result is then 0, which nameBound takes
  // as unbound.
  GLint value = 0;
  glGetIntegerv(what, &value);
  return value;
}

// A bound name where 0 belongs: "<what> <name> bound".
bool nameBound(GLenum query, const char* what, char* out, std::size_t size) {
  const GLint name = integer(query);
  if (name == 0) return false;
  std::snprintf(out, size, "%s %d bound", what, name);
  return true;
}

bool capabilityOn(GLenum capability, const char* what, char* out, std::size_t size) {
  if (!glIsEnabled(capability)) return false;
  std::snprintf(out, size, "%s on", what);
  return true;
}

// An empty optional turns both framebuffer checks off. Zero could not mean that, because 0 names
// the default framebuffer, which a host may well have bound.
struct Expected {
  std::optional<GLuint> hostFramebuffer;
};

// Plain function pointers suffice because the lambdas capture nothing, which lets the table be
// constexpr; whatever a check needs from the caller arrives through Expected.
struct StateItem {
  // nullptr: resetGlState leaves the item alone (the framebuffer bindings).
  void (*reset)();
  // True when the item differs; then out names the difference.
  bool (*differs)(const Expected& expected, char* out, std::size_t size);
};

// In reset order: the unit loop changes the active unit, so the active unit
// comes after it.
constexpr StateItem kStateItems[] = {
    {[] { glUseProgram(0); },
     [](const Expected&, char* out, std::size_t size) {
       return nameBound(GL_CURRENT_PROGRAM, "program", out, size);
     }},
    {[] { glBindVertexArray(0); },
     [](const Expected&, char* out, std::size_t size) {
       return nameBound(GL_VERTEX_ARRAY_BINDING, "vertex array", out, size);
     }},
    {[] { glBindBuffer(GL_ARRAY_BUFFER, 0); },
     [](const Expected&, char* out, std::size_t size) {
       return nameBound(GL_ARRAY_BUFFER_BINDING, "array buffer", out, size);
     }},
    {[] { glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); },
     [](const Expected&, char* out, std::size_t size) {
       return nameBound(GL_PIXEL_PACK_BUFFER_BINDING, "pixel pack buffer", out, size);
     }},
    {[] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); },
     [](const Expected&, char* out, std::size_t size) {
       return nameBound(GL_PIXEL_UNPACK_BUFFER_BINDING, "pixel unpack buffer", out, size);
     }},
    {[] {
       // Only units 0 to 7 and their 2D targets are cleared; a pass that binds a higher unit needs
       // kTextureUnits raised, which widens the check too.
       for (int unit = kTextureUnits - 1; unit >= 0; --unit) {
         glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
         glBindTexture(GL_TEXTURE_2D, 0);
       }
     },
     [](const Expected&, char* out, std::size_t size) {
       // Walking the units moves the active unit; it goes back as found.
       const GLint active = integer(GL_ACTIVE_TEXTURE);
       int unit = 0;
       GLint name = 0;
       for (; unit < kTextureUnits; ++unit) {
         glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
         name = integer(GL_TEXTURE_BINDING_2D);
         // Stopping here keeps unit and name at the first hit; when no unit has a texture, name
         // ends as 0 from the last query.
         if (name != 0) break;
       }
       glActiveTexture(static_cast<GLenum>(active));
       if (name == 0) return false;
       std::snprintf(out, size, "texture %d on unit %d", name, unit);
       return true;
     }},
    {[] { glActiveTexture(GL_TEXTURE0); },
     [](const Expected&, char* out, std::size_t size) {
       const GLint active = integer(GL_ACTIVE_TEXTURE);
       if (active == GL_TEXTURE0) return false;
       std::snprintf(out, size, "texture unit %d active", active - GL_TEXTURE0);
       return true;
     }},
    {[] { glDisable(GL_BLEND); },
     [](const Expected&, char* out, std::size_t size) {
       return capabilityOn(GL_BLEND, "blend", out, size);
     }},
    {[] { glBlendEquation(GL_FUNC_ADD); },
     [](const Expected&, char* out, std::size_t size) {
       const GLint rgb = integer(GL_BLEND_EQUATION_RGB);
       const GLint alpha = integer(GL_BLEND_EQUATION_ALPHA);
       // GL keeps separate RGB and alpha equations, so code that set only one of them is still
       // noticed.
       if (rgb == GL_FUNC_ADD && alpha == GL_FUNC_ADD) return false;
       std::snprintf(out, size, "blend equation 0x%x/0x%x", static_cast<unsigned>(rgb),
                     static_cast<unsigned>(alpha));
       return true;
     }},
    {[] { glBlendFunc(GL_ONE, GL_ZERO); },
     [](const Expected&, char* out, std::size_t size) {
       const GLint srcRgb = integer(GL_BLEND_SRC_RGB);
       const GLint dstRgb = integer(GL_BLEND_DST_RGB);
       const GLint srcAlpha = integer(GL_BLEND_SRC_ALPHA);
       const GLint dstAlpha = integer(GL_BLEND_DST_ALPHA);
       if (srcRgb == GL_ONE && dstRgb == GL_ZERO && srcAlpha == GL_ONE && dstAlpha == GL_ZERO)
         return false;
       std::snprintf(out, size, "blend func (0x%x, 0x%x)/(0x%x, 0x%x)",
                     static_cast<unsigned>(srcRgb), static_cast<unsigned>(dstRgb),
                     static_cast<unsigned>(srcAlpha), static_cast<unsigned>(dstAlpha));
       return true;
     }},
    {[] { glDisable(GL_SCISSOR_TEST); },
     [](const Expected&, char* out, std::size_t size) {
       return capabilityOn(GL_SCISSOR_TEST, "scissor", out, size);
     }},
    {[] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); },
     [](const Expected&, char* out, std::size_t size) {
       // Starts as all true, so a query that fails counts as no difference.
       GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
       glGetBooleanv(GL_COLOR_WRITEMASK, mask);
       if (mask[0] && mask[1] && mask[2] && mask[3]) return false;
       std::snprintf(out, size, "colour mask %d %d %d %d", mask[0] ? 1 : 0, mask[1] ? 1 : 0,
                     mask[2] ? 1 : 0, mask[3] ? 1 : 0);
       return true;
     }},
    {nullptr,
     [](const Expected& expected, char* out, std::size_t size) {
       if (!expected.hostFramebuffer) return false;
       const GLint bound = integer(GL_DRAW_FRAMEBUFFER_BINDING);
       if (bound == static_cast<GLint>(*expected.hostFramebuffer)) return false;
       std::snprintf(out, size, "draw framebuffer %d bound, not the host's %u", bound,
                     *expected.hostFramebuffer);
       return true;
     }},
    {nullptr,
     [](const Expected& expected, char* out, std::size_t size) {
       // Draw and read bindings are separate in GL, so a blit that rebinds only one of them shows
       // up in just one of these two rows.
       if (!expected.hostFramebuffer) return false;
       const GLint bound = integer(GL_READ_FRAMEBUFFER_BINDING);
       if (bound == static_cast<GLint>(*expected.hostFramebuffer)) return false;
       std::snprintf(out, size, "read framebuffer %d bound, not the host's %u", bound,
                     *expected.hostFramebuffer);
       return true;
     }},
};

// Shifting 1u by 32 or more is undefined. Rows count from 0, so scissor is bit 10 (0x400) and the
// two framebuffer rows are 0x3000; inserting a row earlier renumbers these bits for callers that
// pass skip.
static_assert(std::size(kStateItems) <= 32, "one bit per item in the difference mask");

}  // namespace

void resetGlState() {
  for (const StateItem& item : kStateItems)
    if (item.reset) item.reset();
}

std::uint32_t describeGlStateDifference(char* out, std::size_t size,
                                        std::optional<GLuint> hostFramebuffer, std::uint32_t skip) {
  const Expected expected{hostFramebuffer};
  std::uint32_t found = 0;
  std::size_t used = 0;
  if (out && size > 0) out[0] = '\0';
  for (std::size_t i = 0; i < std::size(kStateItems); ++i) {
    const std::uint32_t bit = 1u << i;
    char item[96];
    // The skip bit is tested first, so a skipped row makes no GL queries. The phrase is cut to fit
    // item if it is too long.
    if ((skip & bit) != 0 || !kStateItems[i].differs(expected, item, sizeof item)) continue;
    found |= bit;
    // Needs room for at least one character and the terminator. Without it, or with a null out,
    // the loop still completes the mask.
    if (out && used + 1 < size) {
      const int written = std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", item);
      // snprintf returns the length it wanted, not what it wrote, hence the cap. With size 20,
      // "program 3 bound" makes used 15; ", scissor on" then wants 12 more, and used stops at 19
      // instead of 27.
      if (written > 0) used = std::min(size - 1, used + static_cast<std::size_t>(written));
    }
  }
  return found;
}

GLenum drainGlErrors() {
  GLenum last = GL_NO_ERROR;
  // Each call clears one error flag and several may be set. The limit ends the loop if errors keep
  // coming, so a result other than GL_NO_ERROR means some may remain.
  for (int i = 0; i < 16; ++i) {
    last = glGetError();
    if (last == GL_NO_ERROR) break;
  }
  return last;
}
