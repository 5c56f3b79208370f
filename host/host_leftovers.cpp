// HostLeftovers: the table of state kinds a host leaves behind.
#include "host/host_leftovers.h"

#include <iterator>
#include <string>
#include <vector>

#include "gl/gl_api.h"

namespace host {

namespace {

// One way of disturbing the context. The function gets the HostLeftovers whose samplers, buffer,
// program or vertex array it may bind, so create() must have succeeded first. A new entry also
// needs its undo in clear(), which does not walk this table.
struct LeftoverKind {
  const char* name;
  void (*leave)(const HostLeftovers& host);
};

// Shared by the sampler entries and clear(), so each unit given a sampler is also reset.
constexpr int kTextureUnits = 8;

// Serves both to disturb and to restore: leave passes 8, 5, 1 and swapping, clear passes GL's
// defaults 4, 0, 0 and none. With the first set, an RGBA8 row of 5 pixels takes 20 bytes, padded
// to 24, and a transfer starts 24 + 4 = 28 bytes in.
void setPixelStore(GLint alignment, GLint rowLength, GLint skip, GLboolean swap) {
  for (GLenum pname : {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT}) glPixelStorei(pname, alignment);
  for (GLenum pname : {GL_UNPACK_ROW_LENGTH, GL_PACK_ROW_LENGTH}) glPixelStorei(pname, rowLength);
  for (GLenum pname :
       {GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS})
    glPixelStorei(pname, skip);
  for (GLenum pname : {GL_UNPACK_SWAP_BYTES, GL_PACK_SWAP_BYTES}) glPixelStorei(pname, swap);
}

const LeftoverKind kKinds[] = {
    // The host's picture is nearest-filtered and the module's masks linear:
    // each unit gets the other filter.
    {"sampler objects",
     [](const HostLeftovers& h) {
       glBindSampler(0, h.linearSampler);
       for (GLuint unit = 1; unit < kTextureUnits; ++unit) glBindSampler(unit, h.nearestSampler);
     }},
    // Whatever a texture's own filter: without mipmaps it is incomplete
    // under this sampler and reads as black.
    {"mipmapping sampler objects",
     [](const HostLeftovers& h) {
       for (GLuint unit = 0; unit < kTextureUnits; ++unit) glBindSampler(unit, h.mipmapSampler);
     }},
    {"depth test",
     [](const HostLeftovers&) {
       glEnable(GL_DEPTH_TEST);
       // GL_NEVER rejects every fragment, so a draw that leaves the test on changes nothing. This
       // shows only where the draw framebuffer has a depth buffer, since without one GL lets the
       // test pass. The stencil entry below works the same way.
       glDepthFunc(GL_NEVER);
     }},
    {"stencil test",
     [](const HostLeftovers&) {
       glEnable(GL_STENCIL_TEST);
       glStencilFunc(GL_NEVER, 0, 0xFF);
     }},
    {"scissor test",
     [](const HostLeftovers&) {
       glEnable(GL_SCISSOR_TEST);
       // The box limits clears as well as draws, so only nine pixels in the lower-left corner can
       // change.
       glScissor(0, 0, 3, 3);
     }},
    {"face culling",
     [](const HostLeftovers&) {
       glEnable(GL_CULL_FACE);
       // Culling both faces drops every triangle whatever its winding, so a pass cannot get
       // through by luck of vertex order.
       glCullFace(GL_FRONT_AND_BACK);
     }},
    {"blending",
     [](const HostLeftovers&) {
       glEnable(GL_BLEND);
       // The result is destination minus source. Drawing 0.6 over a cleared 8-bit target gives
       // -0.6, which is stored as 0, so the pass seems to draw nothing.
       glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
       glBlendFunc(GL_ONE, GL_ONE);
     }},
    {"sRGB writes", [](const HostLeftovers&) { glEnable(GL_FRAMEBUFFER_SRGB); }},
    {"colour mask",
     [](const HostLeftovers&) { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); }},
    {"colour logic op",
     [](const HostLeftovers&) {
       glEnable(GL_COLOR_LOGIC_OP);
       // Writes the complement of what the target holds and ignores the fragment's colour: an
       // 8-bit channel at 0 becomes 255.
       glLogicOp(GL_INVERT);
     }},
    {"polygon mode", [](const HostLeftovers&) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
    {"rasterizer discard", [](const HostLeftovers&) { glEnable(GL_RASTERIZER_DISCARD); }},
    {"pixel store", [](const HostLeftovers&) { setPixelStore(8, 5, 1, GL_TRUE); }},
    {"pixel buffers",
     [](const HostLeftovers& h) {
       // While this is bound, a client pointer given to an upload is read as an offset into the
       // buffer, and even a null pointer means offset 0 rather than "no data". The pack binding
       // does the same to the destination of a read-back.
       glBindBuffer(GL_PIXEL_UNPACK_BUFFER, h.pixelBuffer);
       glBindBuffer(GL_PIXEL_PACK_BUFFER, h.pixelBuffer);
     }},
    {"program, vertex array, active unit",
     [](const HostLeftovers& h) {
       glUseProgram(h.program);
       glBindVertexArray(h.vertexArray);
       glBindBuffer(GL_ARRAY_BUFFER, h.pixelBuffer);
       // A texture bound without choosing a unit first lands on unit 5 instead of unit 0.
       glActiveTexture(GL_TEXTURE5);
     }},
};

GLuint makeSampler(GLint minFilter, GLint magFilter) {
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter);
  return sampler;
}

// The compile status is not checked here. A stage that failed makes the link fail, and create()
// reports that.
GLuint compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

}  // namespace

