// The kit on its own, with a recording plug-in class: the function code table,
// no registration, the registration record, the instance life cycle the entry
// point runs, text parameter routing, and failures inside the plug-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ffgl/ffgl_plugin_info.h"
#include "ffgl/function_codes.h"
#include "host/platform/gl_context.h"

namespace {

// Drives the kit through plugMain with a fake plug-in that writes what happens to it into one
// global record, then compares that record and the raw answers with what is expected. A test that
// needs the plug-in holds a registration object in a local; while it lives, queries and
// instantiation reach the fake through the factory given to it. The fixture resets the record
// before a test and sends FF_DEINITIALISE after it, so no counts carry over. The failure switches
// in the record are read at the moment of the call, which lets a test change the fake's behaviour
// between two codes.
struct Record {
  int constructed = 0;
  int destroyed = 0;
  // What InitGL returns. It has to be set before instantiation to have an effect.
  FFResult initAnswer = FF_SUCCESS;
  // Makes createFake refuse; it can be switched back within a test to see whether the kit tries
  // again.
  bool factoryFails = false;
  // Makes the float setter throw. Instantiation sends the defaults through that same setter, so a
  // test turns this on only once it has its instance.
  bool throwOnSet = false;
  // A copy and not the pointer, because the viewport handed to InitGL can be a temporary of the
  // instantiating call.
  FFGLViewportStruct initViewport{};
  std::vector<std::string> calls;  // in order
  // Float sets are kept out of calls, so the expected sequences need not list the defaults sent at
  // instantiation.
  std::vector<std::pair<FFUInt32, float>> floats;
  std::string lastText;
};
// Global because the kit makes and destroys the instances through the factory, which has no
// argument for passing a record along.
Record gRecord;

class FakePlugin : public CFFGLPlugin {
 public:
  // Declares one parameter of each kind the tests tell apart: standard (0), text (1) and option
  // (2). The prototype is built here as well as the instances, so constructed counts both.
  FakePlugin() : CFFGLPlugin(true) {
    ++gRecord.constructed;
    SetMinInputs(1);
    // With at most two inputs, FF_GET_INPUT_STATUS has an answer for index 1 and fails for index
    // 2.
    SetMaxInputs(2);
    SetParamInfo(0, "Level", FF_TYPE_STANDARD, 0.5f);
    SetParamGroup(0, "Levels");
    SetParamInfo(1, "Caption", FF_TYPE_TEXT, 0.0f);
    // The default 1.0 is the value of the element "Mid", and it is the second float expected at
    // instantiation.
    SetOptionParamInfo(2, "Mode", 3, 1.0f);
    SetParamElementInfo(2, 0, "Low", 0.0f);
    SetParamElementInfo(2, 1, "Mid", 1.0f);
    SetParamElementInfo(2, 2, "High", 2.0f);
  }
  // The prototype ends here too, so where a "destructor" entry stands in calls depends on when
  // FF_DEINITIALISE is sent.
  ~FakePlugin() override {
    ++gRecord.destroyed;
    gRecord.calls.push_back("destructor");
  }
  FFResult InitGL(const FFGLViewportStruct* viewport) override {
    // Recorded before the answer is given, so a refused InitGL still shows in the sequence.
    gRecord.calls.push_back("InitGL");
    gRecord.initViewport = *viewport;
    return gRecord.initAnswer;
  }
  FFResult DeInitGL() override {
    gRecord.calls.push_back("DeInitGL");
    return FF_SUCCESS;
  }
  FFResult SetFloatParameter(FFUInt32 index, float value) override {
    // Throws before recording, so a set that failed leaves no entry in floats.
    if (gRecord.throwOnSet) throw std::runtime_error("plug-in bug");
    gRecord.floats.emplace_back(index, value);
    return FF_SUCCESS;
  }
  FFResult SetTextParameter(FFUInt32 index, const char* value) override {
    gRecord.calls.push_back("SetTextParameter " + std::to_string(index));
    gRecord.lastText = value ? value : "<null>";
    return FF_SUCCESS;
  }
  char* GetTextParameter(FFUInt32 index) override {
    (void)index;
    // Points into the instance itself, so the text can be read only until the instance is
    // destroyed.
    return caption;
  }
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    (void)frame;
    // The entry tells whether the instance was connected when the frame arrived, which shows the
    // kit connected it first.
    gRecord.calls.push_back(IsConnected() ? "ProcessOpenGL connected" : "ProcessOpenGL");
    return FF_SUCCESS;
  }
  FFResult Connect() override {
    gRecord.calls.push_back("Connect");
    // Only the recording is added; the base class still does the connecting and gives the answer.
    return CFFGLPlugin::Connect();
  }
  FFResult Disconnect() override {
    gRecord.calls.push_back("Disconnect");
    return CFFGLPlugin::Disconnect();
  }

