// NSApplicationMain: the start of every program with windows.
#include <string>
#include <vector>

#include "platform/appkit/app/interface_file.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_log.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

namespace {

int runWithInterface(lp::Result<lp::InterfaceFile> file) {
  NSApplication* app = NSApplication::sharedApplication();
  if (!file) {
    NSLog("Lumenplay: cannot load the main interface file: %s", file.error().c_str());
    return 1;
  }
  if (file->mainMenu) app->setMainMenu(file->mainMenu);
  // The file's object lives as long as the process, as the platform keeps
  // an interface file's top-level objects.
  static auto* const topLevelObjects = new std::vector<Ref<NSObject>>();
  topLevelObjects->push_back(file->object);
  {
    lp::AutoreleaseScope scope;
    static const SEL awake = sel_registerName("awakeFromNib");
    if (file->object->respondsToSelector(awake)) lp::rt::msgSend<void>(file->object, awake);
  }
  app->run();
  return 0;
}

}  // namespace

int NSApplicationMain(int, const char**) {
  NSApplication::sharedApplication();
  const lp::Result<std::string> path = lp::mainInterfacePath(NSBundle::mainBundle());
  return runWithInterface(path ? lp::loadInterfaceFile(*path) : lp::Failure{path.error()});
}

int lp::applicationMainWithInterface(const NSDictionary* interfaceFile) {
  NSApplication::sharedApplication();
  return runWithInterface(lp::buildInterface(interfaceFile));
}
