#include "platform/appkit/app/interface_file.h"

#include <string_view>
#include <vector>

#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/views/ns_event_types.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace lp {

namespace {

constexpr NSInteger kFormatVersion = 1;

// Function keys by name, as the file spells them: "F1" ... "F35".
std::optional<std::string> functionKeyCharacter(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'F') return std::nullopt;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 35) return std::nullopt;
  const unsigned code = NSF1FunctionKey + static_cast<unsigned>(n - 1);
  // U+F704 and up, in UTF-8 (three bytes).
  std::string out;
  out += static_cast<char>(0xE0 | (code >> 12));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
  return out;
}

// The actions of the documented commands (docs/interface-file.md). A menu
// item can send nothing else: a hand-edited file could otherwise bind any
// method a responder has (awakeFromNib, applicationWillTerminate:...) to a
// key, and the program's state to whoever presses it.
constexpr std::string_view kDocumentedActions[] = {
    "terminate:", "hide:", "parameters:", "showHelp:", "orderFrontStandardAboutPanel:",
};

bool isDocumentedAction(std::string_view action) {
  for (std::string_view known : kDocumentedActions) {
    if (action == known) return true;
  }
  return false;
}

struct Builder {
  std::string error;                           // the last failure's reason
  std::vector<Ref<NSMenuItem>> objectTargets;  // items to point at the new object
  std::vector<Ref<NSMenuItem>> applicationTargets;

  bool fail(std::string reason) {
    error = std::move(reason);
    return false;
  }

  template <class T>
  bool optional(const NSDictionary* dict, const char* key, const std::string& where, T** out) {
    NSObject* value = dict->objectForKey(key);
    *out = nullptr;
    if (!value) return true;
    *out = dynamic_cast<T*>(value);
    if (!*out) return fail(where + ": \"" + key + "\" has the wrong type");
    return true;
  }

  bool modifiers(const NSArray* names, const std::string& where, NSUInteger* mask) {
    *mask = 0;
    for (const auto& n : *names) {
      const auto* name = as<NSString>(n.get());
      if (!name) return fail(where + ": keyEquivalentModifiers holds something other than a name");
      if (name->isEqualToString("command")) {
        *mask |= NSEventModifierFlagCommand;
      } else if (name->isEqualToString("shift")) {
        *mask |= NSEventModifierFlagShift;
      } else if (name->isEqualToString("option")) {
        *mask |= NSEventModifierFlagOption;
      } else if (name->isEqualToString("control")) {
        *mask |= NSEventModifierFlagControl;
      } else {
        return fail(where + ": unknown modifier \"" + name->str() + "\"");
      }
    }
    return true;
  }

  Ref<NSMenuItem> item(const NSObject* value, const std::string& where) {
    const auto* dict = as<NSDictionary>(value);
    if (!dict) return fail(where + " is not a dictionary"), nullptr;
    if (boolValue(dict->objectForKey("separator"))) return NSMenuItem::separatorItem();

    NSString* title;
    NSString* action;
    NSString* key;
    NSArray* mods;
    NSString* target;
    NSDictionary* submenu;
    NSNumber* tag;
    NSNumber* enabled;
    if (!optional(dict, "title", where, &title) || !optional(dict, "action", where, &action) ||
        !optional(dict, "keyEquivalent", where, &key) || !optional(dict, "keyEquivalentModifiers", where, &mods) ||
        !optional(dict, "target", where, &target) || !optional(dict, "submenu", where, &submenu) ||
        !optional(dict, "tag", where, &tag) || !optional(dict, "enabled", where, &enabled)) {
      return nullptr;
    }
    if (!title) return fail(where + " has no title"), nullptr;
    const std::string named = where + " \"" + title->str() + "\"";

    auto made = makeRef<NSMenuItem>();
    made->setTitle(title);
    if (action) {
      if (action->length() == 0) return fail(named + ": the action is empty"), nullptr;
      if (!isDocumentedAction(action->view())) {
        return fail(named + ": \"" + action->str() + "\" is none of the documented commands' actions"), nullptr;
      }
      made->setAction(sel_registerName(action->UTF8String()));
    }
    if (key && key->length() > 0) {
      if (auto fkey = functionKeyCharacter(key->view())) {
        made->setKeyEquivalent(NSString::create(*fkey));
        made->setKeyEquivalentModifierMask(0);  // function keys stand alone unless told
      } else if (key->length() == 1) {
        made->setKeyEquivalent(key);
      } else {
        return fail(named + ": keyEquivalent \"" + key->str() + "\" is neither one character nor F1..F35"), nullptr;
      }
    }
    if (mods) {
      NSUInteger mask = 0;
      if (!modifiers(mods, named, &mask)) return nullptr;
      made->setKeyEquivalentModifierMask(mask);
    }
    if (target) {
      if (target->isEqualToString("object")) {
        objectTargets.push_back(made);
      } else if (target->isEqualToString("application")) {
        applicationTargets.push_back(made);
      } else if (!target->isEqualToString("firstResponder")) {
        return fail(named + ": unknown target \"" + target->str() + "\""), nullptr;
      }
    }
    if (tag) made->setTag(tag->integerValue());
    if (enabled) made->setEnabled(enabled->boolValue());
    if (submenu) {
      Ref<NSMenu> sub = menu(submenu, named);
      if (!sub) return nullptr;
      made->setSubmenu(sub);
    }
    return made;
  }

