#include "platform/composer/shaders/glsl_text.h"

#include <algorithm>
#include <vector>

#include "platform/composer/shaders/ascii_text.h"

namespace lp::shaders {
namespace {

// The directive word of a preprocessor line ("version" for "  # version 450"),
// or empty for other lines.
std::string_view directiveOf(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
    ++i;
  }
  if (i >= line.size() || line[i] != '#') {
    return {};
  }
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
    ++i;
  }
  const std::size_t start = i;
  while (i < line.size() && isIdentChar(line[i])) {
    ++i;
  }
  return line.substr(start, i - start);
}

// Walks `source`, handing each stretch of code outside comments to
// `code(begin, end)` and copying comments through `comment(begin, end)`.
template <class Code, class Comment>
void walkCode(std::string_view source, Code code, Comment comment) {
  std::size_t i = 0;
  std::size_t runStart = 0;
  while (i < source.size()) {
    if (source[i] == '/' && i + 1 < source.size() && (source[i + 1] == '/' || source[i + 1] == '*')) {
      code(runStart, i);
      std::size_t end;
      if (source[i + 1] == '/') {
        end = source.find('\n', i);
        end = end == std::string_view::npos ? source.size() : end;
      } else {
        end = source.find("*/", i + 2);
        end = end == std::string_view::npos ? source.size() : end + 2;
      }
      comment(i, end);
      i = end;
      runStart = i;
    } else {
      ++i;
    }
  }
  code(runStart, source.size());
}

}  // namespace

std::string rewriteLines(std::string_view source, const std::function<std::string_view(std::string_view)>& edit) {
  std::string out;
  out.reserve(source.size());
  std::size_t pos = 0;
  while (pos <= source.size()) {
    std::size_t end = source.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) {
      end = source.size();
    }
    out.append(edit(source.substr(pos, end - pos)));
    if (last) {
      break;
    }
    out += '\n';
    pos = end + 1;
  }
  return out;
}

SeparatedGlsl separateDirectives(std::string_view source) {
  SeparatedGlsl out;
  out.body = rewriteLines(source, [&out](std::string_view line) -> std::string_view {
    const std::string_view directive = directiveOf(line);
    if (directive == "extension") {
      out.extensions.append(line);
      out.extensions += '\n';
      return {};
    }
    return directive == "version" ? std::string_view() : line;
  });
  return out;
}

void forEachIdentifier(std::string_view source, const std::function<void(std::string_view, std::size_t)>& visit) {
  walkCode(
      source,
      [&](std::size_t begin, std::size_t end) {
        std::size_t i = begin;
        while (i < end) {
          if (isIdentStart(source[i]) && (i == 0 || !isIdentChar(source[i - 1]))) {
            std::size_t j = i;
            while (j < end && isIdentChar(source[j])) {
              ++j;
            }
            visit(source.substr(i, j - i), i);
            i = j;
          } else if (source[i] >= '0' && source[i] <= '9') {
            // Skip numbers whole so that "1e5f" yields no identifier.
            while (i < end && isIdentChar(source[i])) {
              ++i;
            }
          } else {
            ++i;
          }
        }
      },
      [](std::size_t, std::size_t) {});
}

std::string replaceIdentifiers(std::string_view source,
                               std::span<const std::pair<std::string_view, std::string_view>> replacements) {
  std::string out;
  out.reserve(source.size() + 64);
  std::size_t copied = 0;
  forEachIdentifier(source, [&](std::string_view name, std::size_t offset) {
    const auto match =
        std::find_if(replacements.begin(), replacements.end(), [name](const auto& r) { return r.first == name; });
    if (match != replacements.end()) {
      out.append(source.substr(copied, offset - copied));
      out.append(match->second);
      copied = offset + name.size();
    }
  });
  out.append(source.substr(copied));
  return out;
}

bool onDirectiveLine(std::string_view source, std::size_t offset) {
  const std::size_t lineStart = offset == 0 ? 0 : source.rfind('\n', offset - 1);
  const std::size_t begin = lineStart == std::string_view::npos || offset == 0 ? 0 : lineStart + 1;
  std::size_t i = begin;
  while (i < source.size() && (source[i] == ' ' || source[i] == '\t')) {
    ++i;
  }
  if (i < source.size() && source[i] == '#') {
    return true;
  }
  // A macro body may continue over backslash-ended lines.
  if (begin >= 2 && source[begin - 2] == '\\') {
    return onDirectiveLine(source, begin - 2);
  }
  if (begin >= 3 && source[begin - 2] == '\r' && source[begin - 3] == '\\') {
    return onDirectiveLine(source, begin - 3);
  }
  return false;
}

