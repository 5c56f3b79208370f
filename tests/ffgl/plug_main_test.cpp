// The built module driven through plugMain as a host drives it: identity,
// the parameter table, set/get/display through the codes, bad input of every
// kind, and instances on a real GL context.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ffgl/ffgl_abi.h"
// QELFX_TEST_NO_GL: only the cases that need no GL context (the Windows
// build, run under Wine).
#if !defined(QELFX_TEST_NO_GL)
#include "gl/gl_api.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_state_expect.h"
#include "tests/support/host_gl_objects.h"
#endif

namespace {

// ---------------------------------------------------------------------------
// The module, loaded once for the program

struct LoadedModule {
  // The loader's handle, an HMODULE on Windows. Null means the load failed, and both function
  // pointers are then null too.
  void* library = nullptr;
  PlugMainFunc plugMain = nullptr;
  SetLogCallbackFunc setLogCallback = nullptr;
};

// Loads on first use and keeps the result, good or bad, for the whole run. Nothing unloads the
// module, so the function pointers stay valid between tests.
LoadedModule& module() {
  static LoadedModule loaded = [] {
    LoadedModule m;
#if defined(_WIN32)
    // A bare file name: the search starts in the test program's folder.
    HMODULE library = LoadLibraryA(QELFX_MODULE_PATH);
    // Stored even when null, because SetUp tells a failed load by this field.
    m.library = library;
    if (library) {
      // The step through void* avoids the warning some compilers give for a direct cast between
      // unrelated function pointer types.
      m.plugMain = reinterpret_cast<PlugMainFunc>(
          reinterpret_cast<void*>(GetProcAddress(library, "plugMain")));
      m.setLogCallback = reinterpret_cast<SetLogCallbackFunc>(
          reinterpret_cast<void*>(GetProcAddress(library, "SetLogCallback")));
    }
#else
    // RTLD_NOW resolves the symbols at once, so a missing one fails the load here and not in the
    // middle of a test. RTLD_LOCAL keeps the module's symbols from being used to resolve those of
    // libraries loaded later.
    m.library = dlopen(QELFX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m.library) {
      // A name that is not exported gives null, which SetUp reports separately from a failed load.
      m.plugMain = reinterpret_cast<PlugMainFunc>(dlsym(m.library, "plugMain"));
      m.setLogCallback = reinterpret_cast<SetLogCallbackFunc>(dlsym(m.library, "SetLogCallback"));
    }
#endif
    return m;
  }();
  return loaded;
}

// Reads the loader's last error, so it has to be called before another loader or system call
// replaces it.
std::string loadError() {
#if defined(_WIN32)
  return "LoadLibrary " QELFX_MODULE_PATH ": error " + std::to_string(GetLastError());
#else
  const char* text = dlerror();
  // dlerror clears the error as it returns it. As the load is tried only once, a second test that
  // fails for the same reason gets null here, hence the empty text.
  return text ? text : "";
#endif
}

// Has to be reachable without an object, since the log callback receives only the text.
std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}
// Copies the text, so nothing depends on how long the module keeps it. It is used only by the GL
// tests, which is why a build without them needs maybe_unused.
[[maybe_unused]] void FF_CALL collect(char* text) { messages().emplace_back(text); }

FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) {
  // Does not check the function pointer; the assertions in SetUp keep a test body from running
  // when it is null.
  return module().plugMain(code, input, instance);
}
// The overload for plain numbers. It is also the one chosen when no input is given, and the code
// then receives 0.
FFMixed call(FFUInt32 code, FFUInt32 value = 0, FFInstanceID instance = nullptr) {
  return call(code, ffMixedFromUInt(value), instance);
}
FFMixed callPtr(FFUInt32 code, const void* pointer, FFInstanceID instance = nullptr) {
  return call(code, ffMixedFromPointer(pointer), instance);
}
FFUInt32 uintOf(FFMixed m) { return m.UIntValue; }
// The float travels as its bit pattern, so converting UIntValue to float would give a different
// number.
float floatOf(FFMixed m) { return ffFloatFromMixed(m); }
// Null passes through unchanged, and EXPECT_STREQ reports it as a mismatch without reading it.
const char* textOf(FFMixed m) { return static_cast<const char*>(m.PointerValue); }

// Also serves FF_GET_PARAM_DISPLAY_NAME, which takes the same struct. A refusal comes back as
// "<fail>", so callers can compare it like any other text.
std::string groupOf(FFUInt32 index, FFUInt32 maxToWrite = 63, FFUInt32 code = FF_GET_PARAM_GROUP,
                    FFInstanceID instance = nullptr) {
  // The module writes no terminator, so the zero fill provides it. That holds for a maxToWrite of
  // up to 63; with 64 a long text could fill the whole buffer.
  char buffer[64] = {};
  GetStringStruct request{index, buffer, maxToWrite};
  if (uintOf(callPtr(code, &request, instance)) != FF_SUCCESS) return "<fail>";
  return buffer;
}

