#include "platform/composer/patches/plugin_patch.h"

#include <exception>

#include "platform/composer/appkit_values.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"

namespace lp::composer {

namespace {

PortType portTypeOf(PluginPortType type) {
  switch (type) {
    case PluginPortType::Boolean:
      return PortType::Boolean;
    case PluginPortType::Index:
      return PortType::Index;
    case PluginPortType::Number:
      return PortType::Number;
    case PluginPortType::String:
      return PortType::String;
    case PluginPortType::Color:
      return PortType::Color;
  }
  return PortType::Number;
}

bool isScalar(PluginPortType type) {
  return type == PluginPortType::Boolean || type == PluginPortType::Index || type == PluginPortType::Number;
}

Ref<NSDictionary> attributesFor(const PluginClassRecord::Port& port, bool input) {
  const PortType type = portTypeOf(port.type);
  auto extra = NSMutableDictionary::create();
  if (input && isScalar(port.type)) {
    Ref<NSObject> def = coercePortValue(type, NSNumber::numberWithDouble(port.defaultValue));
    extra->setObject(def, QCPortAttributeDefaultValueKey);
    if (port.minimum < port.maximum) {
      extra->setObject(NSNumber::numberWithDouble(port.minimum), QCPortAttributeMinimumValueKey);
      extra->setObject(NSNumber::numberWithDouble(port.maximum), QCPortAttributeMaximumValueKey);
    }
  }
  return portAttributes(port.name, type, extra);
}

class Settings final : public PluginSettings {
 public:
  explicit Settings(const NSDictionary* entry) : entry_(entry) {}
  bool has(const char* key) const override { return entry_->objectForKey(key) != nullptr; }
  double number(const char* key, double fallback) const override {
    NSObject* value = entry_->objectForKey(key);
    return lp::as<NSNumber>(value) ? lp::doubleValue(value) : fallback;
  }
  std::string_view string(const char* key) const override {
    const auto* text = lp::as<NSString>(entry_->objectForKey(key));
    return text ? text->view() : std::string_view();
  }

 private:
  const NSDictionary* entry_;
};

class PluginPatchAdapter final : public QCPatch {
 public:
  PluginPatchAdapter(std::shared_ptr<const PluginClassRecord> record, std::unique_ptr<PluginPatch> patch)
      : record_(std::move(record)), patch_(std::move(patch)) {
    for (const auto& port : record_->inputs) {
      QCPort* made = addInputPort(port.key, portTypeOf(port.type), attributesFor(port, true));
      if (isScalar(port.type)) made->setValue(NSNumber::numberWithDouble(port.defaultValue));
    }
    for (const auto& port : record_->outputs)
      addOutputPort(port.key, portTypeOf(port.type), attributesFor(port, false));
  }

 protected:
  bool execute(FrameState& frame, std::string& error) override {
    // What a plug-in's patch draws, if anything, is not known.
    frame.opaque = false;
    Frame view(*this, frame);
    std::string message;
    try {
      if (patch_->execute(view, &message)) return true;
    } catch (...) {
      // Failed like a patch that says so: the rest of the frame goes on.
      error = "the plug-in " + record_->plugin + " threw " + describeException() + " while executing";
      return false;
    }
    error = message.empty() ? std::string("the plug-in's patch failed") : message;
    return false;
  }

 private:
  class Frame final : public PluginFrame {
   public:
    Frame(PluginPatchAdapter& patch, const FrameState& frame) : patch_(patch), frame_(frame) {
      if (const std::optional<NSPoint> mouse = mouseLocation(frame)) mouse_ = *mouse;
    }
    double time() const override { return frame_.time; }
    int width() const override { return frame_.width; }
    int height() const override { return frame_.height; }
    double mouseX() const override { return mouse_.x; }
    double mouseY() const override { return mouse_.y; }
    double number(std::size_t input) const override {
      return input < inputs().size() ? inputs()[input]->doubleValue() : 0.0;
    }
    std::string_view string(std::size_t input) const override {
      if (input >= inputs().size()) return {};
      const auto* text = lp::as<NSString>(inputs()[input]->value());
      return text ? text->view() : std::string_view();
    }
    PluginColor color(std::size_t input) const override {
      PluginColor c;
      if (input >= inputs().size()) return c;
      if (auto rgba = colorComponents(inputs()[input]->value())) c = {rgba->red, rgba->green, rgba->blue, rgba->alpha};
      return c;
    }
    void setNumber(std::size_t output, double value) override {
      if (output < outputs().size()) outputs()[output]->setValue(NSNumber::numberWithDouble(value));
    }
    void setString(std::size_t output, std::string_view value) override {
      if (output < outputs().size()) outputs()[output]->setValue(NSString::create(value));
    }
    void setColor(std::size_t output, const PluginColor& value) override {
      if (output < outputs().size()) {
        outputs()[output]->setValue(makeColor(Rgba{value.red, value.green, value.blue, value.alpha}));
      }
    }

