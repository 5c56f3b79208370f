// The accessor rule for parameter row names: what each name becomes, which
// names are refused, and the defines the program assembly puts before a body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/param_accessors.h"

namespace {

std::string accessorText(const char* name) {
  const fx::Accessor a = fx::accessorOf(name);
  return a.usable ? std::string(a.text, a.length) : std::string("(unusable)");
}

TEST(ParamAccessors, NamesBecomeCamelCaseWithAPrefix) {
  struct Case {
    const char* name;
    const char* accessor;
  };
  const Case cases[] = {
      {"Cycles", "pCycles"},
      {"Edge Soft", "pEdgeSoft"},
      {"edge-soft", "pEdgeSoft"},
      {"x_pos", "pXPos"},
      {"3D Depth", "p3DDepth"},
      {"Mix %", "pMix"},
      {"  Lead  Space ", "pLeadSpace"},
      {"RGB", "pRGB"},
      {"a", "pA"},
      {"", "(unusable)"},
      {"%%", "(unusable)"},
      {" - ", "(unusable)"},
      {"Gr\xc3\xb6\xc3\x9f"
       "e",
       "(unusable)"},
      {nullptr, "(unusable)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(accessorText(c.name), c.accessor) << (c.name ? c.name : "null");
  // The longest accessor that fits, and one letter more.
  const std::string fits(fx::kAccessorMaxLength - 1, 'a');
  EXPECT_EQ(accessorText(fits.c_str()), "pA" + fits.substr(1));
  EXPECT_EQ(accessorText((fits + "a").c_str()), "(unusable)");
}

// Clashes and unusable names are found at compile time as well.
constexpr const char* kClashing[] = {"Amount", "Edge Soft", "Colour", "Edge-Soft"};
static_assert(fx::firstBadAccessor(4, [](int i) { return kClashing[i]; }) == 3);
static_assert(fx::firstBadAccessor(2, [](int i) { return kClashing[i]; }) == -1);

TEST(ParamAccessors, DefinesNameEachRowsSlotUpToTheArraySize) {
  std::string defines, problem;
  ASSERT_TRUE(fx::paramAccessorDefines({"Keep", "Fill", "Edge Soft"}, 32, &defines, &problem));
  EXPECT_EQ(defines, "#define pKeep uP[0]\n#define pFill uP[1]\n#define pEdgeSoft uP[2]\n");
  // Rows past uP's size get no accessor: they have no value there.
  ASSERT_TRUE(fx::paramAccessorDefines({"A", "B", "C"}, 2, &defines, &problem));
  EXPECT_EQ(defines, "#define pA uP[0]\n#define pB uP[1]\n");
  ASSERT_TRUE(fx::paramAccessorDefines({}, 32, &defines, &problem));
  EXPECT_EQ(defines, "");
}

TEST(ParamAccessors, ProblemsNameTheRows) {
  struct Case {
    std::vector<const char*> names;
    const char* problem;
  };
  const Case cases[] = {
      {{"Edge Soft", "Tint", "edge soft"},
       "parameter 'edge soft' and 'Edge Soft' both give pEdgeSoft"},
      {{"Tint", "%"}, "parameter '%' gives no shader accessor"},
      // Past uP's size still checked: the table itself is wrong.
      {{"A", "B", "a"}, "parameter 'a' and 'A' both give pA"},
  };
  for (const Case& c : cases) {
    std::string defines = "untouched", problem;
    EXPECT_FALSE(fx::paramAccessorDefines(c.names, 2, &defines, &problem));
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_EQ(defines, "untouched");
  }
}

}  // namespace
