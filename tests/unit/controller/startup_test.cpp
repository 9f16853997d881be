// Start-up: the main window and its surface as the options make them, the
// parameter panel and the menus, what start-up publishes to the
// composition, and the start-ups that cannot play.
#include <cmath>
#include <chrono>
#include <functional>
#include <thread>

#include "controller/implementation_cache.h"
#include "controller/window_surface.h"
#include "package/protocol_keys.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/appkit/media/ns_image.h"
#include "platform/appkit/menus/ns_menu.h"
#include "platform/appkit/opengl/ns_opengl_pixel_format.h"
#include "platform/appkit/controls/ns_text_field.h"
#include "platform/backends/headless/headless_control.h"
#include "platform/backends/headless/headless_display_services.h"
#include "platform/backends/headless/headless_gl_service.h"
#include "platform/composer/gf_node_manager.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_timer.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/cg_window_level.h"
#include "platform/runtime/runtime.h"
#include "tests/unit/controller/controller_fixture.h"
#include "tests/unit/graphics/icc_test_profiles.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace lp::test {
namespace {

using ::testing::ExitedWithCode;

const DisplayInfo kFirst{1, {{0, 0}, {1920, 1080}}, 60};
const DisplayInfo kSecond{2, {{1920, 0}, {1280, 1024}}, 60};

NSRect contentOf(NSWindow* window) { return window->contentRectForFrameRect(window->frame()); }

std::vector<std::string> itemTitles(NSMenu* menu) {
  std::vector<std::string> titles;
  if (!menu) return titles;
  const Ref<NSArray> items = menu->itemArray();
  for (const auto& item : *items) {
    auto* i = static_cast<NSMenuItem*>(item.get());
    titles.push_back(i->isSeparatorItem() ? "-" : i->title()->str());
  }
  return titles;
}

NSMenu* applicationMenu() { return NSApp->mainMenu()->itemAtIndex(0)->submenu(); }
NSMenu* helpMenu() {
  NSMenuItem* help = NSApp->mainMenu()->itemWithTitle("Help");
  return help ? help->submenu() : nullptr;
}

float keyValue(NSDictionary* d, NSString* key) { return lp::floatValue(d->objectForKey(key)); }

// --- The window as the options make it ---------------------------------------

struct WindowCase {
  const char* name;
  std::vector<std::pair<const char*, Ref<NSObject>>> options;
  std::vector<DisplayInfo> screens;
  NSUInteger styleMask;
  NSRect content;
  bool shielding;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowOptions : public ControllerTest, public ::testing::WithParamInterface<WindowCase> {};

Ref<NSObject> yes() { return NSNumber::numberWithBool(YES); }
Ref<NSObject> num(double v) { return NSNumber::numberWithDouble(v); }

const WindowCase kWindowCases[] = {
    {"NoOptions", {}, {kFirst}, NSTitledWindowMask, NSMakeRect(704, 348, 512, 384), false},
    {"BorderlessWinsOverResizable",
     {{"net.morvane.lw.borderless", yes()}, {"net.morvane.lw.resizable", yes()}},
     {kFirst},
     NSBorderlessWindowMask,
     NSMakeRect(704, 348, 512, 384),
     false},
    {"AllThreeControls",
     {{"net.morvane.lw.closable", yes()},
      {"net.morvane.lw.miniaturizable", yes()},
      {"net.morvane.lw.resizable", yes()}},
     {kFirst},
     15,
     NSMakeRect(704, 348, 512, 384),
     false},
    {"WidthAboveTheLargest",
     {{"net.morvane.lw.width", num(20000)}},
     {kFirst},
     1,
     NSMakeRect(-7232, 348, 16384, 384),
     false},
    {"WidthBelowTheSmallest",
     {{"net.morvane.lw.width", num(10)}, {"net.morvane.lw.height", num(16)}},
     {kFirst},
     1,
     NSMakeRect(704, 532, 512, 16),
     false},
    {"NaNWidthAndHugeHeight",
     {{"net.morvane.lw.width", num(NAN)}, {"net.morvane.lw.height", num(1e30)}},
     {kFirst},
     1,
     NSMakeRect(704, -7652, 512, 16384),
     false},
    {"WidthOfAnUnexpectedKind",
     {{"net.morvane.lw.width", NSDictionary::dictionary()}},
     {kFirst},
     1,
     NSMakeRect(704, 348, 512, 384),
     false},
    {"FirstScreenCoveredSizeIgnored",
     {{"net.morvane.lw.screen", num(1)}, {"net.morvane.lw.borderless", yes()}, {"net.morvane.lw.width", num(800)}},
     {kFirst, kSecond},
     0,
     NSMakeRect(0, 0, 1920, 1080),
     true},
    {"ScreenFarBeyondTheListTakesTheLast",
     {{"net.morvane.lw.screen", num(9)}, {"net.morvane.lw.borderless", yes()}},
     {kFirst, kSecond},
     0,
     NSMakeRect(1920, 0, 1280, 1024),
     true},
    {"TitledWindowCoveringAScreen",
     {{"net.morvane.lw.screen", num(2)}},
     {kFirst, kSecond},
     1,
     NSMakeRect(1920, 0, 1280, 1024),
     true},
    {"ScreenZeroIsWindowed",
     {{"net.morvane.lw.screen", num(0)}},
     {kFirst, kSecond},
     1,
     NSMakeRect(704, 348, 512, 384),
     false},
    {"NegativeScreenIsWindowed",
     {{"net.morvane.lw.screen", num(-1)}},
     {kFirst},
     1,
     NSMakeRect(704, 348, 512, 384),
     false},
    {"ScreenOfAnUnexpectedKind",
     {{"net.morvane.lw.screen", NSArray::array()}},
     {kFirst},
     1,
     NSMakeRect(704, 348, 512, 384),
     false},
};

TEST_P(WindowOptions, StyleSizeScreenAndLevel) {
  const WindowCase& c = GetParam();
  headless::setScreens(c.screens);
  auto stub = clearComposition(false);
  for (const auto& [key, value] : c.options) setOption(stub, key, value);
  RunnerController* player = play(stub);
  ASSERT_TRUE(player && player->appWindow);
  RunnerWindow* window = player->appWindow;
  EXPECT_EQ(window->styleMask(), c.styleMask);
  EXPECT_EQ(player->_bordered, c.styleMask != 0);
  EXPECT_TRUE(NSEqualRects(contentOf(window), c.content))
      << "content " << describe(contentOf(window)) << ", expected " << describe(c.content);
  EXPECT_EQ(window->level(), c.shielding ? CGShieldingWindowLevel() : NSNormalWindowLevel);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->contentView(), player->runnerView.get());
  EXPECT_EQ(window->firstResponder(), player->runnerView.get());
  EXPECT_EQ(window->delegate(), player);
  EXPECT_FALSE(window->isReleasedWhenClosed());
  EXPECT_TRUE(window->acceptsMouseMovedEvents());
  EXPECT_EQ(window->minSize().width, 80);
  EXPECT_EQ(window->minSize().height, 45);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowOptions, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, StartUpLeavesTheProcessWideValuesAndTheFieldsInPlace) {
  auto stub = clearComposition(false);
  setOption(stub, "name", NSString::create("Aurora"));
  setOption(stub, "net.morvane.lw.escToExit", yes());
  setOption(stub, "net.morvane.lw.pauseWhenUnfocused", yes());
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);