bool HostLeftovers::create(std::string* error) {
  linearSampler = makeSampler(GL_LINEAR, GL_LINEAR);
  nearestSampler = makeSampler(GL_NEAREST, GL_NEAREST);
  mipmapSampler = makeSampler(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
  // Bytes a module would read if it took its upload pointer as an offset.
  const std::vector<unsigned char> junk(1 << 16, 0x5A);
  glGenBuffers(1, &pixelBuffer);
  // Uses the copy-write target so that making the buffer does not disturb the pixel or array
  // buffer bindings that the table and clear() deal with.
  glBindBuffer(GL_COPY_WRITE_BUFFER, pixelBuffer);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(junk.size()), junk.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  const GLuint vs =
      compile(GL_VERTEX_SHADER, "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n");
  const GLuint fs = compile(GL_FRAGMENT_SHADER,
                            "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
  program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  glGenVertexArrays(1, &vertexArray);
  const GLenum status = glGetError();
  if (linked == GL_TRUE && status == GL_NO_ERROR) return true;
  *error = linked != GL_TRUE
               ? "the host's leftover program does not link"
               : "GL error " + std::to_string(status) + " while making the host's leftover objects";
  // Deletes whatever was made before the failure, after the message has taken the status it needs.
  release();
  return false;
}

// clear() comes first because a program still in use would only be marked for deletion. GL ignores
// name 0 in these deletes, so a partly created or already released object can be released too. The
// context must be current even then, since clear() makes GL calls.
void HostLeftovers::release() {
  clear();
  const GLuint samplers[] = {linearSampler, nearestSampler, mipmapSampler};
  glDeleteSamplers(3, samplers);
  glDeleteBuffers(1, &pixelBuffer);
  glDeleteProgram(program);
  glDeleteVertexArrays(1, &vertexArray);
  *this = HostLeftovers();
}

// Valid indices for name() and leave() run from 0 to kinds() - 1, and neither checks its argument.
int HostLeftovers::kinds() { return static_cast<int>(std::size(kKinds)); }
const char* HostLeftovers::name(int kind) { return kKinds[kind].name; }
void HostLeftovers::leave(int kind) const { kKinds[kind].leave(*this); }
// Runs in table order, so later entries win where they overlap: the mipmapping sampler replaces
// the linear and nearest ones on all eight units. Those two are in effect only when their entry is
// left on its own.
void HostLeftovers::leaveAll() const {
  for (const LeftoverKind& kind : kKinds) kind.leave(*this);
}

// Resets every kind without tracking which were left, so it can follow leave(), leaveAll() or
// neither. The objects themselves survive, and leave() can be called again afterwards.
void HostLeftovers::clear() const {
  for (GLuint unit = 0; unit < kTextureUnits; ++unit) glBindSampler(unit, 0);
  for (GLenum capability : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_BLEND,
                            GL_FRAMEBUFFER_SRGB, GL_COLOR_LOGIC_OP, GL_RASTERIZER_DISCARD})
    glDisable(capability);
  glDepthFunc(GL_LESS);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  glCullFace(GL_BACK);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glLogicOp(GL_COPY);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  setPixelStore(4, 0, 0, GL_FALSE);
  for (GLenum target : {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_PACK_BUFFER, GL_ARRAY_BUFFER})
    glBindBuffer(target, 0);
  glUseProgram(0);
  glBindVertexArray(0);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace host