  Ref<NSMenu> menu(const NSDictionary* dict, const std::string& where) {
    NSString* title;
    NSArray* items;
    if (!optional(dict, "title", where, &title) || !optional(dict, "items", where, &items)) return nullptr;
    auto made = NSMenu::create(title);
    if (!items) return made;
    for (NSUInteger i = 0; i < items->count(); ++i) {
      Ref<NSMenuItem> one = item(items->objectAtIndex(i), where + " item " + std::to_string(i));
      if (!one) return nullptr;
      made->addItem(one);
    }
    return made;
  }
};

// With b.error set when it answers nothing.
std::optional<InterfaceFile> build(Builder& b, const NSDictionary* plist) {
  if (!plist) return b.fail("no interface description"), std::nullopt;
  if (NSObject* version = plist->objectForKey("LPInterfaceFormat")) {
    if (!as<NSNumber>(version) || integerValue(version) != kFormatVersion) {
      return b.fail("LPInterfaceFormat must be " + std::to_string(kFormatVersion)), std::nullopt;
    }
  }
  NSDictionary* objectDict;
  NSDictionary* menuDict;
  if (!b.optional(plist, "object", "the file", &objectDict) || !b.optional(plist, "mainMenu", "the file", &menuDict)) {
    return std::nullopt;
  }
  if (!objectDict) return b.fail("the file names no object"), std::nullopt;
  const auto* className = as<NSString>(objectDict->objectForKey("class"));
  if (!className || className->length() == 0) return b.fail("the object has no class name"), std::nullopt;

  InterfaceFile out;
  if (menuDict) {
    out.mainMenu = b.menu(menuDict, "mainMenu");
    if (!out.mainMenu) return std::nullopt;
  }
  Class cls = objc_getClass(className->UTF8String());
  if (!cls) {
    return b.fail("no class named " + className->str() + " (is it registered before the file is read?)"), std::nullopt;
  }
  out.object = Ref<NSObject>::adopt(class_createInstance(cls));
  if (!out.object) return b.fail("class " + className->str() + " cannot be made without arguments"), std::nullopt;
  for (auto& item : b.objectTargets) item->setTarget(out.object);
  for (auto& item : b.applicationTargets) item->setTarget(NSApplication::sharedApplication());
  return out;
}

}  // namespace

Result<std::string> mainInterfacePath(const NSBundle* bundle) {
  if (!bundle) return Failure{"there is no main bundle"};
  const auto* name = as<NSString>(bundle->objectForInfoDictionaryKey("NSMainNibFile"));
  if (!name || name->length() == 0) {
    return Failure{"Info.plist of " + bundle->bundlePath()->str() + " names no NSMainNibFile"};
  }
  Ref<NSString> path = bundle->pathForResource(name->view(), "plist");
  if (!path) return Failure{"the bundle has no resource " + name->str() + ".plist"};
  return path->str();
}

Result<InterfaceFile> loadInterfaceFile(const std::string& path) {
  Ref<NSData> data = NSData::dataWithContentsOfFile(path);
  if (!data) return Failure{path + ": cannot be read"};
  Ref<NSString> reason;
  Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, &reason);
  if (!plist) return Failure{path + ": not a property list (" + (reason ? reason->str() : "unreadable") + ")"};
  const auto* dict = as<NSDictionary>(plist.get());
  if (!dict) return Failure{path + ": the top level is not a dictionary"};
  Result<InterfaceFile> built = buildInterface(dict);
  if (!built) return Failure{path + ": " + built.error()};
  return built;
}

Result<InterfaceFile> buildInterface(const NSDictionary* plist) {
  Builder b;
  std::optional<InterfaceFile> built = build(b, plist);
  if (!built) return Failure{b.error};
  return std::move(*built);
}

}  // namespace lp