  // The display name titles the window and fills the menus' placeholders.
  EXPECT_EQ(player->appWindow->title()->str(), "Aurora");
  // Task bars show it too; the instance is the executable's name.
  EXPECT_EQ(headless::windowClassName(), "Aurora");
  EXPECT_EQ(headless::windowInstanceName(), NSBundle::mainBundle()->executablePath()->lastPathComponent()->str());
  EXPECT_EQ(itemTitles(applicationMenu()), (std::vector<std::string>{"About Aurora", "Hide Aurora", "Quit Aurora"}));
  EXPECT_TRUE(lp::views::escapeToExit);
  EXPECT_TRUE(player->_pauseWhenUnfocused);
  EXPECT_FALSE(player->_saveInputParameters);
  EXPECT_TRUE(NSColorPanel::sharedColorPanel()->showsAlpha());
  EXPECT_EQ(NSApp->delegate(), player);

  EXPECT_FLOAT_EQ(lp::controller::titleBarHeight(), static_cast<float>(headless::kTitleBarHeight));
  const std::int32_t* levels = lp::controller::windowLevelTable().levels;
  EXPECT_EQ(levels[0], CGWindowLevelForKey(kCGDesktopWindowLevelKey));
  EXPECT_EQ(levels[1], CGWindowLevelForKey(kCGNormalWindowLevelKey));
  EXPECT_EQ(levels[2], CGWindowLevelForKey(kCGFloatingWindowLevelKey));
  EXPECT_EQ(levels[3], CGWindowLevelForKey(kCGScreenSaverWindowLevelKey));
  EXPECT_EQ(levels[4], CGShieldingWindowLevel());
  const lp::controller::ImplementationCache& cache = lp::controller::implementationCache();
  EXPECT_TRUE(cache.poolAllocation && cache.poolInitialisation && cache.poolDrain && cache.bufferFlush &&
              cache.renderCall && cache.mouseLocation && cache.mainThread && cache.compositionBuilder &&
              cache.nextEvent && cache.renderEntry && cache.outputRead && cache.inputWrite);

  // The surface: plain format, cleared to transparent black, swaps on the
  // refresh, transparent pixels show through.
  ASSERT_TRUE(player->cgl_ctx);
  EXPECT_EQ(player->cgl_ctx, player->glContext->CGLContextObj());
  EXPECT_EQ(player->pixelFormat->valueForAttribute(NSOpenGLPFASamples), 0);
  EXPECT_EQ(headless::swapInterval(player->cgl_ctx), 1);
  EXPECT_FALSE(headless::surfaceOpaque(player->cgl_ctx));
  stopLink();
  const headless::Pixels pixels = headless::readDrawablePixels(player->cgl_ctx);
  CGLSetCurrentContext(nullptr);
  ASSERT_EQ(pixels.width, 512);
  EXPECT_EQ(pixels.at(10, 10), 0x00000000u);
  EXPECT_EQ(pixels.at(500, 370), 0x00000000u);

