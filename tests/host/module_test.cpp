// Loading modules through plugMain: identity, parameter table, refusals and
// the log callback.
#include "host/module.h"

#include <gtest/gtest.h>

#include "host/instance.h"
#include "host/platform/gl_context.h"

namespace {

// Opens the fake modules and compares what the host learned from them with fixed tables: identity,
// parameters, input counts and log messages. Module::open returns an owning pointer, or null with
// the reason in the error string. The first three tests need no GL, but the last one creates
// instances and so first sets up a context and loads the GL functions. That test also depends on
// its order of steps, since two Module objects share one library there.
TEST(Module, ReadsIdentityAndParameterTable) {
  std::string error;
  auto module = host::Module::open(FAKE_EFFECT, &error);
  ASSERT_TRUE(module) << error;
  EXPECT_EQ(module->name(), "Fake Effect");
  EXPECT_EQ(module->code(), "FAKE");
  EXPECT_EQ(module->apiMajor(), 2u);
  EXPECT_EQ(module->apiMinor(), 1u);
  EXPECT_EQ(module->versionMajor(), 1u);
  EXPECT_EQ(module->versionMinor(), 2u);
  EXPECT_EQ(module->description(), "Flat colour, copy or clock");
  EXPECT_EQ(module->minInputs(), 1u);
  EXPECT_EQ(module->maxInputs(), 1u);
  EXPECT_TRUE(module->hasLogCallback());

  // The default members let most rows leave out the 0..1 range and the empty default text.
  struct Expected {
    const char* name;
    FFUInt32 type;
    float defaultValue;
    const char* group;
    float min = 0.0f, max = 1.0f;
    const char* defaultText = "";
  };
  // Ranges come from FF_GET_RANGE; the text parameter's default is text.
  const Expected expected[] = {{"Red", FF_TYPE_STANDARD, 0.25f, "Colour"},
                               {"Mode", FF_TYPE_OPTION, 1.0f, "Look"},
                               {"Speed", FF_TYPE_STANDARD, 0.5f, "Look"},
                               {"Mix", FF_TYPE_STANDARD, 1.0f, "Mix"},
                               {"Host Time", FF_TYPE_STANDARD, 0.0f, "Host"},
                               {"Bar Phase", FF_TYPE_STANDARD, 0.0f, "Host"},
                               {"BPM", FF_TYPE_STANDARD, 0.0f, "Host"},
                               {"Steps", FF_TYPE_INTEGER, 4.0f, "Kinds", 1, 16},
                               {"Enabled", FF_TYPE_BOOLEAN, 1.0f, "Kinds"},
                               {"Trigger", FF_TYPE_EVENT, 0.0f, "Kinds"},
                               {"Title", FF_TYPE_TEXT, 0.0f, "Kinds", 0, 1, "hello"}};
  const auto& params = module->params();
  // Must stop the test on a mismatch, since the loop below uses one index for both tables.
  ASSERT_EQ(params.size(), std::size(expected));
  for (std::size_t i = 0; i < params.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    // The index is the position in the table, the number by which Instance::setParameter and
    // display address a parameter.
    EXPECT_EQ(params[i].index, static_cast<int>(i));
    EXPECT_EQ(params[i].name, expected[i].name);
    EXPECT_EQ(params[i].type, expected[i].type);
    EXPECT_FLOAT_EQ(params[i].defaultValue, expected[i].defaultValue);
    EXPECT_EQ(params[i].group, expected[i].group);
    EXPECT_EQ(params[i].min, expected[i].min);
    EXPECT_EQ(params[i].max, expected[i].max);
    EXPECT_EQ(params[i].defaultText, expected[i].defaultText);
    // Options are present exactly when the parameter is of the option type.
    EXPECT_EQ(params[i].options.empty(), !params[i].isOption());
  }
  const auto& options = params[1].options;
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].name, "Flat");
  EXPECT_EQ(options[2].name, "Clock");
  EXPECT_FLOAT_EQ(options[2].value, 2.0f);
  ASSERT_NE(params[1].findOption("Copy"), nullptr);
  EXPECT_FLOAT_EQ(params[1].findOption("Copy")->value, 1.0f);
  // The lookup is case-sensitive, as findParam is below.
  EXPECT_EQ(params[1].findOption("copy"), nullptr);

  // Compares addresses: findParam points into the module's own table and does not return a copy.
  EXPECT_EQ(module->findParam("Speed"), &params[2]);
  EXPECT_EQ(module->findParam("speed"), nullptr);
  EXPECT_EQ(module->paramNameList(),
            "Red, Mode, Speed, Mix, Host Time, Bar Phase, BPM, Steps, Enabled, Trigger, Title");
  EXPECT_EQ(host::paramTypeName(FF_TYPE_OPTION), "option");
}

