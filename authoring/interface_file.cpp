#include "authoring/interface_file.h"

#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/runtime/lp_assert.h"

namespace lp::authoring {

namespace {

// The class the player's application creates from the file: its controller.
constexpr const char* kControllerClass = "RunnerController";

struct Item {
  const char* title;
  const char* action = nullptr;
  const char* key = nullptr;     // one character (with Ctrl) or a function key ("F1")
  const char* target = nullptr;  // "object" (the controller), "application", or the responder chain
};

Ref<NSDictionary> menuItem(const Item& item) {
  auto entry = NSMutableDictionary::create();
  entry->setObject(NSString::create(item.title), "title");
  if (item.action) entry->setObject(NSString::create(item.action), "action");
  if (item.key) entry->setObject(NSString::create(item.key), "keyEquivalent");
  if (item.target) entry->setObject(NSString::create(item.target), "target");
  return entry->copy();
}

Ref<NSDictionary> separator() {
  return NSDictionary::dictionaryWithPairs({{LP_STR("separator"), NSNumber::numberWithBool(YES).get()}});
}

// A top-level item holding a submenu of the same title.
Ref<NSDictionary> topLevel(const char* title, std::vector<Ref<NSObject>> items) {
  auto submenu = NSMutableDictionary::create();
  submenu->setObject(NSString::create(title), "title");
  submenu->setObject(NSArray::arrayWithVector(std::move(items)), "items");
  auto entry = NSMutableDictionary::create();
  entry->setObject(NSString::create(title), "title");
  entry->setObject(submenu, "submenu");
  return entry->copy();
}

}  // namespace

Ref<NSDictionary> defaultInterfaceFile() {
  // The player trims these by position: items 2 and 3 of the application
  // menu (Show Parameters… and the separator below it) without a parameter
  // panel, and the Help menu's first item without a help address.
  Ref<NSDictionary> application =
      topLevel("%@", {
                         menuItem({"About %@", "orderFrontStandardAboutPanel:", nullptr, "application"}),
                         menuItem({"Show Parameters\u2026", "parameters:", nullptr, "object"}),
                         separator(),
                         menuItem({"Hide %@", "hide:", "h", "application"}),
                         menuItem({"Quit %@", "terminate:", "q", "application"}),
                     });
  Ref<NSDictionary> help = topLevel("Help", {
                                                menuItem({"%@ Help", "showHelp:", "F1", "object"}),
                                            });

  auto mainMenu = NSMutableDictionary::create();
  mainMenu->setObject(NSString::create("MainMenu"), "title");
  mainMenu->setObject(NSArray::arrayWithObjects({application.get(), help.get()}), "items");

  auto file = NSMutableDictionary::create();
  file->setObject(NSNumber::numberWithInt(1), "LPInterfaceFormat");
  file->setObject(NSDictionary::dictionaryWithPairs({{LP_STR("class"), NSString::create(kControllerClass).get()}}),
                  "object");
  file->setObject(mainMenu, "mainMenu");
  return file->copy();
}

std::vector<std::uint8_t> defaultInterfaceFileBytes() {
  Ref<NSString> reason;
  Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(defaultInterfaceFile().get(),
                                                                       NSPropertyListXMLFormat_v1_0, &reason);
  LP_ASSERT(data, "the default interface file is a property list");
  return data->vector();
}

}  // namespace lp::authoring