  // The display link runs with the clock's origin not yet fixed.
  ASSERT_TRUE(player->displayLink);
  EXPECT_EQ(player->startTime, -1.0);
  EXPECT_TRUE(player->renderer);
}

TEST_F(ControllerTest, TheStartTimeIsMinusOneWhenTheLinkStarts) {
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player && player->displayLink);
  EXPECT_TRUE(CVDisplayLinkIsRunning(player->displayLink));
  EXPECT_EQ(player->startTime, -1.0);
}

TEST_F(ControllerTest, ConformanceChoosesTheRenderEntryAndTheWindowsTransparency) {
  for (bool conforming : {true, false}) {
    SCOPED_TRACE(conforming ? "conforming" : "not conforming");
    RunnerController* player = play(clearComposition(conforming));
    ASSERT_TRUE(player);
    EXPECT_EQ(sel_getName(lp::controller::implementationCache().renderEntrySel),
              std::string(conforming ? "renderAtTime:" : "renderWithoutProtocolAtTime:"));
    EXPECT_EQ(player->appWindow->isOpaque(), conforming);
    EXPECT_EQ(player->appWindow->backgroundColor()->isEqual(NSColor::clearColor()), !conforming);
    EXPECT_FALSE(headless::surfaceOpaque(player->cgl_ctx)) << "the surface is never opaque";
    controller = nullptr;
  }
}

// --- The start-up fade ---------------------------------------------------------

TEST_F(ControllerTest, TheStartUpFadeNeedsACoveredScreenAndAReservation) {
  struct Case {
    bool screen, fade, supported;
    std::size_t fades;
  } cases[] = {{true, true, true, 2}, {false, true, true, 0}, {true, false, true, 0}, {true, true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "screen " << c.screen << " fade " << c.fade << " supported " << c.supported);
    headless::resetDisplayServices();
    headless::setFadeSupported(c.supported);
    auto stub = clearComposition(false);
    if (c.screen) setOption(stub, "net.morvane.lw.screen", num(1));
    if (c.fade) setOption(stub, "net.morvane.lw.fadeInOut", yes());
    RunnerController* player = play(stub);
    ASSERT_TRUE(player);
    const std::vector<headless::RecordedFade> fades = headless::recordedFades();
    ASSERT_EQ(fades.size(), c.fades);
    if (c.fades == 2) {
      EXPECT_FLOAT_EQ(fades[0].seconds, 0.3f);
      EXPECT_EQ(fades[0].startBlend, 0.0);
      EXPECT_EQ(fades[0].endBlend, 1.0);
      EXPECT_TRUE(fades[0].synchronous);
      EXPECT_EQ(fades[0].red + fades[0].green + fades[0].blue, 0.0);
      EXPECT_FLOAT_EQ(fades[1].seconds, 0.5f);
      EXPECT_EQ(fades[1].startBlend, 1.0);
      EXPECT_EQ(fades[1].endBlend, 0.0);
      EXPECT_TRUE(fades[1].synchronous);
      EXPECT_EQ(headless::displayBlend(), 0.0);
      EXPECT_EQ(player->appWindow->level(), CGShieldingWindowLevel());
      // The reservation was given back: another can be had at once.
      CGDisplayFadeReservationToken token = 0;
      EXPECT_EQ(CGAcquireDisplayFadeReservation(1, &token), kCGErrorSuccess);
      CGReleaseDisplayFadeReservation(token);
    }
    controller = nullptr;
  }
}

// --- Autosaved frames and the window input keys -----------------------------------

