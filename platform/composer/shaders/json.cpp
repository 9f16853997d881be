#include "platform/composer/shaders/json.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/composer/shaders/ascii_text.h"

namespace lp::shaders {
namespace {

// The text as strict JSON, and where each stretch of it came from in the
// text as written, so that the library's error positions can be given back
// in the author's lines and columns.
struct MendedText {
  std::string text;
  // (offset in `text`, offset in the original) at every edit, in order.
  std::vector<std::pair<std::size_t, std::size_t>> anchors{{0, 0}};
  std::size_t end = 0;  // original offset just past the first value

  std::size_t original(std::size_t offset) const {
    auto it = std::upper_bound(anchors.begin(), anchors.end(), offset,
                               [](std::size_t o, const auto& anchor) { return o < anchor.first; });
    --it;
    return it->second + (offset - it->first);
  }
};

std::string position(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

Failure failureAt(std::string_view text, std::size_t offset, const std::string& what) {
  return Failure{"JSON: " + what + position(text, offset)};
}

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// Rewrites the lenient spellings into strict JSON while checking nesting;
// the library then reads the rest with its own strictness.
class Mender {
 public:
  Mender(std::string_view text, std::size_t offset, JsonLimits limits, bool firstValueOnly)
      : text_(text), pos_(offset), limits_(limits), firstValueOnly_(firstValueOnly) {
    mended_.anchors = {{0, offset}};
  }

  Result<MendedText> run() {
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '/' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '/' || text_[pos_ + 1] == '*')) {
        if (auto r = blankComment(); !r) {
          return Failure{r.error()};
        }
        continue;
      }
      bool valueEnded = false;
      if (c == '"') {
        if (auto r = copyString(); !r) {
          return Failure{r.error()};
        }
        valueEnded = depth == 0;
      } else if (c == '{' || c == '[') {
        if (++depth > limits_.maxDepth) {
          return failureAt(text_, pos_, "nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
        }
        copy(1);
      } else if (c == '}' || c == ']') {
        copy(1);
        depth = std::max(0, depth - 1);
        valueEnded = depth == 0;
      } else if (c == ',') {
        if (closesNext()) {
          mended_.text += ' ';  // a trailing comma
          ++pos_;
        } else {
          copy(1);
        }
      } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
        copyNumber();
        valueEnded = depth == 0;
      } else if (isIdentChar(c)) {
        while (pos_ < text_.size() && isIdentChar(text_[pos_])) {
          copy(1);
        }
        valueEnded = depth == 0;
      } else {
        copy(1);
      }
      if (valueEnded && firstValueOnly_) {
        break;
      }
    }
    mended_.end = pos_;
    return std::move(mended_);
  }

 private:
  void copy(std::size_t count) {
    mended_.text.append(text_.substr(pos_, count));
    pos_ += count;
  }

  // The next bytes of the mended text stand for the original at `pos_`.
  void anchor() { mended_.anchors.emplace_back(mended_.text.size(), pos_); }

  // Comments become spaces (line breaks stay), so positions keep.
  Result<bool> blankComment() {
    std::size_t close = 0;
    if (text_[pos_ + 1] == '/') {
      close = text_.find('\n', pos_);
      close = close == std::string_view::npos ? text_.size() : close;
    } else {
      close = text_.find("*/", pos_ + 2);
      if (close == std::string_view::npos) {
        return failureAt(text_, pos_, "unterminated comment");
      }
      close += 2;
    }
    for (; pos_ < close; ++pos_) {
      mended_.text += text_[pos_] == '\n' ? '\n' : ' ';
    }
    return true;
  }