// Doubles as the first index past the end in the range tests.
constexpr FFUInt32 kParamCount = 8;
// The order has to be the module's own parameter order, because these values are sent as indices.
// ParameterTable checks that order by name.
enum : FFUInt32 { Palette, Solarize, Shift, Cycles, Speed, Detail, Scanlines, Mix };

class PlugMainTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so no test calls through a null pointer.
  void SetUp() override {
    ASSERT_NE(module().library, nullptr) << loadError();
    ASSERT_NE(module().plugMain, nullptr);
    ASSERT_NE(module().setLogCallback, nullptr);
  }
};

// ---------------------------------------------------------------------------
// Identity and parameter table

TEST_F(PlugMainTest, IdentityRecords) {
  const auto* info = static_cast<const PluginInfoStruct*>(call(FF_GET_INFO).PointerValue);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  // The four characters have no terminator, so the length is given.
  EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QX11");
  // The name has 15 characters and the sixteenth byte is zero. The explicit length keeps that zero
  // in the expected string, which would otherwise stop at 15 and compare unequal.
  EXPECT_EQ(std::string(info->PluginName, 16), std::string("Qel FX Solarize\0", 16));
  EXPECT_EQ(info->PluginType, FF_EFFECT);

  ASSERT_EQ(uintOf(call(FF_INITIALISE_V2)), FF_SUCCESS);
  const auto* ext =
      static_cast<const PluginExtendedInfoStruct*>(call(FF_GET_EXTENDED_INFO).PointerValue);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, 1u);
  EXPECT_EQ(ext->PluginMinorVersion, 0u);
  ASSERT_NE(ext->Description, nullptr);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // description begins with this text. What follows the bracket is left open.
  EXPECT_EQ(
      std::string(ext->Description)
          .rfind("Rainbow false-colour solarize with palettes, cycling and colour shift (", 0),
      0u)
      << ext->Description;
  ASSERT_NE(ext->About, nullptr);
  EXPECT_STREQ(ext->About, "Qel FX video effects, built on the Qel FX framework");
  EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
  EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
  // Having no short name is answered with null, not with an empty text.
  EXPECT_EQ(call(FF_GET_PLUGIN_SHORT_NAME).PointerValue, nullptr);
}

TEST_F(PlugMainTest, ParameterTable) {
  ASSERT_EQ(uintOf(call(FF_INITIALISE_V2)), FF_SUCCESS);
  ASSERT_EQ(uintOf(call(FF_GET_NUM_PARAMETERS)), kParamCount);
  struct Row {
    const char* name;
    FFUInt32 type;
    float defaultValue;
    const char* group;
  };
  // In index order, since the loop uses the position in this array as the parameter index.
  const Row rows[kParamCount] = {
      {"Palette", FF_TYPE_OPTION, 0.0f, "Look"},     {"Solarize", FF_TYPE_STANDARD, 0.25f, "Look"},
      {"Shift", FF_TYPE_STANDARD, 0.0f, "Look"},     {"Cycles", FF_TYPE_STANDARD, 0.0f, "Look"},
      {"Speed", FF_TYPE_STANDARD, 0.0f, "Look"},     {"Detail", FF_TYPE_STANDARD, 0.35f, "Look"},
      {"Scanlines", FF_TYPE_STANDARD, 0.7f, "Look"}, {"Mix", FF_TYPE_STANDARD, 1.0f, "Mix"},
  };
  for (FFUInt32 i = 0; i < kParamCount; ++i) {
    SCOPED_TRACE(rows[i].name);
    // Stops at a null name before the comparison, as a wrong count or index would make the
    // remaining checks pointless.
    ASSERT_NE(textOf(call(FF_GET_PARAMETER_NAME, i)), nullptr);
    EXPECT_STREQ(textOf(call(FF_GET_PARAMETER_NAME, i)), rows[i].name);
    EXPECT_EQ(uintOf(call(FF_GET_PARAMETER_TYPE, i)), rows[i].type);
    // Exact equality is right here: the default comes back as the same float bits, with no
    // arithmetic in between.
    EXPECT_EQ(floatOf(call(FF_GET_PARAMETER_DEFAULT, i)), rows[i].defaultValue);
    EXPECT_EQ(groupOf(i), rows[i].group);
    EXPECT_EQ(uintOf(call(FF_GET_PARAMETER_USAGE, i)), 0u);
    EXPECT_EQ(uintOf(call(FF_GET_PARAMETER_VISIBILITY, i)), 1u);
    if (rows[i].type != FF_TYPE_OPTION) {
      EXPECT_EQ(uintOf(call(FF_GET_NUM_PARAMETER_ELEMENTS, i)), 0u);
      // Starts at -1 for both ends, so a call that reports success without writing the range is
      // noticed.
      RangeStruct range{i, -1.0f, -1.0f};
      ASSERT_EQ(uintOf(callPtr(FF_GET_RANGE, &range)), FF_SUCCESS);
      EXPECT_EQ(range.min, 0.0f);
      EXPECT_EQ(range.max, 1.0f);
    }
  }
  const char* palettes[] = {"Rainbow", "Heat Cycle", "Psychedelic", "Ocean", "Candy"};
  ASSERT_EQ(uintOf(call(FF_GET_NUM_PARAMETER_ELEMENTS, Palette)), 5u);
  for (FFUInt32 j = 0; j < 5; ++j) {
    GetParameterElementNameStruct element{Palette, j};
    EXPECT_STREQ(textOf(callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &element)), palettes[j]);
    GetParameterElementValueStruct value{Palette, j};
    // The value of an element is its index, so "Ocean" is chosen by setting Palette to 3.0.
    EXPECT_EQ(floatOf(callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &value)), static_cast<float>(j));
  }
  RangeStruct range{Palette, -1.0f, -1.0f};
  ASSERT_EQ(uintOf(callPtr(FF_GET_RANGE, &range)), FF_SUCCESS);
  // Five elements with values 0 to 4, so an option's range ends at 4 and not at 1.
  EXPECT_EQ(range.max, 4.0f);
  // The group text is copied without terminator, cut at maxToWrite.
  EXPECT_EQ(groupOf(Solarize, 3), "Loo");
}

