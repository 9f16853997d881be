#include "platform/composer/shaders/shadertoy_source.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/composer/shaders/ascii_text.h"
#include "platform/composer/shaders/glsl_text.h"

namespace lp::shaders {
namespace {

constexpr std::string_view kUniformNames[] = {
    "iResolution", "iTime",        "iGlobalTime",        "iTimeDelta", "iFrameRate",
    "iFrame",      "iChannelTime", "iChannelResolution", "iMouse",     "iChannel0",
    "iChannel1",   "iChannel2",    "iChannel3",          "iDate",      "iSampleRate",
};

// The uniforms every pass sees, before the channels' samplers.
constexpr const char* kUniforms =
    "uniform vec3 iResolution;\n"
    "uniform float iTime;\n"
    "uniform float iTimeDelta;\n"
    "uniform float iFrameRate;\n"
    "uniform int iFrame;\n"
    "uniform float iChannelTime[4];\n"
    "uniform vec3 iChannelResolution[4];\n"
    "uniform vec4 iMouse;\n"
    "uniform vec4 iDate;\n"
    "uniform float iSampleRate;\n"
    "#define iGlobalTime iTime\n";

// Whether `line` declares one of the uniforms the generated stage declares:
// "uniform <type> <name>[...];" with nothing else on it but a comment.
bool declaresBuiltInUniform(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size() && words.size() < 3) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && isIdentChar(line[i])) {
      ++i;
    }
    if (i == start) {
      break;
    }
    words.push_back(line.substr(start, i - start));
  }
  if (words.size() < 3 || words[0] != "uniform") {
    return false;
  }
  if (std::find(std::begin(kUniformNames), std::end(kUniformNames), words[2]) == std::end(kUniformNames)) {
    return false;
  }
  const std::size_t semicolon = line.find(';', i);
  if (semicolon == std::string_view::npos || line.substr(i, semicolon - i).find(',') != std::string_view::npos) {
    return false;
  }
  const std::string_view rest = line.substr(semicolon + 1);
  const std::size_t tail = rest.find_first_not_of(" \t\r");
  return tail == std::string_view::npos || rest.substr(tail, 2) == "//";
}

std::string dropBuiltInUniforms(std::string_view body) {
  return rewriteLines(body,
                      [](std::string_view line) { return declaresBuiltInUniform(line) ? std::string_view() : line; });
}

// Whether `body` defines `name` as a function: the name followed by '('.
bool definesFunction(std::string_view body, std::string_view name) {
  bool found = false;
  forEachIdentifier(body, [&](std::string_view word, std::size_t offset) {
    if (found || word != name) {
      return;
    }
    const std::size_t next = body.find_first_not_of(" \t\r\n", offset + word.size());
    found = next != std::string_view::npos && body[next] == '(';
  });
  return found;
}

bool mentions(std::string_view body, std::string_view name) {
  bool found = false;
  forEachIdentifier(body, [&](std::string_view word, std::size_t) { found = found || word == name; });
  return found;
}

std::string samplers(const ShadertoyPass& pass) {
  std::string out;
  for (std::size_t i = 0; i < pass.channels.size(); ++i) {
    out += std::string("uniform ") + (pass.channels[i].samplesCube() ? "samplerCube" : "sampler2D") + " iChannel" +
           std::to_string(i) + ";\n";
  }
  return out;
}

// What calls the author's entry point: mainImage for the Image and buffer
// passes, mainCubemap for Cube A, once for each face.
std::string entryCall(const ShadertoyPass& pass, bool opaque) {
  std::string out = "void main()\n{\n    vec4 color = vec4(0.0, 0.0, 0.0, 1.0);\n";
  if (pass.type == ShadertoyPassType::Cube) {
    out +=
        "    vec2 face = gl_FragCoord.xy / iResolution.xy * 2.0 - 1.0;\n"
        "    mainCubemap(color, gl_FragCoord.xy, vec3(0.0), normalize(shadertoy_CubeFace * vec3(face, 1.0)));\n";
  } else {
    out += "    mainImage(color, gl_FragCoord.xy);\n";
  }
  const bool forceAlpha = opaque && pass.type == ShadertoyPassType::Image;
  out += forceAlpha ? "    shadertoy_FragColor = vec4(color.rgb, 1.0);\n" : "    shadertoy_FragColor = color;\n";
  return out + "}\n";
}

}  // namespace

bool hasOwnMain(std::string_view source) {
  const SeparatedGlsl separated = separateDirectives(source);
  return !mentions(separated.body, "mainImage") && definesFunction(separated.body, "main");
}

bool imagePassOpaque(const ShadertoyProgram& program, ShadertoySourceOptions options) {
  if (program.passes.empty() || program.passes.back().type != ShadertoyPassType::Image) {
    return false;
  }
  const std::string body =
      separateDirectives(program.common).body + "\n" + separateDirectives(program.passes.back().code).body;
  if (mentions(body, "discard")) {
    return false;
  }
  if (!hasOwnMain(program.passes.back().code)) {
    return options.opaque;
  }
  return writesOnlyOpaqueAlpha(body, "gl_FragColor");
}

Result<ShaderSources> generateShadertoyPassSources(const ShadertoyProgram& program, std::size_t passIndex,
                                                   const GlslDialect& dialect, ShadertoySourceOptions options) {
  const ShadertoyPass& pass = program.passes.at(passIndex);
  SeparatedGlsl separated = separateDirectives(pass.code);
  SeparatedGlsl common = separateDirectives(program.common);
  const char* entry = pass.type == ShadertoyPassType::Cube ? "mainCubemap" : "mainImage";
  const bool ownMain = !mentions(separated.body, entry) && definesFunction(separated.body, "main");
  if (!ownMain && !mentions(separated.body, entry)) {
    return Failure{"Shadertoy: the " + shadertoyPassName(pass) + " pass has no " + entry + " function"};
  }

  const std::string version = dialect.versionLine() + "\n";
  std::string compatibility;
  if (!dialect.compatibility) {
    compatibility = "#define texture2D texture\n#define textureCube texture\n";
  }

  ShaderSources sources;
  sources.vertex = version +
                   "void main()\n"
                   "{\n"
                   "    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
                   "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                   "}\n";
  std::string body = dropBuiltInUniforms(separated.body);
  static constexpr std::pair<std::string_view, std::string_view> kFragColor[] = {
      {"gl_FragColor", "shadertoy_FragColor"},
  };
  const bool declareOutput = !ownMain || mentions(body, "gl_FragColor");
  if (ownMain) {
    // A source in the glslCanvas manner writes gl_FragColor, or has an
    // out variable of its own.
    body = replaceIdentifiers(body, kFragColor);
  }
  sources.fragment = version + common.extensions + separated.extensions + compatibility + kUniforms + samplers(pass) +
                     (pass.type == ShadertoyPassType::Cube ? "uniform mat3 shadertoy_CubeFace;\n" : "") +
                     (declareOutput ? "out vec4 shadertoy_FragColor;\n" : "");
  if (!program.common.empty()) {
    sources.fragment += "#line 1 2\n" + dropBuiltInUniforms(common.body) + "\n";
  }
  sources.fragment += "#line 1 0\n" + body + "\n";
  if (!ownMain) {
    sources.fragment += "#line 1 1\n" + entryCall(pass, options.opaque);
  }
  return sources;
}

Result<ShaderSources> generateShadertoySources(std::string_view source, const GlslDialect& dialect,
                                               ShadertoySourceOptions options) {
  return generateShadertoyPassSources(singlePassShadertoyProgram(std::string(source)), 0, dialect, options);
}

}  // namespace lp::shaders
