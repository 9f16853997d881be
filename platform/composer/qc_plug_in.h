// QCPlugIn: the class side of plug-in loading. The framework loads plug-ins
// only through the registered class methods below and GFNodeManager's
// loadPlugInAtPath: (gf_node_manager.h), so that a player that replaces
// them decides what loads.
//
//   loadAndRegisterAllPlugIns  loads every "*.plugin" bundle of the standard
//       plug-in folders through loadPlugInAtPath:. The folders are those of
//       LUMENPLAY_PLUGIN_PATH (':'-separated) when it is set, else
//       /usr/lib/lumenplay/plug-ins, /usr/local/lib/lumenplay/plug-ins and
//       ${XDG_DATA_HOME:-$HOME/.local/share}/lumenplay/plug-ins. The
//       framework sends it (through the runtime) once per process, the
//       first time it loads plug-ins: on the first compositionWithData:,
//       compositionWithFile, renderer creation or loadPlugInsInFolder:.
//   loadPlugInAtPath:  loads one bundle (see plugin_interface.h); YES when
//       its patch classes are registered (also when it was loaded before).
//
// A bundle that cannot be loaded (no library, a file that is no library, no
// registration function, another interface version, a failed or empty
// registration) is refused with one log line and answers NO.
#pragma once

#include "platform/foundation/ns_string.h"

class QCPlugIn : public NSObject {
  LP_OBJC_CLASS(QCPlugIn)
 public:
  static void loadAndRegisterAllPlugIns();
  static BOOL loadPlugInAtPath(NSString* path);
};

namespace lp::composer {
// Sends loadAndRegisterAllPlugIns once per process. Main thread.
void ensurePlugInsLoaded();
// The loader behind both classes' loadPlugInAtPath:.
bool loadPlugInBundle(const std::string& path);
}  // namespace lp::composer
