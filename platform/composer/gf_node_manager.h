// GFNodeManager: the manager of patch classes. Its instance method
// loadPlugInAtPath: (registered) loads a patch plug-in bundle; QCPatch's
// loadPlugInsInFolder: sends it to the shared manager for every bundle of a
// folder, so that a player that replaces it filters what loads.
#pragma once

#include "platform/foundation/ns_string.h"

class GFNodeManager : public NSObject {
  LP_OBJC_CLASS(GFNodeManager)
 public:
  // The manager of the process; lives until the process ends.
  static GFNodeManager* sharedManager();
  // Through the runtime. YES when the bundle's patch classes are registered.
  BOOL loadPlugInAtPath(NSString* path);

  GFNodeManager() = default;
};
