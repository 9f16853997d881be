// Plug-in bundles built by CMake (see plugins/): one loads and its patch
// class is used in a composition; the broken ones are refused with one log
// line each; and the framework loads them only through the operations a
// player can replace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "platform/composer/framework_classes.h"
#include "platform/composer/composition_builder.h"
#include "platform/composer/gf_node_manager.h"
#include "platform/composer/patch_registry.h"
#include "platform/composer/qc_plug_in.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/composer/composition_test_support.h"

using namespace lp::composer;
using namespace lp::composer::testing;

namespace {

const std::string kBundles = LP_TEST_PLUGIN_DIR;
const std::string kHostile = LP_TEST_HOSTILE_PLUGIN_DIR;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::size_t lines(const std::string& text) { return count(text, "\n"); }

double runAndRead(QCPatch* root, std::string_view output) {
  FrameState frame;
  auto args = NSDictionary::dictionary();
  frame.arguments = args.get();
  root->setFrame(&frame);
  root->runFrame(frame);
  root->setFrame(nullptr);
  return root->outputPort(output)->doubleValue();
}

TEST(PlugIns, AFolderLoadsItsGoodBundleAndRefusesEachBrokenOneWithOneLine) {
  ::testing::internal::CaptureStderr();
  const BOOL all = QCPatch::loadPlugInsInFolder(NSString::create(kBundles));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(all);
  EXPECT_TRUE(patchFactory("TestDoubler"));
  const char* refused[] = {"NoFunction.plugin", "OtherVersion.plugin", "NotALibrary.plugin", "NoLibrary.plugin"};
  for (const char* name : refused) EXPECT_EQ(count(log, std::string("refused the plug-in ") + name), 1u) << log;
  EXPECT_EQ(lines(log), 4u) << log;
  EXPECT_NE(log.find("interface 2"), std::string::npos) << log;

  // Loading a bundle again is no error and logs nothing.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(QCPlugIn::loadPlugInAtPath(NSString::create(kBundles + "/Doubler.plugin")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(PlugIns, APlugInPatchWorksInAComposition) {
  ASSERT_TRUE(GFNodeManager::sharedManager()->loadPlugInAtPath(NSString::create(kBundles + "/Doubler.plugin")));
  auto root = dict(
      {{"nodes", array({dict({{"class", str("TestDoubler")}, {"identifier", str("twice")}}),
                        dict({{"class", str("TestDoubler")}, {"identifier", str("thrice")}, {"factor", num(3)}})})},
       {"connections", array({wire("twice.out", "thrice.in")})},
       {"inputs", array({dict({{"key", str("x")}, {"port", str("twice.in")}})})},
       {"outputs", array({dict({{"key", str("y")}, {"port", str("thrice.out")}})})}});
  Ref<QCPatch> graph = CompositionBuilder::buildRoot(lp::as<NSDictionary>(root.get()));
  // The input's declared default (1) reaches the published port.
  EXPECT_EQ(graph->inputPort("x")->doubleValue(), 1.0);
  EXPECT_EQ(runAndRead(graph, "y"), 6.0);
  graph->inputPort("x")->setValue(NSNumber::numberWithDouble(5));
  EXPECT_EQ(runAndRead(graph, "y"), 30.0);

  // A patch's own failure is reported once; its settings are checked when
  // the composition is built.
  graph->inputPort("x")->setValue(NSNumber::numberWithDouble(-1));
  ::testing::internal::CaptureStderr();
  runAndRead(graph, "y");
  runAndRead(graph, "y");
  EXPECT_EQ(count(::testing::internal::GetCapturedStderr(), "no negative numbers"), 1u);
  auto zero = dict({{"nodes", array({dict({{"class", str("TestDoubler")}, {"factor", num(0)}})})}});
  EXPECT_THROW(CompositionBuilder::buildRoot(lp::as<NSDictionary>(zero.get())), lp::Exception);
}

TEST(PlugIns, ALibraryOutsideItsBundleIsNeverLoaded) {
  // Every route out of the bundle ends at the same outside library, whose
  // constructor would leave the marker.
  const std::string marker = kHostile + "/../outside-ran";
  std::remove(marker.c_str());
  ::setenv("LP_OUTSIDE_MARKER", marker.c_str(), 1);
  const struct {
    const char* bundle;
    const char* reason;
  } cases[] = {
      {"Absolute.plugin", "is not a plain file name"},
      {"DotDot.plugin", "is not a plain file name"},
      {"Linked.plugin", "leads outside the bundle"},
      {"LinkedFolder.plugin", "leads outside the bundle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle);
    for (const bool patchRoute : {true, false}) {
      const Ref<NSString> path = NSString::create(kHostile + "/" + c.bundle);
      ::testing::internal::CaptureStderr();
      const BOOL loaded =
          patchRoute ? GFNodeManager::sharedManager()->loadPlugInAtPath(path) : QCPlugIn::loadPlugInAtPath(path);
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_FALSE(loaded);
      EXPECT_EQ(lines(log), 1u) << log;
      EXPECT_NE(log.find(std::string("refused the plug-in ") + c.bundle + ": "), std::string::npos) << log;
      EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
  }
  EXPECT_NE(::access((kHostile + "/../outside/Outside.so").c_str(), R_OK), -1) << "the outside library was built";
  EXPECT_EQ(::access(marker.c_str(), F_OK), -1) << "the outside library ran";
}

TEST(PlugIns, APlugInsExceptionsStayInsideIt) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(
      GFNodeManager::sharedManager()->loadPlugInAtPath(NSString::create(kHostile + "/ThrowingRegistration.plugin")));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(log), 1u) << log;
  EXPECT_NE(log.find("refused the plug-in ThrowingRegistration.plugin: it threw an exception (cannot register today) "
                     "while registering"),
            std::string::npos)
      << log;

  ASSERT_TRUE(GFNodeManager::sharedManager()->loadPlugInAtPath(NSString::create(kHostile + "/Thrower.plugin")));
  // Creating: the composition is refused with the reason, as for a create
  // function that refuses its settings.
  auto throwing = dict({{"nodes", array({dict({{"class", str("TestThrower")}, {"throwOnCreate", num(1)}})})}});
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(CompositionBuilder::buildRoot(lp::as<NSDictionary>(throwing.get())), lp::Exception);
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the plug-in Thrower.plugin threw an exception of an unknown type while creating"),
            std::string::npos)
      << log;