TEST_F(PlugMainTest, Capabilities) {
  // Minimum and maximum are both one, so a frame needs exactly one input; BadFramesFail sends one
  // with none.
  EXPECT_EQ(uintOf(call(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES)), 1u);
  EXPECT_EQ(uintOf(call(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES)), 1u);
  EXPECT_EQ(uintOf(call(FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION)), FF_FALSE);
  EXPECT_EQ(uintOf(call(FF_GET_PLUGIN_CAPS, FF_CAP_SET_TIME)), FF_FALSE);
  // A capability the module does not have is answered with FF_FALSE; FF_FAIL is not used for it.
  EXPECT_EQ(uintOf(call(FF_GET_PLUGIN_CAPS, 12345)), FF_FALSE);
}

TEST_F(PlugMainTest, QueriesWorkWithoutAndAcrossInitialisePairs) {
  // Every round ends initialised and the next begins by deinitialising, so repeated rounds cover
  // the change in both directions.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(uintOf(call(FF_DEINITIALISE)), FF_SUCCESS);
    // No FF_INITIALISE_V2 now: the prototype comes on demand.
    EXPECT_EQ(uintOf(call(FF_GET_NUM_PARAMETERS)), kParamCount);
    EXPECT_STREQ(textOf(call(FF_GET_PARAMETER_NAME, Mix)), "Mix");
    EXPECT_EQ(groupOf(Mix), "Mix");
    // Drops the prototype that the queries above brought up without an initialise.
    ASSERT_EQ(uintOf(call(FF_DEINITIALISE)), FF_SUCCESS);
    ASSERT_EQ(uintOf(call(FF_INITIALISE_V2)), FF_SUCCESS);
    // A second initialise without a deinitialise between them has to succeed as well.
    ASSERT_EQ(uintOf(call(FF_INITIALISE_V2)), FF_SUCCESS);
    EXPECT_EQ(floatOf(call(FF_GET_PARAMETER_DEFAULT, Detail)), 0.35f);
  }
}

// ---------------------------------------------------------------------------
// Bad input that needs no GL

