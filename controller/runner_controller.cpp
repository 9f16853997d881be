#include "controller/runner_controller.h"

#include "controller/runner_controller_methods.h"

#include "platform/appkit/app/ns_application.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_renderer.h"
#include "platform/runtime/runtime.h"
#include "views/runner_view.h"
#include "views/runner_window.h"

namespace {

struct Binding {
  const char* selector;
  IMP imp;
  const char* types;
};

}  // namespace

// Every message RunnerController answers, bound to its implementation in the
// file of its concern. The interface file, the application, the windows,
// the notification centre, the parameter view, menus and the frame loop all
// reach the controller by these selectors.
LP_DEFINE_CLASS(RunnerController, NSObject, [](Class cls) {
  using namespace lp::controller;
  using lp::rt::impOf;
  const Binding bindings[] = {
      // Start-up: the interface file sends it once the controller exists.
      {"awakeFromNib", impOf<&awakeFromNibImp>(), "v@:"},
      // Frame loop: the render entries are looked up once by start-up and
      // called from the display link's callback; the view's frame change is
      // observed.
      {"renderAtTime:", impOf<&renderAtTimeImp>(), "v@:^v"},
      {"renderWithoutProtocolAtTime:", impOf<&renderWithoutProtocolAtTimeImp>(), "v@:^v"},
      {"updateRenderView:", impOf<&updateRenderViewImp>(), "v@:@"},
      // Notifications: the application's and the main window's delegate,
      // the screen-parameters observer and the render view's drops.
      {"droppedFiles:", impOf<&droppedFilesImp>(), "v@:@"},
      {"screenConfigurationChanged:", impOf<&screenConfigurationChangedImp>(), "v@:@"},
      {"applicationWillFinishLaunching:", impOf<&applicationWillFinishLaunchingImp>(), "v@:@"},
      {"applicationWillHide:", impOf<&applicationWillHideImp>(), "v@:@"},
      {"applicationDidHide:", impOf<&applicationDidHideImp>(), "v@:@"},
      {"applicationWillUnhide:", impOf<&applicationWillUnhideImp>(), "v@:@"},
      {"applicationDidUnhide:", impOf<&applicationDidUnhideImp>(), "v@:@"},
      {"applicationWillBecomeActive:", impOf<&applicationWillBecomeActiveImp>(), "v@:@"},
      {"applicationDidBecomeActive:", impOf<&applicationDidBecomeActiveImp>(), "v@:@"},
      {"applicationWillResignActive:", impOf<&applicationWillResignActiveImp>(), "v@:@"},
      {"applicationDidResignActive:", impOf<&applicationDidResignActiveImp>(), "v@:@"},
      {"applicationWillTerminate:", impOf<&applicationWillTerminateImp>(), "v@:@"},
      {"windowWillMove:", impOf<&windowWillMoveImp>(), "v@:@"},
      {"windowDidMove:", impOf<&windowDidMoveImp>(), "v@:@"},
      {"windowWillResize:toSize:", impOf<&windowWillResizeImp>(), "{NSSize=dd}@:@{NSSize=dd}"},
      {"windowDidResize:", impOf<&windowDidResizeImp>(), "v@:@"},
      {"windowDidBecomeKey:", impOf<&windowDidBecomeKeyImp>(), "v@:@"},
      {"windowDidBecomeMain:", impOf<&windowDidBecomeMainImp>(), "v@:@"},
      {"windowDidResignKey:", impOf<&windowDidResignKeyImp>(), "v@:@"},
      {"windowDidResignMain:", impOf<&windowDidResignMainImp>(), "v@:@"},
      {"windowWillMiniaturize:", impOf<&windowWillMiniaturizeImp>(), "v@:@"},
      {"windowDidMiniaturize:", impOf<&windowDidMiniaturizeImp>(), "v@:@"},
      {"windowDidExpose:", impOf<&windowDidExposeImp>(), "v@:@"},
      {"windowDidChangeScreen:", impOf<&windowDidChangeScreenImp>(), "v@:@"},
      {"windowWillClose:", impOf<&windowWillCloseImp>(), "v@:@"},
      // Window control: each frame queues it on the main thread.
      {"applyUpdates", impOf<&applyUpdatesImp>(), "v@:"},
      // A new version of an author's source, sent by the player that
      // watches it (never in a bundle's player).
      {"reloadComposition:", impOf<&reloadCompositionImp>(), "v@:@"},
      // Parameter panel, saved inputs and help: menu commands, the panel's
      // delegate and the parameter view's delegate.
      {"parameters:", impOf<&parametersImp>(), "v@:@"},
      {"showHelp:", impOf<&showHelpImp>(), "v@:@"},
      {"windowShouldClose:", impOf<&windowShouldCloseImp>(), "B@:@"},
      {"setInputParameterFromPreferenceKey:", impOf<&setInputParameterImp>(), "v@:@"},
      {"setPreferenceFromInputParameterKey:", impOf<&setPreferenceImp>(), "v@:@"},
      {"compositionParameterView:shouldDisplayParameterWithKey:attributes:", impOf<&shouldDisplayImp>(), "B@:@@@"},
      {"compositionParameterView:didChangeParameterWithKey:", impOf<&didChangeImp>(), "v@:@@"},
  };
  for (const Binding& binding : bindings) lp::rt::addInstanceMethod(cls, binding.selector, binding.imp, binding.types);
})

