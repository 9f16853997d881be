#include "platform/composer/shaders/isf_source.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/composer/shaders/glsl_text.h"

namespace lp::shaders {
namespace {

enum class Stage { Vertex, Fragment };

const char* uniformType(InputType type) {
  switch (type) {
    case InputType::Event:
    case InputType::Bool:
      return "bool";
    case InputType::Long:
      return "int";
    case InputType::Float:
      return "float";
    case InputType::Point2D:
      return "vec2";
    case InputType::Color:
      return "vec4";
    case InputType::Image:
    case InputType::Audio:
    case InputType::AudioFFT:
      return "sampler2D";
    case InputType::Cube:
      return "samplerCube";
  }
  return "float";
}

// The IMG_ functions are macros over the per-image uniforms; token pasting
// lets them work on an image named through a macro parameter too.
constexpr const char* kImageFunctions =
    "vec4 isf_sampleNorm(sampler2D image, vec4 rect, bool flip, vec2 coord)\n"
    "{\n"
    "    coord.y = flip ? 1.0 - coord.y : coord.y;\n"
    "    return texture(image, rect.xy + coord * rect.zw);\n"
    "}\n"
    "#define IMG_NORM_PIXEL(image, coord) isf_sampleNorm(image, _##image##_imgRect, _##image##_flip, coord)\n"
    "#define IMG_PIXEL(image, coord) "
    "isf_sampleNorm(image, _##image##_imgRect, _##image##_flip, (coord) / _##image##_imgSize)\n"
    "#define IMG_THIS_NORM_PIXEL(image) IMG_NORM_PIXEL(image, isf_FragNormCoord)\n"
    "#define IMG_NORM_THIS_PIXEL(image) IMG_NORM_PIXEL(image, isf_FragNormCoord)\n"
    "#define IMG_THIS_PIXEL(image) IMG_NORM_PIXEL(image, isf_FragNormCoord)\n"
    "#define IMG_SIZE(image) _##image##_imgSize\n";

constexpr std::array<std::string_view, 6> kImageFunctionNames{
    "IMG_PIXEL", "IMG_NORM_PIXEL", "IMG_THIS_PIXEL", "IMG_THIS_NORM_PIXEL", "IMG_NORM_THIS_PIXEL", "IMG_SIZE",
};

std::string declarations(const IsfDocument& document, const std::vector<std::string>& images,
                         const GlslDialect& dialect, Stage stage) {
  std::string out;
  if (!dialect.compatibility) {
    // Core profiles lost the old names that ISF sources still use.
    out +=
        "#define texture2D texture\n#define texture2DRect texture\n#define texture2DProj textureProj\n"
        "#define textureCube texture\n";
    out += stage == Stage::Vertex ? "#define varying out\n#define attribute in\n" : "#define varying in\n";
  }
  out +=
      "uniform int PASSINDEX;\n"
      "uniform vec2 RENDERSIZE;\n"
      "uniform float TIME;\n"
      "uniform float TIMEDELTA;\n"
      "uniform vec4 DATE;\n"
      "uniform int FRAMEINDEX;\n";
  for (const InputInfo& input : document.inputs) {
    if (!isImageType(input.type)) {
      out += std::string("uniform ") + uniformType(input.type) + " " + input.name + ";\n";
    }
  }
  for (const std::string& image : images) {
    out += std::string("uniform ") + (isfImageIsCube(document, image) ? "samplerCube " : "sampler2D ") + image + ";\n";
    out += "uniform vec4 _" + image + "_imgRect;\n";
    out += "uniform vec2 _" + image + "_imgSize;\n";
    out += "uniform bool _" + image + "_flip;\n";
  }
  out += stage == Stage::Vertex ? "out vec2 isf_FragNormCoord;\n" : "in vec2 isf_FragNormCoord;\n";
  out += kImageFunctions;
  return out;
}

// Words that GLSL 1.10 and 1.20 left free (or that old drivers let pass)
// and that later versions reserve; shaders of the older hosts use them as
// names.
constexpr std::string_view kLaterReservedWords[] = {
    "input",    "output",   "filter",   "sample",    "common",     "partition",     "active",
    "resource", "buffer",   "shared",   "patch",     "subroutine", "precise",       "coherent",
    "volatile", "restrict", "readonly", "writeonly", "superp",     "noperspective", "smooth",
    "flat",     "centroid", "layout",   "namespace", "using",      "cast",          "sizeof",
};

// Names of version 1 and of hosts that render with gl_FragColor, and with
// `renameReserved` the words above, each as isf_w_<word>.
std::string renameLegacy(std::string_view body, Stage stage, bool* writesFragColor, bool renameReserved = false) {
  bool usesFragColor = false;
  if (stage == Stage::Fragment) {
    forEachIdentifier(body, [&usesFragColor](std::string_view name, std::size_t) {
      usesFragColor = usesFragColor || name == "gl_FragColor";
    });
  }
  if (writesFragColor != nullptr) {
    *writesFragColor = usesFragColor;
  }
  std::vector<std::string> renamed;
  std::vector<std::pair<std::string_view, std::string_view>> renames = {
      {"vv_FragNormCoord", "isf_FragNormCoord"},
      {"vv_vertShaderInit", "isf_vertShaderInit"},
      {"gl_FragColor", "isf_FragColor"},
  };
  if (renameReserved) {
    renamed.reserve(std::size(kLaterReservedWords));
    for (std::string_view word : kLaterReservedWords) {
      renamed.push_back("isf_w_" + std::string(word));
      renames.emplace_back(word, renamed.back());
    }
  }
  return replaceIdentifiers(body, renames);
}

// The IMG_ macros paste their first argument into uniform names, so it has
// to be one of the shader's images (or a macro parameter, in a #define).
Result<bool> checkImageCalls(std::string_view body, const std::vector<std::string>& images, int firstLine,
                             const char* file) {
  std::string problem;
  forEachIdentifier(body, [&](std::string_view name, std::size_t offset) {
    if (!problem.empty() ||
        std::find(kImageFunctionNames.begin(), kImageFunctionNames.end(), name) == kImageFunctionNames.end() ||
        onDirectiveLine(body, offset)) {
      return;
    }
    std::size_t i = offset + name.size();
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) {
      ++i;
    }
    const int line = firstLine + lineOf(body, offset) - 1;
    const std::string where = " (" + std::string(file) + " line " + std::to_string(line) + ")";
    if (i >= body.size() || body[i] != '(') {
      problem = "ISF: " + std::string(name) + " is not called" + where;
      return;
    }
    const std::size_t argStart = i + 1;
    const std::size_t argEnd = body.find_first_of(",)", argStart);
    std::string_view argument =
        body.substr(argStart, (argEnd == std::string_view::npos ? body.size() : argEnd) - argStart);
    while (!argument.empty() && std::string_view(" \t\r\n").find(argument.front()) != std::string_view::npos) {
      argument.remove_prefix(1);
    }
    while (!argument.empty() && std::string_view(" \t\r\n").find(argument.back()) != std::string_view::npos) {
      argument.remove_suffix(1);
    }
    if (std::find(images.begin(), images.end(), argument) == images.end()) {
      problem = "ISF: " + std::string(name) + " names '" + std::string(argument) +
                "', which is no image of this shader" + where;
    }
  });
  if (!problem.empty()) {
    return Failure{problem};
  }
  return true;
}

// A shared clock's uniforms (shader_frame.h), which other hosts may not
// give: each is declared only for a stage that uses it and neither declares
// it itself nor has an input of its name (the input keeps the uniform).
constexpr std::array<std::string_view, 3> kSharedClockUniforms{"BEAT", "PHASE", "TEMPO"};

bool isTypeWord(std::string_view word) {
  static constexpr std::string_view kScalars[] = {"float", "int", "uint", "bool", "double"};
  if (std::find(std::begin(kScalars), std::end(kScalars), word) != std::end(kScalars)) return true;
  if (!word.empty() && std::string_view("biud").find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  return (word.size() == 4 && (word.substr(0, 3) == "vec" || word.substr(0, 3) == "mat") && word[3] >= '2' &&
          word[3] <= '4') ||
         (word.size() == 6 && word.substr(0, 3) == "mat" && word[4] == 'x');
}

std::string sharedClockDeclarations(const IsfDocument& document, std::string_view body) {
  std::string out;
  for (std::string_view name : kSharedClockUniforms) {
    if (document.findInput(name)) {
      continue;
    }
    bool used = false;
    bool declared = false;
    std::string_view previous;
    std::size_t previousEnd = 0;
    forEachIdentifier(body, [&](std::string_view word, std::size_t offset) {
      if (word == name) {
        // A type just before the name declares it ("uniform float BEAT",
        // "const float BEAT"); so does a macro of that name.
        const std::string_view between = body.substr(previousEnd, offset - previousEnd);
        const bool adjacent = !previous.empty() && between.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (onDirectiveLine(body, offset) || (adjacent && isTypeWord(previous))) {
          declared = true;
        } else {
          used = true;
        }
      }
      previous = word;
      previousEnd = offset + word.size();
    });
    if (used && !declared) {
      out += "uniform float " + std::string(name) + ";\n";
    }
  }
  return out;
}

constexpr const char* kVertexInit =
    "void isf_vertShaderInit()\n"
    "{\n"
    "    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
    "    isf_FragNormCoord = corner;\n"
    "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

}  // namespace

bool isfImageIsCube(const IsfDocument& document, std::string_view name) {
  if (const InputInfo* input = document.findInput(name)) {
    return input->type == InputType::Cube;
  }
  return std::any_of(document.imported.begin(), document.imported.end(),
                     [name](const IsfImportedImage& image) { return image.name == name && image.isCube(); });
}

std::vector<std::string> isfImageNames(const IsfDocument& document) {
  std::vector<std::string> names;
  for (const InputInfo& input : document.inputs) {
    if (isImageType(input.type)) {
      names.push_back(input.name);
    }
  }
  for (const IsfPass& pass : document.passes) {
    if (!pass.target.empty() && std::find(names.begin(), names.end(), pass.target) == names.end()) {
      names.push_back(pass.target);
    }
  }
  for (const IsfBuffer& buffer : document.extraBuffers) {
    names.push_back(buffer.name);
  }
  for (const IsfImportedImage& image : document.imported) {
    names.push_back(image.name);
  }
  return names;
}

Result<ShaderSources> generateIsfSources(const IsfDocument& document, const GlslDialect& dialect,
                                         IsfSourceOptions options) {
  const std::vector<std::string> images = isfImageNames(document);
  ShaderSources sources;

  SeparatedGlsl fragment = separateDirectives(document.fragmentSource);
  bool writesFragColor = false;
  const std::string fragmentBody =
      renameLegacy(fragment.body, Stage::Fragment, &writesFragColor, options.renameReservedWords);
  if (auto checked = checkImageCalls(fragmentBody, images, document.fragmentFirstLine, ".fs"); !checked) {
    return Failure{checked.error()};
  }
  sources.fragment = dialect.versionLine() + "\n" + fragment.extensions +
                     declarations(document, images, dialect, Stage::Fragment) +
                     sharedClockDeclarations(document, fragmentBody);
  if (writesFragColor) {
    // A source with its own out variable keeps it as the only output.
    sources.fragment += "out vec4 isf_FragColor;\n";
  }
  sources.fragment += "#line " + std::to_string(document.fragmentFirstLine) + " 0\n" + fragmentBody;

  if (document.vertexSource.empty()) {
    sources.vertex = dialect.versionLine() + "\n" + declarations(document, images, dialect, Stage::Vertex) +
                     kVertexInit + "void main()\n{\n    isf_vertShaderInit();\n}\n";
  } else {
    SeparatedGlsl vertex = separateDirectives(document.vertexSource);
    const std::string vertexBody = renameLegacy(vertex.body, Stage::Vertex, nullptr, options.renameReservedWords);
    if (auto checked = checkImageCalls(vertexBody, images, 1, ".vs"); !checked) {
      return Failure{checked.error()};
    }
    sources.vertex = dialect.versionLine() + "\n" + vertex.extensions +
                     declarations(document, images, dialect, Stage::Vertex) +
                     sharedClockDeclarations(document, vertexBody) + kVertexInit + "#line 1 1\n" + vertexBody;
  }
  return sources;
}

}  // namespace lp::shaders
