#include "platform/appkit/app/ns_workspace.h"

#include <cstdio>

#include "platform/appkit/app/url_opener.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/foundation/ns_url.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSWorkspace, NSObject)

namespace {
NSWorkspace::URLOpener& testOpener() {
  static NSWorkspace::URLOpener opener;
  return opener;
}
}  // namespace

NSWorkspace* NSWorkspace::sharedWorkspace() {
  static NSWorkspace* const workspace = new NSWorkspace();
  return workspace;
}

void NSWorkspace::setURLOpenerForTesting(URLOpener opener) { testOpener() = std::move(opener); }

BOOL NSWorkspace::openURL(const NSURL* url) {
  if (!url || !url->absoluteString()) return NO;
  const std::string& address = url->absoluteString()->str();
  const lp::Result<void> openable = lp::checkOpenableAddress(address);
  if (!openable) {
    // The reason names the scheme at most, never the whole address, so
    // that a hostile address cannot write to the log.
    std::fprintf(stderr, "Lumenplay: %s\n", openable.error().c_str());
    return NO;
  }
  if (testOpener()) return testOpener()(address);
  return lp::windowSystem().openURL(address);
}