TEST_F(ControllerTest, AnAutosavedFrameOverridesThePlacementAndFeedsTheWindowKeys) {
  struct Case {
    const char* name;
    const char* saved;
    int screen;  // 0: windowed
    NSRect frame;
  } cases[] = {
      {"windowed", "100 200 640 480", 0, NSMakeRect(100, 200, 640, 480)},
      {"covering a screen", "100 200 640 480", 1, NSMakeRect(100, 200, 640, 480)},
      // Off every screen: back onto the placement screen (the second one),
      // as near as fits.
      {"off every screen", "9000 5000 640 480", 2, NSMakeRect(2560, 544, 640, 480)},
      {"not a frame", "a b c d", 0, NSMakeRect(704, 348, 512, 384 + headless::kTitleBarHeight)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless::setScreens({kFirst, kSecond});
    NSUserDefaults::standardUserDefaults()->setObject(NSString::create(c.saved), "NSWindow Frame Main");
    auto stub = clearComposition(false);
    setOption(stub, "net.morvane.lw.autosaveName", NSString::create("Main"));
    if (c.screen) setOption(stub, "net.morvane.lw.screen", num(c.screen));
    RunnerController* player = play(stub);
    ASSERT_TRUE(player);
    const NSRect frame = player->appWindow->frame();
    EXPECT_TRUE(NSEqualRects(frame, c.frame)) << describe(frame);
    EXPECT_EQ(player->appWindow->frameAutosaveName()->str(), "Main");
    // The keys are those of the frame and of the content view, taken after
    // the saved frame was applied.
    NSDictionary* keys = player->_winDictInput;
    EXPECT_EQ(keyValue(keys, lp::protocol::windowXPosition()), static_cast<float>(frame.origin.x));
    EXPECT_EQ(keyValue(keys, lp::protocol::windowYPosition()), static_cast<float>(frame.origin.y));
    EXPECT_EQ(keyValue(keys, lp::protocol::windowWidth()), static_cast<float>(frame.size.width));
    EXPECT_EQ(keyValue(keys, lp::protocol::windowHeight()),
              static_cast<float>(frame.size.height - headless::kTitleBarHeight));
    controller = nullptr;
    headless::resetDisplayServices();
  }
}

TEST_F(ControllerTest, TheAspectRatioIsKeptOnlyWhenGiven) {
  struct Case {
    Ref<NSObject> value;
    double ratio;
  } cases[] = {{nullptr, 0}, {num(0), 0}, {num(1.5), 1.5}, {NSString::create("wide"), 0}};
  for (const Case& c : cases) {
    auto stub = clearComposition(false);
    if (c.value) setOption(stub, "net.morvane.lw.aspectRatio", c.value);
    RunnerController* player = play(stub);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->_aspectRatio, c.ratio);
    const NSSize kept = player->appWindow->contentAspectRatio();
    EXPECT_EQ(kept.width, c.ratio);
    EXPECT_EQ(kept.height, c.ratio ? 1.0 : 0.0);
    controller = nullptr;
  }
}

// --- Pixel format and context -----------------------------------------------------

