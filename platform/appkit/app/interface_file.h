// The main interface file: a property list in the bundle's resources that
// names the class of the object to create at launch and describes the main
// menu (titles, actions as selector names, key equivalents). Its format is
// documented for bundle makers in docs/interface-file.md.
//
// Loading creates the object by class name through the runtime
// (objc_getClass + class_createInstance) and builds the menu; it sends
// nothing to the object. NSApplicationMain sends awakeFromNib afterwards.
// Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/menus/ns_menu.h"
#include "platform/foundation/ns_dictionary.h"

class NSBundle;

namespace lp {

struct InterfaceFile {
  Ref<NSObject> object;  // the object the file names, made with its class's plain constructor
  Ref<NSMenu> mainMenu;  // nil when the file describes no menu
};

// The main interface file of a bundle: Resources/<NSMainNibFile>.plist.
// Empty, with a one-line reason in *error, when Info.plist names none or
// the file is missing.
std::string mainInterfacePath(const NSBundle* bundle, std::string* error);

// Reads and builds the interface file at path. std::nullopt, with a
// one-line reason in *error, when the file cannot be read, is not a
// property list of the documented form, or names a class that cannot be
// made. Menu items whose target is "object" get the new object as target.
std::optional<InterfaceFile> loadInterfaceFile(const std::string& path, std::string* error);

// The same from a property list already read (a test's, or a tool's).
std::optional<InterfaceFile> buildInterface(const NSDictionary* plist, std::string* error);

}  // namespace lp
