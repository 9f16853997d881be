// NSApplication: the one application object. It runs the event loop,
// routes the window system's events to windows and responders, keeps the
// key and main windows and the application's active and hidden states,
// handles key equivalents and target-action, and ends the process.
//
// What the caller may rely on:
//  - Delegate messages go by selector with an NSNotification whose object
//    is the application, only when the delegate responds to the selector;
//    the matching notification is posted after the delegate was told. The
//    delegate is not retained.
//  - The application is active while one of its windows has the input
//    focus. Activation sends applicationWillBecomeActive:, then the key and
//    main windows' windowDidBecomeKey: / windowDidBecomeMain:, then
//    applicationDidBecomeActive:. Deactivation sends
//    applicationWillResignActive:, windowDidResignKey:, windowDidResignMain:,
//    applicationDidResignActive:. Focus moving between two windows resigns
//    key before the new window becomes key (and likewise for main); a panel
//    becomes key but never main, so focus moving from the main window to a
//    panel resigns key and keeps main.
//  - hide: sends applicationWillHide:, orders the windows out, deactivates
//    as above, then sends applicationDidHide:. unhide: sends
//    applicationWillUnhide:, orders them back, sends applicationDidUnhide:
//    and asks the window system to focus the key window again; the
//    activation follows when the focus arrives.
//  - A key-down with Control (the platform's Command on Linux) or a
//    function key is first offered to the main menu's key equivalents;
//    only when none takes it does the key window's first responder get it.
//    F10 that no key equivalent took opens the main menu as a popup, or
//    closes it (menu_popup.h).
//  - sendAction with a nil target tries, in order, the key window's
//    responder chain (first responder to window), the key window's
//    delegate, the main window's chain and delegate when it is another
//    window, the application, and the application's delegate.
//  - terminate: asks applicationShouldTerminate: (when the delegate
//    responds; NSTerminateCancel keeps the application running and
//    terminate: returns), sends applicationWillTerminate:, synchronises the
//    user defaults and ends the process at once with exit() and the
//    termination status (0 unless lp::setTerminationStatus said otherwise).
//    It does not return, whether the event loop runs yet or not (inside
//    awakeFromNib, say): nothing after the requesting step runs. A
//    terminate: sent while terminating ends the process at once.
//  - Main thread only.
#pragma once

#include <vector>

#include "platform/appkit/views/ns_responder.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/foundation/ns_array.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

class NSDictionary;
class NSEvent;
class NSMenu;
class NSWindow;

#define NSApplicationWillFinishLaunchingNotification LP_STR("NSApplicationWillFinishLaunchingNotification")
#define NSApplicationDidFinishLaunchingNotification LP_STR("NSApplicationDidFinishLaunchingNotification")
#define NSApplicationWillHideNotification LP_STR("NSApplicationWillHideNotification")
#define NSApplicationDidHideNotification LP_STR("NSApplicationDidHideNotification")
#define NSApplicationWillUnhideNotification LP_STR("NSApplicationWillUnhideNotification")
#define NSApplicationDidUnhideNotification LP_STR("NSApplicationDidUnhideNotification")
#define NSApplicationWillBecomeActiveNotification LP_STR("NSApplicationWillBecomeActiveNotification")
#define NSApplicationDidBecomeActiveNotification LP_STR("NSApplicationDidBecomeActiveNotification")
#define NSApplicationWillResignActiveNotification LP_STR("NSApplicationWillResignActiveNotification")
#define NSApplicationDidResignActiveNotification LP_STR("NSApplicationDidResignActiveNotification")
#define NSApplicationWillTerminateNotification LP_STR("NSApplicationWillTerminateNotification")
#define NSApplicationDidChangeScreenParametersNotification LP_STR("NSApplicationDidChangeScreenParametersNotification")

// applicationShouldTerminate: answers.
enum NSApplicationTerminateReply : NSUInteger {
  NSTerminateCancel = 0,
  NSTerminateNow = 1,
  NSTerminateLater = 2,
};

class NSApplication : public NSResponder, private lp::WindowEventSink {
  LP_OBJC_CLASS(NSApplication)
 public:
  // The application object, made on first use (which installs the
  // backend); it lives for the whole process.
  static NSApplication* sharedApplication();

  NSObject* delegate() const { return delegate_; }
  void setDelegate(NSObject* delegate) { delegate_ = delegate; }
  NSMenu* mainMenu() const;
  void setMainMenu(NSMenu* menu);

  // Runs the event loop: the main run loop with the window system as its
  // event source, until stop:. Sends the finish-launching messages first.
  void run();
  void stop(NSObject* sender);

  // Registered selectors (menu actions); the C++ methods dispatch through
  // the runtime. terminate returns only when the delegate cancels.
  void terminate(NSObject* sender);
  void hide(NSObject* sender);
  // Not a message of the platform's application: while `keep` is set and
  // one of the application's windows other than a panel is on screen, not
  // miniaturised, and the application is not hidden, the screensaver and
  // display power saving are held off; otherwise they come as the desktop
  // says. Off until set. Main thread.
  void setKeepsDisplayAwake(bool keep);
  void unhide(NSObject* sender);
  // The standard about panel (about_panel.h): the application's name and
  // version; options may be nil.
  void orderFrontStandardAboutPanel(NSObject* sender);
  void orderFrontStandardAboutPanelWithOptions(NSDictionary* options);