   private:
    const std::vector<Ref<QCPort>>& inputs() const { return patch_.inputPorts(); }
    const std::vector<Ref<QCPort>>& outputs() const { return patch_.outputPorts(); }
    PluginPatchAdapter& patch_;
    const FrameState& frame_;
    NSPoint mouse_{};
  };

  std::shared_ptr<const PluginClassRecord> record_;
  std::unique_ptr<PluginPatch> patch_;
};

bool validKey(const char* key) {
  if (!key || !*key) return false;
  for (const char* c = key; *c; ++c) {
    if (*c == '.') return false;
  }
  return true;
}

std::string validatePorts(const PluginPortInfo* ports, std::size_t count, const char* what) {
  if (count > 0 && !ports) return std::string("its ") + what + " list is missing";
  for (std::size_t i = 0; i < count; ++i) {
    if (!validKey(ports[i].key)) return std::string("one of its ") + what + " has no key, or one with a '.'";
    const int type = static_cast<int>(ports[i].type);
    if (type < 0 || type > static_cast<int>(PluginPortType::Color)) {
      return std::string("its ") + what + " '" + ports[i].key + "' has an unknown type";
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(ports[j].key) == ports[i].key) {
        return std::string("it declares the ") + what + " '" + ports[i].key + "' twice";
      }
    }
  }
  return {};
}

std::vector<PluginClassRecord::Port> recordPorts(const PluginPortInfo* ports, std::size_t count) {
  std::vector<PluginClassRecord::Port> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({ports[i].key, ports[i].type, ports[i].name ? ports[i].name : ports[i].key, ports[i].defaultValue,
                   ports[i].minimum, ports[i].maximum});
  }
  return out;
}

}  // namespace

std::string validatePluginClass(const PluginPatchClass& patchClass) {
  if (!patchClass.name || !*patchClass.name) return "a patch class has no name";
  if (!patchClass.create) return std::string("the class '") + patchClass.name + "' has no create function";
  std::string why = validatePorts(patchClass.inputs, patchClass.inputCount, "inputs");
  if (why.empty()) why = validatePorts(patchClass.outputs, patchClass.outputCount, "outputs");
  return why.empty() ? why : std::string("the class '") + patchClass.name + "': " + why;
}

PluginClassRecord recordPluginClass(const PluginPatchClass& patchClass) {
  return PluginClassRecord{patchClass.name, recordPorts(patchClass.inputs, patchClass.inputCount),
                           recordPorts(patchClass.outputs, patchClass.outputCount), patchClass.create};
}

std::string describeException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string("an exception (") + e.what() + ")";
  } catch (...) {
    return "an exception of an unknown type";
  }
}

PatchFactory pluginPatchFactory(std::shared_ptr<const PluginClassRecord> record) {
  return [record](const NSDictionary* entry, CompositionBuilder&) -> Ref<QCPatch> {
    Settings settings(entry);
    std::string error;
    PluginPatch* made = nullptr;
    try {
      made = record->create(settings, &error);
    } catch (...) {
      raiseCompositionException("the plug-in " + record->plugin + " threw " + describeException() +
                                " while creating a patch of its class '" + record->name + "'");
    }
    if (!made) {
      raiseCompositionException("the plug-in class '" + record->name + "' refused its settings" +
                                (error.empty() ? std::string() : ": " + error));
    }
    return makeRef<PluginPatchAdapter>(record, std::unique_ptr<PluginPatch>(made));
  };
}

}  // namespace lp::composer
