#include "launch/player_main.h"

#include "launch/framework_patches.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/runtime/autorelease_pool.h"

namespace lp::launch {

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = NSAutoreleasePool::newPool();
  installIteratorExecutionPatch();
  pool->drain();
  // Both policies go in before the application exists, so they are in place
  // before the interface file's controller loads the first plug-in.
  installBuiltInPlugInScan();
  installPlugInPathFilter();
  return NSApplicationMain(argc, const_cast<const char**>(argv));
}

}  // namespace lp::launch
