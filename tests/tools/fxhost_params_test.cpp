// fxhost and every kind of parameter: values in the module's own units
// (FF_GET_RANGE), whole numbers, on/off, texts, events as one-frame pulses,
// and names that need escaping.
#include "tests/tools/fxhost_fixture.h"

using namespace fxhost_test;

namespace {

// Splits captured output into lines. getline gives no extra entry for the newline that ends the
// text, so the size of the result is the number of lines printed; a blank line in the middle would
// still count.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

TEST_F(FxhostTest, EveryParameterKindIsGivenInItsOwnUnits) {
  const RunResult r = fxhost(
      {"render",  FAKE_EFFECT,   "--frames",  "5",       "--fps",       "10",      "--size",
       "4x4",     "--param",     "Steps=8",   "--param", "Enabled=off", "--param", "Trigger@0.2",
       "--param", "Title=world", "--no-pace", "--trace", "--quiet",     "--out",   at("f%02d.png")},
      dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto trace = lines(r.out);
  // This stops the test before the loop, which reads trace[0] to trace[4] without checking the
  // bounds itself.
  ASSERT_EQ(trace.size(), 5u) << r.out;
  // The pulse is on for the frame whose span holds 0.2 s, and only that one.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(trace[i]);
    // At 10 fps frame i starts at i / 10 s, so frame 2 covers 0.2 to 0.3 s and is the one that
    // shows 1. The values are matched as one string, so they must also stand in the order of the
    // --param options.
    EXPECT_NE(trace[i].find("| Steps=8 (8.000) | Enabled=0 (0.000) | Trigger=" +
                            std::string(i == 2 ? "1" : "0")),
              std::string::npos);
    EXPECT_NE(trace[i].find("| Title=\"world\""), std::string::npos);
  }
  struct Case {
    const char* param;
    const char* message;
  };
  // Each row is one run with a single bad --param. Steps=0 lies just below the range, while
  // Steps=2.5 lies inside it and can fail only for its fraction, so the two rules are tested
  // apart.
  const Case cases[] = {
      {"Steps=0", "value 0 for 'Steps' is outside 1..16"},
      {"Steps=2.5", "value 2.5 for 'Steps' is not a whole number"},
      {"Red=2", "value 2 for 'Red' is outside 0..1"},
      {"Enabled=maybe", "value 'maybe' for 'Enabled' is not a number"},
      {"Red@1", "'Red@1' pulses, but 'Red' is a standard parameter, not an event"},
      {"Trigger@-1", "the time of a pulse is seconds of clip time"},
      {"Nothing@1", "unknown parameter 'Nothing'"},
  };
  for (const Case& c : cases) {
    const RunResult bad = fxhost(
        {"render", FAKE_EFFECT, "--size", "4x4", "--param", c.param, "--out", at("o.png")}, dir_);
    // Status 2 sets a refused argument apart from a crash in the module, for which the safety
    // tests expect 3.
    EXPECT_EQ(bad.status, 2) << c.param;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

TEST_F(FxhostTest, InfoShowsTextDefaultsRangesAndEscapedNames) {
  const RunResult info = fxhost({"info", FAKE_EFFECT}, dir_);
  ASSERT_EQ(info.status, 0) << info.err;
  // The padding between the columns is part of the match, so a new column width in the info table
  // fails here even when the values are right.
  EXPECT_NE(info.out.find("Title      text      Kinds   \"hello\"  hello"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("range 1..16"), std::string::npos) << info.out;
  const RunResult bad = fxhost({"info", FAKE_EFFECT_BAD_NAME}, dir_);
  ASSERT_EQ(bad.status, 0) << bad.err;
  // The doubled backslash stands for one in the output: the four printable characters \x01 must
  // appear, not the control byte itself.
  EXPECT_NE(bad.out.find("Red\\x01AAAA"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("AAB...  standard"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("name shown escaped"), std::string::npos) << bad.out;
}

TEST_F(FxhostTest, InfoAndBenchSpeakJson) {
  const RunResult info = fxhost({"info", FAKE_EFFECT, "--json"}, dir_);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"type\": \"effect\""), std::string::npos) << info.out;
  // Key order and spacing count here as well as the values. The match ends after max, so further
  // keys may follow it.
  EXPECT_NE(info.out.find(
                "{\"index\": 7, \"name\": \"Steps\", \"type\": \"integer\", \"group\": \"Kinds\", "
                "\"default\": 4, \"min\": 1, \"max\": 16"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"default\": \"hello\""), std::string::npos) << info.out;
  // An option parameter's range is that of its option values.
  EXPECT_NE(info.out.find("\"name\": \"Mode\", \"type\": \"option\", \"group\": \"Look\", "
                          "\"default\": 1, \"min\": 0, \"max\": 2"),
            std::string::npos)
      << info.out;
  const RunResult bench =
      fxhost({"bench", FAKE_EFFECT, "--size", "16x16", "--frames", "4", "--json"}, dir_);
  ASSERT_EQ(bench.status, 0) << bench.err;
  EXPECT_NE(bench.out.find("\"effect\": {\"median\": "), std::string::npos) << bench.out;
  EXPECT_NE(bench.out.find("\"bypass\": {\"median\": "), std::string::npos) << bench.out;
  // Without a bypass setting there is no ratio to give.
  const RunResult noMix =
      fxhost({"bench", FAKE_EFFECT_NO_MIX, "--size", "16x16", "--frames", "2", "--json"}, dir_);
  ASSERT_EQ(noMix.status, 0) << noMix.err;
  // Both keys stay in the object with the value null, so a reader of the JSON finds the same keys
  // with and without a bypass.
  EXPECT_NE(noMix.out.find("\"bypass\": null,\n \"ratio\": null}"), std::string::npos) << noMix.out;
}

}  // namespace