TEST_F(PlugMainTest, UnknownAndFirstGenerationCodesFail) {
  // Mixes codes that have no row in the function table, such as 24 and 52, with ones the module no
  // longer answers.
  for (FFUInt32 code : {1u, 3u, 11u, 12u, 14u, 24u, 25u, 30u, 52u, 99u, 1000u, 0xFFFFFFFFu}) {
    const FFMixed answer = call(code, 0);
    EXPECT_EQ(answer.UIntValue, FF_FAIL) << "code " << code;
  }
  // Codes for what this module has none of.
  GetThumbnailStruct thumbnail{16, 16, nullptr};
  EXPECT_EQ(uintOf(callPtr(FF_GET_THUMBNAIL, &thumbnail)), FF_FAIL);
  EXPECT_EQ(uintOf(call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 0)), FF_FAIL);
  EXPECT_EQ(call(FF_GET_FILE_PARAMETER_EXTENSION, 0).PointerValue, nullptr);
  // Unlike the count of file extensions above, the count of separators is an ordinary 0; only
  // asking for a particular separator fails.
  EXPECT_EQ(uintOf(call(FF_GET_NUM_ELEMENT_SEPARATORS, 0)), 0u);
  EXPECT_EQ(uintOf(call(FF_GET_SEPARATOR_ELEMENT_INDEX, 0)), FF_FAIL);
}

TEST_F(PlugMainTest, OutOfRangeIndicesFail) {
  // kParamCount is the first bad index. The largest value would wrap round to 0 if a bounds check
  // added one to it.
  for (FFUInt32 index : {kParamCount, 9u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(call(FF_GET_PARAMETER_NAME, index).PointerValue, nullptr);
    EXPECT_EQ(uintOf(call(FF_GET_PARAMETER_DEFAULT, index)), FF_FAIL);
    EXPECT_EQ(uintOf(call(FF_GET_PARAMETER_TYPE, index)), FF_FAIL);
    EXPECT_EQ(uintOf(call(FF_GET_NUM_PARAMETER_ELEMENTS, index)), FF_FAIL);
    EXPECT_EQ(uintOf(call(FF_GET_PARAMETER_USAGE, index)), FF_FAIL);
    EXPECT_EQ(uintOf(call(FF_GET_PARAMETER_VISIBILITY, index)), FF_FAIL);
    // groupOf turns the refusal into this text.
    EXPECT_EQ(groupOf(index), "<fail>");
    RangeStruct range{index, 0, 0};
    EXPECT_EQ(uintOf(callPtr(FF_GET_RANGE, &range)), FF_FAIL);
    GetParameterElementNameStruct element{index, 0};
    EXPECT_EQ(callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &element).PointerValue, nullptr);
    GetParameterElementValueStruct value{index, 0};
    EXPECT_EQ(uintOf(callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &value)), FF_FAIL);
  }
  // Palette has the elements 0 to 4, so 5 is the first that must be refused.
  for (FFUInt32 element : {5u, 6u, 0xFFFFFFFFu}) {
    GetParameterElementNameStruct name{Palette, element};
    EXPECT_EQ(callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &name).PointerValue, nullptr);
    GetParameterElementValueStruct value{Palette, element};
    EXPECT_EQ(uintOf(callPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &value)), FF_FAIL);
  }
  // Solarize is a valid parameter but not an option, so it has no element 0.
  GetParameterElementNameStruct notOption{Solarize, 0};
  EXPECT_EQ(callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &notOption).PointerValue, nullptr);
}

TEST_F(PlugMainTest, NullStructsFail) {
  for (FFUInt32 code :
       {FF_GET_PARAM_GROUP, FF_GET_RANGE, FF_GET_PARAMETER_ELEMENT_VALUE, FF_GET_THUMBNAIL}) {
    EXPECT_EQ(uintOf(callPtr(code, nullptr)), FF_FAIL) << "code " << code;
  }
  // This code answers with a pointer, so its failure is null and it cannot share the loop above.
  EXPECT_EQ(callPtr(FF_GET_PARAMETER_ELEMENT_NAME, nullptr).PointerValue, nullptr);
  // FF_INSTANTIATE_GL fails with the pointer whose value is FF_FAIL.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(callPtr(FF_INSTANTIATE_GL, nullptr).PointerValue),
            std::uintptr_t{FF_FAIL});
  char buffer[8] = {};
  // A valid buffer with no room, then room with no buffer: each is refused by itself.
  GetStringStruct noRoom{0, buffer, 0};
  EXPECT_EQ(uintOf(callPtr(FF_GET_PARAM_GROUP, &noRoom)), FF_FAIL);
  GetStringStruct noAddress{0, nullptr, 8};
  EXPECT_EQ(uintOf(callPtr(FF_GET_PARAM_GROUP, &noAddress)), FF_FAIL);
}

