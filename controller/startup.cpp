// The player's start-up: awakeFromNib, sent once on the main thread after
// the main interface file has been loaded and before the event loop runs.
// The steps run in exactly this order; each relies on what the earlier ones
// left. The window, surface and renderer steps live in window_surface.cpp.
//
// A start-up that cannot play (no stub, a stub that raises while it is read,
// no rendering context, no renderer) ends the application with a non-zero
// exit status, so that a user or a script sees the failure; every other
// failure leaves its feature inactive.
#include <exception>

#include "controller/frame_times.h"
#include "controller/implementation_cache.h"
#include "controller/runner_controller.h"
#include "controller/runner_controller_methods.h"
#include "controller/window_surface.h"
#include "package/composition_options.h"
#include "package/menu_titles.h"
#include "package/protocol_keys.h"
#include "package/stub_reader.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/panels/ns_color_panel.h"
#include "platform/appkit/menus/ns_menu.h"
#include "platform/appkit/windows/ns_panel.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_patch.h"
#include "platform/composer/qc_renderer.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_exception.h"
#include "platform/foundation/ns_log.h"
#include "platform/foundation/ns_notification.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_url.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"
#include "platform/graphics/cg_display.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace lp::controller {

void publishCompositionLocation(RunnerController& c, NSString* stubPath) {
  if (!c.renderer || !c.renderer->patch()) return;
  NSMutableDictionary* userInfo = c.renderer->patch()->userInfo();
  if (!userInfo) return;
  Ref<NSMutableDictionary> options =
      NSMutableDictionary::dictionaryWithDictionary(lp::as<NSDictionary>(userInfo->valueForKey(".options")));
  options->setValue(NSURL::fileURLWithPath(stubPath), "compositionURL");
  userInfo->setValue(options, ".options");
}

