// Once the uniform caches are warm, a frame allocates nothing: the whole
// plugMain -> ProcessOpenGL path runs with every GL entry point it uses
// swapped for a recording stub (GLEW's pointers, and the GL 1.1 functions,
// which GLEW does not load, interposed here), so driver allocations cannot
// hide in the count. Counts malloc, calloc, realloc and operator new on the
// test thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "ffgl/ffgl_plugin_info.h"
#include "gl/gl_api.h"
#include "host/platform/gl_context.h"
#include "log/log.h"
#include "tests/support/scoped_gl_stub.h"

// ---------------------------------------------------------------------------
// Allocation counting

namespace {
// Gates the count per thread: allocations made by driver or library threads during a frame see
// their own copy, which stays false, and are not counted.
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};
// This runs inside malloc, so it must not allocate itself. Both variables have constant
// initialisers and are usable before any dynamic initialiser has run. Relaxed order is enough
// because the tests read the counter on the same thread that raises it.
inline void noteAllocation() {
  if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
// glibc's own entry points behind the public names. Forwarding to them avoids recursion into the
// replacements below, and needs no dlsym lookup, which could allocate while malloc is still being
// set up.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

// A definition in the executable wins over libc's at dynamic linking, so shared libraries reach
// this one too. The visibility attribute keeps it exported even if the build hides symbols by
// default.
__attribute__((visibility("default"))) void* malloc(std::size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
// One call counts as one allocation, whether the block grows in place, moves or shrinks.
__attribute__((visibility("default"))) void* realloc(void* pointer, std::size_t size) {
  noteAllocation();
  return __libc_realloc(pointer, size);
}
// Not counted, but replaced together with the others so that each block goes back to the allocator
// it came from.
__attribute__((visibility("default"))) void free(void* pointer) { __libc_free(pointer); }
}

// Calls __libc_malloc rather than malloc, otherwise one new would count twice. A size of 0 is
// raised to 1, so a null result can mean failure and nothing else.
void* operator new(std::size_t size) {
  noteAllocation();
  if (void* p = __libc_malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Counted in the scalar form it forwards to; a noteAllocation here would count the array twice.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  noteAllocation();
  return __libc_malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
// All delete forms hand the block to __libc_free, matching the __libc_malloc in operator new. The
// sized forms ignore the size, since the allocator keeps its own record of it.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }

// ---------------------------------------------------------------------------
// Recording GL

namespace {

// What the stubs saw. The stubbed flag steers the interposed GL 1.1 functions; the GLEW stubs
// don't look at it, because they are switched by swapping pointers.
struct GlRecord {
  bool stubbed = false;
  int draws = 0;
  int uniformLookups = 0;
  int programsUsed = 0;
  int uniformSets = 0;
  int other = 0;
};
// Global because a GL entry point is a plain function with no argument through which a record
// could be passed.
GlRecord gGl;

template <typename Fn>
Fn realGl(const char* name) {
  // RTLD_NEXT starts the search after the object that holds this code, so it finds libGL's
  // function. A default search would find the interposer itself and recurse.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// GL 1.1 entry points come straight from libGL, not through GLEW: these
// definitions take the calls of the code linked into this test and pass them
// on unless the stubs are on.
extern "C" {
// The lookup sits before the branch, so the first call does it even when stubbed, and later calls
// reuse it. Frames run before the counted ones therefore get it out of the way for the functions
// they use.
#define QELFX_FORWARD(name, Fn, ...)          \
  static const auto real = realGl<Fn>(#name); \
  if (gGl.stubbed) {                          \
    ++gGl.other;                              \
  } else {                                    \
    real(__VA_ARGS__);                        \
  }

void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  QELFX_FORWARD(glViewport, void (*)(GLint, GLint, GLsizei, GLsizei), x, y, w, h)
}
void GLAPIENTRY glEnable(GLenum cap) { QELFX_FORWARD(glEnable, void (*)(GLenum), cap) }
void GLAPIENTRY glDisable(GLenum cap) { QELFX_FORWARD(glDisable, void (*)(GLenum), cap) }
void GLAPIENTRY glBindTexture(GLenum target, GLuint texture) {
  QELFX_FORWARD(glBindTexture, void (*)(GLenum, GLuint), target, texture)
}
void GLAPIENTRY glBlendFunc(GLenum s, GLenum d) {
  QELFX_FORWARD(glBlendFunc, void (*)(GLenum, GLenum), s, d)
}
void GLAPIENTRY glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  QELFX_FORWARD(glColorMask, void (*)(GLboolean, GLboolean, GLboolean, GLboolean), r, g, b, a)
}
// Written out rather than through the macro, so that draws have their own counter and a test can
// match them against the number of frames.
void GLAPIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static const auto real = realGl<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  if (gGl.stubbed) {
    ++gGl.draws;
  } else {
    real(mode, first, count);
  }
}
GLenum GLAPIENTRY glGetError() {
  static const auto real = realGl<GLenum (*)()>("glGetError");
  if (gGl.stubbed) {
    ++gGl.other;
    // Reports a clean state, so a loop that drains errors until GL_NO_ERROR ends on its first
    // pass.
    return GL_NO_ERROR;
  }
  return real();
}
// When stubbed, exactly one zero is written, which answers a query for a single value.
void GLAPIENTRY glGetIntegerv(GLenum what, GLint* value) {
  static const auto real = realGl<void (*)(GLenum, GLint*)>("glGetIntegerv");
  if (gGl.stubbed) {
    ++gGl.other;
    *value = 0;
    return;
  }
  real(what, value);
}
#undef QELFX_FORWARD
}

namespace {

// Adds 1 for a real program and 0 for program 0, so binding program 5 and then unbinding it counts
// once.
void GLAPIENTRY stubUseProgram(GLuint program) { gGl.programsUsed += program != 0; }
// Answers -1, GL's "no such uniform". Real GL ignores uniform calls at that location, but the
// stubs still count them. The lookup counter is what tells a warm cache from a cold one.
GLint GLAPIENTRY stubGetUniformLocation(GLuint, const GLchar*) {
  ++gGl.uniformLookups;
  return -1;
}
// Any signature, taken from the slot the stub goes into.
template <typename... Args>
void GLAPIENTRY stubUniformSet(Args...) {
  ++gGl.uniformSets;
}
template <typename... Args>
void GLAPIENTRY stubOther(Args...) {
  ++gGl.other;
}

// Swaps GLEW's loaded pointers for the stubs while alive; the record is
// fresh once they are all in and stops counting before they go back.
class StubbedGl {
 public:
  // Members are initialised before this body runs, so the GLEW pointers are already swapped here.
  // The flag goes on after the reset, as a fresh GlRecord has it off.
  StubbedGl() {
    gGl = GlRecord{};
    gGl.stubbed = true;
  }
  // Runs before the members are destroyed. The counters keep their values, so gGl can still be
  // read until the next StubbedGl clears it.
  ~StubbedGl() { gGl.stubbed = false; }
  // A copy's destructor would switch the flag off while the first object is still meant to be
  // stubbing.
  StubbedGl(const StubbedGl&) = delete;
  StubbedGl& operator=(const StubbedGl&) = delete;

 private:
  template <typename Fn>
  using Stub = testsupport::ScopedGlStub<Fn>;
  // The __glew variables are what GLEW's gl names expand to, so swapping them reaches all code
  // linked into this test. A frame that starts using another GLEW function needs a stub in this
  // list: without one the call goes to the real driver, and what it allocates on this thread is
  // counted.
  Stub<PFNGLUSEPROGRAMPROC> useProgram{__glewUseProgram, stubUseProgram};
  Stub<PFNGLGETUNIFORMLOCATIONPROC> getUniformLocation{__glewGetUniformLocation,
                                                       stubGetUniformLocation};
  Stub<PFNGLBINDFRAMEBUFFERPROC> bindFramebuffer{__glewBindFramebuffer, stubOther};
  Stub<PFNGLACTIVETEXTUREPROC> activeTexture{__glewActiveTexture, stubOther};
  Stub<PFNGLBINDVERTEXARRAYPROC> bindVertexArray{__glewBindVertexArray, stubOther};
  Stub<PFNGLBINDBUFFERPROC> bindBuffer{__glewBindBuffer, stubOther};
  Stub<PFNGLBLENDEQUATIONPROC> blendEquation{__glewBlendEquation, stubOther};
  Stub<PFNGLBLENDFUNCSEPARATEPROC> blendFuncSeparate{__glewBlendFuncSeparate, stubOther};
  Stub<PFNGLBLENDEQUATIONSEPARATEPROC> blendEquationSeparate{__glewBlendEquationSeparate,
                                                             stubOther};
  // The setters share one counter: the tests care that uniforms were sent, not which type.
  Stub<PFNGLUNIFORM1IPROC> uniform1i{__glewUniform1i, stubUniformSet};
  Stub<PFNGLUNIFORM1FPROC> uniform1f{__glewUniform1f, stubUniformSet};
  Stub<PFNGLUNIFORM2FPROC> uniform2f{__glewUniform2f, stubUniformSet};
  Stub<PFNGLUNIFORM3FPROC> uniform3f{__glewUniform3f, stubUniformSet};
  Stub<PFNGLUNIFORM4FPROC> uniform4f{__glewUniform4f, stubUniformSet};
  Stub<PFNGLUNIFORM1FVPROC> uniform1fv{__glewUniform1fv, stubUniformSet};
  Stub<PFNGLUNIFORM2FVPROC> uniform2fv{__glewUniform2fv, stubUniformSet};
  Stub<PFNGLUNIFORM3FVPROC> uniform3fv{__glewUniform3fv, stubUniformSet};
  Stub<PFNGLUNIFORM4FVPROC> uniform4fv{__glewUniform4fv, stubUniformSet};
};

// ---------------------------------------------------------------------------
// The module's path, in process

FFMixed callPtr(FFUInt32 code, const void* pointer, FFInstanceID instance = nullptr) {
  // Goes through plugMain, the entry point a host calls, so dispatch and argument unpacking are
  // part of what is measured.
  return plugMain(code, ffMixedFromPointer(pointer), instance);
}

// Called between counted frames, while tCounting is off, so setting a parameter doesn't add to the
// total. A failed assertion leaves this helper, not the test that called it.
void setMix(FFInstanceID handle, float value) {
  SetParameterStruct request{7, ffMixedFromFloat(value)};
  ASSERT_EQ(callPtr(FF_SET_PARAMETER, &request, handle).UIntValue, FF_SUCCESS);
}

class FrameAllocations : public ::testing::Test {
 protected:
  // Order matters: the context has to exist before the GL functions are loaded, and
  // glGenFramebuffers and the calls after it go through the loaded pointers. A failed assertion
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(context.create(4, 1)) << context.error();
    std::string error;
    ASSERT_TRUE(host::loadHostGl(&error)) << error;
    glGenTextures(1, &input);
    glBindTexture(GL_TEXTURE_2D, input);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenTextures(1, &outputTexture);
    glBindTexture(GL_TEXTURE_2D, outputTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 48, 24, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &output);
    glBindFramebuffer(GL_FRAMEBUFFER, output);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture, 0);
    // The used size is 48 x 24 inside a 64 x 32 allocation, so the frame handles a padded input.
    texture = FFGLTextureStruct{48, 24, 64, 32, input};
    // The frame points at fixture members, so they must stay in place while it is used.
    inputs[0] = &texture;
    frame = ProcessOpenGLStruct{1, inputs, output};
  }
  void TearDown() override {
    glDeleteFramebuffers(1, &output);
    glDeleteTextures(1, &outputTexture);
    glDeleteTextures(1, &input);
  }

  FFInstanceID instantiate() {
    FFGLViewportStruct viewport{0, 0, 48, 24};
    return callPtr(FF_INSTANTIATE_GL, &viewport).PointerValue;
  }

  // Counted frame: only the plugMain call itself.
  long countedFrame(FFInstanceID handle) {
    // Taken as a difference, because the counter keeps running across frames.
    const long before = gAllocations.load();
    tCounting = true;
    const FFUInt32 result = callPtr(FF_PROCESS_OPENGL, &frame, handle).UIntValue;
    // Off before the assertion, as gtest may allocate when it builds a failure message.
    tCounting = false;
    EXPECT_EQ(result, FF_SUCCESS);
    return gAllocations.load() - before;
  }

  host::GlContext context;
  GLuint input = 0, outputTexture = 0, output = 0;
  FFGLTextureStruct texture{};
  FFGLTextureStruct* inputs[1] = {nullptr};
  ProcessOpenGLStruct frame{};
};

TEST_F(FrameAllocations, CounterSeesAllocationsOnThisThreadOnly) {
  tCounting = true;
  const long before = gAllocations.load();
  // 64 characters don't fit the string's internal buffer, so the text needs a heap block of its
  // own besides the string object.
  std::string* text = new std::string(64, 'x');
  void* raw = std::malloc(10);
  tCounting = false;
  EXPECT_EQ(gAllocations.load() - before, 3);  // the string, its buffer, malloc
  std::free(raw);
  delete text;
}

TEST_F(FrameAllocations, WarmFramesAllocateNothing) {
  FFInstanceID handle = instantiate();
  // The answer slot carries either a handle or a result code, so the handle is compared as an
  // integer with FF_FAIL.
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(handle), std::uintptr_t{FF_FAIL});
  // Warm both paths on the real driver.
  for (float mix : {1.0f, 0.0f, 1.0f}) {
    // The order effect, copy pass, effect also takes the resume branch once, so all three paths
    // have run before counting starts.
    setMix(handle, mix);
    ASSERT_EQ(callPtr(FF_PROCESS_OPENGL, &frame, handle).UIntValue, FF_SUCCESS);
  }
  long allocations = 0;
  GlRecord seen;
  {
    StubbedGl stubs;
    allocations += countedFrame(handle);  // effect
    allocations += countedFrame(handle);
    setMix(handle, 0.0f);
    allocations += countedFrame(handle);  // copy pass
    allocations += countedFrame(handle);
    setMix(handle, 0.5f);
    allocations += countedFrame(handle);  // resume, effect
    // Copied while the stubs are still in, so the totals cover exactly the five counted frames.
    seen = gGl;
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(seen.draws, 5);           // one draw per frame, all stubbed
  EXPECT_EQ(seen.uniformLookups, 0);  // every lookup came from the caches
  EXPECT_GE(seen.uniformSets, 5);
  // Unbinding to program 0 isn't counted, so five means one real program per counted frame on
  // average, in the copy pass as well as the effect.
  EXPECT_EQ(seen.programsUsed, 5);
  EXPECT_EQ(callPtr(FF_DEINSTANTIATE_GL, nullptr, handle).UIntValue, FF_SUCCESS);
}

TEST_F(FrameAllocations, ColdCachesDoAllocate) {
  // The control: a fresh instance's first frame fills the uniform caches.
  FFInstanceID handle = instantiate();
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(handle), std::uintptr_t{FF_FAIL});
  long allocations = 0;
  {
    StubbedGl stubs;
    allocations = countedFrame(handle);
    EXPECT_GT(gGl.uniformLookups, 0);
  }
  // If this were 0, the zero in the warm test would prove nothing about the caches.
  EXPECT_GT(allocations, 0);
  EXPECT_EQ(callPtr(FF_DEINSTANTIATE_GL, nullptr, handle).UIntValue, FF_SUCCESS);
}

}  // namespace