  char caption[8] = "hello";
};

FFResult createFake(CFFGLPlugin** instance) {
  // Leaves *instance unwritten, so the caller has to go by the result and not by the pointer.
  if (gRecord.factoryFails) return FF_FAIL;
  *instance = new FakePlugin();
  return FF_SUCCESS;
}

FFMixed call(FFUInt32 code, FFUInt32 value = 0, FFInstanceID instance = nullptr) {
  return plugMain(code, ffMixedFromUInt(value), instance);
}
FFMixed callPtr(FFUInt32 code, const void* pointer, FFInstanceID instance = nullptr) {
  return plugMain(code, ffMixedFromPointer(pointer), instance);
}

class KitTest : public ::testing::Test {
 protected:
  // The context is a function static: made once, kept until the process ends, and found valid
  // again if the suite is run a second time in the same process.
  static void SetUpTestSuite() {
    static host::GlContext context;
    if (!context.valid()) {
      ASSERT_TRUE(context.create(4, 1)) << context.error();
    }
  }
  // The record outlives each test, so without this reset the counts and switches of the one before
  // would still be in place.
  void SetUp() override { gRecord = Record{}; }
  // The handle FF_INSTANTIATE_GL answers: an instance, or FF_FAIL as a pointer.
  static FFInstanceID instantiate(const FFGLViewportStruct& viewport = {0, 0, 8, 8}) {
    return callPtr(FF_INSTANTIATE_GL, &viewport).PointerValue;
  }
  // Runs after the test body, when a registration held in a local of the test has already been
  // destroyed.
  void TearDown() override { call(FF_DEINITIALISE); }

  // The caller has to keep the result: dropping it ends the registration, and codes then answer
  // their failure.
  std::unique_ptr<CFFGLPluginInfo> registerFake(const char* name = "Fake Plug-in") {
    // Static, so the pointer handed over stays good after this function returns.
    static char block[4] = {1, 2, 3, 4};
    return std::make_unique<CFFGLPluginInfo>(createFake, "FK01", name, 2, 1, 3, 7, FF_SOURCE,
                                             "A fake", "About the fake", 4, block);
  }
};

// The whole 64-bit answer: a failure is one exact bit pattern.
std::uintptr_t bitsOf(FFMixed answer) {
  // Reading UIntValue would compare only the low 32 bits, and a wrong upper half would go
  // unnoticed on a 64-bit build.
  return reinterpret_cast<std::uintptr_t>(answer.PointerValue);
}

// What a code with no row answers, and what each answer type fails with.
std::uintptr_t expectedFailure(FFUInt32 code) {
  const FunctionCodeRow* row = findFunctionCode(code);
  // The row decides the pattern: null for a pointer answer, FF_FAIL for the other types. A code
  // without a row, such as 24, is expected to give FF_FAIL.
  return bitsOf(row ? failureAnswer(row->answer) : ffMixedFromUInt(FF_FAIL));
}

