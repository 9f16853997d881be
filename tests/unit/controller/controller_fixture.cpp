#include "tests/unit/controller/controller_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "controller/window_surface.h"
#include "package/protocol_keys.h"
#include "package/stub_keystream.h"
#include "platform/appkit/app/interface_file.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/composer/framework_classes.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"

namespace fs = std::filesystem;

namespace lp::test {

// --- The GL service --------------------------------------------------------

namespace {

class RecordingGLService final : public GLService {
 public:
  explicit RecordingGLService(std::unique_ptr<GLService> inner) : inner_(std::move(inner)) {}

  std::unique_ptr<GLPixelFormat> choosePixelFormat(const GLPixelFormatRequest& request) override {
    auto format = inner_->choosePixelFormat(request);
    glRecord().formatRequests.push_back(request);
    glRecord().formatGiven.push_back(format != nullptr);
    return format;
  }
  std::unique_ptr<GLContext> createContext(const GLPixelFormat& format, GLContext* share, std::string* error) override {
    if (glRecord().contextsToFail > 0) {
      --glRecord().contextsToFail;
      if (error) *error = "test: this context is refused";
      return nullptr;
    }
    ++glRecord().contextsMade;
    return inner_->createContext(format, share, error);
  }
  bool makeCurrent(GLContext& context) override { return inner_->makeCurrent(context); }
  void releaseCurrent(GLContext& context) override { inner_->releaseCurrent(context); }
  void attachDrawable(GLContext& context, NativeWindow* window) override { inner_->attachDrawable(context, window); }
  void updateDrawable(GLContext& context) override { inner_->updateDrawable(context); }
  void swapBuffers(GLContext& context, bool opaqueFrame) override { inner_->swapBuffers(context, opaqueFrame); }
  unsigned defaultFramebuffer(GLContext& context) override { return inner_->defaultFramebuffer(context); }
  CGSize drawableSize(GLContext& context) override { return inner_->drawableSize(context); }
  void setSwapInterval(GLContext& context, int interval) override { inner_->setSwapInterval(context, interval); }
  void setSurfaceOpaque(GLContext& context, bool opaque) override { inner_->setSurfaceOpaque(context, opaque); }

 private:
  std::unique_ptr<GLService> inner_;
};

// Before the first test, and so before any context exists, the headless GL
// service is replaced by a recording one around a fresh headless service
// (which the headless helpers then use), and the classes the interface file
// and the player's boundary find by name are registered, as the player's
// entry registers them.
class RecordingGLEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RunnerController::classObject();
    lp::composer::registerFrameworkClasses();
    lp::setGLService(std::make_unique<RecordingGLService>(lp::headless::makeHeadlessGLService()));
  }
};
[[maybe_unused]] ::testing::Environment* const recordingGL =
    ::testing::AddGlobalTestEnvironment(new RecordingGLEnvironment);

}  // namespace

GLRecord& glRecord() {
  static GLRecord record;
  return record;
}

// --- Compositions ----------------------------------------------------------

namespace {

Ref<NSString> str(const std::string& s) { return NSString::create(s); }

Ref<NSDictionary> entry(std::initializer_list<std::pair<const char*, Ref<NSObject>>> pairs) {
  auto d = NSMutableDictionary::create();
  for (const auto& [key, value] : pairs) d->setObject(value, key);
  return d->copy();
}

Ref<NSArray> array(std::vector<Ref<NSObject>> items) { return NSArray::arrayWithVector(std::move(items)); }

Ref<NSMutableDictionary> composition(Ref<NSDictionary> rootPatch, bool conforming) {
  auto top = NSMutableDictionary::create();
  top->setObject(conforming ? array({lp::protocol::identifier()}) : NSArray::array(), "protocols");
  top->setObject(rootPatch, "rootPatch");
  return top;
}

}  // namespace

Ref<NSMutableDictionary> clearComposition(bool conforming) {
  std::vector<Ref<NSObject>> inputs = {entry({{"key", str("color")}, {"port", str("clear.color")}})};
  if (conforming) {
    inputs.push_back(entry({{"key", lp::protocol::applicationInputPort()}, {"type", str("structure")}}));
    inputs.push_back(entry({{"key", lp::protocol::windowInputPort()}, {"type", str("structure")}}));
  }
  return composition(entry({{"nodes", array({entry({{"class", str("Clear")}, {"identifier", str("clear")}})})},
                            {"inputs", array(std::move(inputs))}}),
                     conforming);
}

