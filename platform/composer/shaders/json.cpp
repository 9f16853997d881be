#include "platform/composer/shaders/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace lp::shaders {

const JsonValue* JsonValue::find(std::string_view key) const
{
    if (!isObject()) {
        return nullptr;
    }
    const Object& members = asObject();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->first == key) {
            return &it->second;
        }
    }
    return nullptr;
}

namespace {

class JsonReader {
public:
    JsonReader(std::string_view text, std::size_t offset, JsonLimits limits)
        : text_(text), pos_(offset), limits_(limits)
    {
    }

    bool readValue(JsonValue& out, int depth)
    {
        if (!skipSpace()) {
            return false;
        }
        if (pos_ >= text_.size()) {
            return fail("unexpected end of input");
        }
        const char c = text_[pos_];
        switch (c) {
        case '{':
            return readObject(out, depth);
        case '[':
            return readArray(out, depth);
        case '"': {
            std::string s;
            if (!readString(s)) {
                return false;
            }
            out = JsonValue(std::move(s));
            return true;
        }
        case 't':
            return readWord("true", JsonValue(true), out);
        case 'f':
            return readWord("false", JsonValue(false), out);
        case 'n':
            return readWord("null", JsonValue(), out);
        default:
            if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
                return readNumber(out);
            }
            return fail(std::string("unexpected character '") + printable(c) + "'");
        }
    }

    // Skips whitespace and comments; false only for an unterminated comment.
    bool skipSpace()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (pos_ < text_.size() && text_[pos_] != '\n') {
                    ++pos_;
                }
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                const std::size_t close = text_.find("*/", pos_ + 2);
                if (close == std::string_view::npos) {
                    return fail("unterminated comment");
                }
                pos_ = close + 2;
            } else {
                break;
            }
        }
        return true;
    }

    std::size_t position() const { return pos_; }
    const std::string& error() const { return error_; }

    bool fail(const std::string& what)
    {
        if (error_.empty()) {
            std::size_t line = 1;
            std::size_t column = 1;
            for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
                if (text_[i] == '\n') {
                    ++line;
                    column = 1;
                } else {
                    ++column;
                }
            }
            error_ = "JSON: " + what + " at line " + std::to_string(line) + ", column " + std::to_string(column);
        }
        return false;
    }