TEST(FunctionCodeTable, RowsInCodeOrderFailureAnswersByType) {
  for (std::size_t i = 0; i < kFunctionCodeCount; ++i) {
    const FunctionCodeRow& row = kFunctionCodes[i];
    SCOPED_TRACE(row.code);
    if (i > 0) {
      // Strictly less, so this rules out duplicate codes as well as a wrong order.
      EXPECT_LT(kFunctionCodes[i - 1].code, row.code);
    }
    // Compares addresses: the lookup has to return the row in the table, not an equal copy.
    EXPECT_EQ(findFunctionCode(row.code), &row);
    // One equality checks both directions: a retired row has no handler, and a row that is not
    // retired has one.
    EXPECT_EQ(row.handler == nullptr, row.scope == CodeScope::Retired);
  }
  // Numbers without a row, up to the largest 32-bit value.
  for (FFUInt32 code : {24u, 25u, 30u, 52u, 1000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(findFunctionCode(code), nullptr) << code;
  }
  EXPECT_EQ(bitsOf(failureAnswer(AnswerType::Pointer)), 0u);
  EXPECT_EQ(bitsOf(failureAnswer(AnswerType::Handle)), std::uintptr_t{FF_FAIL});
  EXPECT_EQ(bitsOf(failureAnswer(AnswerType::Result)), std::uintptr_t{FF_FAIL});
  EXPECT_EQ(bitsOf(failureAnswer(AnswerType::Float)), std::uintptr_t{FF_FAIL});
}

TEST_F(KitTest, WithoutRegistrationEveryCodeAnswersItsFailure) {
  // A registration left over from elsewhere would make the loop below test something else, so the
  // test stops here.
  ASSERT_EQ(ffglRegisteredPlugin(), nullptr);
  FFGLViewportStruct viewport{0, 0, 8, 8};
  for (FFUInt32 code = 0; code <= 60; ++code) {
    // Instantiation gets a valid viewport, so its failure comes from the missing registration and
    // not from a null struct.
    const FFMixed answer = code == FF_INSTANTIATE_GL ? callPtr(code, &viewport) : call(code, 0);
    EXPECT_EQ(bitsOf(answer), expectedFailure(code)) << "code " << code;
  }
  EXPECT_EQ(gRecord.constructed, 0);
}

TEST_F(KitTest, InstanceCodesWithAHandleThatIsNotLiveAnswerTheirFailure) {
  auto registration = registerFake();
  // A real, aligned address that the kit never handed out as an instance.
  double notAnInstance[8] = {};
  for (std::size_t i = 0; i < kFunctionCodeCount; ++i) {
    const FunctionCodeRow& row = kFunctionCodes[i];
    if (row.scope != CodeScope::Instance && row.scope != CodeScope::OptionalInstance) continue;
    for (FFInstanceID handle : {static_cast<FFInstanceID>(notAnInstance), FFInstanceID{nullptr}}) {
      if (row.scope == CodeScope::OptionalInstance && !handle) continue;  // the prototype answers
      EXPECT_EQ(bitsOf(call(row.code, 0, handle)), bitsOf(failureAnswer(row.answer)))
          << "code " << row.code;
    }
  }
  // No recorded plug-in method was reached through a handle that was refused.
  EXPECT_EQ(gRecord.calls, std::vector<std::string>{});
}

TEST_F(KitTest, RegistrationRecords) {
  auto registration = registerFake("A Name Longer Than Sixteen");
  const auto* info = static_cast<const PluginInfoStruct*>(call(FF_GET_INFO).PointerValue);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::string(info->PluginUniqueID, 4), "FK01");
  // The field holds 16 characters and need not end in a zero, so the length is given. The
  // 26-character name is cut after "Th".
  EXPECT_EQ(std::string(info->PluginName, 16), "A Name Longer Th");
  EXPECT_EQ(info->APIMajorVersion, 2u);
  EXPECT_EQ(info->APIMinorVersion, 1u);
  EXPECT_EQ(info->PluginType, FF_SOURCE);
  const auto* ext =
      static_cast<const PluginExtendedInfoStruct*>(call(FF_GET_EXTENDED_INFO).PointerValue);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PluginMajorVersion, 3u);
  EXPECT_EQ(ext->PluginMinorVersion, 7u);
  EXPECT_STREQ(ext->Description, "A fake");
  EXPECT_STREQ(ext->About, "About the fake");
  EXPECT_EQ(ext->FreeFrameExtendedDataSize, 4u);
  EXPECT_NE(ext->FreeFrameExtendedDataBlock, nullptr);
  // Identity needs no prototype.
  EXPECT_EQ(gRecord.constructed, 0);
  // Destroying the registration object is what unregisters the plug-in.
  registration.reset();
  EXPECT_EQ(call(FF_GET_INFO).PointerValue, nullptr);
}

