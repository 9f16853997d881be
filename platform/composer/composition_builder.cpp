#include "platform/composer/composition_builder.h"

#include <cctype>
#include <optional>

#include "platform/composer/patch_registry.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/lp_assert.h"

namespace lp::composer {

namespace {

// Deep enough for any composition a person makes, shallow enough that a
// hostile file cannot exhaust the stack.
constexpr int kMaxNesting = 32;

const char* kindName(const NSObject* value) {
  if (!value) return "nothing";
  if (lp::as<NSString>(value)) return "a string";
  if (lp::as<NSNumber>(value)) return "a number";
  if (lp::as<NSDictionary>(value)) return "a dictionary";
  if (lp::as<NSArray>(value)) return "an array";
  if (lp::as<NSData>(value)) return "data";
  return "an object";
}

[[noreturn]] void wrongKind(const std::string& what, const char* wanted, const NSObject* value) {
  raiseCompositionException(what + " should be " + wanted + ", not " + kindName(value));
}

std::string lowerFirst(const std::string& name) {
  std::string out;
  for (char c : name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out.empty() ? std::string("patch") : out;
}

// The attribute entries a published port takes from its file entry.
void copyAttribute(NSMutableDictionary* attributes, const NSDictionary* entry, const char* fileKey,
                   NSString* attributeKey, PortType type, bool isValue, const std::string& what) {
  NSObject* value = entry->objectForKey(fileKey);
  if (!value) return;
  if (isValue) {
    Ref<NSObject> converted = coercePortValue(type, value);
    if (!converted) wrongKind(what + " \"" + fileKey + "\"", "a value of the port's type", value);
    attributes->setObject(converted, attributeKey);
  } else {
    if (!CompositionBuilder::isRangeBound(type, value)) {
      wrongKind(what + " \"" + fileKey + "\"", type == PortType::Structure ? "a number or two" : "a number", value);
    }
    attributes->setObject(value, attributeKey);
  }
}

// An entry's value of kind T, nil when absent; raises when it is there
// with another kind.
template <class T>
T* typedSetting(const NSDictionary* entry, std::string_view key, const char* wanted) {
  NSObject* value = entry->objectForKey(key);
  if (!value) return nullptr;
  auto* typed = lp::as<T>(value);
  if (!typed) wrongKind("\"" + std::string(key) + "\"", wanted, value);
  return typed;
}

// Calls `each(item, what)` for every item of the array setting `key`,
// each of which must be a dictionary; `what` names the item for errors
// ("published input 2 of 'rootPatch'").
template <class Each>
void forEachDictionary(const NSDictionary* entry, std::string_view key, const char* noun, const std::string& where,
                       Each each) {
  NSArray* items = typedSetting<NSArray>(entry, key, "an array");
  if (!items) return;
  std::size_t index = 0;
  for (const auto& item : *items) {
    const std::string what = std::string(noun) + " " + std::to_string(++index) + " of " + where;
    const auto* dictionary = lp::as<NSDictionary>(item.get());
    if (!dictionary) wrongKind(what, "a dictionary", item.get());
    each(dictionary, what);
  }
}

// The key of a published port: given, not empty, and not yet taken by
// another of the macro's ports.
NSString* publishedKey(const QCPatch* macro, const NSDictionary* published, const std::string& what) {
  NSString* key = typedSetting<NSString>(published, "key", "a string");
  if (!key || key->length() == 0) raiseCompositionException(what + " has no key");
  if (macro->inputPort(key->view()) || macro->outputPort(key->view())) {
    raiseCompositionException(what + " reuses the key '" + key->str() + "'");
  }
  return key;
}

// The type a published port names, else the type of the port it leads to
// (`port`, nullptr when it names none).
PortType publishedType(const NSDictionary* published, const QCPort* port, const NSString* key,
                       const std::string& what) {
  if (NSString* typeName = typedSetting<NSString>(published, "type", "a string")) {
    const std::optional<PortType> type = portTypeFromName(typeName->view());
    if (!type) raiseCompositionException(what + " has the unknown type '" + typeName->str() + "'");
    return *type;
  }
  if (!port) raiseCompositionException(what + " ('" + key->str() + "') names neither a type nor a port");
  return port->type();
}

}  // namespace

bool CompositionBuilder::isRangeBound(PortType type, const NSObject* value) {
  if (lp::as<NSNumber>(value)) return true;
  // A structure holding a point has a point for each corner of its range.
  const auto* corner = lp::as<NSArray>(value);
  return type == PortType::Structure && corner && corner->count() == 2 && lp::as<NSNumber>(corner->objectAtIndex(0)) &&
         lp::as<NSNumber>(corner->objectAtIndex(1));
}

NSString* CompositionBuilder::stringSetting(const NSDictionary* entry, std::string_view key) {
  return typedSetting<NSString>(entry, key, "a string");
}

NSDictionary* CompositionBuilder::dictionarySetting(const NSDictionary* entry, std::string_view key) {
  return typedSetting<NSDictionary>(entry, key, "a dictionary");
}

NSArray* CompositionBuilder::arraySetting(const NSDictionary* entry, std::string_view key) {
  return typedSetting<NSArray>(entry, key, "an array");
}

void CompositionBuilder::applyInputValues(QCPatch* patch, const NSDictionary* entry) {
  NSDictionary* values = dictionarySetting(entry, "values");
  if (!values) return;
  const std::string who = "the patch '" + patch->identifier()->str() + "'";
  for (const auto& item : *values) {
    auto* key = lp::as<NSString>(item.key.get());
    QCPort* port = key ? patch->inputPort(key->view()) : nullptr;
    if (!port) {
      raiseCompositionException(who + " has no input '" + (key ? key->str() : std::string("?")) + "' to set");
    }
    if (!port->setValue(item.value.get())) {
      wrongKind("the value of the input '" + key->str() + "' of " + who,
                (std::string("a ") + portTypeName(port->type())).c_str(), item.value.get());
    }
  }
}

std::string CompositionBuilder::resolvePath(const NSString* path) const {
  const std::string& p = path->str();
  if (!p.empty() && p.front() == '/') return p;
  if (folder_.empty()) {
    raiseCompositionException("the relative path \"" + p +
                              "\" has no folder to start from: the composition was not read from a file");
  }
  return folder_ + "/" + p;
}

Ref<QCPatch> CompositionBuilder::buildRoot(const NSDictionary* rootPatch, const std::string& folder) {
  CompositionBuilder builder;
  builder.folder_ = folder;
  auto root = makeRef<QCPatch>();
  root->setIdentifier(NSString::create("rootPatch"));
  root->setPatchClassName("Macro");
  builder.buildMacroContents(root.get(), rootPatch);
  return root;
}

Ref<QCPatch> CompositionBuilder::buildPatch(const NSObject* value, std::size_t index, const std::string& where) {
  const auto* entry = lp::as<NSDictionary>(value);
  const std::string what = "patch " + std::to_string(index + 1) + " of " + where;
  if (!entry) wrongKind(what, "a dictionary", value);
  NSString* className = stringSetting(entry, "class");
  if (!className) raiseCompositionException(what + " names no class");
  PatchFactory factory = patchFactory(className->view());
  if (!factory) raiseCompositionException(what + " has the unknown class '" + className->str() + "'");
  Ref<QCPatch> patch = factory(entry, *this);
  LP_ASSERT(patch, "a patch factory answers a patch or raises");
  patch->setPatchClassName(className->str());
  return patch;
}

QCPort* CompositionBuilder::resolvePort(QCPatch* macro, NSObject* reference, bool input, const std::string& what) {
  auto* text = lp::as<NSString>(reference);
  if (!text) wrongKind(what, "a string \"patch.port\"", reference);
  const std::string_view ref = text->view();
  const std::size_t dot = ref.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == ref.size()) {
    raiseCompositionException(what + " \"" + text->str() + "\" should read \"patch.port\"");
  }
  QCPatch* patch = macro->subpatch(ref.substr(0, dot));
  if (!patch) raiseCompositionException(what + " names the missing patch '" + std::string(ref.substr(0, dot)) + "'");
  const std::string_view key = ref.substr(dot + 1);
  QCPort* port = input ? patch->inputPort(key) : patch->outputPort(key);
  if (!port) {
    raiseCompositionException(what + " names the missing " + (input ? "input" : "output") + " '" + std::string(key) +
                              "' of '" + std::string(ref.substr(0, dot)) + "'");
  }
  return port;
}

void CompositionBuilder::buildMacroContents(QCPatch* macro, const NSDictionary* entry) {
  if (++depth_ > kMaxNesting) raiseCompositionException("patches are nested too deeply");
  const std::string where = "'" + macro->identifier()->str() + "'";
  addSubpatches(macro, entry, where);
  connectSubpatches(macro, entry, where);
  publishInputs(macro, entry, where);
  publishOutputs(macro, entry, where);
  macro->prepareExecutionOrder();
  --depth_;
}

// The patches, each named by its identifier or after its class.
void CompositionBuilder::addSubpatches(QCPatch* macro, const NSDictionary* entry, const std::string& where) {
  if (NSArray* nodes = arraySetting(entry, "nodes")) {
    std::size_t index = 0;
    for (const auto& node : *nodes) {
      Ref<QCPatch> patch = buildPatch(node.get(), index, where);
      const auto* nodeEntry = lp::as<NSDictionary>(node.get());
      NSString* identifier = stringSetting(nodeEntry, "identifier");
      if (identifier) {
        if (identifier->length() == 0 || identifier->view().find('.') != std::string_view::npos) {
          raiseCompositionException("the identifier \"" + identifier->str() + "\" in " + where +
                                    " should be a non-empty name without '.'");
        }
        if (macro->subpatch(identifier->view())) {
          raiseCompositionException("two patches of " + where + " are called '" + identifier->str() + "'");
        }
        patch->setIdentifier(Ref<NSString>(identifier));
      } else {
        const std::string base = lowerFirst(patch->patchClassName());
        std::string name;
        for (std::size_t n = index + 1; name.empty() || macro->subpatch(name); ++n) name = base + std::to_string(n);
        patch->setIdentifier(NSString::create(name));
      }
      applyInputValues(patch.get(), nodeEntry);
      macro->addSubpatch(std::move(patch));
      ++index;
    }
  }
}

// The connections between the patches.
void CompositionBuilder::connectSubpatches(QCPatch* macro, const NSDictionary* entry, const std::string& where) {
  forEachDictionary(entry, "connections", "connection", where, [&](const auto* connection, const auto& what) {
    QCPort* from = resolvePort(macro, connection->objectForKey("from"), false, what + " \"from\"");
    QCPort* to = resolvePort(macro, connection->objectForKey("to"), true, what + " \"to\"");
    macro->connect(from, to);
  });
}

// Published inputs: ports of the macro that drive inputs inside it.
void CompositionBuilder::publishInputs(QCPatch* macro, const NSDictionary* entry, const std::string& where) {
  forEachDictionary(entry, "inputs", "published input", where, [&](const auto* published, const auto& what) {
    NSString* key = publishedKey(macro, published, what);
    std::vector<QCPort*> targets;
    if (NSObject* port = published->objectForKey("port")) {
      if (auto* list = lp::as<NSArray>(port)) {
        for (const auto& ref : *list) targets.push_back(resolvePort(macro, ref.get(), true, what + " \"port\""));
      } else {
        targets.push_back(resolvePort(macro, port, true, what + " \"port\""));
      }
    }
    const PortType type = publishedType(published, targets.empty() ? nullptr : targets.front(), key, what);
    auto attributes = targets.empty() ? NSMutableDictionary::create()
                                      : NSMutableDictionary::dictionaryWithDictionary(targets.front()->attributes());
    attributes->setObject(portTypeConstant(type), QCPortAttributeTypeKey);
    if (NSString* name = stringSetting(published, "name")) {
      attributes->setObject(name, QCPortAttributeNameKey);
    } else if (!attributes->objectForKey(QCPortAttributeNameKey)) {
      attributes->setObject(key, QCPortAttributeNameKey);
    }
    copyAttribute(attributes, published, "minimum", QCPortAttributeMinimumValueKey, type, false, what);
    copyAttribute(attributes, published, "maximum", QCPortAttributeMaximumValueKey, type, false, what);
    copyAttribute(attributes, published, "default", QCPortAttributeDefaultValueKey, type, true, what);
    if (NSArray* items = arraySetting(published, "menuItems")) {
      for (const auto& label : *items) {
        if (!lp::as<NSString>(label.get())) wrongKind(what + " \"menuItems\" entry", "a string", label.get());
      }
      attributes->setObject(items, QCPortAttributeMenuItemsKey);
    }
    // The port starts at its default: the file's, else the value the
    // (first) target had, so that publishing a port changes nothing.
    NSObject* initial = attributes->objectForKey(QCPortAttributeDefaultValueKey);
    Ref<NSObject> start =
        initial ? Ref<NSObject>(initial)
                : (targets.empty() ? zeroPortValue(type) : coercePortValue(type, targets.front()->value()));
    if (!initial && start) attributes->setObject(start, QCPortAttributeDefaultValueKey);
    QCPort* port = macro->publishInput(Ref<NSString>(key), type, attributes->copy());
    port->setValue(start);
    for (QCPort* target : targets) macro->connect(port, target);
  });
}

// Published outputs: ports of the macro that show outputs from inside it.
void CompositionBuilder::publishOutputs(QCPatch* macro, const NSDictionary* entry, const std::string& where) {
  forEachDictionary(entry, "outputs", "published output", where, [&](const auto* published, const auto& what) {
    NSString* key = publishedKey(macro, published, what);
    QCPort* source = nullptr;
    if (NSObject* port = published->objectForKey("port")) source = resolvePort(macro, port, false, what + " \"port\"");
    const PortType type = publishedType(published, source, key, what);
    auto attributes =
        source ? NSMutableDictionary::dictionaryWithDictionary(source->attributes()) : NSMutableDictionary::create();
    attributes->setObject(portTypeConstant(type), QCPortAttributeTypeKey);
    if (NSString* name = stringSetting(published, "name")) {
      attributes->setObject(name, QCPortAttributeNameKey);
    } else if (!source) {
      attributes->setObject(key, QCPortAttributeNameKey);
    }
    macro->publishOutput(Ref<NSString>(key), type, attributes->copy(), source);
  });
}

}  // namespace lp::composer