Ref<NSMutableDictionary> scriptComposition(const std::string& source, const std::vector<Port>& inputs,
                                           const std::vector<Port>& outputs, bool conforming) {
  std::vector<Ref<NSObject>> inputPorts, outputPorts, published, publishedOutputs;
  for (const Port& p : inputs) {
    auto port = NSMutableDictionary::create();
    port->setObject(str(p.key), "key");
    port->setObject(str(p.type), "type");
    if (p.defaultValue) port->setObject(p.defaultValue, "default");
    if (p.more) {
      for (const auto& entry : *p.more) port->setObject(entry.value, lp::as<NSString>(entry.key.get()));
    }
    inputPorts.push_back(port->copy());
    published.push_back(entry({{"key", str(p.key)}, {"port", str("script." + p.key)}}));
  }
  for (const Port& p : outputs) {
    outputPorts.push_back(entry({{"key", str(p.key)}, {"type", str(p.type)}}));
    publishedOutputs.push_back(entry({{"key", str(p.key)}, {"port", str("script." + p.key)}}));
  }
  Ref<NSDictionary> script = entry({{"class", str("Lua")},
                                    {"identifier", str("script")},
                                    {"source", str(source)},
                                    {"inputPorts", array(std::move(inputPorts))},
                                    {"outputPorts", array(std::move(outputPorts))}});
  return composition(entry({{"nodes", array({script})},
                            {"inputs", array(std::move(published))},
                            {"outputs", array(std::move(publishedOutputs))}}),
                     conforming);
}

Ref<NSMutableDictionary> echoComposition() {
  return scriptComposition(
      "function main(inputs, context)\n"
      "  return { time = context.time, _protocolOutput_NSWindow = inputs._protocolInput_NSWindow }\n"
      "end\n",
      {{"_protocolInput_NSApplication", "structure"}, {"_protocolInput_NSWindow", "structure"}},
      {{"time", "number"}, {"_protocolOutput_NSWindow", "structure"}}, true);
}

void setOption(NSMutableDictionary* stub, const char* key, NSObject* value) { stub->setObject(value, key); }

std::string describe(NSRect r) {
  return "{{" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + "}, {" + std::to_string(r.size.width) +
         ", " + std::to_string(r.size.height) + "}}";
}

// --- Bundles -----------------------------------------------------------------