TEST_F(KitTest, PrototypeComesOnDemandAndGoesWithDeinitialise) {
  auto registration = registerFake();
  // The first query that needs a plug-in object builds the prototype, as the count of one on the
  // next line shows.
  EXPECT_EQ(call(FF_GET_NUM_PARAMETERS).UIntValue, 3u);
  EXPECT_EQ(gRecord.constructed, 1);
  EXPECT_EQ(call(FF_INITIALISE_V2).UIntValue, FF_SUCCESS);
  EXPECT_EQ(gRecord.constructed, 1);  // the same prototype
  EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION).UIntValue, FF_TRUE);
  EXPECT_EQ(call(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES).UIntValue, 2u);
  EXPECT_EQ(call(FF_GET_PARAMETER_TYPE, 1).UIntValue, FF_TYPE_TEXT);
  EXPECT_EQ(call(FF_GET_PARAMETER_DEFAULT, 1).UIntValue, FF_FAIL);  // text has no float default
  EXPECT_EQ(call(FF_DEINITIALISE).UIntValue, FF_SUCCESS);
  EXPECT_EQ(gRecord.destroyed, 1);
  EXPECT_EQ(call(FF_DEINITIALISE).UIntValue, FF_SUCCESS);  // twice is harmless
  EXPECT_EQ(gRecord.destroyed, 1);
}

TEST_F(KitTest, InstanceLifeCycle) {
  auto registration = registerFake();
  // Four different numbers, so a mixed-up viewport field would show.
  FFInstanceID handle = instantiate({1, 2, 30, 40});
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(handle), std::uintptr_t{FF_FAIL});
  // Every non-text default went through the instance's setter before InitGL.
  EXPECT_EQ(gRecord.floats, (std::vector<std::pair<FFUInt32, float>>{{0, 0.5f}, {2, 1.0f}}));
  EXPECT_EQ(gRecord.initViewport.width, 30u);
  EXPECT_EQ(gRecord.initViewport.y, 2u);

  ProcessOpenGLStruct frame{};
  EXPECT_EQ(callPtr(FF_PROCESS_OPENGL, &frame, handle).UIntValue, FF_SUCCESS);
  // A second frame must not connect again: the expected sequence has a single "Connect" before
  // both frames.
  EXPECT_EQ(callPtr(FF_PROCESS_OPENGL, &frame, handle).UIntValue, FF_SUCCESS);
  EXPECT_EQ(call(FF_GET_INPUT_STATUS, 1, handle).UIntValue, FF_INPUT_INUSE);
  EXPECT_EQ(call(FF_GET_INPUT_STATUS, 2, handle).UIntValue, FF_FAIL);
  EXPECT_EQ(call(FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, handle).UIntValue,
            FF_SUCCESS);
  EXPECT_EQ(call(FF_ENABLE_PLUGIN_CAP, FF_CAP_SET_TIME, handle).UIntValue, FF_FAIL);
  EXPECT_EQ(call(FF_DEINSTANTIATE_GL, 0, handle).UIntValue, FF_SUCCESS);
  const std::vector<std::string> expected = {
      "InitGL",   "Connect",   "ProcessOpenGL connected", "ProcessOpenGL connected", "Disconnect",
      "DeInitGL", "destructor"};
  // The prototype was made first; its destructor is not in this sequence yet.
  EXPECT_EQ(gRecord.calls, expected);
  // The handle went out of use with the instance, so a second deinstantiation is refused.
  EXPECT_EQ(call(FF_DEINSTANTIATE_GL, 0, handle).UIntValue, FF_FAIL);
}

