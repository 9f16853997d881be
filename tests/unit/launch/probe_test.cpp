// A framework that has QCStream (a newer framework) keeps its own iterator;
// the plug-in policy is installed all the same. Its own program, because
// the probe class cannot be taken back once it exists.
#include <gtest/gtest.h>

#include "fake_framework.h"
#include "launch/framework_patches.h"

namespace {

TEST(FrameworkProbe, NewerFrameworkKeepsItsIterator) {
  registerFakeFramework();
  Class probe = objc_allocateClassPair(NSObject::classObject(), "QCStream", 0);
  objc_registerClassPair(probe);
  EXPECT_FALSE(lp::launch::installIteratorExecutionPatch());
  lp::launch::installBuiltInPlugInScan();
  lp::launch::installPlugInPathFilter();
  EXPECT_NE(lp::launch::frameworkPatchState().keptLoadPlugInAtPath, nullptr);

  auto it = makeRef<QCIterator>();
  EXPECT_TRUE(it->execute(nullptr, 0, nullptr));
  EXPECT_EQ(it->originalRuns, 1);
  EXPECT_EQ(it->_executionFlags, 0u);
}

}  // namespace
