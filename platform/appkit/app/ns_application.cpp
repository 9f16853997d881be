#include "platform/appkit/app/ns_application.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/appkit/app/about_panel.h"
#include "platform/appkit/app/delegate_messages.h"
#include "platform/appkit/menus/menu_popup.h"
#include "platform/appkit/app/ns_dragging.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/menus/ns_menu.h"
#include "platform/appkit/windows/ns_window.h"
#include "platform/appkit/app/application_icon.h"
#include "platform/appkit/windows/window_class_name.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_run_loop.h"
#include "platform/foundation/ns_thread.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/graphics/cg_display.h"
#include "platform/graphics/display_services.h"
#include "platform/runtime/autorelease_pool.h"
#include "platform/runtime/runtime.h"

namespace {

std::atomic<int> gTerminationStatus{0};

// The display list the last screen-parameters notification described, so
// that one reconfiguration (one callback per changed display) posts once.
std::vector<lp::DisplayInfo>& lastDisplays() {
  static auto* displays = new std::vector<lp::DisplayInfo>();
  return *displays;
}

void displaysReconfigured(CGDirectDisplayID, CGDisplayChangeSummaryFlags flags, void* app) {
  if (flags & kCGDisplayBeginConfigurationFlag) return;
  static_cast<NSApplication*>(app)->handleWindowSystemEvent(lp::WindowScreenChangedEvent{});
}

}  // namespace

LP_DEFINE_CLASS(NSApplication, NSResponder, [](Class cls) {
  using lp::rt::addInstanceMethod;
  using lp::rt::impOf;
  addInstanceMethod(cls, "terminate:", impOf<&NSApplication::terminateImpl>(), "v@:@");
  addInstanceMethod(cls, "hide:", impOf<&NSApplication::hideImpl>(), "v@:@");
  addInstanceMethod(cls, "unhide:", impOf<&NSApplication::unhideImpl>(), "v@:@");
  addInstanceMethod(cls, "stop:", impOf<&NSApplication::stop>(), "v@:@");
  addInstanceMethod(cls, "orderFrontStandardAboutPanel:", impOf<&NSApplication::orderFrontStandardAboutPanelImpl>(),
                    "v@:@");
})

namespace lp {
void setTerminationStatus(int status) { gTerminationStatus.store(status); }
int terminationStatus() { return gTerminationStatus.load(); }
}  // namespace lp

NSApplication::NSApplication() = default;

NSApplication* NSApplication::sharedApplication() {
  static NSApplication* const app = [] {
    LP_ASSERT(NSThread::isMainThread(), "NSApplication: the application is made on the main thread");
    // Never released: the application lives until the process ends.
    auto* made = new NSApplication();
    lp::WindowSystem& ws = lp::windowSystem();
    // Before any window exists, so that every one carries the name.
    const std::string instance = lp::appkit::windowInstanceNameFor(NSBundle::mainBundle());
    ws.setWindowClass(instance, instance);
    ws.setApplicationIcon(lp::appkit::applicationIconFor(NSBundle::mainBundle()));
    ws.setEventSink(made);
    NSRunLoop::mainRunLoop()->setEventSource(&ws);
    lastDisplays() = lp::displayServices().displays();
    CGDisplayRegisterReconfigurationCallback(&displaysReconfigured, made);
    return made;
  }();
  return app;
}

NSMenu* NSApplication::mainMenu() const { return mainMenu_.get(); }
void NSApplication::setMainMenu(NSMenu* menu) { mainMenu_ = menu; }

// --- The loop and the end -----------------------------------------------

void NSApplication::run() {
  if (!launched_) {
    launched_ = true;
    sendDelegate("applicationWillFinishLaunching:", NSApplicationWillFinishLaunchingNotification);
    sendDelegate("applicationDidFinishLaunching:", NSApplicationDidFinishLaunchingNotification);
  }
  NSRunLoop::mainRunLoop()->run();
}

void NSApplication::stop(NSObject*) { NSRunLoop::mainRunLoop()->stop(); }

void NSApplication::terminate(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("terminate:"), sender); }
void NSApplication::hide(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("hide:"), sender); }

void NSApplication::orderFrontStandardAboutPanel(NSObject* sender) {
  lp::rt::msgSend<void>(this, LP_SEL("orderFrontStandardAboutPanel:"), sender);
}

void NSApplication::orderFrontStandardAboutPanelWithOptions(NSDictionary* options) {
  lp::appkit::showStandardAboutPanel(options);
}

