#include "package/menu_titles.h"

#include "platform/appkit/menus/ns_menu_item.h"

namespace lp::stub {

void replaceNamePlaceholders(NSMenu* mainMenu, NSString* displayName) {
  if (!mainMenu) return;
  NSString* placeholder = LP_STR("%@");
  const Ref<NSArray> topItems = mainMenu->itemArray();
  for (const Ref<NSObject>& top : *topItems) {
    NSMenu* submenu = static_cast<NSMenuItem*>(top.get())->submenu();
    if (!submenu) continue;
    const Ref<NSArray> items = submenu->itemArray();
    for (const Ref<NSObject>& entry : *items) {
      auto* item = static_cast<NSMenuItem*>(entry.get());
      NSString* title = item->title();
      if (!title || title->length() == 0) continue;
      item->setTitle(title->stringByReplacingOccurrencesOfString(placeholder, displayName));
    }
  }
}

}  // namespace lp::stub