int lineOf(std::string_view source, std::size_t offset) {
  offset = std::min(offset, source.size());
  return 1 + static_cast<int>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

namespace {

std::size_t skipSpace(std::string_view code, std::size_t i) {
  while (i < code.size() && (code[i] == ' ' || code[i] == '\t' || code[i] == '\n' || code[i] == '\r')) {
    ++i;
  }
  return i;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t begin = skipSpace(text, 0);
  std::size_t end = text.size();
  while (end > begin &&
         (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r')) {
    --end;
  }
  return text.substr(begin, end - begin);
}

// "1", "1.", "1.0", "1.00", each with an optional f.
bool isLiteralOne(std::string_view text) {
  if (text.empty() || text[0] != '1') {
    return false;
  }
  std::size_t i = 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] == '0') {
      ++i;
    }
  }
  if (i < text.size() && (text[i] == 'f' || text[i] == 'F')) {
    ++i;
  }
  return i == text.size();
}

// Whether `output = vec4(..., 1);` starts at `at` (just after the name).
bool assignsOpaqueVec4(std::string_view code, std::size_t at) {
  std::size_t i = skipSpace(code, at);
  if (i + 1 >= code.size() || code[i] != '=' || code[i + 1] == '=') {
    return false;
  }
  i = skipSpace(code, i + 1);
  if (code.substr(i, 4) != "vec4" || (i + 4 < code.size() && isIdentChar(code[i + 4]))) {
    return false;
  }
  i = skipSpace(code, i + 4);
  if (i >= code.size() || code[i] != '(') {
    return false;
  }
  int depth = 0;
  std::size_t lastArgument = i + 1;
  for (; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      break;
    } else if (c == ',' && depth == 1) {
      lastArgument = i + 1;
    } else if (c == ';' || c == '{' || c == '}') {
      return false;
    }
  }
  if (i >= code.size() || !isLiteralOne(trimmed(code.substr(lastArgument, i - lastArgument)))) {
    return false;
  }
  i = skipSpace(code, i + 1);
  return i < code.size() && code[i] == ';';
}

}  // namespace

bool writesOnlyOpaqueAlpha(std::string_view source, std::string_view output) {
  // Comments blanked, so that what is looked at is code and offsets hold.
  std::string code(source);
  walkCode(
      source, [](std::size_t, std::size_t) {},
      [&code](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          if (code[i] != '\n') {
            code[i] = ' ';
          }
        }
      });
  // The brace depth before each character.
  std::vector<int> depth(code.size() + 1, 0);
  for (std::size_t i = 0, d = 0; i < code.size(); ++i) {
    depth[i] = static_cast<int>(d);
    if (code[i] == '{') {
      ++d;
    } else if (code[i] == '}' && d > 0) {
      --d;
    }
  }
  depth[code.size()] = depth.empty() ? 0 : depth[code.size() - 1];

  struct Name {
    std::string_view name;
    std::size_t offset;
  };
  std::vector<Name> names;
  forEachIdentifier(code, [&names](std::string_view name, std::size_t offset) { names.push_back({name, offset}); });

  // main's block: from its '{' to the matching '}'.
  std::size_t bodyBegin = std::string::npos, bodyEnd = std::string::npos;
  for (const Name& n : names) {
    if (n.name != "main" || depth[n.offset] != 0) {
      continue;
    }
    std::size_t i = skipSpace(code, n.offset + n.name.size());
    if (i >= code.size() || code[i] != '(') {
      continue;
    }
    const std::size_t close = code.find(')', i);
    if (close == std::string::npos) {
      return false;
    }
    i = skipSpace(code, close + 1);
    if (i >= code.size() || code[i] != '{') {
      continue;
    }
    bodyBegin = i;
    for (std::size_t j = i + 1; j < code.size(); ++j) {
      if (code[j] == '}' && depth[j] == 1) {
        bodyEnd = j;
        break;
      }
    }
    break;
  }
  if (bodyBegin == std::string::npos || bodyEnd == std::string::npos) {
    return false;
  }
  const auto inMain = [&](std::size_t offset) { return offset > bodyBegin && offset < bodyEnd; };

  bool unconditional = false;
  for (const Name& n : names) {
    if (n.name == "discard" || n.name == "gl_FragData" || (n.name == "return" && inMain(n.offset))) {
      return false;
    }
    const bool directive = onDirectiveLine(code, n.offset);
    if (directive && inMain(n.offset) && (n.name == "if" || n.name == "ifdef" || n.name == "ifndef")) {
      return false;
    }
    if (n.name == "vec4" && directive) {
      return false;
    }
    if (n.name != output) {
      continue;
    }
    if (directive || !assignsOpaqueVec4(code, n.offset + n.name.size())) {
      return false;
    }
    if (inMain(n.offset) && depth[n.offset] == 1) {
      // A statement of its own: not the body of an if, else, for or while.
      std::size_t before = n.offset;
      while (before > 0 && (code[before - 1] == ' ' || code[before - 1] == '\t' || code[before - 1] == '\n' ||
                            code[before - 1] == '\r')) {
        --before;
      }
      const char previous = before > 0 ? code[before - 1] : ';';
      unconditional = unconditional || previous == ';' || previous == '{' || previous == '}';
    }
  }
  return unconditional;
}

}  // namespace lp::shaders