// Every code that acts on an instance, with a handle that is not one.
void expectInstanceCodesFail(FFInstanceID handle) {
  // Index 0 and value 0.5 are accepted by a live instance, so a refusal here comes from the
  // handle.
  SetParameterStruct set{0, ffMixedFromFloat(0.5f)};
  ProcessOpenGLStruct frame{};
  double time = 1.0;
  FFGLViewportStruct viewport{0, 0, 16, 16};
  SetBeatinfoStruct beat{120.0f, 0.5f};
  SetHostinfoStruct hostInfo{"test", "1"};
  ParamEventsStruct events{0, nullptr};
  SetParameterElementValueStruct element{0, 0, ffMixedFromFloat(1.0f)};
  char buffer[16] = {};
  GetStringStruct displayName{0, buffer, 15};
  // Answers with a text pointer, so failure is null where the other codes give FF_FAIL.
  EXPECT_EQ(call(FF_GET_PARAMETER_DISPLAY, 0u, handle).PointerValue, nullptr);
  EXPECT_EQ(uintOf(callPtr(FF_SET_PARAMETER, &set, handle)), FF_FAIL);
  // FF_GET_PARAMETER too: 0.0 is kept for an index past a live instance's
  // parameters.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(call(FF_GET_PARAMETER, 0u, handle).PointerValue),
            std::uintptr_t{FF_FAIL});
  EXPECT_EQ(uintOf(call(FF_GET_INPUT_STATUS, 0u, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_PROCESS_OPENGL, &frame, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_SET_TIME, &time, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(call(FF_CONNECT, 0u, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(call(FF_DISCONNECT, 0u, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_RESIZE, &viewport, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_SET_PARAMETER_ELEMENT_VALUE, &element, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_SET_BEATINFO, &beat, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_SET_HOSTINFO, &hostInfo, handle)), FF_FAIL);
  // The same rate is accepted from a live instance in the frame sequence test.
  EXPECT_EQ(uintOf(call(FF_SET_SAMPLERATE, 48000u, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_GET_PARAMETER_EVENTS, &events, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(call(FF_ENABLE_PLUGIN_CAP, FF_CAP_SET_TIME, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_GET_PARAM_DISPLAY_NAME, &displayName, handle)), FF_FAIL);
}

TEST_F(PlugMainTest, InstanceCodesWithoutALiveInstanceFail) {
  {
    SCOPED_TRACE("null handle");
    expectInstanceCodesFail(nullptr);
  }
  {
    SCOPED_TRACE("handle never issued");
    // The address is readable memory, so a module that looked through the handle would not crash
    // but would find no instance there.
    double notAnInstance[64] = {};
    expectInstanceCodesFail(notAnInstance);
  }
  {
    SCOPED_TRACE("garbage handle");
    // This address is not meant to be read. The module has to compare the handle with those it
    // issued, without following it.
    expectInstanceCodesFail(reinterpret_cast<FFInstanceID>(std::uintptr_t{0xDEADBEEF}));
  }
  // Optional-instance codes refuse a handle that is not live.
  double notAnInstance[8] = {};
  // Without a handle the same question is answered with 5. A bad handle must fail and not fall
  // back to the answer given for no handle.
  EXPECT_EQ(uintOf(call(FF_GET_NUM_PARAMETER_ELEMENTS, Palette, notAnInstance)), FF_FAIL);
  GetParameterElementNameStruct element{Palette, 0};
  EXPECT_EQ(callPtr(FF_GET_PARAMETER_ELEMENT_NAME, &element, notAnInstance).PointerValue, nullptr);
}

#if !defined(QELFX_TEST_NO_GL)
// ---------------------------------------------------------------------------
// Instances on a real context

class PlugMainGlTest : public PlugMainTest {
 protected:
  void SetUp() override {
    // Comes first because the log callback below is set through a pointer that the base class
    // checks.
    PlugMainTest::SetUp();
    // A fatal assertion inside the helper returns only from the helper. This wrapper makes SetUp
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
    module().setLogCallback(collect);
    // The list is shared by the whole program, so entries from an earlier test have to go before
    // this one is judged.
    messages().clear();
    input.create(kWidth, kHeight, 64, 32, texel);
    output.create(kWidth, kHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void TearDown() override {
    input.release();
    output.release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Catches a GL error raised in the test or while the textures are released, since GL keeps the
    // flag until it is asked for.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    module().setLogCallback(nullptr);
    // The module must have logged nothing, even in the tests that send bad frames. The streamed
    // front() is evaluated only when the expectation fails, so an empty list is never read.
    EXPECT_TRUE(messages().empty()) << messages().front();
  }

  // Packs red into the lowest byte, with blue a copy of red and the colours already multiplied by
  // alpha. At (1, 1) red is 29, green 41 and alpha 255, which gives 0xFF1D291D; where x is a
  // multiple of 5 the whole value is 0.
  static std::uint32_t texel(int x, int y) {
    const auto r = static_cast<std::uint32_t>((x * 29) & 0xFF);
    const auto g = static_cast<std::uint32_t>((y * 41) & 0xFF);
    const auto a = static_cast<std::uint32_t>(x % 5 == 0 ? 0 : 255);  // transparent columns
    return (a << 24) | (((r * a) / 255 & 0xFF) << 16) | (((g * a) / 255) << 8) | ((r * a) / 255);
  }

  FFInstanceID instantiate() {
    FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
    void* handle = callPtr(FF_INSTANTIATE_GL, &viewport).PointerValue;
    // ASSERT cannot be used in a function that returns a value, so after a failure here the test
    // goes on with the bad handle.
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(reinterpret_cast<std::uintptr_t>(handle), std::uintptr_t{FF_FAIL});
    return handle;
  }

  FFUInt32 process(FFInstanceID handle) {
    // Both the array and the frame are locals, so the module may use them only during the call.
    FFGLTextureStruct* inputs[1] = {&input.info};
    ProcessOpenGLStruct frame{1, inputs, output.framebuffer};
    // The output is bound and its viewport set beforehand, as the state in which a host asks for a
    // frame; the framebuffer is named in the struct as well.
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    return uintOf(callPtr(FF_PROCESS_OPENGL, &frame, handle));
  }

  // Hands back the module's result unchecked, because some tests expect the set to be refused.
  FFUInt32 set(FFInstanceID handle, FFUInt32 index, float value) {
    SetParameterStruct request{index, ffMixedFromFloat(value)};
    return uintOf(callPtr(FF_SET_PARAMETER, &request, handle));
  }

  static constexpr int kWidth = 40;
  static constexpr int kHeight = 24;
  testsupport::HostTexture input;
  testsupport::HostTarget output;
};

TEST_F(PlugMainGlTest, NewInstanceHoldsTheDefaults) {
  FFInstanceID handle = instantiate();
  // The same defaults as in ParameterTable, read this time from a live instance.
  const float defaults[kParamCount] = {0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.35f, 0.7f, 1.0f};
  // The display is not always the stored number: Cycles at 0.0 reads "1.0", and Palette shows its
  // value and not the element's name.
  const char* displays[kParamCount] = {"0.00", "25 %", "0 deg", "1.0",
                                       "0 %",  "35 %", "70 %",  "100 %"};
  for (FFUInt32 i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(floatOf(call(FF_GET_PARAMETER, i, handle)), defaults[i]) << i;
    EXPECT_STREQ(textOf(call(FF_GET_PARAMETER_DISPLAY, i, handle)), displays[i]) << i;
  }
  // The single input counts as in use even before a frame has been sent; index 1 is past the
  // maximum of one.
  EXPECT_EQ(uintOf(call(FF_GET_INPUT_STATUS, 0u, handle)), FF_INPUT_INUSE);
  EXPECT_EQ(uintOf(call(FF_GET_INPUT_STATUS, 1u, handle)), FF_FAIL);
  EXPECT_EQ(groupOf(Scanlines, 63, FF_GET_PARAM_DISPLAY_NAME, handle), "Scanlines");
  EXPECT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, handle)), FF_SUCCESS);
}

TEST_F(PlugMainGlTest, SetGetDisplayThroughTheCodes) {
  FFInstanceID handle = instantiate();
  struct Case {
    FFUInt32 index;
    float value;
    FFUInt32 result;
    float stored;
    const char* display;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The cases share one instance and run in this order, so a refused set must show what was there
  // before. Solarize 1.7 is clamped to 1.0, then NaN is refused and 1.0 stays. Finite values are
  // clamped to the range, as Palette 7.3 becomes 4.0, while NaN and infinity fail. An option is
  // not rounded to an element: 2.4 stays 2.4.
  const Case cases[] = {
      {Palette, 7.3f, FF_SUCCESS, 4.0f, "4.00"},      {Palette, -1.0f, FF_SUCCESS, 0.0f, "0.00"},
      {Palette, 2.4f, FF_SUCCESS, 2.4f, "2.40"},      {Palette, 3.0f, FF_SUCCESS, 3.0f, "3.00"},
      {Solarize, 1.7f, FF_SUCCESS, 1.0f, "100 %"},    {Solarize, nan, FF_FAIL, 1.0f, "100 %"},
      {Solarize, 0.347f, FF_SUCCESS, 0.347f, "35 %"}, {Solarize, -inf, FF_FAIL, 0.347f, "35 %"},
      {Shift, 1.0f, FF_SUCCESS, 1.0f, "360 deg"},     {Shift, 0.5f, FF_SUCCESS, 0.5f, "180 deg"},
      {Cycles, 0.5f, FF_SUCCESS, 0.5f, "2.5"},        {Speed, -3.0f, FF_SUCCESS, 0.0f, "0 %"},
      {Scanlines, inf, FF_FAIL, 0.7f, "70 %"},        {Mix, 1.0f, FF_SUCCESS, 1.0f, "100 %"},
      {Mix, 0.002f, FF_SUCCESS, 0.002f, "0 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " = " << c.value);
    EXPECT_EQ(set(handle, c.index, c.value), c.result);
    // Read back after refused sets too, to show they changed nothing.
    EXPECT_EQ(floatOf(call(FF_GET_PARAMETER, c.index, handle)), c.stored);
    // Only the text is rounded: Mix at 0.002 reads "0 %" but keeps its value.
    EXPECT_STREQ(textOf(call(FF_GET_PARAMETER_DISPLAY, c.index, handle)), c.display);
  }
  // Out of range on a live instance.
  EXPECT_EQ(set(handle, kParamCount, 0.5f), FF_FAIL);
  // Past the last parameter: 0.0 as float bits, as hosts read the answer.
  for (FFUInt32 index : {kParamCount, 1000u, 0xFFFFFFFFu}) {
    const FFMixed answer = call(FF_GET_PARAMETER, index, handle);
    EXPECT_EQ(floatOf(answer), 0.0f) << index;
    // Checks the full pointer width, so the upper half of the answer has to be zero too.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(answer.PointerValue), 0u) << index;
  }
  EXPECT_EQ(call(FF_GET_PARAMETER_DISPLAY, kParamCount, handle).PointerValue, nullptr);
  EXPECT_EQ(uintOf(callPtr(FF_SET_PARAMETER, nullptr, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, handle)), FF_SUCCESS);
}

TEST_F(PlugMainGlTest, InstancesKeepTheirOwnValues) {
  FFInstanceID a = instantiate();
  FFInstanceID b = instantiate();
  ASSERT_NE(a, b);
  ASSERT_EQ(set(a, Detail, 0.9f), FF_SUCCESS);
  // Still the default, so the value set on the other instance did not reach this one.
  EXPECT_EQ(floatOf(call(FF_GET_PARAMETER, Detail, b)), 0.35f);
  ASSERT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, a)), FF_SUCCESS);
  EXPECT_EQ(floatOf(call(FF_GET_PARAMETER, Detail, b)), 0.35f);
  // The second instance must still draw after the first has gone, so deleting one may not take
  // away anything the other needs.
  EXPECT_EQ(process(b), FF_SUCCESS);
  ASSERT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, b)), FF_SUCCESS);
}

