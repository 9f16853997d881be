#include "authoring/input_source.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/composer/shaders/shadertoy_source.h"
#include "platform/composer/shadertoy_composition.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/value_conversions.h"
#include "authoring/file_reading.h"
#include "authoring/source_error.h"

namespace lp::authoring {

namespace fs = std::filesystem;

namespace {

std::string extensionOf(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool isShaderExtension(const std::string& ext) {
  return ext == ".fs" || ext == ".frag" || ext == ".glsl" || ext == ".fsh";
}

// The shader in `text`, or the reasons why it is neither kind.
struct ShaderReading {
  std::optional<ShaderFile> shader;
  std::string isfReason;
  std::string shadertoyReason;
};

ShaderReading readShaderText(const std::string& path, std::string text) {
  ShaderReading reading;
  fs::path vertexPath = fs::path(path).replace_extension(".vs");
  std::string vertexText;
  std::error_code ec;
  if (fs::exists(vertexPath, ec)) vertexText = readTextFile(vertexPath.string(), "the vertex shader");

  auto isf = lp::shaders::parseIsfDocument(text, vertexText);
  if (isf) {
    ShaderFile shader;
    shader.kind = ShaderFile::Kind::Isf;
    shader.path = path;
    shader.fragmentText = std::move(text);
    shader.vertexText = std::move(vertexText);
    shader.document = std::move(*isf);
    const fs::path folder = fs::path(path).parent_path();
    shader.document.directory = folder.empty() ? "." : folder.string();
    for (const auto& imported : shader.document.imported) {
      for (const auto& [name, relative] : lp::shaders::isfImportedFiles(imported)) {
        std::vector<std::uint8_t> bytes;
        try {
          bytes = readWholeFile((folder / relative).string(), "the image \"" + name + "\" that the shader imports,");
        } catch (const SourceError& e) {
          throw SourceError(std::string(e.what()) + " (" + path + ")");
        }
        shader.images.push_back({name, relative, std::move(bytes)});
      }
    }
    reading.shader = std::move(shader);
    return reading;
  }
  reading.isfReason = isf.error();

  auto shadertoy = lp::shaders::generateShadertoySources(text, lp::shaders::GlslDialect{});
  // A main of its own with an ISF header that does not read is a broken
  // ISF shader, not a glslCanvas one.
  if (shadertoy && lp::shaders::hasOwnMain(text) && lp::shaders::hasIsfHeaderComment(text)) {
    shadertoy = lp::shaders::Failure{"it has a main of its own and an unreadable ISF header"};
  }
  if (shadertoy) {
    ShaderFile shader;
    shader.kind = ShaderFile::Kind::Shadertoy;
    shader.path = path;
    shader.fragmentText = std::move(text);
    reading.shader = std::move(shader);
    return reading;
  }
  reading.shadertoyReason = shadertoy.error();
  return reading;
}

ScriptFile readScript(const std::string& path) { return {path, readTextFile(path, "the script")}; }

// A whole Shadertoy program, the site's JSON or a folder of passes, made
// into its composition as the player makes it.
CompositionFile readShadertoyProgram(const std::string& path, std::vector<std::string>* notes) {
  auto made = lp::composer::shadertoyProgramComposition(path);
  if (!made) throw SourceError(path + " is no Shadertoy program (" + made.error() + ")");
  *notes = std::move(made->notes);
  // No bytes of its own: the composition is written out as XML.
  return CompositionFile{path, {}, NSPropertyListXMLFormat_v1_0, made->composition};
}

// Whether the text holds a header comment like an ISF shader: then the
// ISF reading's complaint is the one worth showing.
bool looksLikeIsf(std::string_view text) { return lp::shaders::hasIsfHeaderComment(text); }

void refuseShader(const std::string& path, const std::string& text, const ShaderReading& reading) {
  if (looksLikeIsf(text)) throw SourceError(path + " is not a usable ISF shader: " + reading.isfReason);
  throw SourceError(path + " is no ISF shader (" + reading.isfReason + ") and no Shadertoy shader (" +
                    reading.shadertoyReason + ")");
}

}  // namespace

ShaderFile readShaderFile(const std::string& path) {
  std::string text = readTextFile(path, "the shader");
  ShaderReading reading = readShaderText(path, text);
  if (!reading.shader) refuseShader(path, text, reading);
  return std::move(*reading.shader);
}

SourceFiles readSourceFiles(const SourceRequest& request) {
  SourceFiles input;
  if (!request.input.empty()) {
    const std::string ext = extensionOf(request.input);
    std::error_code ec;
    if (ext == ".json" || fs::is_directory(request.input, ec)) {
      input.composition = readShadertoyProgram(request.input, &input.notes);
    } else if (ext == ".lua") {
      if (!request.script.empty()) throw SourceError("two scripts given (" + request.input + " and --script)");
      input.script = readScript(request.input);
    } else if (isShaderExtension(ext)) {
      input.shader = readShaderFile(request.input);
    } else {
      std::vector<std::uint8_t> bytes = readWholeFile(request.input, "the input");
      Ref<NSData> data = NSData::dataWithVector(bytes);
      NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0;
      Ref<NSString> reason;
      Ref<NSObject> plist =
          NSPropertyListSerialization::propertyListFromData(data.get(), NSPropertyListImmutable, &format, &reason);
      if (auto* dictionary = lp::as<NSDictionary>(plist.get())) {
        input.composition = CompositionFile{request.input, std::move(bytes), format, Ref<NSDictionary>(dictionary)};
      } else if (plist) {
        throw SourceError(request.input + " is a property list but no composition (its top level is no dictionary)");
      } else {
        // Not a property list: perhaps a shader under another name.
        std::string text(bytes.begin(), bytes.end());
        const bool isText = text.find('\0') == std::string::npos && NSString::fromBytes(text)->str() == text;
        ShaderReading reading;
        if (isText) reading = readShaderText(request.input, text);
        if (!reading.shader && isText && looksLikeIsf(text)) refuseShader(request.input, text, reading);
        if (!reading.shader) {
          throw SourceError(request.input + " is no composition (" + (reason ? reason->str() : "no property list") +
                            "), no ISF shader and no Shadertoy shader");
        }
        input.shader = std::move(reading.shader);
      }
    }
  }
  if (!request.script.empty()) input.script = readScript(request.script);

  if (input.composition && input.script) {
    throw SourceError("--script wraps a shader (or stands alone); " + request.input + " is already a composition");
  }
  if (input.composition && request.protocol) {
    throw SourceError("--protocol wraps a shader or a script; " + request.input +
                      " is a composition, which declares its own protocols");
  }
  return input;
}

}  // namespace lp::authoring
