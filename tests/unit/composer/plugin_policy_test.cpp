// The framework's first plug-in load goes through QCPlugIn's class method
// loadAndRegisterAllPlugIns, once per process, so that a player that
// replaces it before anything else decides what loads. A process of its
// own: the first load can happen only once.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/composer/framework_classes.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_plug_in.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/composer/composition_test_support.h"

using namespace lp::composer::testing;

namespace {

int gScans = 0;
void countScan(id, SEL) { ++gScans; }

std::vector<std::string> gLoads;
BOOL recordLoad(id, SEL, NSString* path) {
  gLoads.push_back(path->str());
  return NO;
}

TEST(PlugInPolicy, TheFirstCompositionLoadsPlugInsThroughTheReplaceableClassMethods) {
  lp::composer::registerFrameworkClasses();
  Class cls = objc_getClass("QCPlugIn");
  ASSERT_TRUE(cls);
  Method scan = class_getClassMethod(cls, LP_SEL("loadAndRegisterAllPlugIns"));
  ASSERT_TRUE(scan);
  IMP ownScan = method_setImplementation(scan, lp::rt::impOf<&countScan>());

  auto file = compositionFile(dict({}));
  EXPECT_TRUE(QCComposition::compositionWithData(xmlData(file.get())));
  EXPECT_TRUE(QCComposition::compositionWithData(xmlData(file.get())));
  EXPECT_EQ(gScans, 1);

  // The framework's own scan hands each bundle of the standard folders to
  // loadPlugInAtPath:, which a player may replace too.
  Method load = class_getClassMethod(cls, LP_SEL("loadPlugInAtPath:"));
  IMP ownLoad = method_setImplementation(load, lp::rt::impOf<&recordLoad>());
  setenv("LUMENPLAY_PLUGIN_PATH", LP_TEST_PLUGIN_DIR, 1);
  lp::rt::callIMP<void>(ownScan, cls, LP_SEL("loadAndRegisterAllPlugIns"));
  unsetenv("LUMENPLAY_PLUGIN_PATH");
  method_setImplementation(load, ownLoad);
  method_setImplementation(scan, ownScan);
  EXPECT_EQ(gLoads.size(), 5u);
}

}  // namespace