TEST_F(ControllerTest, PixelFormatAndContextFallBackToThePlainList) {
  struct Case {
    const char* name;
    bool multisampling;
    int maxSamples;
    int contextsToFail;
    std::vector<int> requestedSamples;  // per pixel format asked for
    int samples;                        // of the format in use
  } cases[] = {
      {"multisampled", true, 4, 0, {4}, 4},
      {"no multisampled format", true, 0, 0, {4, 0}, 0},
      {"plain context refused once", false, 4, 1, {0, 0}, 0},
      {"multisampled context refused once", true, 4, 1, {4, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    headless::setMaxSamples(c.maxSamples);
    auto stub = clearComposition(false);
    if (c.multisampling) setOption(stub, "net.morvane.lw.multisampling", yes());
    writeBundle(stub);
    glRecord() = GLRecord{};
    glRecord().contextsToFail = c.contextsToFail;
    RunnerController* player = startPlayer();
    ASSERT_TRUE(player && player->glContext);
    std::vector<int> requested;
    for (const GLPixelFormatRequest& r : glRecord().formatRequests) requested.push_back(r.samples);
    EXPECT_EQ(requested, c.requestedSamples);
    for (const GLPixelFormatRequest& r : glRecord().formatRequests) {
      EXPECT_TRUE(r.doubleBuffer && r.accelerated && r.noRecovery);
      EXPECT_EQ(r.depthSize, 24);
    }
    EXPECT_EQ(player->pixelFormat->valueForAttribute(NSOpenGLPFASamples), c.samples);
    EXPECT_EQ(player->glContext->pixelFormat(), player->pixelFormat.get());
    controller = nullptr;
  }
  headless::setMaxSamples(4);
}

TEST_F(ControllerTest, NoContextAtAllLogsAndEndsWithAFailure) {
  writeBundle(clearComposition(false));
  EXPECT_EXIT(
      {
        glRecord().contextsToFail = 2;
        startPlayer();
      },
      ExitedWithCode(1), "Lumenplay: Failed to create OpenGL Context\\.\\.\\.");
}

// --- The renderer -------------------------------------------------------------------

// Refuses every colour space but device RGB, as a framework that cannot use
// the system profile would.
Ref<QCRenderer> deviceRGBOnly(CGLContextObj context, CGLPixelFormatObj format, CGColorSpaceRef space,
                              QCComposition* composition) {
  if (lp::colorSpaceName(space) != "Device RGB") NSException::raise("QCCompositionException", "unusable colour space");
  return QCRenderer::createWithCGLContext(context, format, space, composition);
}

Ref<QCRenderer> alwaysRaises(CGLContextObj, CGLPixelFormatObj, CGColorSpaceRef, QCComposition*) {
  NSException::raise("QCCompositionException", "no renderer for this test");
  return nullptr;
}

TEST_F(ControllerTest, TheRendererIsRetriedOnceWithDeviceRGB) {
  const std::size_t spacesBefore = lp::liveColorSpaceCount();
  lp::controller::setRendererFactoryForTesting(&deviceRGBOnly);
  writeBundle(clearComposition(false));
  // The message is the bundle's localisation of the English text.
  writeStringsTable(bundlePath / "Contents/Resources/en.lproj/Localizable.strings",
                    {{"retrying with alternative colorspace.", "second try, device RGB"}});
  ::testing::internal::CaptureStderr();
  RunnerController* player = startPlayer();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->renderer);
  EXPECT_NE(log.find("second try, device RGB"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to create QCRenderer"), std::string::npos) << log;
  // Only the renderer still holds a colour space.
  EXPECT_EQ(lp::liveColorSpaceCount(), spacesBefore + 1);
}

TEST_F(ControllerTest, WithoutASystemProfileTheRendererGetsNoColourSpace) {
  headless::setSystemColorProfile(std::nullopt);
  const std::size_t spacesBefore = lp::liveColorSpaceCount();
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player && player->renderer);
  EXPECT_EQ(lp::liveColorSpaceCount(), spacesBefore);
}

TEST_F(ControllerTest, AnUnusableDisplayProfileIsRetriedWithDeviceRGB) {
  headless::setSystemColorProfile("Broken", std::vector<std::uint8_t>(400, 0x5a));
  ::testing::internal::CaptureStderr();
  RunnerController* player = play(clearComposition(false));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(player && player->renderer);
  EXPECT_NE(log.find("\"Broken\" cannot be used: the display profile cannot be read"), std::string::npos) << log;
  EXPECT_NE(log.find("retrying with alternative colorspace."), std::string::npos) << log;
  EXPECT_FALSE(player->renderer->isColorMatching());
}

TEST_F(ControllerTest, FramesFollowTheDisplayProfileAndItsChangesAtAScreenChange) {
  headless::setSystemColorProfile("Linear", lp::icc_test::linearProfile());
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player && player->renderer);
  EXPECT_TRUE(player->renderer->isColorMatching());
  // The display's profile goes: the screen change tells the renderer.
  headless::setSystemColorProfile(std::nullopt);
  lp::rt::msgSend<void>(player, LP_SEL("screenConfigurationChanged:"), nullptr);
  stopLink();
  for (int i = 0; i < 500 && player->renderer->isColorMatching(); ++i) {
    renderFrame(stamp(i * 16));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(player->renderer->isColorMatching());
}

TEST_F(ControllerTest, ACompositionThatDoesItsOwnColourWorkTurnsMatchingOff) {
  headless::setSystemColorProfile("Linear", lp::icc_test::linearProfile());
  auto stub = clearComposition(false);
  setOption(stub, "net.morvane.lw.colorManagement", NSNumber::numberWithBool(NO));
  RunnerController* player = play(stub);
  ASSERT_TRUE(player && player->renderer);
  EXPECT_FALSE(player->renderer->isColorMatching());
}

TEST_F(ControllerTest, APlayingWindowKeepsTheDisplayAwakeUntilItIsMiniaturisedOrHidden) {
  RunnerController* player = play(clearComposition(false));
  ASSERT_TRUE(player);
  settle();
  EXPECT_TRUE(headless::idleInhibited());
  player->appWindow->miniaturize(nullptr);
  settle();
  EXPECT_FALSE(headless::idleInhibited());
  player->appWindow->deminiaturize(nullptr);
  settle();
  EXPECT_TRUE(headless::idleInhibited());
  NSApp->hide(nullptr);
  EXPECT_FALSE(headless::idleInhibited());
  NSApp->unhide(nullptr);
  EXPECT_TRUE(headless::idleInhibited());
}

TEST_F(ControllerTest, AllowScreenSaverLetsTheDisplayIdle) {
  auto stub = clearComposition(false);
  setOption(stub, "net.morvane.lw.allowScreenSaver", yes());
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);
  settle();
  EXPECT_FALSE(headless::idleInhibited());
}

TEST_F(ControllerTest, HideCursorHidesThePointerOverTheWindowAlwaysOrWhileItRests) {
  double now = 100;
  lp::setRunLoopClockForTesting([&now] { return now; });
  auto hiddenOverWindow = [](RunnerController* p) { return headless::windowState(p->appWindow.get())->pointerHidden; };
  auto stub = clearComposition(false);
  setOption(stub, "net.morvane.lw.hideCursor", NSNumber::numberWithInt(2));
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);
  settle();
  EXPECT_FALSE(hiddenOverWindow(player));
  now += 1.9;
  NSRunLoop::mainRunLoop()->runOnce(0);
  EXPECT_FALSE(hiddenOverWindow(player));
  now += 0.3;
  NSRunLoop::mainRunLoop()->runOnce(0);
  EXPECT_TRUE(hiddenOverWindow(player));
  // Motion over the window brings it back, and the rest starts again.
  const NSRect frame = player->appWindow->frame();
  headless::movePointer(NSMakePoint(frame.origin.x + 20, frame.origin.y + 20));
  headless::deliverPendingEvents();
  NSRunLoop::mainRunLoop()->runOnce(0);
  EXPECT_FALSE(hiddenOverWindow(player));
  // The application's own cursor is not touched: a composition's hideMouse
  // stays its own.
  EXPECT_TRUE(headless::cursorVisible());
  lp::setRunLoopClockForTesting(nullptr);
}

TEST_F(ControllerTest, HideCursorOneHidesThePointerOverTheWindowFromTheStart) {
  auto stub = clearComposition(false);
  setOption(stub, "net.morvane.lw.hideCursor", NSNumber::numberWithInt(1));
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);
  EXPECT_TRUE(headless::windowState(player->appWindow.get())->pointerHidden);
}

