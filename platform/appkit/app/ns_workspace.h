// NSWorkspace: the desktop around the application; here, opening an
// address (the Help command's page) in the user's handler for it.
//
// What the caller may rely on:
//  - openURL answers whether the address was handed on. Only http, https,
//    mailto and file addresses are (lp::isOpenableAddress in
//    url_opener.h): anything else, "javascript:" among them, is refused
//    with one line on standard error naming the reason, and nothing runs.
//  - The address goes to the window system's URL service (WindowSystem::
//    openURL), which passes it on as one argument and never through a
//    shell; lp::launchXdgOpen is the launcher a backend without a service
//    of its own uses.
//  - Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/runtime/ns_object.h"

class NSURL;

class NSWorkspace : public NSObject {
  LP_OBJC_CLASS(NSWorkspace)
 public:
  // Made on first use; lives for the process.
  static NSWorkspace* sharedWorkspace();

  BOOL openURL(const NSURL* url);

  // Test hook: where openURL hands an accepted address instead of the
  // window system; answers whether it was handed on. An empty function
  // restores the window system.
  using URLOpener = std::function<bool(const std::string& address)>;
  static void setURLOpenerForTesting(URLOpener opener);
};