RunnerController::RunnerController() = default;

// The controller lives until the process ends; this runs only in tests,
// which let go of what still names it. The renderer deletes its GL objects
// with its context current, so whatever holds the renderer lets go of it
// before the context goes.
RunnerController::~RunnerController() {
  if (oscInput) oscInput->stop();
  if (midiInput) midiInput->stop();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (NSApp->delegate() == this) NSApp->setDelegate(nullptr);
  if (displayLink) CVDisplayLinkRelease(displayLink);  // stops it first
  displayLink = nullptr;
  if (appWindow) appWindow->setDelegate(nullptr);
  if (parameterWindow) parameterWindow->setDelegate(nullptr);
  parameterWindow = nullptr;
  qcparamView = nullptr;
  renderer = nullptr;
  glContext = nullptr;
}

// --- The messages, sent through the method table ---------------------------

void RunnerController::awakeFromNib() { lp::rt::msgSend<void>(this, LP_SEL("awakeFromNib")); }

void RunnerController::renderAtTime(const CVTimeStamp* time) {
  lp::rt::msgSend<void>(this, LP_SEL("renderAtTime:"), time);
}

void RunnerController::renderWithoutProtocolAtTime(const CVTimeStamp* time) {
  lp::rt::msgSend<void>(this, LP_SEL("renderWithoutProtocolAtTime:"), time);
}

void RunnerController::updateRenderView(NSNotification* notification) {
  lp::rt::msgSend<void>(this, LP_SEL("updateRenderView:"), notification);
}

void RunnerController::droppedFiles(NSArray* files) { lp::rt::msgSend<void>(this, LP_SEL("droppedFiles:"), files); }

NSSize RunnerController::windowWillResize(NSWindow* window, NSSize proposedSize) {
  return lp::rt::msgSend<NSSize>(this, LP_SEL("windowWillResize:toSize:"), window, proposedSize);
}

// The notification messages all take the notification alone.
#define LP_NOTIFICATION_MESSAGE(name)                             \
  void RunnerController::name(NSNotification* notification) {     \
    lp::rt::msgSend<void>(this, LP_SEL(#name ":"), notification); \
  }
LP_NOTIFICATION_MESSAGE(screenConfigurationChanged)
LP_NOTIFICATION_MESSAGE(applicationWillFinishLaunching)
LP_NOTIFICATION_MESSAGE(applicationWillHide)
LP_NOTIFICATION_MESSAGE(applicationDidHide)
LP_NOTIFICATION_MESSAGE(applicationWillUnhide)
LP_NOTIFICATION_MESSAGE(applicationDidUnhide)
LP_NOTIFICATION_MESSAGE(applicationWillBecomeActive)
LP_NOTIFICATION_MESSAGE(applicationDidBecomeActive)
LP_NOTIFICATION_MESSAGE(applicationWillResignActive)
LP_NOTIFICATION_MESSAGE(applicationDidResignActive)
LP_NOTIFICATION_MESSAGE(applicationWillTerminate)
LP_NOTIFICATION_MESSAGE(windowWillMove)
LP_NOTIFICATION_MESSAGE(windowDidMove)
LP_NOTIFICATION_MESSAGE(windowDidResize)
LP_NOTIFICATION_MESSAGE(windowDidBecomeKey)
LP_NOTIFICATION_MESSAGE(windowDidBecomeMain)
LP_NOTIFICATION_MESSAGE(windowDidResignKey)
LP_NOTIFICATION_MESSAGE(windowDidResignMain)
LP_NOTIFICATION_MESSAGE(windowWillMiniaturize)
LP_NOTIFICATION_MESSAGE(windowDidMiniaturize)
LP_NOTIFICATION_MESSAGE(windowDidExpose)
LP_NOTIFICATION_MESSAGE(windowDidChangeScreen)
LP_NOTIFICATION_MESSAGE(windowWillClose)
#undef LP_NOTIFICATION_MESSAGE

void RunnerController::applyUpdates() { lp::rt::msgSend<void>(this, LP_SEL("applyUpdates")); }

void RunnerController::parameters(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("parameters:"), sender); }

void RunnerController::showHelp(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("showHelp:"), sender); }

BOOL RunnerController::windowShouldClose(NSObject* window) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("windowShouldClose:"), window);
}

void RunnerController::setInputParameterFromPreferenceKey(NSString* key) {
  lp::rt::msgSend<void>(this, LP_SEL("setInputParameterFromPreferenceKey:"), key);
}

void RunnerController::setPreferenceFromInputParameterKey(NSString* key) {
  lp::rt::msgSend<void>(this, LP_SEL("setPreferenceFromInputParameterKey:"), key);
}

BOOL RunnerController::compositionParameterViewShouldDisplayParameterWithKey(QCCompositionParameterView* view,
                                                                             NSString* key, NSDictionary* attributes) {
  return lp::rt::msgSend<BOOL>(this, LP_SEL("compositionParameterView:shouldDisplayParameterWithKey:attributes:"), view,
                               key, attributes);
}

void RunnerController::compositionParameterViewDidChangeParameterWithKey(QCCompositionParameterView* view,
                                                                         NSString* key) {
  lp::rt::msgSend<void>(this, LP_SEL("compositionParameterView:didChangeParameterWithKey:"), view, key);
}