  BOOL isActive() const { return active_; }
  BOOL isHidden() const { return hidden_; }
  // Asks the window system to focus the key (else main, else front)
  // window; the activation follows when the focus arrives.
  void activateIgnoringOtherApps(BOOL flag);

  NSWindow* keyWindow() const { return keyWindow_; }
  NSWindow* mainWindow() const { return mainWindow_; }
  // The windows, the one ordered front last first.
  Ref<NSArray> windows() const;
  NSWindow* windowWithWindowNumber(NSInteger number) const;

  // Target-action: sends action (shape void (id, SEL, id sender)) to target,
  // or along the chain above when target is nil. Answers whether someone
  // took it.
  BOOL sendAction(SEL action, NSObject* target, NSObject* sender);
  // The object that would take action from a nil target, or nil.
  NSObject* targetForAction(SEL action) const;

  // Routes one event: key equivalents, then the key window (keys) or the
  // event's window (pointer events).
  void sendEvent(NSEvent* event);

  // Hands an event as the window system reports it to the application at
  // once, as dispatchEvents() does. For backends' tests and tools.
  void handleWindowSystemEvent(const lp::WindowSystemEvent& event) override;

  NSApplication();

 private:
  friend class NSWindow;
  void terminateImpl(NSObject* sender);
  [[noreturn]] void finishTermination();
  void hideImpl(NSObject* sender);
  void orderFrontStandardAboutPanelImpl(NSObject* sender);
  void unhideImpl(NSObject* sender);

  void sendDelegate(const char* selector, NSString* notificationName);
  void windowCreated(NSWindow* window);
  void windowDestroyed(NSWindow* window);
  NSWindow* windowForNative(const lp::NativeWindow* native) const;
  // A window left the screen (ordered out, minimised, closed): the key and
  // main roles move to another window, or are given up.
  void windowLeftScreen(NSWindow* window);
  // Holds the display awake, or lets it idle, as setKeepsDisplayAwake and
  // the windows' states now say; tells the display services of a change.
  void updateDisplayAwake();
  void windowOrderedFront(NSWindow* window);
  bool askWindowToClose(NSWindow* window);
  // Key and main bookkeeping, with their delegate messages.
  void makeKey(NSWindow* window);
  void makeMain(NSWindow* window);
  void focusChanged(NSWindow* focused);
  void activate(NSWindow* focused);
  void deactivate();
  void displaysChanged();
  // Asks the view under a drag what it would do, and tells the window
  // system the answer.
  void dragEntered(const lp::DragEnteredEvent& drag);
  void dropFiles(const lp::FileDropEvent& drop);
  BOOL performKeyEquivalent(NSEvent* event);

  NSObject* delegate_ = nullptr;  // not retained
  Ref<NSMenu> mainMenu_;
  std::vector<NSWindow*> windows_;  // front to back; not retained: each window leaves in its teardown
  NSWindow* keyWindow_ = nullptr;
  NSWindow* mainWindow_ = nullptr;
  NSWindow* focusedWindow_ = nullptr;          // the window the window system last said has the focus
  NSWindow* pendingKey_ = nullptr;             // becomes key when the application is next activated
  NSWindow* lastMain_ = nullptr;               // main before the last deactivation
  std::vector<NSWindow*> hiddenWindows_;       // ordered out by hide:
  std::vector<NSWindow*> deactivatedWindows_;  // ordered out by deactivation (hidesOnDeactivate)
  bool active_ = false;
  bool hidden_ = false;
  bool keepsDisplayAwake_ = false;
  bool displayHeldAwake_ = false;
  bool terminating_ = false;
  bool launched_ = false;
  NSInteger nextWindowNumber_ = 1;
};

// The application object, as the platform's global NSApp names it.
#define NSApp (NSApplication::sharedApplication())

namespace lp {
// The exit status terminate: ends the process with; 0 until set. A start-up
// that knows it failed sets a non-zero status before it terminates, so that
// scripts and service managers see the failure.
void setTerminationStatus(int status);
int terminationStatus();
}  // namespace lp

// Makes the application, loads the main interface file that Info.plist's
// NSMainNibFile names (Resources/<name>.plist, see docs/interface-file.md),
// creates its object by class name, sets the main menu, sends awakeFromNib
// to the object, and runs the event loop. Returns only when that cannot
// happen (with 1, after one line on stderr) or when the loop was stopped
// (with 0); otherwise the process ends in terminate:.
int NSApplicationMain(int argc, const char** argv);

namespace lp {
// NSApplicationMain with the main interface file given as a property list
// (of the form loadInterfaceFile reads) instead of read from the main
// bundle: for a program that plays without a bundle of its own.
int applicationMainWithInterface(const NSDictionary* interfaceFile);
}  // namespace lp