void NSApplication::orderFrontStandardAboutPanelImpl(NSObject*) { lp::appkit::showStandardAboutPanel(nullptr); }
void NSApplication::unhide(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("unhide:"), sender); }

void NSApplication::terminateImpl(NSObject*) {
  if (terminating_) finishTermination();
  static const SEL shouldTerminate = sel_registerName("applicationShouldTerminate:");
  if (delegate_ && delegate_->respondsToSelector(shouldTerminate)) {
    const auto reply = lp::rt::msgSend<NSUInteger>(delegate_, shouldTerminate, static_cast<NSObject*>(this));
    if (reply == NSTerminateCancel) return;
  }
  terminating_ = true;
  sendDelegate("applicationWillTerminate:", NSApplicationWillTerminateNotification);
  finishTermination();
}

void NSApplication::finishTermination() {
  NSUserDefaults::standardUserDefaults()->synchronize();
  std::fflush(nullptr);
  std::exit(lp::terminationStatus());
}

// --- Hiding and activation ------------------------------------------------

void NSApplication::hideImpl(NSObject*) {
  if (hidden_) return;
  sendDelegate("applicationWillHide:", NSApplicationWillHideNotification);
  hidden_ = true;
  for (NSWindow* w : windows_) {
    if (w->isVisible()) {
      w->setHiddenByApplication(true, true);
      hiddenWindows_.push_back(w);
    }
  }
  if (active_) deactivate();
  updateDisplayAwake();
  sendDelegate("applicationDidHide:", NSApplicationDidHideNotification);
}

void NSApplication::unhideImpl(NSObject*) {
  if (!hidden_) return;
  sendDelegate("applicationWillUnhide:", NSApplicationWillUnhideNotification);
  hidden_ = false;
  // Back to front, so that the stacking comes back as it was.
  const std::vector<NSWindow*> shown = std::exchange(hiddenWindows_, {});
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) (*it)->setHiddenByApplication(false);
  updateDisplayAwake();
  sendDelegate("applicationDidUnhide:", NSApplicationDidUnhideNotification);
  activateIgnoringOtherApps(YES);
}

void NSApplication::activateIgnoringOtherApps(BOOL) {
  NSWindow* target = keyWindow_;
  if (!target && pendingKey_ && pendingKey_->isVisible()) target = pendingKey_;
  if (!target && lastMain_ && lastMain_->isVisible()) target = lastMain_;
  if (!target) {
    for (NSWindow* w : windows_) {
      if (w->isVisible() && w->canBecomeKeyWindow()) {
        target = w;
        break;
      }
    }
  }
  if (!target) return;
  if (!active_) pendingKey_ = target;
  lp::windowSystem().requestFocus(target->nativeWindow());
}

void NSApplication::makeKey(NSWindow* window) {
  if (window == keyWindow_) return;
  NSWindow* old = keyWindow_;
  keyWindow_ = window;
  if (old) old->resignKey();
  if (window) window->becomeKey();
}

void NSApplication::makeMain(NSWindow* window) {
  if (window == mainWindow_) return;
  NSWindow* old = mainWindow_;
  mainWindow_ = window;
  if (old) old->resignMain();
  if (window) window->becomeMain();
}

void NSApplication::focusChanged(NSWindow* focused) {
  focusedWindow_ = focused;
  if (!focused) {
    if (active_) deactivate();
    return;
  }
  if (!active_) {
    activate(focused);
    return;
  }
  if (focused->canBecomeKeyWindow()) makeKey(focused);
  if (focused->canBecomeMainWindow()) makeMain(focused);
}

void NSApplication::activate(NSWindow* focused) {
  if (hidden_) {
    // The user brought a window of a hidden application forward: it is
    // shown again first, as if unhidden.
    unhideImpl(nullptr);
  }
  sendDelegate("applicationWillBecomeActive:", NSApplicationWillBecomeActiveNotification);
  active_ = true;
  const std::vector<NSWindow*> shown = std::exchange(deactivatedWindows_, {});
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) (*it)->setHiddenByApplication(false);
  NSWindow* key = focused && focused->canBecomeKeyWindow() ? focused : nullptr;
  if (!key && pendingKey_ && pendingKey_->isVisible()) key = pendingKey_;
  NSWindow* main = key && key->canBecomeMainWindow() ? key : nullptr;
  if (!main && lastMain_ && lastMain_->isVisible()) main = lastMain_;
  pendingKey_ = nullptr;
  makeKey(key);
  makeMain(main);
  sendDelegate("applicationDidBecomeActive:", NSApplicationDidBecomeActiveNotification);
}