namespace {

constexpr NSRect kParameterViewFrame = {{0, 0}, {300, 400}};
constexpr NSUInteger kUtilityPanelStyle = NSTitledWindowMask | NSClosableWindowMask | NSUtilityWindowMask;
constexpr NSUInteger kHUDPanelStyle = kUtilityPanelStyle | NSHUDWindowMask;
// A help address this short cannot be one: its menu item goes.
constexpr NSUInteger kLongestUselessHelpURL = 6;

// Playing is impossible: the application ends with a failure status. The
// controller is already the application's delegate, so it hears
// applicationWillTerminate:; terminate: does not return.
void giveUp(RunnerController& c) {
  lp::setTerminationStatus(1);
  NSApp->terminate(&c);
}

void readBooleanOptions(RunnerController& c, SurfacePlan& plan) {
  const NSDictionary* options = c.compositionDict;
  lp::views::escapeToExit = lp::options::flag(options, lp::options::escToExit());
  plan.multisampling = lp::options::flag(options, lp::options::multisampling());
  c._pauseWhenUnfocused = lp::options::flag(options, lp::options::pauseWhenUnfocused());
  c._saveInputParameters = lp::options::flag(options, lp::options::saveInputParameters());
  chooseStyleMask(c, plan);  // resizable, closable, miniaturizable, borderless
}

// Removes the item at index of a menu when the menu has one there, so that
// an interface file with fewer items than the player trims loses only what
// it has.
void removeItemIfPresent(NSMenu* menu, NSInteger index) {
  if (menu && index < menu->numberOfItems()) menu->removeItemAtIndex(index);
}

NSMenu* applicationMenu() {
  NSMenu* main = NSApp->mainMenu();
  if (!main || main->numberOfItems() == 0) return nullptr;
  return main->itemAtIndex(0)->submenu();
}

void buildParameterPanel(RunnerController& c, const SurfacePlan& plan) {
  const int mode = lp::options::parametersMode(c.compositionDict);
  if (mode == 0) {
    // No panel: the command that shows it and the item below it go.
    NSMenu* menu = applicationMenu();
    removeItemIfPresent(menu, 2);
    removeItemIfPresent(menu, 1);
    return;
  }
  c.qcparamView = QCCompositionParameterView::create(kParameterViewFrame);
  c.qcparamView->setDelegate(&c);
  c.qcparamView->setCompositionRenderer(c.renderer);
  if (c.qcparamView->hasParameters()) {
    // The panel's centre lies a quarter of the screen's width from its left
    // edge, at half its height.
    const CGRect& s = plan.placementScreen;
    const NSRect content = NSMakeRect(s.origin.x + 0.25 * s.size.width - 150, s.origin.y + 0.5 * s.size.height - 200,
                                      kParameterViewFrame.size.width, kParameterViewFrame.size.height);
    Ref<NSPanel> panel;
    if (mode == 1) {
      panel = NSPanel::create(content, kUtilityPanelStyle, NSBackingStoreBuffered, YES);
    } else {
      c.qcparamView->setDrawsBackground(NO);
      panel = NSPanel::create(content, kHUDPanelStyle, NSBackingStoreBuffered, YES);
      whiteLabels(c.qcparamView);
    }
    // Named in window lists until the composition names it
    // ("parametersWindowTitle").
    panel->setTitle(LP_STR("Parameters"));
    panel->setAlphaValue(0.0);
    panel->setDelegate(&c);
    panel->setHidesOnDeactivate(NO);
    panel->contentView()->addSubview(c.qcparamView);
    c.parameterWindow = panel;
  }
  // Saved inputs come back with or without a panel.
  if (!c.composition) return;
  const Ref<NSArray> keys = c.composition->inputKeys();
  if (!keys) return;
  for (const Ref<NSObject>& key : *keys) {
    lp::rt::msgSend<void>(&c, LP_SEL("setInputParameterFromPreferenceKey:"), lp::as<NSString>(key.get()));
  }
}

void trimHelpMenu(NSBundle* bundle) {
  const auto* help = lp::as<NSString>(bundle->infoDictionary()->objectForKey("helpURL"));
  if (help && help->length() > kLongestUselessHelpURL) return;
  NSMenu* main = NSApp->mainMenu();
  NSMenuItem* item = main ? main->itemWithTitle("Help") : nullptr;
  removeItemIfPresent(item ? item->submenu() : nullptr, 0);
}

void publishScreenConfiguration(RunnerController& c) {
  Ref<NSMutableArray> frames = NSMutableArray::create();
  const Ref<NSArray> screens = NSScreen::screens();
  for (const Ref<NSObject>& screen : *screens) {
    frames->addObject(NSValue::valueWithRect(static_cast<NSScreen*>(screen.get())->frame()));
  }
  c._appDictInput->setObject(frames, lp::protocol::applicationScreenConfiguration());
}

void observe(RunnerController& c) {
  NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
  center->addObserver(&c, LP_SEL("updateRenderView:"), NSViewFrameDidChangeNotification, c.appWindow->contentView());
  center->addObserver(&c, LP_SEL("screenConfigurationChanged:"), NSApplicationDidChangeScreenParametersNotification,
                      nullptr);
}

// Written without dictLock: no other thread runs yet.
void publishWindowGeometry(RunnerController& c) {
  const NSRect frame = c.appWindow->frame();
  const NSRect content = c.appWindow->contentView()->frame();
  NSMutableDictionary* keys = c._winDictInput;
  keys->setObject(NSNumber::numberWithFloat(static_cast<float>(frame.origin.x)), lp::protocol::windowXPosition());
  keys->setObject(NSNumber::numberWithFloat(static_cast<float>(frame.origin.y)), lp::protocol::windowYPosition());
  keys->setObject(NSNumber::numberWithFloat(static_cast<float>(content.size.width)), lp::protocol::windowWidth());
  keys->setObject(NSNumber::numberWithFloat(static_cast<float>(content.size.height)), lp::protocol::windowHeight());
}

// On the main display, whichever screen the window is on. A link that
// cannot be made gets no callback; the start is tried all the same.
void startDisplayLink(RunnerController& c) {
  if (CVDisplayLinkCreateWithCGDisplay(CGMainDisplayID(), &c.displayLink) == kCVReturnSuccess) {
    CVDisplayLinkSetOutputCallback(c.displayLink, &RunnerDisplayLinkCallback, &c);
  }
  c.startTime = -1.0;
  CVDisplayLinkStart(c.displayLink);
}

void startUp(RunnerController& c) {
  // Colours chosen in the colour panel carry opacity.
  NSColorPanel::sharedColorPanel()->setShowsAlpha(YES);
  // Process-wide values the frame loop and window control read.
  resolveFrameOperations();
  measureTitleBarHeight();
  fillWindowLevelTable();
  // Locks and dictionaries.
  c.outputSwap.dictLock = OS_SPINLOCK_INIT;
  c._appDictInput = NSMutableDictionary::create();
  c._winDictInput = NSMutableDictionary::create();
  c.args = NSMutableDictionary::create();
  c.prefsLock = OS_SPINLOCK_INIT;
  // The preference snapshot, also the composition's for the whole run.
  c._prefs = NSUserDefaults::standardUserDefaults()->dictionaryRepresentation();
  c._appDictInput->setObject(c._prefs, lp::protocol::applicationPreferences());
  // Application notifications reach the controller from here on.
  NSApp->setDelegate(&c);
  // The stub's place, the builder captured before any plug-in of the
  // bundle can replace it, then the bundle's plug-ins, stub or not.
  NSBundle* bundle = NSBundle::mainBundle();
  const Ref<NSString> stubPath = lp::stub::stubPath();
  captureCompositionBuilder();
  QCPatch::loadPlugInsInFolder(bundle->builtInPlugInsPath());
  // No stub, nothing to play.
  if (!stubPath) {
    NSLog("Lumenplay: there is no composition to play: %s", lp::stub::whyNoStub().c_str());
    return giveUp(c);
  }
  // The builder answers an autoreleased composition: the scope drains
  // once the controller holds its own reference.
  try {
    lp::AutoreleaseScope scope;
    lp::stub::StubContents contents = lp::stub::readStub(stubPath, implementationCache().compositionBuilder,
                                                         objc_getClass(lp::framework::kComposition));
    if (!contents.unreadable.empty()) {
      NSLog("Lumenplay: cannot read the composition %@: %s", stubPath.get(), contents.unreadable.c_str());
      return giveUp(c);
    }
    c.composition = lp::as<QCComposition>(contents.composition.get());
    c.compositionDict = contents.options ? contents.options : NSDictionary::dictionary();
  } catch (const lp::Exception&) {
    return giveUp(c);  // the framework has logged why
  } catch (const std::exception& e) {
    NSLog("Lumenplay: cannot read the composition %@: %s", stubPath.get(), e.what());
    return giveUp(c);
  }
  // The shared clock joins the network now, so that its peers are found
  // while the window and the renderer are made.
  if (lp::options::flag(c.compositionDict, lp::options::link())) {
    c.linkClock = std::make_unique<LinkClock>(LinkClock::Settings{lp::options::linkReferenceTempo(c.compositionDict),
                                                                  lp::options::linkPhaseQuantum(c.compositionDict)});
  }
  // The display name in the menus and the window's title.
  const Ref<NSString> displayName = lp::options::applicationDisplayName(c.compositionDict, bundle->executablePath());
  lp::stub::replaceNamePlaceholders(NSApp->mainMenu(), displayName);
  // Window, surface and renderer.
  SurfacePlan plan;
  readBooleanOptions(c, plan);
  if (!makePixelFormatAndContext(c, plan)) return giveUp(c);
  setContextParameters(c);
  c.runnerView = RunnerView::create();
  c.runnerView->setController(&c);
  resolveNextEvent(c.runnerView);
  planPlacement(c, plan);
  makeMainWindow(c, plan, displayName);
  chooseRenderEntry(c);
  applyAspectRatio(c);
  attachSurface(c, plan);
  makeRenderer(c);
  // The renderer's own entries of the implementation cache.
  resolveRendererEntries(c.renderer);
  // Parameter panel, menus, and what the composition learns at once.
  buildParameterPanel(c, plan);
  // Outside steering once the inputs and the panel exist.
  c.oscInput = OscInput::start(c);
  c.midiInput = MidiInput::start(c);
  trimHelpMenu(bundle);
  publishCompositionLocation(c, stubPath);
  publishScreenConfiguration(c);
  // The view's size changes and the screen list changes.
  observe(c);
  // The window on screen, its geometry published, back from black.
  c.appWindow->makeKeyAndOrderFront(&c);
  // A shader compiles on the first frame: one that takes long would leave
  // whatever lies beneath showing through the new window meanwhile.
  presentBlack(c);
  // A playing piece keeps the screen awake unless it says otherwise.
  NSApp->setKeepsDisplayAwake(!lp::options::flag(c.compositionDict, lp::options::allowScreenSaver()));
  // The pointer over the piece: 1 hidden, 2 hidden while it rests.
  switch (lp::intValue(c.compositionDict->objectForKey(lp::options::hideCursor()))) {
    case 1:
      c.appWindow->setPointerHiding(NSWindow::PointerHiding::Always);
      break;
    case 2:
      c.appWindow->setPointerHiding(NSWindow::PointerHiding::WhenIdle);
      break;
    default:
      break;
  }
  c.appWindow->makeFirstResponder(c.runnerView);
  publishWindowGeometry(c);
  endStartupFade(c, plan);
  // Frames from now on.
  openFrameTimesFromEnvironment();
  startDisplayLink(c);

  // Without a renderer nothing can play: start-up has run to its end, no
  // frame calls into the missing renderer, and the application ends.
  if (!c.renderer) {
    CVDisplayLinkStop(c.displayLink);
    giveUp(c);
  }
}

}  // namespace

void awakeFromNibImp(id self, SEL) {
  auto& c = *static_cast<RunnerController*>(self);
  try {
    startUp(c);
  } catch (const lp::Exception&) {
    // The renderer's second attempt may raise out of start-up; the
    // framework has logged why. End as any start-up that cannot play.
    giveUp(c);
  } catch (const std::exception& e) {
    NSLog("Lumenplay: start-up failed: %s", e.what());
    giveUp(c);
  }
}

}  // namespace lp::controller
