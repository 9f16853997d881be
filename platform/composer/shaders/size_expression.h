// The WIDTH and HEIGHT expressions of an ISF pass, such as
// "floor($WIDTH / 2.0)" or "max($HEIGHT * $scale, 1.0)".
//
// An expression is parsed once, when the shader is loaded, so that unknown
// names and syntax errors surface then; it is evaluated once per frame from
// an array of variable values, without allocating. Supported: numbers,
// $names, + - * /, parentheses, unary minus, floor, ceil, min, max, abs.
// Text longer than kMaxLength or nested deeper than kMaxDepth is refused.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/shaders/result.h"

namespace lp::shaders {

class SizeExpression {
 public:
  static constexpr std::size_t kMaxLength = 1024;
  static constexpr int kMaxDepth = 32;

  // `names` are the variables the expression may use, written without the
  // '$'; a variable's slot is its index in `names`. Errors read
  // `ISF: size expression "<text>": <what> at column C`.
  static Result<SizeExpression> parse(std::string_view text, const std::vector<std::string>& names);

  // `values[slot]` is the value of `names[slot]` given to parse(); a slot
  // beyond the span reads as 0. Division by zero gives an infinity or NaN,
  // which the caller turns into a size.
  double evaluate(std::span<const double> values) const;

  const std::string& text() const { return text_; }

 private:
  enum class Op { Number, Variable, Negate, Add, Subtract, Multiply, Divide, Floor, Ceil, Min, Max, Abs };
  struct Node {
    Op op = Op::Number;
    double number = 0.0;
    std::size_t slot = 0;
    int left = -1;
    int right = -1;
  };
  class Parser;

  double evaluateNode(int index, std::span<const double> values) const;

  std::string text_;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace lp::shaders