void NSApplication::deactivate() {
  sendDelegate("applicationWillResignActive:", NSApplicationWillResignActiveNotification);
  pendingKey_ = keyWindow_;
  lastMain_ = mainWindow_;
  makeKey(nullptr);
  makeMain(nullptr);
  for (NSWindow* w : windows_) {
    if (w->hidesOnDeactivate() && w->isVisible()) {
      w->setHiddenByApplication(true);
      deactivatedWindows_.push_back(w);
    }
  }
  active_ = false;
  sendDelegate("applicationDidResignActive:", NSApplicationDidResignActiveNotification);
}

// --- The window list ----------------------------------------------------------

void NSApplication::windowCreated(NSWindow* window) {
  window->windowNumber_ = nextWindowNumber_++;
  windows_.push_back(window);
}

void NSApplication::windowDestroyed(NSWindow* window) {
  auto drop = [window](std::vector<NSWindow*>& list) { std::erase(list, window); };
  drop(windows_);
  drop(hiddenWindows_);
  drop(deactivatedWindows_);
  updateDisplayAwake();
  // A window going away says nothing more; its roles are simply vacated.
  for (NSWindow** slot : {&keyWindow_, &mainWindow_, &focusedWindow_, &pendingKey_, &lastMain_}) {
    if (*slot == window) *slot = nullptr;
  }
}

void NSApplication::windowOrderedFront(NSWindow* window) {
  updateDisplayAwake();
  auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it != windows_.end()) std::rotate(windows_.begin(), it, it + 1);
  if (hidden_ && std::find(hiddenWindows_.begin(), hiddenWindows_.end(), window) == hiddenWindows_.end()) {
    // Ordered front while the application is hidden: it appears on unhide.
    window->setHiddenByApplication(true);
    hiddenWindows_.push_back(window);
  }
}

void NSApplication::windowLeftScreen(NSWindow* window) {
  updateDisplayAwake();
  std::erase(hiddenWindows_, window);
  std::erase(deactivatedWindows_, window);
  if (pendingKey_ == window) pendingKey_ = nullptr;
  if (lastMain_ == window) lastMain_ = nullptr;
  if (window != keyWindow_ && window != mainWindow_) return;
  // The roles pass to the main window, else to the frontmost window that
  // can take them, as the platform hands them on.
  NSWindow* nextKey = nullptr;
  if (mainWindow_ && mainWindow_ != window && mainWindow_->isVisible()) nextKey = mainWindow_;
  for (NSWindow* w : windows_) {
    if (nextKey) break;
    if (w != window && w->isVisible() && w->canBecomeKeyWindow()) nextKey = w;
  }
  NSWindow* nextMain = mainWindow_ != window ? mainWindow_ : nullptr;
  if (!nextMain && nextKey && nextKey->canBecomeMainWindow()) nextMain = nextKey;
  if (window == keyWindow_) makeKey(nextKey);
  makeMain(nextMain);
  if (window == focusedWindow_ && nextKey) lp::windowSystem().requestFocus(nextKey->nativeWindow());
}

Ref<NSArray> NSApplication::windows() const {
  std::vector<Ref<NSObject>> list(windows_.begin(), windows_.end());
  return NSArray::arrayWithVector(std::move(list));
}

NSWindow* NSApplication::windowWithWindowNumber(NSInteger number) const {
  for (NSWindow* w : windows_) {
    if (w->windowNumber() == number) return w;
  }
  return nullptr;
}

NSWindow* NSApplication::windowForNative(const lp::NativeWindow* native) const {
  if (!native) return nullptr;
  for (NSWindow* w : windows_) {
    if (w->native_ == native) return w;
  }
  return nullptr;
}

bool NSApplication::askWindowToClose(NSWindow* window) {
  static const SEL shouldClose = sel_registerName("windowShouldClose:");
  NSObject* delegate = window->delegate();
  if (delegate && delegate->respondsToSelector(shouldClose)) {
    return lp::rt::msgSend<BOOL>(delegate, shouldClose, static_cast<NSObject*>(window));
  }
  if (window->respondsToSelector(shouldClose)) {
    return lp::rt::msgSend<BOOL>(window, shouldClose, static_cast<NSObject*>(window));
  }
  return true;
}

// --- Target-action and key equivalents --------------------------------------

