// An ISF shader as read from its file: the JSON header's meaning and the
// GLSL that follows it, before any source is generated.
//
// Reading is lenient in what shaders in the wild write (numbers for
// booleans, integers for floats, null defaults, lower-case "persistent",
// unknown keys) and strict where a mistake would reach the GLSL compiler as
// something confusing: every name must be a GLSL identifier used once, and
// every size expression must parse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/shaders/result.h"
#include "platform/composer/shaders/shader_input.h"

namespace lp::shaders {

struct IsfPass {
  std::string target;        // buffer name; empty renders straight to the output
  bool persistent = false;   // kept across frames
  bool floatTarget = false;  // 32-bit float channels instead of 8-bit
  // Size expressions as written (numbers become their text); empty means
  // the full render size.
  std::string width;
  std::string height;
};

// A buffer that no pass targets but the shader may still read: a version 1
// PERSISTENT_BUFFERS entry nobody renders into. It reads as transparent
// black at the given size.
struct IsfBuffer {
  std::string name;
  bool floatTarget = false;
  std::string width;
  std::string height;
};

struct IsfImportedImage {
  std::string name;
  std::string path;  // relative to the shader file's folder, as written
  // A cube map's six files (+X, -X, +Y, -Y, +Z, -Z), when PATH lists
  // them; `path` is then the first.
  std::vector<std::string> cubePaths;
  bool isCube() const { return !cubePaths.empty(); }
};

// The files an IMPORTED entry reads, each with the name its data goes by
// when a composition carries it: the image's own name, or for a cube's
// faces "sky[0]" to "sky[5]".
struct IsfImportedFile {
  std::string name;
  std::string path;
};
std::vector<IsfImportedFile> isfImportedFiles(const IsfImportedImage& image);

struct IsfDocument {
  int majorVersion = 2;    // 1 when ISFVSN is absent
  std::string isfVersion;  // ISFVSN as written, e.g. "2.0"; empty for version 1
  std::string vsn;         // the shader's own version, VSN
  std::string description;
  std::string credit;
  std::vector<std::string> categories;
  std::vector<InputInfo> inputs;  // in display order
  std::vector<IsfPass> passes;    // at least one
  std::vector<IsfBuffer> extraBuffers;
  std::vector<IsfImportedImage> imported;

  // The GLSL after the header, and the file line on which it starts, so
  // that compile errors can name lines of the file.
  std::string fragmentSource;
  int fragmentFirstLine = 1;
  // A .vs file's text, or empty for the default vertex stage.
  std::string vertexSource;
  // The folder of the .fs file when it was loaded from one, else empty.
  std::string directory;

  // The input named `name`, or nullptr.
  const InputInfo* findInput(std::string_view name) const;
};

// The variables a pass size expression may use, in slot order: "WIDTH" and
// "HEIGHT" (the render size), then one slot per input in `inputs` order,
// named after the input when it is a number (float, long, bool, event) and
// empty, so never matched, otherwise.
std::vector<std::string> sizeExpressionNames(const IsfDocument& document);

// Whether some /* */ comment of `text` opens with '{': the text means to
// be an ISF shader, so the ISF reading's complaint is the one to show.
bool hasIsfHeaderComment(std::string_view text);

// Reads an ISF fragment file's text (and, optionally, its .vs companion).
// The header is the first /* */ comment that opens with '{', wherever it
// stands; a text without one is no ISF shader, and the error says so in
// one line.
Result<IsfDocument> parseIsfDocument(std::string_view fragmentText, std::string_view vertexText = {});

// Reads `path` and, when present, the .vs file with the same base name.
Result<IsfDocument> loadIsfFile(const std::string& path);

}  // namespace lp::shaders