TEST_F(PlugMainGlTest, HostSequenceOfAFrameLeavesDefaultState) {
  FFInstanceID handle = instantiate();
  SetHostinfoStruct hostInfo{"plug_main_test", "1.0"};
  EXPECT_EQ(uintOf(callPtr(FF_SET_HOSTINFO, &hostInfo, handle)), FF_SUCCESS);
  EXPECT_EQ(uintOf(call(FF_SET_SAMPLERATE, 48000u, handle)), FF_SUCCESS);
  // Mix goes 1, 0, 1, 0, so both the effect and the bypass have to leave the state in order, each
  // also after the other has run.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    double time = 0.5 * i;
    ASSERT_EQ(uintOf(callPtr(FF_SET_TIME, &time, handle)), FF_SUCCESS);
    SetBeatinfoStruct beat{128.0f, 0.25f * static_cast<float>(i)};
    ASSERT_EQ(uintOf(callPtr(FF_SET_BEATINFO, &beat, handle)), FF_SUCCESS);
    ASSERT_EQ(set(handle, Mix, i % 2 ? 0.0f : 1.0f), FF_SUCCESS);
    ASSERT_EQ(process(handle), FF_SUCCESS);
    // Checked after every frame and not just at the end, so a later frame cannot hide what an
    // earlier one left.
    testsupport::expectDefaultGlState(output.framebuffer);
  }
  // Starts at 7, so the count of 0 expected below shows that the module wrote it.
  ParamEventsStruct events{7, nullptr};
  EXPECT_EQ(uintOf(callPtr(FF_GET_PARAMETER_EVENTS, &events, handle)), FF_SUCCESS);
  EXPECT_EQ(events.count, 0u);
  FFGLViewportStruct bigger{0, 0, kWidth * 2, kHeight * 2};
  EXPECT_EQ(uintOf(callPtr(FF_RESIZE, &bigger, handle)), FF_SUCCESS);
  EXPECT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, handle)), FF_SUCCESS);
}

