// The example compositions, packed with the arguments their READMEs give
// (examples/<name>/lwpack.args): each builds and draws a frame, carries its
// options, and the protocol example's script answers its keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "package/composition_options.h"
#include "package/protocol_keys.h"
#include "platform/appkit/views/key_codes.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "tests/unit/composer/renderer_test_support.h"
#include "tests/unit/lwpack/lwpack_test_support.h"
#include "tools/lwpack/command_line.h"
#include "tools/lwpack/packager.h"

namespace {

using namespace lp::lwpack;

std::string sourceDir() {
  const char* dir = std::getenv("LUMENPLAY_SOURCE_DIR");
  return dir ? dir : ".";
}

// The example's lwpack arguments, without the comment lines.
std::vector<std::string> exampleArguments(const std::string& name) {
  std::ifstream in(sourceDir() + "/examples/" + name + "/lwpack.args");
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.front() != '#') args.push_back(line);
  }
  return args;
}

class Examples : public lp::composer::testing::RendererTest {
 protected:
  // Packs the example as its README does (paths from the top of the
  // repository) and builds the stored composition.
  Ref<QCComposition> packExample(const std::string& name) {
    std::vector<std::string> args = exampleArguments(name);
    EXPECT_FALSE(args.empty()) << name;
    args.push_back("-o");
    args.push_back(folder_ / "Example.app");
    const Command command = parseCommandLine(args);
    char* previous = ::getcwd(nullptr, 0);
    EXPECT_EQ(::chdir(sourceDir().c_str()), 0);
    ComposedSource stored;
    try {
      stored = composeSource(readSourceFiles(command.pack), command.pack);
    } catch (...) {
      (void)::chdir(previous);
      std::free(previous);
      throw;
    }
    (void)::chdir(previous);
    std::free(previous);
    options_ = stored.dictionary;
    return QCComposition::compositionWithData(NSData::dataWithVector(stored.bytes).get());
  }

  lp::lwpack::testing::ScratchFolder folder_;
  Ref<NSDictionary> options_;
};

TEST_F(Examples, EachBuildsDrawsAndCarriesItsOptions) {
  for (const char* name : {"isf-generator", "protocol-window", "kiosk"}) {
    SCOPED_TRACE(name);
    Ref<QCComposition> composition = packExample(name);
    ASSERT_TRUE(composition);
    Ref<QCRenderer> renderer = rendererFor(composition);
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->renderAtTime(0.5, nullptr));
    const auto p = pixel(16, 16);
    EXPECT_GT(p.r + p.g + p.b, 0) << "the frame is black";
  }
  EXPECT_EQ(lp::options::parametersMode(options_), 0);
  EXPECT_EQ(lp::options::coveredScreenIndex(options_, 2), 0);
  EXPECT_TRUE(lp::options::flag(options_, lp::options::fadeInOut()));
  EXPECT_TRUE(lp::options::flag(options_, lp::options::borderless()));
  EXPECT_TRUE(lp::options::flag(options_, lp::options::escToExit()));

  ASSERT_TRUE(packExample("isf-generator"));
  EXPECT_EQ(lp::options::parametersMode(options_), 1);
  EXPECT_TRUE(lp::options::flag(options_, lp::options::saveInputParameters()));
}

Ref<NSObject> keyDown(const char* characters, std::uint16_t keyCode) {
  lp::InputEvent input;
  input.type = NSEventTypeKeyDown;
  input.keyCode = keyCode;
  input.characters = characters;
  input.charactersIgnoringModifiers = characters;
  return NSEvent::create(input, nullptr);
}

