#include "authoring/composition_wrapper.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "package/protocol_keys.h"
#include "platform/composer/appkit_values.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/lua/script.h"
#include "platform/composer/patches/shader_ports.h"
#include "platform/composer/port_type.h"
#include "platform/composer/qc_patch.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "authoring/source_error.h"

namespace lp::authoring {

namespace {

using lp::composer::PortType;

// One input of the shader patch, as the patch itself will publish it.
struct ShaderPort {
  std::string key;
  PortType type;
  Ref<NSDictionary> attributes;  // QCPortAttribute... keys
};

bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `word` occurs in `text` as a whole identifier.
bool mentions(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && isIdentifierChar(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool after = end < text.size() && isIdentifierChar(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

std::vector<ShaderPort> shaderPorts(const ShaderFile& shader) {
  std::vector<ShaderPort> ports;
  if (shader.kind == ShaderFile::Kind::Isf) {
    for (const auto& input : shader.document.inputs) {
      ports.push_back(
          {input.name, lp::composer::portTypeForInput(input), lp::composer::attributesForInput(input, nullptr)});
    }
  } else {
    // The Shadertoy patch has four image channels; only those the source
    // reads are worth a place in the parameter panel.
    for (int i = 0; i < 4; ++i) {
      const std::string key = "iChannel" + std::to_string(i);
      if (mentions(shader.fragmentText, key)) {
        ports.push_back({key, PortType::Image, lp::composer::portAttributes(key, PortType::Image)});
      }
    }
  }
  return ports;
}

Ref<NSString> text(std::string_view s) { return NSString::create(s); }

std::string ref(std::string_view patch, std::string_view port) { return std::string(patch) + "." + std::string(port); }

// A value as a composition file writes it: colours as [r, g, b, a], the
// rest (numbers, booleans, arrays of numbers) as they are.
Ref<NSObject> fileValue(NSObject* value) {
  if (auto rgba = lp::composer::colorComponents(value)) {
    return NSArray::arrayWithObjects(
        {NSNumber::numberWithDouble(rgba->red).get(), NSNumber::numberWithDouble(rgba->green).get(),
         NSNumber::numberWithDouble(rgba->blue).get(), NSNumber::numberWithDouble(rgba->alpha).get()});
  }
  return Ref<NSObject>(value);
}

// A Lua port declaration that gives the script's port the shader port's
// type and attributes, so that publishing it shows the same parameter.
Ref<NSDictionary> scriptInputDeclaration(const ShaderPort& port) {
  auto decl = NSMutableDictionary::create();
  decl->setObject(text(port.key), "key");
  decl->setObject(text(lp::composer::portTypeName(port.type)), "type");
  const NSDictionary* a = port.attributes.get();
  if (NSObject* name = a->objectForKey(QCPortAttributeNameKey)) decl->setObject(name, "name");
  if (NSObject* def = a->objectForKey(QCPortAttributeDefaultValueKey)) decl->setObject(fileValue(def), "default");
  if (NSObject* min = a->objectForKey(QCPortAttributeMinimumValueKey)) decl->setObject(min, "minimum");
  if (NSObject* max = a->objectForKey(QCPortAttributeMaximumValueKey)) decl->setObject(max, "maximum");
  if (NSObject* items = a->objectForKey(QCPortAttributeMenuItemsKey)) decl->setObject(items, "menuItems");
  return decl->copy();
}

Ref<NSDictionary> portDeclaration(std::string_view key, PortType type) {
  return NSDictionary::dictionaryWithPairs(
      {{LP_STR("key"), text(key).get()}, {LP_STR("type"), text(lp::composer::portTypeName(type)).get()}});
}

Ref<NSDictionary> publishedPort(std::string_view key, PortType type, std::string_view patch) {
  auto entry = NSMutableDictionary::create();
  entry->setObject(text(key), "key");
  entry->setObject(text(lp::composer::portTypeName(type)), "type");
  if (!patch.empty()) entry->setObject(text(ref(patch, key)), "port");
  return entry->copy();
}

Ref<NSDictionary> connection(std::string_view from, std::string_view to) {
  return NSDictionary::dictionaryWithPairs({{LP_STR("from"), text(from).get()}, {LP_STR("to"), text(to).get()}});
}

Ref<NSDictionary> shaderNode(const ShaderFile& shader) {
  auto node = NSMutableDictionary::create();
  node->setObject(text(shader.kind == ShaderFile::Kind::Isf ? "ISF" : "Shadertoy"), "class");
  node->setObject(text(kShaderPatch), "identifier");
  node->setObject(text(shader.fragmentText), "source");
  if (!shader.vertexText.empty()) node->setObject(text(shader.vertexText), "vertexSource");
  if (!shader.images.empty()) {
    auto images = NSMutableDictionary::create();
    for (const ImportedImage& image : shader.images) {
      images->setObject(NSData::dataWithBytes(image.bytes.data(), image.bytes.size()), image.name);
    }
    node->setObject(images->copy(), "images");
  }
  return node->copy();
}

// Lua's own quoting for a key: it is an identifier, but quoting keeps the
// generated text right whatever it is.
std::string luaString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Compiles the script as the player will (same sandbox, its top level run
// once), so that a script that cannot work stops the packing with its
// file and line instead of failing silently in the player.
void checkScript(const ScriptFile& script, const std::string& source) {
  auto compileError = [](const std::string& code, const std::string& chunk) {
    std::string error;
    lp::lua::Hooks hooks;
    hooks.report = [](const std::string&) {};
    hooks.log = [](const std::string&) {};
    auto compiled = lp::lua::Script::compile(code, chunk, &error, lp::lua::Limits{}, std::move(hooks));
    return compiled ? std::string() : (error.empty() ? std::string("it does not compile") : error);
  };
  const std::string chunk = std::filesystem::path(script.path).filename().string();
  const std::string error = compileError(source, chunk);
  if (error.empty()) return;
  const std::string own = compileError(script.text, chunk);
  if (!own.empty()) throw SourceError("the script " + script.path + " cannot run: " + own);
  throw SourceError("the script " + script.path + " cannot be extended with the shader's inputs (" + error +
                    "); a script that ends in a top-level return cannot be");
}

}  // namespace

std::string wrappedScriptSource(const std::string& script, const std::vector<std::string>& passThrough,
                                bool clearColor) {
  if (passThrough.empty() && !clearColor) return script;
  std::string out = script;
  if (!out.empty() && out.back() != '\n') out += '\n';
  out +=
      "\n"
      "-- Added by lwpack: a shader input that main does not return follows the\n"
      "-- published input of the same name.\n"
      "do\n"
      "  local scriptMain = main\n"
      "  local passThrough = {";
  for (std::size_t i = 0; i < passThrough.size(); ++i) out += (i ? ", " : "") + luaString(passThrough[i]);
  out +=
      "}\n"
      "  if type(scriptMain) == \"function\" then\n"
      "    main = function(inputs, context)\n"
      "      local outputs = scriptMain(inputs, context)\n"
      "      if outputs == nil then outputs = {} end\n"
      "      if type(outputs) ~= \"table\" then return outputs end\n"
      "      for _, key in ipairs(passThrough) do\n"
      "        if outputs[key] == nil then outputs[key] = inputs[key] end\n"
      "      end\n";
  if (clearColor) {
    out += "      local c = outputs." + std::string(kClearColorKey) +
           "\n"
           "      if type(c) == \"table\" and c.r ~= nil then\n"
           "        outputs." +
           std::string(kClearColorKey) +
           " = {c.r, c.g or 0, c.b or 0, c.a or 1}\n"
           "      end\n";
  }
  out +=
      "      return outputs\n"
      "    end\n"
      "  end\n"
      "end\n";
  return out;
}

Ref<NSDictionary> wrapComposition(const SourceFiles& input, bool protocol) {
  const ShaderFile* shader = input.shader ? &*input.shader : nullptr;
  const ScriptFile* script = input.script ? &*input.script : nullptr;
  if (!shader && !script) throw SourceError("nothing to wrap: give a shader or --script");

  const std::vector<ShaderPort> ports = shader ? shaderPorts(*shader) : std::vector<ShaderPort>{};
  const std::vector<NSString*> inputKeys = {lp::protocol::applicationInputPort(), lp::protocol::windowInputPort()};
  const std::vector<NSString*> outputKeys = {lp::protocol::windowOutputPort(), lp::protocol::applicationOutputPort()};
  // The shader core reserves names with a leading '_', so no shader input
  // can collide with a protocol port.

  auto nodes = NSMutableArray::create();
  auto connections = NSMutableArray::create();
  auto published = NSMutableArray::create();
  auto publishedOutputs = NSMutableArray::create();

  if (script) {
    const bool clear = !shader;
    auto scriptInputs = NSMutableArray::create();
    auto scriptOutputs = NSMutableArray::create();
    std::vector<std::string> passThrough;
    for (const ShaderPort& port : ports) {
      scriptInputs->addObject(scriptInputDeclaration(port));
      scriptOutputs->addObject(portDeclaration(port.key, port.type));
      passThrough.push_back(port.key);
      published->addObject(publishedPort(port.key, port.type, kScriptPatch));
      connections->addObject(connection(ref(kScriptPatch, port.key), ref(kShaderPatch, port.key)));
    }
    if (protocol) {
      for (NSString* key : inputKeys) {
        scriptInputs->addObject(portDeclaration(key->view(), PortType::Structure));
        published->addObject(publishedPort(key->view(), PortType::Structure, kScriptPatch));
      }
      for (NSString* key : outputKeys) {
        scriptOutputs->addObject(portDeclaration(key->view(), PortType::Structure));
        publishedOutputs->addObject(publishedPort(key->view(), PortType::Structure, kScriptPatch));
      }
    }
    if (clear) {
      scriptOutputs->addObject(portDeclaration(kClearColorKey, PortType::Color));
      connections->addObject(connection(ref(kScriptPatch, kClearColorKey), ref(kClearPatch, "color")));
    }
    const std::string source = wrappedScriptSource(script->text, passThrough, clear);
    checkScript(*script, source);

    auto node = NSMutableDictionary::create();
    node->setObject(text("Lua"), "class");
    node->setObject(text(kScriptPatch), "identifier");
    node->setObject(text(source), "source");
    node->setObject(scriptInputs->copy(), "inputPorts");
    node->setObject(scriptOutputs->copy(), "outputPorts");
    nodes->addObject(node->copy());
    if (clear) {
      nodes->addObject(NSDictionary::dictionaryWithPairs(
          {{LP_STR("class"), text("Clear").get()}, {LP_STR("identifier"), text(kClearPatch).get()}}));
    }
  } else {
    for (const ShaderPort& port : ports) published->addObject(publishedPort(port.key, port.type, kShaderPatch));
    if (protocol) {
      // Nothing reads or writes them without a script, but a conforming
      // composition publishes them all the same.
      for (NSString* key : inputKeys) published->addObject(publishedPort(key->view(), PortType::Structure, ""));
      for (NSString* key : outputKeys) {
        publishedOutputs->addObject(publishedPort(key->view(), PortType::Structure, ""));
      }
    }
  }
  if (shader) nodes->addObject(shaderNode(*shader));

  auto rootPatch = NSMutableDictionary::create();
  rootPatch->setObject(nodes->copy(), "nodes");
  rootPatch->setObject(connections->copy(), "connections");
  rootPatch->setObject(published->copy(), "inputs");
  rootPatch->setObject(publishedOutputs->copy(), "outputs");

  auto protocols = NSMutableArray::create();
  if (protocol) protocols->addObject(lp::protocol::identifier());

  auto composition = NSMutableDictionary::create();
  composition->setObject(protocols->copy(), "protocols");
  composition->setObject(rootPatch->copy(), "rootPatch");

  // What lwpack wrote must build: a failure here is lwpack's own mistake
  // (or a shader the framework reads differently), caught before a bundle
  // that cannot play is made.
  try {
    (void)lp::composer::CompositionBuilder::buildRoot(rootPatch.get());
  } catch (const lp::Exception& e) {
    throw SourceError(std::string("the wrapped composition does not build: ") + e.what());
  }
  return composition->copy();
}

}  // namespace lp::authoring