TEST_F(ControllerTest, NoRendererLogsRunsStartUpToItsEndAndFails) {
  // A property list without a root patch is no composition.
  auto stub = NSMutableDictionary::create();
  setOption(stub, "name", NSString::create("Empty"));
  writeBundle(stub);
  EXPECT_EXIT(
      {
        RunnerController* player = startPlayer();
        (void)player;
      },
      ExitedWithCode(1), "Lumenplay: Failed to create QCRenderer\\.\\.\\.");
}

TEST_F(ControllerTest, ASecondRendererAttemptThatRaisesEndsWithAFailureNotACrash) {
  writeBundle(clearComposition(false));
  EXPECT_EXIT(
      {
        lp::controller::setRendererFactoryForTesting(&alwaysRaises);
        startPlayer();
      },
      ExitedWithCode(1), "retrying with alternative colorspace\\.");
}

// --- Start-ups that cannot play ---------------------------------------------------------

// Says which plug-in bundles the player asked to load, then loads nothing.
BOOL noteLoading(id, SEL, NSString* path) {
  std::fprintf(stderr, "loading %s\n", path->UTF8String());
  return NO;
}

TEST_F(ControllerTest, WithoutAStubThePlugInsLoadAndThePlayerEndsWithAFailure) {
  BundleSpec layout;
  layout.plugIns = {"Extra.plugin"};
  writeBundle(layout);
  EXPECT_EXIT(
      {
        method_setImplementation(class_getInstanceMethod(GFNodeManager::classObject(), LP_SEL("loadPlugInAtPath:")),
                                 lp::rt::impOf<&noteLoading>());
        startPlayer();
      },
      ExitedWithCode(1), "loading .*Player\\.app/Contents/PlugIns/Extra\\.plugin");
}

TEST_F(ControllerTest, AStubThatRaisesWhileItIsReadEndsWithAFailure) {
  auto stub = clearComposition(false);
  setOption(stub, "rootPatch", NSString::create("not a patch"));
  writeBundle(stub);
  EXPECT_EXIT(startPlayer(), ExitedWithCode(1), "");
}

TEST_F(ControllerTest, ABundleWithoutAnInformationListCannotStartTheApplication) {
  writeBundle(clearComposition(false));
  std::filesystem::remove(bundlePath / "Contents" / "Info.plist");
  NSBundle::setMainBundlePathForTesting(bundlePath.string());
  EXPECT_EXIT(std::exit(NSApplicationMain(0, nullptr)), ExitedWithCode(1), "cannot load the main interface file");
}

// --- The parameter panel, the menus and the saved inputs -----------------------------------

Ref<NSMutableDictionary> numberInputComposition() {
  return scriptComposition("function main(inputs, context) return {} end", {{"level", "number"}}, {}, false);
}
Ref<NSMutableDictionary> hiddenInputComposition() {
  return scriptComposition("function main(inputs, context) return {} end", {{"settings", "structure"}}, {}, false);
}

struct PanelCase {
  const char* name;
  int mode;
  bool inputsToShow;
  bool secondScreen;
  bool panel;
  NSUInteger style;
};
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class ParameterPanel : public ControllerTest, public ::testing::WithParamInterface<PanelCase> {};

const PanelCase kPanelCases[] = {
    {"NoPanel", 0, true, false, false, 0},
    {"Utility", 1, true, false, true, 0x13},
    {"UtilityOnTheSecondScreen", 1, true, true, true, 0x13},
    {"UtilityWithNothingToShow", 1, false, false, false, 0},
    {"HUD", 2, true, false, true, 0x2013},
    {"HUDFromANegativeMode", -1, true, false, true, 0x2013},
    {"HUDWithNothingToShow", 2, false, false, false, 0},
};