TEST_F(PlugMainGlTest, BypassReproducesTheInputAndTheEffectChangesIt) {
  FFInstanceID handle = instantiate();
  // Not quite zero, yet the copy must be exact. Blending in 0.002 of a full-range difference would
  // shift a channel by 0.51, enough to change a byte by one.
  ASSERT_EQ(set(handle, Mix, 0.002f), FF_SUCCESS);
  ASSERT_EQ(process(handle), FF_SUCCESS);
  const std::vector<std::uint32_t> copied = output.read();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(copied[static_cast<std::size_t>(y) * kWidth + x], texel(x, y)) << x << ", " << y;
  ASSERT_EQ(set(handle, Mix, 1.0f), FF_SUCCESS);
  ASSERT_EQ(process(handle), FF_SUCCESS);
  const std::vector<std::uint32_t> solarized = output.read();
  int changed = 0;
  for (std::size_t i = 0; i < solarized.size(); ++i) {
    // Adds 1 for each pixel that differs, as the comparison converts to 0 or 1.
    changed += solarized[i] != copied[i];
    // Alpha is the source's; transparent stays transparent.
    EXPECT_EQ(solarized[i] >> 24, copied[i] >> 24);
    // With colour multiplied by alpha, a transparent pixel has to be zero in every channel, not
    // only in alpha.
    if ((copied[i] >> 24) == 0) {
      EXPECT_EQ(solarized[i], 0u);
    }
  }
  // Of the 960 pixels, 8 of the 40 columns are transparent and cannot change. That leaves 768, and
  // more than 480 of them have to differ.
  EXPECT_GT(changed, static_cast<int>(solarized.size()) / 2);
  EXPECT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, handle)), FF_SUCCESS);
}