  // Executing: the patch fails, once said, and the frame goes on; the
  // patch works again when its input allows.
  auto root = dict({{"nodes", array({dict({{"class", str("TestThrower")}, {"identifier", str("t")}})})},
                    {"inputs", array({dict({{"key", str("x")}, {"port", str("t.in")}})})},
                    {"outputs", array({dict({{"key", str("y")}, {"port", str("t.out")}})})}});
  Ref<QCPatch> graph = CompositionBuilder::buildRoot(lp::as<NSDictionary>(root.get()));
  EXPECT_EQ(runAndRead(graph, "y"), 1.0);
  graph->inputPort("x")->setValue(NSNumber::numberWithDouble(-1));
  ::testing::internal::CaptureStderr();
  runAndRead(graph, "y");
  runAndRead(graph, "y");
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(log), 1u) << log;
  EXPECT_NE(log.find("the plug-in Thrower.plugin threw an exception (negative input) while executing"),
            std::string::npos)
      << log;
  graph->inputPort("x")->setValue(NSNumber::numberWithDouble(4));
  EXPECT_EQ(runAndRead(graph, "y"), 5.0);
}

// A player's policy: the node manager's loader replaced by one that records
// and refuses.
std::vector<std::string> gOffered;
BOOL refuseAll(id, SEL, NSString* path) {
  gOffered.push_back(path->str());
  return NO;
}

TEST(PlugIns, AFolderIsLoadedThroughTheNodeManagersReplaceableLoader) {
  lp::composer::registerFrameworkClasses();
  Method load = class_getInstanceMethod(objc_getClass("GFNodeManager"), LP_SEL("loadPlugInAtPath:"));
  ASSERT_TRUE(load);
  IMP kept = method_setImplementation(load, lp::rt::impOf<&refuseAll>());
  gOffered.clear();
  ::testing::internal::CaptureStderr();
  const BOOL all = QCPatch::loadPlugInsInFolder(NSString::create(kBundles));
  const std::string log = ::testing::internal::GetCapturedStderr();
  method_setImplementation(load, kept);

  EXPECT_FALSE(all);
  EXPECT_EQ(gOffered.size(), 5u);
  // The broken bundles would each have logged a line, had the framework
  // opened them behind the policy's back.
  EXPECT_EQ(log, "");
}

}  // namespace
