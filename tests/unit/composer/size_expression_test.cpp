#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/composer/shaders/size_expression.h"

namespace lp::shaders {
namespace {

const std::vector<std::string> kNames{"WIDTH", "HEIGHT", "scale", ""};
const std::vector<double> kValues{640.0, 480.0, 0.5, 99.0};

TEST(SizeExpressionTest, EvaluatesArithmeticFunctionsAndNames) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"$WIDTH", 640},
      {" 8 ", 8},
      {"floor($WIDTH / 3)", 213},
      {"ceil($WIDTH/3)", 214},
      {"-$HEIGHT + 10", -470},
      {"- -2", 2},
      {"+4", 4},
      {"min($WIDTH, $HEIGHT) * 0.5", 240},
      {"max(1, abs(-3))", 3},
      {"2 * (3 + 4)", 14},
      {"2*3+4*5", 26},
      {"10-2-3", 5},
      {"100/10/5", 2},
      {"1e2 + .5", 100.5},
      {"$scale * $WIDTH", 320},
      {"floor(max($WIDTH * $scale, $HEIGHT) / 2.0)", 240},
  };
  for (const Case& c : cases) {
    auto expression = SizeExpression::parse(c.text, kNames);
    ASSERT_TRUE(expression.ok()) << c.text << ": " << expression.error();
    EXPECT_DOUBLE_EQ(expression->evaluate(kValues), c.value) << c.text;
  }
}

TEST(SizeExpressionTest, RefusesMistakesWithTheirColumn) {
  struct Case {
    std::string text;
    std::string error;  // after `size expression "<text>": `
  };
  const Case cases[] = {
      {"", "unexpected end at column 1"},
      {"$nope * 2", "unknown name $nope at column 1"},
      {"$WIDTH / $", "'$' without a name at column 10"},
      {"sqrt(4)", "unknown function sqrt at column 1"},
      {"min(1)", "min takes two arguments at column 6"},
      {"abs(1, 2)", "abs takes one argument at column 6"},
      {"floor 2", "expected '(' after floor at column 7"},
      {"(1 + 2", "expected ')' at column 7"},
      {"1 +", "unexpected end at column 4"},
      {"2 3", "unexpected '3' at column 3"},
      {"1..2", "malformed number at column 1"},
      {"$WIDTH % 2", "unexpected '%' at column 8"},
      {std::string(40, '(') + "1" + std::string(40, ')'), "nesting deeper than 32 levels at column 33"},
      {std::string(100, '-') + "1", "nesting deeper than 32 levels at column 33"},
  };
  for (const Case& c : cases) {
    auto expression = SizeExpression::parse(c.text, kNames);
    ASSERT_FALSE(expression.ok()) << c.text;
    EXPECT_EQ(expression.error(), "ISF: size expression \"" + c.text + "\": " + c.error);
  }

  // An empty slot name (a non-number input) is never a variable.
  EXPECT_FALSE(SizeExpression::parse("$", {""}).ok());

  auto tooLong = SizeExpression::parse(std::string(2000, '1'), kNames);
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error(), "ISF: size expression longer than 1024 characters");
}

}  // namespace
}  // namespace lp::shaders
