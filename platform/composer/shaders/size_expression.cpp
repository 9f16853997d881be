#include "platform/composer/shaders/size_expression.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/composer/shaders/ascii_text.h"

namespace lp::shaders {

class SizeExpression::Parser {
 public:
  Parser(SizeExpression& out, std::string_view text, const std::vector<std::string>& names)
      : out_(out), text_(text), names_(names) {}

  bool parse() {
    const int root = parseSum(0);
    if (root < 0) {
      return false;
    }
    skipSpace();
    if (pos_ != text_.size()) {
      return fail(std::string("unexpected '") + text_[pos_] + "'");
    }
    out_.root_ = root;
    return true;
  }

  bool fail(const std::string& what) {
    if (error_.empty()) {
      error_ =
          "ISF: size expression \"" + std::string(text_) + "\": " + what + " at column " + std::to_string(pos_ + 1);
    }
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool peek(char c) {
    skipSpace();
    return pos_ < text_.size() && text_[pos_] == c;
  }

  int add(Node node) {
    out_.nodes_.push_back(node);
    return static_cast<int>(out_.nodes_.size() - 1);
  }

  int binary(Op op, int left, int right) {
    Node node;
    node.op = op;
    node.left = left;
    node.right = right;
    return add(node);
  }

  // One left-associative level of binary operators: operands read by
  // `operand`, joined by `first` or `second` (a sign and its operation).
  int parseLevel(int depth, int (Parser::*operand)(int), std::pair<char, Op> first, std::pair<char, Op> second) {
    int left = (this->*operand)(depth);
    while (left >= 0 && (peek(first.first) || peek(second.first))) {
      const Op op = text_[pos_] == first.first ? first.second : second.second;
      ++pos_;
      const int right = (this->*operand)(depth);
      if (right < 0) {
        return -1;
      }
      left = binary(op, left, right);
    }
    return left;
  }

  int parseSum(int depth) { return parseLevel(depth, &Parser::parseProduct, {'+', Op::Add}, {'-', Op::Subtract}); }

  int parseProduct(int depth) { return parseLevel(depth, &Parser::parseUnary, {'*', Op::Multiply}, {'/', Op::Divide}); }

  int parseUnary(int depth) {
    if (depth >= kMaxDepth) {
      fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
      return -1;
    }
    if (peek('-')) {
      ++pos_;
      const int operand = parseUnary(depth + 1);
      return operand < 0 ? -1 : binary(Op::Negate, operand, -1);
    }
    if (peek('+')) {
      ++pos_;
      return parseUnary(depth + 1);
    }
    return parsePrimary(depth);
  }

  int parsePrimary(int depth) {
    skipSpace();
    if (pos_ >= text_.size()) {
      fail("unexpected end");
      return -1;
    }
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      const int inner = parseSum(depth + 1);
      if (inner < 0) {
        return -1;
      }
      if (!peek(')')) {
        fail("expected ')'");
        return -1;
      }
      ++pos_;
      return inner;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      return parseNumber();
    }
    if (c == '$') {
      return parseVariable();
    }
    if (isIdentStart(c)) {
      return parseCall(depth);
    }
    fail(std::string("expected a number, $name or '(' but found '") + c + "'");
    return -1;
  }

  int parseNumber() {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      const bool exponentSign =
          (c == '+' || c == '-') && pos_ > start && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E');
      if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || exponentSign) {
        ++pos_;
      } else {
        break;
      }
    }
    Node node;
    const std::string_view token = text_.substr(start, pos_ - start);
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), node.number);
    if (ec != std::errc() || ptr != token.data() + token.size()) {
      pos_ = start;
      fail("malformed number");
      return -1;
    }
    return add(node);
  }

  int parseVariable() {
    const std::size_t start = pos_;
    ++pos_;  // '$'
    const std::size_t nameStart = pos_;
    while (pos_ < text_.size() && isIdentChar(text_[pos_])) {
      ++pos_;
    }
    const std::string_view name = text_.substr(nameStart, pos_ - nameStart);
    if (name.empty()) {
      pos_ = start;
      fail("'$' without a name");
      return -1;
    }
    for (std::size_t slot = 0; slot < names_.size(); ++slot) {
      if (names_[slot] == name) {
        Node node;
        node.op = Op::Variable;
        node.slot = slot;
        return add(node);
      }
    }
    pos_ = start;
    fail("unknown name $" + std::string(name));
    return -1;
  }

  int parseCall(int depth) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isIdentChar(text_[pos_])) {
      ++pos_;
    }
    const std::string_view name = text_.substr(start, pos_ - start);
    struct Function {
      std::string_view name;
      Op op;
      int arity;
    };
    static constexpr Function kFunctions[] = {
        {"floor", Op::Floor, 1}, {"ceil", Op::Ceil, 1}, {"abs", Op::Abs, 1}, {"min", Op::Min, 2}, {"max", Op::Max, 2},
    };
    const auto function = std::find_if(std::begin(kFunctions), std::end(kFunctions),
                                       [name](const Function& f) { return f.name == name; });
    if (function == std::end(kFunctions)) {
      pos_ = start;
      fail("unknown function " + std::string(name));
      return -1;
    }
    const Op op = function->op;
    const int arity = function->arity;
    if (!peek('(')) {
      fail("expected '(' after " + std::string(name));
      return -1;
    }
    ++pos_;
    const int first = parseSum(depth + 1);
    if (first < 0) {
      return -1;
    }
    int second = -1;
    if (arity == 2) {
      if (!peek(',')) {
        fail(std::string(name) + " takes two arguments");
        return -1;
      }
      ++pos_;
      second = parseSum(depth + 1);
      if (second < 0) {
        return -1;
      }
    }
    if (!peek(')')) {
      fail(peek(',') ? std::string(name) + " takes " + (arity == 1 ? "one argument" : "two arguments")
                     : std::string("expected ')'"));
      return -1;
    }
    ++pos_;
    return binary(op, first, second);
  }

  SizeExpression& out_;
  std::string_view text_;
  const std::vector<std::string>& names_;
  std::size_t pos_ = 0;
  std::string error_;
};

Result<SizeExpression> SizeExpression::parse(std::string_view text, const std::vector<std::string>& names) {
  SizeExpression expression;
  if (text.size() > kMaxLength) {
    return Failure{"ISF: size expression longer than " + std::to_string(kMaxLength) + " characters"};
  }
  expression.text_ = std::string(text);
  Parser parser(expression, expression.text_, names);
  if (!parser.parse()) {
    return Failure{parser.error()};
  }
  return expression;
}

double SizeExpression::evaluate(std::span<const double> values) const {
  return root_ < 0 ? 0.0 : evaluateNode(root_, values);
}

double SizeExpression::evaluateNode(int index, std::span<const double> values) const {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  auto left = [&] { return evaluateNode(node.left, values); };
  auto right = [&] { return evaluateNode(node.right, values); };
  switch (node.op) {
    case Op::Number:
      return node.number;
    case Op::Variable:
      return node.slot < values.size() ? values[node.slot] : 0.0;
    case Op::Negate:
      return -left();
    case Op::Add:
      return left() + right();
    case Op::Subtract:
      return left() - right();
    case Op::Multiply:
      return left() * right();
    case Op::Divide:
      return left() / right();
    case Op::Floor:
      return std::floor(left());
    case Op::Ceil:
      return std::ceil(left());
    case Op::Abs:
      return std::fabs(left());
    case Op::Min:
      return std::fmin(left(), right());
    case Op::Max:
      return std::fmax(left(), right());
  }
  return 0.0;
}

}  // namespace lp::shaders