  // Whether only space and comments stand between this comma and a
  // closing bracket.
  bool closesNext() const {
    std::size_t at = pos_ + 1;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++at;
      } else if (c == '/' && at + 1 < text_.size() && text_[at + 1] == '/') {
        at = text_.find('\n', at);
      } else if (c == '/' && at + 1 < text_.size() && text_[at + 1] == '*') {
        at = text_.find("*/", at + 2);
        at = at == std::string_view::npos ? at : at + 2;
      } else {
        return c == ']' || c == '}';
      }
      if (at == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  // "+1" loses its sign, ".5" gains its 0, and "5." or "5.e3" a 0 after
  // the point; anything else malformed is left for the library to refuse.
  void copyNumber() {
    if (text_[pos_] == '+') {
      ++pos_;
      anchor();
    }
    if (pos_ < text_.size() && text_[pos_] == '-') {
      copy(1);
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      mended_.text += '0';
      anchor();
    }
    while (pos_ < text_.size() && isNumberChar(text_[pos_])) {
      const bool bareDot =
          text_[pos_] == '.' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] < '0' || text_[pos_ + 1] > '9');
      copy(1);
      if (bareDot) {
        mended_.text += '0';
        anchor();
      }
    }
  }

  Result<bool> copyString() {
    const std::size_t start = pos_;
    copy(1);
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        copy(1);
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        static const char* digits = "0123456789abcdef";
        mended_.text += "\\u00";
        mended_.text += digits[(c >> 4) & 15];
        mended_.text += digits[c & 15];
        ++pos_;
        anchor();
        continue;
      }
      if (c != '\\') {
        copy(1);
        continue;
      }
      if (pos_ + 1 >= text_.size()) {
        break;
      }
      const char e = text_[pos_ + 1];
      if (std::string_view("\"\\/bfnrtu").find(e) != std::string_view::npos) {
        copy(2);
      } else {
        ++pos_;  // an unknown escape stands for its character
        anchor();
      }
    }
    return failureAt(text_, start, "unterminated string");
  }

  std::string_view text_;
  std::size_t pos_;
  JsonLimits limits_;
  bool firstValueOnly_;
  MendedText mended_;
};

// The library's reader, keeping where it stopped for every kind of error
// (a number out of range is not a parse_error, and would lose it).
class PositionedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit PositionedReader(Json& result) : json_sax_dom_parser(result, false) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& error) {
    position_ = position;
    reason_ = error.what();
    return false;
  }

  std::size_t position() const { return position_; }

  // The message without its "[json.exception...] parse error at line L,
  // column C: " prefix, whose position counts the mended text.
  std::string reason() const {
    std::string_view text(reason_);
    const std::size_t bracket = text.find("] ");
    if (bracket != std::string_view::npos) {
      text.remove_prefix(bracket + 2);
    }
    if (text.rfind("parse error", 0) == 0) {
      const std::size_t colon = text.find(": ");
      if (colon != std::string_view::npos) {
        text.remove_prefix(colon + 2);
      }
    }
    return std::string(text);
  }

 private:
  std::size_t position_ = 0;
  std::string reason_;
};

Result<Json> parse(std::string_view text, std::size_t offset, std::size_t* end, JsonLimits limits, bool firstOnly) {
  if (text.size() - std::min(offset, text.size()) > limits.maxBytes) {
    return Failure{"JSON: the text is larger than " + std::to_string(limits.maxBytes >> 20) + " MiB"};
  }
  auto mended = Mender(text, offset, limits, firstOnly).run();
  if (!mended) {
    return Failure{mended.error()};
  }
  Json value;
  PositionedReader reader(value);
  if (!Json::sax_parse(mended->text, &reader)) {
    // The position counts the characters read, the offending one included.
    const std::size_t read = reader.position();
    return failureAt(text, mended->original(read > 0 ? read - 1 : 0), reader.reason());
  }
  if (end != nullptr) {
    *end = mended->end;
  }
  return value;
}

}  // namespace

Result<Json> parseJson(std::string_view text, JsonLimits limits) { return parse(text, 0, nullptr, limits, false); }

Result<Json> parseJsonValueAt(std::string_view text, std::size_t offset, std::size_t* end, JsonLimits limits) {
  return parse(text, offset, end, limits, true);
}

const Json* jsonMember(const Json& value, std::string_view key, bool ignoringCase) {
  if (!value.is_object()) {
    return nullptr;
  }
  const Json::object_t& members = value.get_ref<const Json::object_t&>();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (ignoringCase ? equalsIgnoringCase(it->first, key) : it->first == key) {
      return &it->second;
    }
  }
  return nullptr;
}

}  // namespace lp::shaders
