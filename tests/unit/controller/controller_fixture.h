// What the controller's tests share: player bundles made in a temporary
// folder, a start-up as NSApplicationMain does it, frames rendered on the
// main thread with crafted time stamps, and a GL service whose context
// creation a test can make fail.
//
// Every test starts from a quiet headless desktop (one 1920 x 1080 screen,
// fades supported, nothing focused), an empty user-defaults folder and the
// standard interface file. A failed start-up ends the process through
// terminate:, so tests of those run it inside EXPECT_EXIT; death tests run
// in the "threadsafe" style (a fresh process for the test alone).
//
// Typical use:
//   auto stub = clearComposition(/*conforming=*/true);
//   setOption(stub, "net.morvane.lw.width", NSNumber::numberWithInt(800));
//   RunnerController* c = play(stub);
//   stopLink();
//   renderFrame(stamp(2000));   // 2 s at a scale of 1000
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controller/runner_controller.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/graphics/gl_service.h"

class NSEvent;

namespace lp::test {

// --- The GL service --------------------------------------------------------

// Installed for the whole test program before any context exists: the
// headless service, recording what is asked of it.
struct GLRecord {
  // Every pixel format asked for, in order, and whether one was given.
  std::vector<GLPixelFormatRequest> formatRequests;
  std::vector<bool> formatGiven;
  // The next this many context creations fail.
  int contextsToFail = 0;
  int contextsMade = 0;
};
GLRecord& glRecord();

// --- Compositions ----------------------------------------------------------

struct Port {
  std::string key;
  std::string type;  // boolean, index, number, string, color, image, structure
  Ref<NSObject> defaultValue = nullptr;
  Ref<NSDictionary> more = nullptr;  // further entries of the port ("minimum", "menuItems", "name")
};

// A composition of one Clear patch; its colour published as the input
// "color". A conforming one lists the protocol and publishes the two
// protocol input ports (without connections).
Ref<NSMutableDictionary> clearComposition(bool conforming);
// A composition of one Lua script whose inputs and outputs are all
// published under their keys.
Ref<NSMutableDictionary> scriptComposition(const std::string& source, const std::vector<Port>& inputs,
                                           const std::vector<Port>& outputs, bool conforming);
// A conforming composition whose script hands back, on its output ports,
// the render time ("time") and the window input dictionary it was given
// (as "_protocolOutput_NSWindow", and in "echo").
Ref<NSMutableDictionary> echoComposition();

void setOption(NSMutableDictionary* stub, const char* key, NSObject* value);

// A strings table (as a property list) at path, for localised messages.
void writeStringsTable(const std::filesystem::path& path,
                       const std::vector<std::pair<std::string, std::string>>& entries);

// "{{x, y}, {w, h}}", for failure messages.
std::string describe(NSRect r);

// --- Bundles -----------------------------------------------------------------

// The application menu "%@": About %@, Show Parameters..., a separator,
// Hide %@, Quit %@; the "Help" menu: %@ Help.
Ref<NSDictionary> standardInterfaceFile();
// The same with the application menu cut to its first n items and no Help
// menu.
Ref<NSDictionary> shortInterfaceFile(int n);

struct BundleSpec {
  Ref<NSDictionary> stub;                                   // the stub's top-level dictionary; nil: no stub resource
  std::vector<std::uint8_t> stubBytes;                      // when not empty: these bytes, scrambled, are the stub
  Ref<NSDictionary> interfaceFile;                          // nil: the standard interface file
  std::vector<std::pair<std::string, Ref<NSObject>>> info;  // more Info.plist entries
  std::vector<std::string> plugIns;                         // "Name.plugin" bundles (without a library) in PlugIns/
};

class ControllerTest : public ::testing::Test {
 public:
  // A stamp at videoTime units of 1/scale seconds.
  static CVTimeStamp stamp(std::int64_t videoTime, std::int32_t scale = 1000, bool valid = true);

 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes Name.app under the test's folder and makes it the main bundle.
  void writeBundle(const BundleSpec& layout);
  void writeBundle(NSDictionary* stub) {
    BundleSpec layout;
    layout.stub = stub;
    writeBundle(layout);
  }
  // What NSApplicationMain does: reads the interface file, sets the main
  // menu, creates the controller by class name and sends it awakeFromNib.
  RunnerController* startPlayer();
  RunnerController* play(NSDictionary* stub) {
    writeBundle(stub);
    return startPlayer();
  }

  // Hands the window system's pending events (the new window's focus) to
  // the application and runs what they queued, so that a test begins once
  // the window has become key.
  void settle();
  // Stops the display link (the link's thread lets go of the context).
  void stopLink();
  // The clock and the render arguments as start-up leaves them, before the
  // first frame (the window's activation may have rendered frames).
  void restartClock();
  // One frame on the main thread, as a notification frame is rendered.
  void renderFrame(const CVTimeStamp& stamp);

  // The render arguments after the last frame.
  NSPoint mouseArgument() const;
  NSEvent* eventArgument() const;
  // An output of the renderer after the last frame, as a number.
  double numberOutput(const char* key) const;

  std::filesystem::path root;
  std::filesystem::path bundlePath;
  Ref<RunnerController> controller;
};

}  // namespace lp::test