TEST_F(Examples, TheProtocolWindowAnswersItsKeysAndCountsLaunches) {
  Ref<QCComposition> composition = packExample("protocol-window");
  ASSERT_TRUE(composition);
  Ref<QCRenderer> renderer = rendererFor(composition);
  ASSERT_TRUE(renderer);

  auto prefs = NSMutableDictionary::create();
  prefs->setObject(NSNumber::numberWithInt(2), "launchCount");
  auto application = NSMutableDictionary::create();
  application->setObject(prefs, lp::protocol::applicationPreferences());
  application->setObject(NSArray::arrayWithObjects({NSValue::valueWithRect(NSMakeRect(0, 0, 1600, 1000)).get()}),
                         lp::protocol::applicationScreenConfiguration());
  auto window = NSMutableDictionary::create();
  window->setObject(NSNumber::numberWithFloat(400), lp::protocol::windowXPosition());
  window->setObject(NSNumber::numberWithFloat(300), lp::protocol::windowYPosition());
  window->setObject(NSNumber::numberWithFloat(720), lp::protocol::windowWidth());
  window->setObject(NSNumber::numberWithFloat(450), lp::protocol::windowHeight());
  ASSERT_TRUE(renderer->setValue(application, lp::protocol::applicationInputPort()));
  ASSERT_TRUE(renderer->setValue(window, lp::protocol::windowInputPort()));

  double time = 0;
  auto frameWith = [&](Ref<NSObject> event) {
    auto args = NSMutableDictionary::create();
    if (event) args->setObject(event, lp::protocol::eventKey());
    EXPECT_TRUE(renderer->renderAtTime(time += 1.0 / 60, args));
    return std::pair{renderer->valueForOutputKey(lp::protocol::windowOutputPort()),
                     renderer->valueForOutputKey(lp::protocol::applicationOutputPort())};
  };
  auto entry = [](const Ref<NSObject>& dict, const char* key) {
    const auto* d = lp::as<NSDictionary>(dict.get());
    return d ? d->objectForKey(key) : nullptr;
  };

  auto [win, app] = frameWith(nullptr);
  EXPECT_EQ(lp::intValue(entry(win, "windowLevel")), 1);
  EXPECT_FALSE(lp::boolValue(entry(win, "windowFullscreen")));
  EXPECT_TRUE(lp::boolValue(entry(win, "windowOpaque")));
  EXPECT_FALSE(entry(win, "windowFrame"));
  EXPECT_EQ(lp::as<NSString>(entry(win, "windowTitle"))->str(), "Protocol Window (launch 3)");
  EXPECT_EQ(lp::intValue(lp::as<NSDictionary>(entry(app, "applicationPreferences"))->objectForKey("launchCount")), 3);

  std::tie(win, app) = frameWith(keyDown("f", kVK_ANSI_F));
  EXPECT_TRUE(lp::boolValue(entry(win, "windowFullscreen")));
  std::tie(win, app) = frameWith(keyDown("l", kVK_ANSI_L));
  EXPECT_EQ(lp::intValue(entry(win, "windowLevel")), 2);
  std::tie(win, app) = frameWith(keyDown("m", kVK_ANSI_M));
  EXPECT_TRUE(lp::boolValue(entry(app, "hideMouse")));
  std::tie(win, app) = frameWith(keyDown("p", kVK_ANSI_P));
  EXPECT_TRUE(lp::boolValue(entry(win, "parametersWindowVisible")));
  std::tie(win, app) = frameWith(keyDown("t", kVK_ANSI_T));
  EXPECT_EQ(lp::as<NSString>(entry(win, "windowTitle"))->str(), "Press t for the next title (launch 3)");

  // An arrow asks for a frame 40 points over, until the window is there.
  std::tie(win, app) = frameWith(keyDown("\xef\x9c\x83", kVK_RightArrow));
  const auto* frame = lp::as<NSDictionary>(entry(win, "windowFrame"));
  ASSERT_TRUE(frame);
  EXPECT_EQ(lp::intValue(frame->objectForKey("x")), 440);
  EXPECT_EQ(lp::intValue(frame->objectForKey("y")), 300);
  EXPECT_EQ(lp::intValue(frame->objectForKey("w")), 720);
  window->setObject(NSNumber::numberWithFloat(440), lp::protocol::windowXPosition());
  ASSERT_TRUE(renderer->setValue(window, lp::protocol::windowInputPort()));
  std::tie(win, app) = frameWith(nullptr);
  EXPECT_FALSE(entry(win, "windowFrame"));
  EXPECT_TRUE(lp::boolValue(entry(win, "windowFullscreen")));  // state is kept between frames

  EXPECT_FALSE(lp::boolValue(entry(app, "applicationShouldTerminate")));
  std::tie(win, app) = frameWith(keyDown("q", kVK_ANSI_Q));
  EXPECT_TRUE(lp::boolValue(entry(app, "applicationShouldTerminate")));
}

}  // namespace