NSObject* NSApplication::targetForAction(SEL action) const {
  if (!action) return nullptr;
  auto chainOf = [action](NSWindow* w) -> NSObject* {
    for (NSResponder* r = w->firstResponder() ? w->firstResponder() : w; r; r = r->nextResponder()) {
      if (r->respondsToSelector(action)) return r;
    }
    // A first responder outside the window's view tree ends its chain
    // before the window; the window is asked all the same.
    if (w->respondsToSelector(action)) return w;
    if (w->delegate() && w->delegate()->respondsToSelector(action)) return w->delegate();
    return nullptr;
  };
  if (keyWindow_) {
    if (NSObject* t = chainOf(keyWindow_)) return t;
  }
  if (mainWindow_ && mainWindow_ != keyWindow_) {
    if (NSObject* t = chainOf(mainWindow_)) return t;
  }
  if (respondsToSelector(action)) return const_cast<NSApplication*>(this);
  if (delegate_ && delegate_->respondsToSelector(action)) return delegate_;
  return nullptr;
}

BOOL NSApplication::sendAction(SEL action, NSObject* target, NSObject* sender) {
  if (!action) return NO;
  NSObject* receiver = target ? target : targetForAction(action);
  if (!receiver || !receiver->respondsToSelector(action)) return NO;
  Ref<NSObject> keep(receiver);
  lp::rt::msgSend<void>(receiver, action, sender);
  return YES;
}

BOOL NSApplication::performKeyEquivalent(NSEvent* event) { return mainMenu_ && mainMenu_->performKeyEquivalent(event); }

void NSApplication::sendEvent(NSEvent* event) {
  if (!event) return;
  switch (event->type()) {
    case NSEventTypeKeyDown:
      if (performKeyEquivalent(event)) return;
      // No menu bar on Linux: F10 opens the main menu as a popup.
      if (mainMenu_ && lp::appkit::isMenuPopupKey(event)) {
        lp::appkit::toggleMenuPopup(mainMenu_.get());
        return;
      }
      [[fallthrough]];
    case NSEventTypeKeyUp:
    case NSEventTypeFlagsChanged:
      if (keyWindow_) keyWindow_->sendEvent(event);
      return;
    default:
      if (NSWindow* w = event->window()) w->sendEvent(event);
      return;
  }
}

// --- Events from the window system ----------------------------------------------

void NSApplication::displaysChanged() {
  std::vector<lp::DisplayInfo> now = lp::displayServices().displays();
  const bool changed = now != lastDisplays();
  lastDisplays() = std::move(now);
  if (changed) {
    sendDelegate("applicationDidChangeScreenParameters:", NSApplicationDidChangeScreenParametersNotification);
  }
  const std::vector<NSWindow*> list = windows_;
  for (NSWindow* w : list) w->screenMayHaveChanged();
}

namespace {

// The deepest view under a window point registered for file drops, or the
// nearest superview that is.
NSView* fileDropDestination(NSWindow* window, NSPoint location) {
  if (!window->contentView()) return nullptr;
  NSView* view = window->contentView()->hitTest(location);
  while (view && !view->isRegisteredForDraggedType(NSFilenamesPboardType)) view = view->superview();
  return view;
}

}  // namespace

void NSApplication::dragEntered(const lp::DragEnteredEvent& drag) {
  static const SEL entered = sel_registerName("draggingEntered:");
  NSDragOperation operation = NSDragOperationNone;
  Ref<NSWindow> window(windowForNative(drag.window));
  if (window) {
    const NSPoint location = window->convertPointFromScreen(drag.location);
    if (Ref<NSView> destination = Ref<NSView>(fileDropDestination(window.get(), location));
        destination && destination->respondsToSelector(entered)) {
      // The files themselves come with the drop; until then the board
      // only says that files are offered.
      NSPasteboard* board = NSPasteboard::pasteboardWithName(NSDragPboard);
      board->declareTypes(NSArray::arrayWithObjects({NSFilenamesPboardType}), nullptr);
      auto info = makeRef<NSDraggingInfo>(board, drag.sourceOperationMask, window, location);
      operation = lp::rt::msgSend<NSDragOperation>(destination, entered, info.get());
    }
  }
  lp::windowSystem().answerDrag(drag.window, operation);
}