namespace {

Ref<NSDictionary> item(const char* title, const char* action = nullptr, const char* target = nullptr) {
  auto d = NSMutableDictionary::create();
  d->setObject(str(title), "title");
  if (action) d->setObject(str(action), "action");
  if (target) d->setObject(str(target), "target");
  return d->copy();
}

Ref<NSDictionary> menu(const char* title, std::vector<Ref<NSObject>> items) {
  Ref<NSDictionary> submenu = entry({{"title", str(title)}, {"items", array(std::move(items))}});
  return entry({{"title", str(title)}, {"submenu", submenu}});
}

Ref<NSDictionary> interfaceFile(std::vector<Ref<NSObject>> topLevel) {
  return entry({{"object", entry({{"class", str("RunnerController")}})},
                {"mainMenu", entry({{"title", str("MainMenu")}, {"items", array(std::move(topLevel))}})}});
}

std::vector<Ref<NSObject>> applicationItems() {
  return {item("About %@"), item("Show Parameters\u2026", "parameters:", "object"),
          entry({{"separator", NSNumber::numberWithBool(YES)}}), item("Hide %@", "hide:", "application"),
          item("Quit %@", "terminate:", "application")};
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> plistBytes(const NSObject* plist) {
  Ref<NSData> data = NSPropertyListSerialization::dataFromPropertyList(plist, NSPropertyListXMLFormat_v1_0, nullptr);
  return data ? data->vector() : std::vector<std::uint8_t>{};
}

}  // namespace

void writeStringsTable(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto table = NSMutableDictionary::create();
  for (const auto& [key, value] : entries) table->setObject(str(value), NSString::create(key));
  writeFile(path, plistBytes(table));
}

Ref<NSDictionary> standardInterfaceFile() {
  return interfaceFile({menu("%@", applicationItems()), menu("Help", {item("%@ Help", "showHelp:", "object")})});
}

Ref<NSDictionary> shortInterfaceFile(int n) {
  std::vector<Ref<NSObject>> items = applicationItems();
  items.resize(static_cast<std::size_t>(n));
  return interfaceFile({menu("%@", std::move(items))});
}

void ControllerTest::SetUp() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static int counter = 0;
  root = fs::temp_directory_path() / ("lp-controller-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  fs::remove_all(root);
  fs::create_directories(root / "config");
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  NSUserDefaults::resetStandardUserDefaults();
  headless::resetDisplayServices();
  headless::resetWindowSystem();
  glRecord() = GLRecord{};
  lp::views::escapeToExit = false;
  NSApp->setMainMenu(nullptr);
}

void ControllerTest::TearDown() {
  controller = nullptr;  // lets go of the link, the observers and the delegate roles
  NSApp->setMainMenu(nullptr);
  lp::controller::setRendererFactoryForTesting(nullptr);
  NSBundle::setMainBundlePathForTesting(nullptr);
  NSUserDefaults::resetStandardUserDefaults();
  std::error_code ec;
  fs::remove_all(root, ec);
}

void ControllerTest::writeBundle(const BundleSpec& layout) {
  bundlePath = root / "Player.app";
  const fs::path contents = bundlePath / "Contents";
  auto info = NSMutableDictionary::create();
  info->setObject(str("net.morvane.test.player"), "CFBundleIdentifier");
  info->setObject(str("Player"), "CFBundleExecutable");
  info->setObject(str("MainMenu"), "NSMainNibFile");
  for (const auto& [key, value] : layout.info) info->setObject(value, key);
  writeFile(contents / "Info.plist", plistBytes(info));
  writeFile(contents / "Linux" / "Player", {});
  writeFile(contents / "Resources" / "MainMenu.plist",
            plistBytes(layout.interfaceFile ? layout.interfaceFile.get() : standardInterfaceFile().get()));
  fs::create_directories(contents / "PlugIns");
  for (const std::string& plugIn : layout.plugIns) fs::create_directories(contents / "PlugIns" / plugIn / "Contents");
  std::vector<std::uint8_t> stub = layout.stubBytes.empty() && layout.stub ? plistBytes(layout.stub) : layout.stubBytes;
  if (!stub.empty()) {
    applyStubKeystream(stub.data(), static_cast<std::uint32_t>(stub.size()));
    writeFile(contents / "Resources" / ".stub.qtz", stub);
  }
  NSBundle::setMainBundlePathForTesting(bundlePath.string());
}

RunnerController* ControllerTest::startPlayer() {
  const lp::Result<std::string> path = lp::mainInterfacePath(NSBundle::mainBundle());
  lp::Result<lp::InterfaceFile> file = path ? lp::loadInterfaceFile(*path) : lp::Failure{path.error()};
  if (!file) {
    ADD_FAILURE() << "the fixture's interface file does not load: " << file.error();
    return nullptr;
  }
  if (file->mainMenu) NSApp->setMainMenu(file->mainMenu);
  controller = Ref<RunnerController>(dynamic_cast<RunnerController*>(file->object.get()));
  {
    lp::AutoreleaseScope scope;
    lp::rt::msgSend<void>(controller, LP_SEL("awakeFromNib"));
  }
  return controller;
}

void ControllerTest::settle() {
  headless::deliverPendingEvents();
  for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop()->runOnce(0);
}

void ControllerTest::stopLink() {
  if (controller && controller->displayLink) CVDisplayLinkStop(controller->displayLink);
}

void ControllerTest::restartClock() {
  controller->startTime = -1.0;
  controller->args->removeAllObjects();
}

void ControllerTest::renderFrame(const CVTimeStamp& t) {
  RunnerDisplayLinkCallback(controller->displayLink, nullptr, &t, 0, nullptr, controller.get());
}

CVTimeStamp ControllerTest::stamp(std::int64_t videoTime, std::int32_t scale, bool valid) {
  CVTimeStamp t{};
  t.videoTime = videoTime;
  t.videoTimeScale = scale;
  t.flags = valid ? kCVTimeStampVideoTimeValid : 0;
  return t;
}

NSPoint ControllerTest::mouseArgument() const {
  const auto* value = lp::as<NSValue>(controller->args->objectForKey(lp::protocol::mouseLocationKey()));
  return value ? value->pointValue() : NSPoint{NAN, NAN};
}

NSEvent* ControllerTest::eventArgument() const {
  return lp::as<NSEvent>(controller->args->objectForKey(lp::protocol::eventKey()));
}

double ControllerTest::numberOutput(const char* key) const {
  Ref<NSObject> value = controller->renderer->valueForOutputKey(NSString::create(key));
  return value ? lp::doubleValue(value) : NAN;
}

}  // namespace lp::test
