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
#include "platform/runtime/result.h"

class NSBundle;

namespace lp {

struct InterfaceFile {
  Ref<NSObject> object;  // the object the file names, made with its class's plain constructor
  Ref<NSMenu> mainMenu;  // nil when the file describes no menu
};

// The main interface file of a bundle: Resources/<NSMainNibFile>.plist.
// A failure, with a one-line reason, when Info.plist names none or the file
// is missing.
Result<std::string> mainInterfacePath(const NSBundle* bundle);

// Reads and builds the interface file at path. A failure, with a one-line
// reason, when the file cannot be read, is not a property list of the
// documented form, or names a class that cannot be made (or that nothing
// registered). Menu items whose target is "object" get the new object as
// target.
Result<InterfaceFile> loadInterfaceFile(const std::string& path);

// The same from a property list already read (a test's, or a tool's).
Result<InterfaceFile> buildInterface(const NSDictionary* plist);

}  // namespace lp