void NSApplication::dropFiles(const lp::FileDropEvent& drop) {
  Ref<NSWindow> window(windowForNative(drop.window));
  if (!window || !window->contentView()) return;
  const NSPoint location = window->convertPointFromScreen(drop.location);
  NSView* view = fileDropDestination(window.get(), location);
  if (!view) return;
  Ref<NSView> destination(view);

  std::vector<Ref<NSObject>> paths;
  for (const std::string& p : drop.paths) paths.push_back(NSString::fromBytes(p));
  NSPasteboard* board = NSPasteboard::pasteboardWithName(NSDragPboard);
  board->declareTypes(NSArray::arrayWithObjects({NSFilenamesPboardType}), nullptr);
  board->setPropertyList(NSArray::arrayWithVector(std::move(paths)), NSFilenamesPboardType);
  auto info = makeRef<NSDraggingInfo>(board, drop.sourceOperationMask, window, location);

  auto responds = [&](SEL sel) { return destination->respondsToSelector(sel); };
  static const SEL entered = sel_registerName("draggingEntered:");
  static const SEL exited = sel_registerName("draggingExited:");
  static const SEL prepare = sel_registerName("prepareForDragOperation:");
  static const SEL perform = sel_registerName("performDragOperation:");
  static const SEL conclude = sel_registerName("concludeDragOperation:");
  const NSDragOperation operation =
      responds(entered) ? lp::rt::msgSend<NSDragOperation>(destination, entered, info.get()) : NSDragOperationNone;
  if (operation == NSDragOperationNone) {
    if (responds(exited)) lp::rt::msgSend<void>(destination, exited, info.get());
    return;
  }
  if (responds(prepare) && !lp::rt::msgSend<BOOL>(destination, prepare, info.get())) return;
  if (!responds(perform) || !lp::rt::msgSend<BOOL>(destination, perform, info.get())) return;
  if (responds(conclude)) lp::rt::msgSend<void>(destination, conclude, info.get());
}

void NSApplication::handleWindowSystemEvent(const lp::WindowSystemEvent& event) {
  lp::AutoreleaseScope scope;
  struct Visitor {
    NSApplication* app;
    Ref<NSWindow> windowOf(const lp::NativeWindow* native) const { return Ref<NSWindow>(app->windowForNative(native)); }
    void operator()(const lp::InputEvent& e) const {
      Ref<NSWindow> w = windowOf(e.window);
      if (!w && e.type != NSEventTypeKeyDown && e.type != NSEventTypeKeyUp && e.type != NSEventTypeFlagsChanged) {
        return;
      }
      app->sendEvent(NSEvent::create(e, w));
    }
    void operator()(const lp::WindowMovedEvent& e) const {
      if (Ref<NSWindow> w = windowOf(e.window)) w->userMoved(e.frame);
    }
    void operator()(const lp::WindowResizedEvent& e) const {
      if (Ref<NSWindow> w = windowOf(e.window)) w->userResized(e.frame);
    }
    void operator()(const lp::FocusChangedEvent& e) const {
      Ref<NSWindow> w = windowOf(e.focused);
      if (e.focused && !w) return;  // a window that has gone since
      app->focusChanged(w);
    }
    void operator()(const lp::WindowMiniaturizedEvent& e) const {
      if (Ref<NSWindow> w = windowOf(e.window)) w->windowSystemMiniaturized(e.miniaturized);
    }
    void operator()(const lp::WindowExposedEvent& e) const {
      if (Ref<NSWindow> w = windowOf(e.window)) w->exposed();
    }
    void operator()(const lp::WindowCloseRequestedEvent& e) const {
      if (Ref<NSWindow> w = windowOf(e.window)) w->userRequestedClose();
    }
    void operator()(const lp::WindowScreenChangedEvent& e) const {
      if (!e.window) {
        app->displaysChanged();
      } else if (Ref<NSWindow> w = windowOf(e.window)) {
        w->screenMayHaveChanged();
      }
    }
    void operator()(const lp::DragEnteredEvent& e) const { app->dragEntered(e); }
    void operator()(const lp::FileDropEvent& e) const { app->dropFiles(e); }
  };
  std::visit(Visitor{this}, event);
  updateDisplayAwake();
}

void NSApplication::setKeepsDisplayAwake(bool keep) {
  keepsDisplayAwake_ = keep;
  updateDisplayAwake();
}

void NSApplication::updateDisplayAwake() {
  bool awake = false;
  if (keepsDisplayAwake_ && !hidden_ && !terminating_) {
    for (NSWindow* w : windows_) {
      if (!w->isPanel() && w->isVisible() && !w->isMiniaturized()) {
        awake = true;
        break;
      }
    }
  }
  if (awake == displayHeldAwake_) return;
  displayHeldAwake_ = awake;
  lp::displayServices().setIdleInhibited(awake);
}

void NSApplication::sendDelegate(const char* selector, NSString* notificationName) {
  lp::appkit::tellDelegateAndPost(delegate_, sel_registerName(selector), notificationName, this);
}
