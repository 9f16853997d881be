#include "platform/composer/shaders/glsl_text.h"

#include <algorithm>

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

}  // namespace lp::shaders
