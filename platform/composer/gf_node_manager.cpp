#include "platform/composer/gf_node_manager.h"

#include "platform/composer/qc_plug_in.h"
#include "platform/runtime/runtime.h"

namespace {
BOOL nodeManagerLoadImp(id, SEL, NSString* path) { return path && lp::composer::loadPlugInBundle(path->str()); }
}  // namespace

LP_DEFINE_CLASS(GFNodeManager, NSObject, [](Class cls) {
  lp::rt::addInstanceMethod(cls, "loadPlugInAtPath:", lp::rt::impOf<&nodeManagerLoadImp>(), "c@:@");
})

GFNodeManager* GFNodeManager::sharedManager() {
  static GFNodeManager* manager = new GFNodeManager;
  return manager;
}

BOOL GFNodeManager::loadPlugInAtPath(NSString* path) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("loadPlugInAtPath:"), path);
}