TEST_F(KitTest, FailedInitGlCleansUpAndAnswersTheFailPointer) {
  auto registration = registerFake();
  gRecord.initAnswer = FF_FAIL;
  void* handle = instantiate();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle), std::uintptr_t{FF_FAIL});
  // DeInitGL runs although InitGL failed, so a plug-in's DeInitGL has to cope with a set-up that
  // is only partly done.
  EXPECT_EQ(gRecord.calls, (std::vector<std::string>{"InitGL", "DeInitGL", "destructor"}));
  // The failure value is no instance.
  EXPECT_EQ(call(FF_CONNECT, 0, handle).UIntValue, FF_FAIL);
}

TEST_F(KitTest, FactoryFailureFailsEverythingThatNeedsAnInstance) {
  auto registration = registerFake();
  gRecord.factoryFails = true;
  EXPECT_EQ(call(FF_INITIALISE_V2).UIntValue, FF_FAIL);
  EXPECT_EQ(call(FF_GET_NUM_PARAMETERS).UIntValue, FF_FAIL);
  EXPECT_EQ(call(FF_GET_PARAMETER_NAME, 0).PointerValue, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(instantiate()), std::uintptr_t{FF_FAIL});
  gRecord.factoryFails = false;
  // A factory failure is not remembered: the next query calls the factory again and gets its
  // prototype.
  EXPECT_EQ(call(FF_GET_NUM_PARAMETERS).UIntValue, 3u);
}

TEST_F(KitTest, TextParametersCarryPointers) {
  auto registration = registerFake();
  FFInstanceID handle = instantiate();
  SetParameterStruct set{1, ffMixedFromPointer("subtitle")};
  EXPECT_EQ(callPtr(FF_SET_PARAMETER, &set, handle).UIntValue, FF_SUCCESS);
  EXPECT_EQ(gRecord.lastText, "subtitle");
  // The getter answers the fake's own caption, since its setter only records the text it was
  // given.
  EXPECT_STREQ(static_cast<const char*>(call(FF_GET_PARAMETER, 1, handle).PointerValue), "hello");
  SetParameterStruct level{0, ffMixedFromFloat(0.25f)};
  EXPECT_EQ(callPtr(FF_SET_PARAMETER, &level, handle).UIntValue, FF_SUCCESS);
  // Looks at the last entry because the defaults from instantiation come before it.
  EXPECT_EQ(gRecord.floats.back(), (std::pair<FFUInt32, float>{0, 0.25f}));
  EXPECT_EQ(call(FF_DEINSTANTIATE_GL, 0, handle).UIntValue, FF_SUCCESS);
}

TEST_F(KitTest, ExceptionsStopAtTheBoundary) {
  auto registration = registerFake();
  FFInstanceID handle = instantiate();
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(handle), std::uintptr_t{FF_FAIL});
  gRecord.throwOnSet = true;
  SetParameterStruct level{0, ffMixedFromFloat(0.25f)};
  // The exception thrown in the setter has to arrive as a plain FF_FAIL, and the instance must
  // remain usable enough to be deinstantiated below.
  EXPECT_EQ(callPtr(FF_SET_PARAMETER, &level, handle).UIntValue, FF_FAIL);
  gRecord.throwOnSet = false;
  EXPECT_EQ(call(FF_DEINSTANTIATE_GL, 0, handle).UIntValue, FF_SUCCESS);
}

}  // namespace