TEST_F(PlugMainGlTest, DeletedInstanceIsUnknown) {
  FFInstanceID handle = instantiate();
  // Draws once first, so the instance being deleted is one that has been in use.
  ASSERT_EQ(process(handle), FF_SUCCESS);
  ASSERT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, handle)), FF_SUCCESS);
  // The address was once a valid handle, and every instance code must now refuse it like one never
  // issued.
  expectInstanceCodesFail(handle);
}

TEST_F(PlugMainGlTest, BadFramesFail) {
  FFInstanceID handle = instantiate();
  // A copy, so clearing the handle leaves the fixture's texture record intact for its release.
  FFGLTextureStruct noHandle = input.info;
  noHandle.Handle = 0;
  FFGLTextureStruct* inputs[1] = {&noHandle};
  ProcessOpenGLStruct frame{1, inputs, output.framebuffer};
  EXPECT_EQ(uintOf(callPtr(FF_PROCESS_OPENGL, &frame, handle)), FF_FAIL);
  // The frame points at this array, so the same frame now carries a null input.
  inputs[0] = nullptr;
  EXPECT_EQ(uintOf(callPtr(FF_PROCESS_OPENGL, &frame, handle)), FF_FAIL);
  // Claims one input but has no array to find it in.
  ProcessOpenGLStruct noArray{1, nullptr, output.framebuffer};
  EXPECT_EQ(uintOf(callPtr(FF_PROCESS_OPENGL, &noArray, handle)), FF_FAIL);
  ProcessOpenGLStruct none{0, nullptr, output.framebuffer};
  EXPECT_EQ(uintOf(callPtr(FF_PROCESS_OPENGL, &none, handle)), FF_FAIL);
  EXPECT_EQ(uintOf(callPtr(FF_PROCESS_OPENGL, nullptr, handle)), FF_FAIL);
  // The handle is live here, so the null struct is the reason for the failure.
  for (FFUInt32 code : {FF_SET_TIME, FF_RESIZE, FF_SET_BEATINFO, FF_SET_HOSTINFO,
                        FF_GET_PARAMETER_EVENTS, FF_GET_PARAM_DISPLAY_NAME}) {
    EXPECT_EQ(uintOf(callPtr(code, nullptr, handle)), FF_FAIL) << "code " << code;
  }
  FFGLViewportStruct empty{0, 0, 0, 0};
  // An empty size is accepted by the resize itself; it is the next frame that fails.
  ASSERT_EQ(uintOf(callPtr(FF_RESIZE, &empty, handle)), FF_SUCCESS);
  EXPECT_EQ(process(handle), FF_FAIL);
  // After all these refusals the instance is still known and can be deleted normally.
  EXPECT_EQ(uintOf(call(FF_DEINSTANTIATE_GL, 0u, handle)), FF_SUCCESS);
}

#endif  // !QELFX_TEST_NO_GL

}  // namespace
