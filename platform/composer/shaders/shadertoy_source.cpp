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
    "iResolution", "iTime", "iGlobalTime", "iTimeDelta", "iFrameRate", "iFrame", "iChannelTime",
    "iChannelResolution", "iMouse", "iChannel0", "iChannel1", "iChannel2", "iChannel3", "iDate", "iSampleRate",
};

constexpr const char* kUniforms = "uniform vec3 iResolution;\n"
                                  "uniform float iTime;\n"
                                  "uniform float iTimeDelta;\n"
                                  "uniform float iFrameRate;\n"
                                  "uniform int iFrame;\n"
                                  "uniform float iChannelTime[4];\n"
                                  "uniform vec3 iChannelResolution[4];\n"
                                  "uniform vec4 iMouse;\n"
                                  "uniform sampler2D iChannel0;\n"
                                  "uniform sampler2D iChannel1;\n"
                                  "uniform sampler2D iChannel2;\n"
                                  "uniform sampler2D iChannel3;\n"
                                  "uniform vec4 iDate;\n"
                                  "uniform float iSampleRate;\n"
                                  "#define iGlobalTime iTime\n";

// Whether `line` declares one of the uniforms the generated stage declares:
// "uniform <type> <name>[...];" with nothing else on it but a comment.
bool declaresBuiltInUniform(std::string_view line)
{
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

std::string dropBuiltInUniforms(std::string_view body)
{
    return rewriteLines(body,
                        [](std::string_view line) { return declaresBuiltInUniform(line) ? std::string_view() : line; });
}

} // namespace

Result<ShaderSources> generateShadertoySources(std::string_view source, const GlslDialect& dialect,
                                               ShadertoySourceOptions options)
{
    SeparatedGlsl separated = separateDirectives(source);
    bool hasMainImage = false;
    forEachIdentifier(separated.body, [&hasMainImage](std::string_view name, std::size_t) {
        hasMainImage = hasMainImage || name == "mainImage";
    });
    if (!hasMainImage) {
        return Failure{"Shadertoy: the source has no mainImage function"};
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
    sources.fragment = version + separated.extensions + compatibility + kUniforms +
                       "out vec4 shadertoy_FragColor;\n#line 1 0\n" + dropBuiltInUniforms(separated.body) +
                       "\n#line 1 1\n"
                       "void main()\n"
                       "{\n"
                       "    vec4 color = vec4(0.0, 0.0, 0.0, 1.0);\n"
                       "    mainImage(color, gl_FragCoord.xy);\n" +
                       (options.opaque ? "    shadertoy_FragColor = vec4(color.rgb, 1.0);\n"
                                       : "    shadertoy_FragColor = color;\n") +
                       "}\n";
    return sources;
}

} // namespace lp::shaders