TEST(Module, ReadsEveryPlugInTypeWithItsInputRange) {
  // The last two fields are what inputsToSend answers when 0 and 3 inputs are on offer.
  struct Case {
    const char* path;
    FFUInt32 type;
    const char* typeName;
    FFUInt32 least, most, sentForNone, sentForThree;
  };
  const Case cases[] = {
      {FAKE_EFFECT, FF_EFFECT, "effect", 1, 1, 1, 1},
      {FAKE_EFFECT_SOURCE, FF_SOURCE, "source", 0, 0, 0, 0},
      {FAKE_EFFECT_MIXER, FF_MIXER, "mixer", 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    std::string error;
    auto module = host::Module::open(c.path, &error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->type(), c.type);
    EXPECT_EQ(module->typeName(), c.typeName);
    EXPECT_EQ(module->minInputs(), c.least);
    EXPECT_EQ(module->maxInputs(), c.most);
    // The number on offer is brought into the module's range: a mixer gets 2 whether 0 or 3 are
    // there, and a source gets 0.
    EXPECT_EQ(module->inputsToSend(0), c.sentForNone);
    EXPECT_EQ(module->inputsToSend(3), c.sentForThree);
  }
}

TEST(Module, RefusesWhatIsNotAnFfgl2Module) {
  struct Case {
    const char* path;
    const char* message;
  };
  // The rows fail at successive stages: the library does not load, it loads but lacks the entry
  // point, or the entry point reports an old API.
  const Case cases[] = {
      {"/nonexistent/module.so", "cannot load module '/nonexistent/module.so'"},
      {FAKE_EFFECT_NO_ENTRY, "is not an FFGL module: it exports no plugMain"},
      {FAKE_EFFECT_API1, "speaks FFGL API 1.1; only API 2 is supported"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(host::Module::open(c.path, &error), nullptr) << c.path;
    // Looks for a part of the text, so the message may carry more, such as the path in front.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(Module, CollectsLogMessagesPerModule) {
  host::GlContext context;
  if (!context.create()) GTEST_SKIP() << context.error();
  std::string error;
  ASSERT_TRUE(host::loadHostGl(&error)) << error;
  auto first = host::Module::open(FAKE_EFFECT, &error);
  // The twin is opened from its own path, so it does not share a library with the first module.
  auto second = host::Module::open(FAKE_EFFECT_TWIN, &error);
  ASSERT_TRUE(first && second) << error;
  {
    // The sizes differ, so a message that reached the wrong module would be recognised by its
    // text.
    auto a = host::Instance::create(*first, 8, 4, &error);
    auto b = host::Instance::create(*second, 2, 6, &error);
    ASSERT_TRUE(a && b) << error;
  }
  // Both instances are gone by now, and the lists still hold one message each, so destroying an
  // instance logs nothing.
  EXPECT_EQ(first->messages(), std::vector<std::string>{"fake: instance 8x4"});
  EXPECT_EQ(second->messages(), std::vector<std::string>{"fake: instance 2x6"});
  // Clearing also prepares the last check, which expects a single message in this list.
  first->clearMessages();
  EXPECT_TRUE(first->messages().empty());
  EXPECT_EQ(second->messages().size(), 1u);

  // The same file opened again shares the library: closing the later Module
  // hands the callback back and leaves the library initialised.
  {
    auto again = host::Module::open(FAKE_EFFECT, &error);
    ASSERT_TRUE(again) << error;
    // Declared after the module, so it is destroyed before it when the block ends.
    auto instance = host::Instance::create(*again, 3, 3, &error);
    ASSERT_TRUE(instance) << error;
    // The message went to the Module opened last, and its list began empty although the library
    // was already in use.
    EXPECT_EQ(again->messages(), std::vector<std::string>{"fake: instance 3x3"});
  }
  auto instance = host::Instance::create(*first, 5, 5, &error);
  ASSERT_TRUE(instance) << error;
  // Only the 5x5 message is here: 8x4 was cleared and 3x3 went to the other Module. Its arrival
  // shows that the callback is back with the first one.
  EXPECT_EQ(first->messages(), std::vector<std::string>{"fake: instance 5x5"});
}

}  // namespace