TEST_P(ParameterPanel, ViewPanelMenusAndRestoredInputs) {
  const PanelCase& c = GetParam();
  auto stub = c.inputsToShow ? numberInputComposition() : hiddenInputComposition();
  setOption(stub, "net.morvane.lw.parameters", num(c.mode));
  setOption(stub, "net.morvane.lw.saveInputParameters", yes());
  if (c.secondScreen) {
    headless::setScreens({kFirst, kSecond});
    setOption(stub, "net.morvane.lw.screen", num(2));
  }
  // Saved in an earlier run.
  NSUserDefaults::standardUserDefaults()->setObject(num(0.75), "level");
  NSUserDefaults::standardUserDefaults()->setObject(
      NSDictionary::dictionaryWithPairs({{LP_STR("mode"), NSString::create("saved").get()}}), "settings");
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);

  const std::string key = c.inputsToShow ? "level" : "settings";
  Ref<NSObject> input = player->renderer->valueForInputKey(NSString::create(key));
  if (c.mode == 0) {
    EXPECT_FALSE(player->qcparamView);
    EXPECT_FALSE(player->parameterWindow);
    EXPECT_EQ(itemTitles(applicationMenu()), (std::vector<std::string>{"About Player", "Hide Player", "Quit Player"}));
    EXPECT_FALSE(input && input->isEqual(num(0.75))) << "nothing is restored without the panel option";
    return;
  }
  EXPECT_EQ(itemTitles(applicationMenu()).size(), 5u);
  ASSERT_TRUE(player->qcparamView);
  EXPECT_EQ(player->qcparamView->delegate(), player);
  EXPECT_EQ(player->qcparamView->compositionRenderer(), player->renderer.get());
  EXPECT_TRUE(NSEqualRects(player->qcparamView->frame(), NSMakeRect(0, 0, 300, 400)));
  if (c.inputsToShow) {
    EXPECT_TRUE(input && lp::doubleValue(input) == 0.75) << "the saved value is restored";
  } else {
    auto* restored = lp::as<NSDictionary>(input.get());
    ASSERT_TRUE(restored) << "restored without a panel too";
    EXPECT_EQ(lp::as<NSString>(restored->objectForKey("mode"))->str(), "saved");
  }
  ASSERT_EQ(static_cast<bool>(player->parameterWindow), c.panel);
  if (!c.panel) return;

  NSWindow* panel = player->parameterWindow;
  EXPECT_TRUE(panel->isPanel());
  EXPECT_EQ(panel->styleMask(), c.style);
  EXPECT_EQ(panel->alphaValue(), 0.0);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(panel->delegate(), player);
  EXPECT_FALSE(panel->hidesOnDeactivate());
  EXPECT_EQ(player->qcparamView->superview(), panel->contentView());
  // A quarter of the placement screen's width from its left edge, at half
  // its height.
  const NSRect screen = c.secondScreen ? kSecond.frame : kFirst.frame;
  const NSRect expected = NSMakeRect(screen.origin.x + 0.25 * screen.size.width - 150,
                                     screen.origin.y + 0.5 * screen.size.height - 200, 300, 400);
  EXPECT_TRUE(NSEqualRects(contentOf(panel), expected)) << describe(contentOf(panel));

  const bool hud = c.style & NSHUDWindowMask;
  EXPECT_EQ(player->qcparamView->drawsBackground(), !hud);
  int labels = 0;
  std::function<void(NSView*)> visit = [&](NSView* v) {
    for (const Ref<NSView>& sub : v->subviewList()) {
      if (sub->getClass() == NSTextField::classObject() && !static_cast<NSTextField*>(sub.get())->isEditable()) {
        ++labels;
        EXPECT_EQ(static_cast<NSTextField*>(sub.get())->textColor()->isEqual(NSColor::whiteColor()), hud);
      }
      visit(sub);
    }
  };
  visit(player->qcparamView);
  EXPECT_GT(labels, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ParameterPanel, ::testing::ValuesIn(kPanelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, WhiteLabelsRecolourOnlyPlainNonEditableFields) {
  // A subclass of NSTextField made at run time, as a plug-in's would be.
  static Class subclass = [] {
    Class cls = objc_allocateClassPair(NSTextField::classObject(), "SpecialLabel", 0);
    objc_registerClassPair(cls);
    return cls;
  }();
  auto root = NSView::create(NSMakeRect(0, 0, 100, 100));
  auto label = NSTextField::labelWithString(LP_STR("Level"));
  auto editable = NSTextField::create(NSMakeRect(0, 0, 50, 20));
  auto group = NSView::create(NSMakeRect(0, 0, 50, 50));
  auto nested = NSTextField::labelWithString(LP_STR("Nested"));
  Ref<NSTextField> special = Ref<NSTextField>::adopt(static_cast<NSTextField*>(class_createInstance(subclass)));
  special->setEditable(NO);
  root->addSubview(label);
  root->addSubview(editable);
  root->addSubview(group);
  group->addSubview(nested);
  group->addSubview(special);
  lp::controller::whiteLabels(root);
  EXPECT_TRUE(label->textColor()->isEqual(NSColor::whiteColor()));
  EXPECT_TRUE(nested->textColor()->isEqual(NSColor::whiteColor()));
  EXPECT_FALSE(editable->textColor()->isEqual(NSColor::whiteColor()));
  EXPECT_FALSE(special->textColor()->isEqual(NSColor::whiteColor()));
}

TEST_F(ControllerTest, SavedColoursAndImagesComeBackInTheirInputsForm) {
  Ref<NSArray> blue = NSArray::arrayWithObjects({num(0).get(), num(0).get(), num(1).get(), num(1).get()});
  auto stub = scriptComposition("function main(inputs, context) return {} end",
                                {{"tint", "color"}, {"odd", "color", blue}, {"picture", "image"}}, {}, false);
  setOption(stub, "net.morvane.lw.parameters", num(1));
  NSUserDefaults* defaults = NSUserDefaults::standardUserDefaults();
  defaults->setObject(NSArray::arrayWithObjects({num(1).get(), num(0.5).get(), num(0).get(), num(0.25).get()}), "tint");
  // Three numbers, as a composition's own preference under an input's key
  // might be: no saved colour, so the input keeps its own.
  defaults->setObject(NSArray::arrayWithObjects({num(1).get(), num(0).get(), num(0).get()}), "odd");
  Ref<NSImage> image = NSImage::createWithPixels(lp::RasterImage{2, 1, {255, 0, 0, 255, 0, 255, 0, 255}});
  ASSERT_TRUE(image);
  defaults->setObject(image->TIFFRepresentation(), "picture");
  RunnerController* player = play(stub);
  ASSERT_TRUE(player);

  CGFloat r, g, b, a;
  auto* tint = lp::as<NSColor>(player->renderer->valueForInputKey(LP_STR("tint")).get());
  ASSERT_TRUE(tint);
  tint->getRed(&r, &g, &b, &a);
  EXPECT_EQ(std::vector<CGFloat>({r, g, b, a}), std::vector<CGFloat>({1.0, 0.5, 0.0, 0.25}));
  auto* odd = lp::as<NSColor>(player->renderer->valueForInputKey(LP_STR("odd")).get());
  ASSERT_TRUE(odd);
  odd->getRed(&r, &g, &b, &a);
  EXPECT_EQ(std::vector<CGFloat>({r, g, b, a}), std::vector<CGFloat>({0.0, 0.0, 1.0, 1.0}));
  auto* picture = lp::as<NSImage>(player->renderer->valueForInputKey(LP_STR("picture")).get());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels().rgba, image->pixels().rgba);
}