private:
    static std::string printable(char c)
    {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            static const char* digits = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
        }
        return std::string(1, c);
    }

    bool enter(int depth)
    {
        if (depth >= limits_.maxDepth) {
            return fail("nesting deeper than " + std::to_string(limits_.maxDepth) + " levels");
        }
        return true;
    }

    bool readObject(JsonValue& out, int depth)
    {
        if (!enter(depth)) {
            return false;
        }
        ++pos_; // '{'
        JsonValue::Object members;
        for (;;) {
            if (!skipSpace()) {
                return false;
            }
            if (pos_ >= text_.size()) {
                return fail("unterminated object");
            }
            if (text_[pos_] == '}') {
                ++pos_;
                break;
            }
            if (text_[pos_] != '"') {
                return fail("expected a quoted key");
            }
            std::string key;
            if (!readString(key)) {
                return false;
            }
            if (!skipSpace()) {
                return false;
            }
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return fail("expected ':' after key \"" + key + "\"");
            }
            ++pos_;
            JsonValue value;
            if (!readValue(value, depth + 1)) {
                return false;
            }
            members.emplace_back(std::move(key), std::move(value));
            if (!skipSpace()) {
                return false;
            }
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_; // a trailing comma before '}' is tolerated by the loop
            } else if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                break;
            } else {
                return fail(pos_ >= text_.size() ? "unterminated object" : "expected ',' or '}'");
            }
        }
        out = JsonValue(std::move(members));
        return true;
    }

    bool readArray(JsonValue& out, int depth)
    {
        if (!enter(depth)) {
            return false;
        }
        ++pos_; // '['
        JsonValue::Array items;
        for (;;) {
            if (!skipSpace()) {
                return false;
            }
            if (pos_ >= text_.size()) {
                return fail("unterminated array");
            }
            if (text_[pos_] == ']') {
                ++pos_;
                break;
            }
            JsonValue value;
            if (!readValue(value, depth + 1)) {
                return false;
            }
            items.push_back(std::move(value));
            if (!skipSpace()) {
                return false;
            }
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
            } else if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                break;
            } else {
                return fail(pos_ >= text_.size() ? "unterminated array" : "expected ',' or ']'");
            }
        }
        out = JsonValue(std::move(items));
        return true;
    }

    bool readWord(std::string_view word, JsonValue value, JsonValue& out)
    {
        if (text_.substr(pos_, word.size()) != word) {
            return fail("unknown word");
        }
        pos_ += word.size();
        out = std::move(value);
        return true;
    }

    bool readNumber(JsonValue& out)
    {
        const std::size_t start = pos_;
        bool negative = false;
        if (text_[pos_] == '+' || text_[pos_] == '-') {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        const std::size_t digits = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            const bool exponentSign = (c == '+' || c == '-') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E');
            if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || exponentSign) {
                ++pos_;
            } else {
                break;
            }
        }
        const std::string_view token = text_.substr(digits, pos_ - digits);
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (token.empty() || ec == std::errc::invalid_argument || ptr != token.data() + token.size() ||
            !(token[0] == '.' || (token[0] >= '0' && token[0] <= '9'))) {
            pos_ = start;
            return fail("malformed number");
        }
        if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
            pos_ = start;
            return fail("number out of range");
        }
        out = JsonValue(negative ? -value : value);
        return true;
    }

    static void appendUtf8(std::string& s, std::uint32_t code)
    {
        if (code < 0x80) {
            s += static_cast<char>(code);
        } else if (code < 0x800) {
            s += static_cast<char>(0xC0 | (code >> 6));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            s += static_cast<char>(0xE0 | (code >> 12));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (code >> 18));
            s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool readHex4(std::uint32_t& code)
    {
        if (pos_ + 4 > text_.size()) {
            return fail("short \\u escape");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_ + i];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail("bad \\u escape");
            }
        }
        pos_ += 4;
        return true;
    }

    bool readString(std::string& out)
    {
        const std::size_t start = pos_;
        ++pos_; // opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                std::uint32_t code = 0;
                if (!readHex4(code)) {
                    return false;
                }
                if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
                    const std::size_t save = pos_;
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (!readHex4(low)) {
                        return false;
                    }
                    if (low >= 0xDC00 && low < 0xE000) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        pos_ = save; // an unpaired surrogate; the next escape stands alone
                    }
                }
                if (code >= 0xD800 && code < 0xE000) {
                    code = 0xFFFD;
                }
                appendUtf8(out, code);
                break;
            }
            default:
                out += e; // '"', '\\', '/' and, leniently, anything else
                break;
            }
        }
        pos_ = start;
        return fail("unterminated string");
    }

    std::string_view text_;
    std::size_t pos_;
    JsonLimits limits_;
    std::string error_;
};

} // namespace

Result<JsonValue> parseJsonValueAt(std::string_view text, std::size_t offset, std::size_t* end, JsonLimits limits)
{
    JsonReader reader(text, offset, limits);
    JsonValue value;
    if (!reader.readValue(value, 0)) {
        return Failure{reader.error()};
    }
    if (end != nullptr) {
        *end = reader.position();
    }
    return value;
}

Result<JsonValue> parseJson(std::string_view text, JsonLimits limits)
{
    JsonReader reader(text, 0, limits);
    JsonValue value;
    if (!reader.readValue(value, 0)) {
        return Failure{reader.error()};
    }
    if (!reader.skipSpace()) {
        return Failure{reader.error()};
    }
    if (reader.position() != text.size()) {
        reader.fail("unexpected text after the value");
        return Failure{reader.error()};
    }
    return value;
}

} // namespace lp::shaders
