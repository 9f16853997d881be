// "Lua": a sandboxed Lua 5.4 script (see lua/script.h) called once a frame
// as main(inputs, context), with the ports the patch entry declares.
//
// Settings: "source" (the script) or "path" (relative to the composition's
// folder); "inputPorts" and "outputPorts": arrays of {key, type, name,
// default, minimum, maximum, menuItems}. The script's inputs table holds the
// input ports' values by key; what main returns sets the output ports of
// the same keys (a key it leaves out keeps its value). The context has
// time, mouse (normalised to the window), event (the frame's event, when
// it took one) and, inside an iterator, iteration {index, count,
// position}. A script that fails to compile or raises is reported once
// for each error text; the frame goes on.
#include <memory>
#include <vector>

#include "platform/composer/composer_log.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/lua/script.h"
#include "platform/composer/patches/appkit_lua_bridge.h"
#include "platform/composer/patches/builtin_patches.h"
#include "platform/composer/patches/shader_ports.h"
#include "platform/composer/qc_iterator.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

struct PortDeclaration {
  std::string key;
  PortType type;
  Ref<NSDictionary> attributes;
  Ref<NSObject> initial;
};

std::vector<PortDeclaration> declarations(const NSDictionary* entry, const char* setting, bool inputs) {
  std::vector<PortDeclaration> out;
  NSArray* list = CompositionBuilder::arraySetting(entry, setting);
  if (!list) return out;
  std::size_t index = 0;
  for (const auto& item : *list) {
    const std::string what = std::string("the Lua patch's ") + setting + " entry " + std::to_string(++index);
    const auto* decl = lp::as<NSDictionary>(item.get());
    if (!decl) raiseCompositionException(what + " should be a dictionary");
    NSString* key = CompositionBuilder::stringSetting(decl, "key");
    if (!key || key->length() == 0 || key->view().find('.') != std::string_view::npos) {
      raiseCompositionException(what + " needs a \"key\" without '.'");
    }
    for (const auto& seen : out) {
      if (seen.key == key->view()) raiseCompositionException(what + " repeats the key '" + key->str() + "'");
    }
    NSString* typeName = CompositionBuilder::stringSetting(decl, "type");
    std::optional<PortType> type = typeName ? portTypeFromName(typeName->view()) : std::optional(PortType::Structure);
    if (!type) raiseCompositionException(what + " has the unknown type '" + typeName->str() + "'");
    auto extra = NSMutableDictionary::create();
    Ref<NSObject> initial;
    if (inputs) {
      if (NSObject* def = decl->objectForKey("default")) {
        initial = coercePortValue(*type, def);
        if (!initial) raiseCompositionException(what + ": the default does not fit the type");
        extra->setObject(initial, QCPortAttributeDefaultValueKey);
      }
      for (const auto& [fileKey, attrKey] : {std::pair{"minimum", QCPortAttributeMinimumValueKey},
                                             std::pair{"maximum", QCPortAttributeMaximumValueKey}}) {
        if (NSObject* bound = decl->objectForKey(fileKey)) {
          if (!CompositionBuilder::isRangeBound(*type, bound)) {
            raiseCompositionException(what + ": \"" + fileKey + "\" should be a number" +
                                      (*type == PortType::Structure ? " or two" : ""));
          }
          extra->setObject(bound, attrKey);
        }
      }
      if (NSArray* items = CompositionBuilder::arraySetting(decl, "menuItems")) {
        extra->setObject(items, QCPortAttributeMenuItemsKey);
      }
    }
    NSString* name = CompositionBuilder::stringSetting(decl, "name");
    out.push_back({key->str(), *type, portAttributes(name ? name->view() : key->view(), *type, extra), initial});
  }
  return out;
}

class LuaPatch final : public QCPatch {
 public:
  LuaPatch(std::string source, const NSDictionary* entry) : source_(std::move(source)) {
    for (auto& decl : declarations(entry, "inputPorts", true)) {
      QCPort* port = addInputPort(decl.key, decl.type, decl.attributes);
      if (decl.initial) port->setValue(decl.initial);
    }
    for (auto& decl : declarations(entry, "outputPorts", false)) {
      addOutputPort(decl.key, decl.type, decl.attributes);
    }
    inputs_ = NSMutableDictionary::create();
  }

 protected:
  bool execute(FrameState& frame, std::string&) override {
    if (broken_) return false;
    if (!script_ && !compile()) return false;
    for (const auto& port : inputPorts()) {
      if (port->value()) {
        inputs_->setObject(port->value(), port->key());
      } else {
        inputs_->removeObjectForKey(port->key());
      }
    }
    lp::lua::Context context;
    context.time = frame.time;
    if (const std::optional<NSPoint> mouse = mouseLocation(frame)) context.mouse = *mouse;
    context.event = inputEvent(frame);
    if (const std::optional<SharedBeat> beat = sharedBeat(frame)) {
      context.beat = lp::lua::Beat{beat->beat, beat->phase, beat->tempo};
    }
    if (const QCIterator* iterator = enclosingIterator(this)) {
      const Iteration it = currentIteration(iterator);
      context.iteration = lp::lua::Iteration{it.index, it.count, it.position};
    }
    Ref<NSDictionary> outputs;
    if (!script_->call(inputs_, context, &outputs)) return false;
    for (const auto& port : outputPorts()) {
      if (NSObject* value = outputs->objectForKey(port->key())) port->setValue(value);
    }
    return true;
  }

 private:
  bool compile() {
    lp::lua::Hooks hooks;
    hooks.bridge = &appkitLuaBridge();
    const std::string who = identifier()->str();
    hooks.report = [who](const std::string& error) { reportPatchFailure({"Lua", who, error}); };
    hooks.log = [who](const std::string& line) { logLine("patch '%s' (Lua) prints: %s", who.c_str(), line.c_str()); };
    std::string error;
    script_ = lp::lua::Script::compile(source_, who, &error, lp::lua::Limits{}, std::move(hooks));
    if (!script_) {
      broken_ = true;
      return false;
    }
    return true;
  }

  std::string source_;
  Ref<NSMutableDictionary> inputs_;
  std::unique_ptr<lp::lua::Script> script_;
  bool broken_ = false;
};

}  // namespace

void registerLuaPatch(const PatchClassSink& add) {
  add("Lua", [](const NSDictionary* entry, CompositionBuilder& builder) -> Ref<QCPatch> {
    std::string source = shaderSourceSetting(entry, builder, nullptr);
    return makeRef<LuaPatch>(std::move(source), entry);
  });
}

}  // namespace lp::composer