TEST_F(ControllerTest, TheHelpItemStaysOnlyForAnAddressOfSevenCharactersOrMore) {
  struct Case {
    Ref<NSObject> url;
    bool kept;
  } cases[] = {{nullptr, false},
               {NSString::create(""), false},
               {NSString::create("abcdef"), false},
               {NSString::create("abcdefg"), true},
               {NSString::create("https://example.org/help"), true},
               {num(12345678), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url ? c.url->descriptionString() : "absent");
    BundleSpec layout;
    layout.stub = clearComposition(false);
    if (c.url) layout.info.push_back({"helpURL", c.url});
    writeBundle(layout);
    ASSERT_TRUE(startPlayer());
    EXPECT_EQ(itemTitles(helpMenu()), c.kept ? std::vector<std::string>{"Player Help"} : std::vector<std::string>{});
    controller = nullptr;
  }
}

TEST_F(ControllerTest, InterfaceFilesWithFewerItemsLoseOnlyWhatTheyHave) {
  for (int n : {0, 1, 2}) {
    SCOPED_TRACE(n);
    BundleSpec layout;
    layout.stub = clearComposition(false);
    layout.interfaceFile = shortInterfaceFile(n);
    writeBundle(layout);
    ASSERT_TRUE(startPlayer());
    EXPECT_EQ(itemTitles(applicationMenu()).size(), n > 0 ? 1u : 0u);
    EXPECT_FALSE(helpMenu());
    controller = nullptr;
  }
}

// --- What start-up publishes ---------------------------------------------------------------

TEST_F(ControllerTest, TheCompositionLearnsWhereItIsAndWhichScreensThereAre) {
  headless::setScreens({kFirst, kSecond});
  NSUserDefaults::standardUserDefaults()->setObject(NSString::create("kept"), "somePreference");
  RunnerController* player = play(clearComposition(true));
  ASSERT_TRUE(player);

  auto* options = lp::as<NSDictionary>(player->renderer->patch()->userInfo()->objectForKey(".options"));
  ASSERT_TRUE(options);
  auto* url = lp::as<NSURL>(options->objectForKey("compositionURL"));
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->isFileURL());
  EXPECT_EQ(url->path()->str(), (bundlePath / "Contents/Resources/.stub.qtz").string());

  auto* screens = lp::as<NSArray>(player->_appDictInput->objectForKey(lp::protocol::applicationScreenConfiguration()));
  ASSERT_TRUE(screens);
  ASSERT_EQ(screens->count(), 2u);
  EXPECT_TRUE(NSEqualRects(static_cast<NSValue*>(screens->objectAtIndex(0))->rectValue(), kFirst.frame));
  EXPECT_TRUE(NSEqualRects(static_cast<NSValue*>(screens->objectAtIndex(1))->rectValue(), kSecond.frame));

  // The snapshot is the composition's, the same object.
  auto* preferences = lp::as<NSDictionary>(player->_appDictInput->objectForKey(lp::protocol::applicationPreferences()));
  EXPECT_EQ(preferences, player->_prefs.get());
  EXPECT_EQ(lp::as<NSString>(preferences->objectForKey("somePreference"))->str(), "kept");
}

TEST_F(ControllerTest, WithoutADisplayLinkTheWindowStaysAndNotificationFramesStillRender) {
  headless::setScreens({});
  RunnerController* player = play(echoComposition());
  ASSERT_TRUE(player);
  EXPECT_FALSE(player->displayLink);
  EXPECT_EQ(player->startTime, -1.0);
  EXPECT_TRUE(player->appWindow->isVisible());
  renderFrame(stamp(5000));
  EXPECT_EQ(player->startTime, 5.0);
  EXPECT_EQ(numberOutput("time"), 0.0);
  CGLSetCurrentContext(nullptr);
}

}  // namespace
}  // namespace lp::test
