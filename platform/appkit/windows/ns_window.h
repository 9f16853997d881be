// NSWindow: a window on the screen, with a content view, a delegate and a
// place in the key/main bookkeeping of the application. Backed by a native
// window of the window system (window_system.h).
//
// Geometry is the platform's: frames are global, y up from the lower-left
// corner of the first screen, and include the title bar; the title bar of a
// titled window adds lp::windowSystem().titleBarHeight() above the content
// (contentRectForFrameRect / frameRectForContentRect). The content view's
// frame is (0, 0) and the content's size.
//
// What the caller may rely on:
//  - Setters with the value the window already has do nothing (the window
//    system is not called).
//  - Delegate messages go by selector with an NSNotification whose object
//    is the window, only when the delegate responds; the matching
//    notification is posted after the delegate has been told. The delegate
//    is not retained.
//  - Frame changes post NSWindowDidMoveNotification when the origin changed
//    and NSWindowDidResizeNotification when the size changed (the delegate
//    hears windowDidMove: / windowDidResize:); only a resize by the user
//    asks windowWillResize:toSize: first, and a move by the user is
//    announced with windowWillMove: before it is applied.
//  - With a frame autosave name, every change of the frame is written to
//    the user defaults under "NSWindow Frame <name>" as the string
//    "x y w h"; setFrameUsingName reads it back, moving a frame that lies
//    entirely outside every screen onto the main screen.
//  - canBecomeKeyWindow / canBecomeMainWindow are asked through the runtime:
//    a subclass that registers its own answer is heard. A borderless window
//    answers NO to both; NSPanel never becomes main.
//  - close() posts windowWillClose: and orders the window out; the window
//    and its native window stay, and can be shown again. The
//    released-when-closed flag is recorded only: owners hold the window
//    with Ref, so nothing is released behind their back.
//  - Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/appkit/media/ns_color.h"
#include "platform/appkit/views/ns_responder.h"
#include "platform/foundation/ns_timer.h"
#include "platform/appkit/views/ns_view.h"
#include "platform/foundation/ns_geometry.h"
#include "platform/graphics/cg_display_types.h"
#include "platform/runtime/os_spin_lock.h"

class NSEvent;
class NSScreen;
class NSWindowAnimator;
namespace lp {
struct NativeWindow;
namespace appkit {
class Animation;
}
}  // namespace lp

enum : NSUInteger {
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1,
  NSWindowStyleMaskClosable = 2,
  NSWindowStyleMaskMiniaturizable = 4,
  NSWindowStyleMaskResizable = 8,
  NSWindowStyleMaskUtilityWindow = 16,
  NSWindowStyleMaskHUDWindow = 1u << 13,
};
inline constexpr NSUInteger NSBorderlessWindowMask = NSWindowStyleMaskBorderless;
inline constexpr NSUInteger NSTitledWindowMask = NSWindowStyleMaskTitled;
inline constexpr NSUInteger NSClosableWindowMask = NSWindowStyleMaskClosable;
inline constexpr NSUInteger NSMiniaturizableWindowMask = NSWindowStyleMaskMiniaturizable;
inline constexpr NSUInteger NSResizableWindowMask = NSWindowStyleMaskResizable;
inline constexpr NSUInteger NSUtilityWindowMask = NSWindowStyleMaskUtilityWindow;
inline constexpr NSUInteger NSHUDWindowMask = NSWindowStyleMaskHUDWindow;

enum NSBackingStoreType : NSUInteger {
  NSBackingStoreRetained = 0,
  NSBackingStoreNonretained = 1,
  NSBackingStoreBuffered = 2,
};

inline constexpr NSInteger NSNormalWindowLevel = 0;
inline constexpr NSInteger NSFloatingWindowLevel = 3;

#define NSWindowWillMoveNotification LP_STR("NSWindowWillMoveNotification")
#define NSWindowDidMoveNotification LP_STR("NSWindowDidMoveNotification")
#define NSWindowDidResizeNotification LP_STR("NSWindowDidResizeNotification")
#define NSWindowDidBecomeKeyNotification LP_STR("NSWindowDidBecomeKeyNotification")
#define NSWindowDidBecomeMainNotification LP_STR("NSWindowDidBecomeMainNotification")
#define NSWindowDidResignKeyNotification LP_STR("NSWindowDidResignKeyNotification")
#define NSWindowDidResignMainNotification LP_STR("NSWindowDidResignMainNotification")
#define NSWindowWillMiniaturizeNotification LP_STR("NSWindowWillMiniaturizeNotification")
#define NSWindowDidMiniaturizeNotification LP_STR("NSWindowDidMiniaturizeNotification")
#define NSWindowDidDeminiaturizeNotification LP_STR("NSWindowDidDeminiaturizeNotification")
#define NSWindowDidExposeNotification LP_STR("NSWindowDidExposeNotification")
#define NSWindowDidChangeScreenNotification LP_STR("NSWindowDidChangeScreenNotification")
#define NSWindowWillCloseNotification LP_STR("NSWindowWillCloseNotification")

class NSWindow : public NSResponder {
  LP_OBJC_CLASS(NSWindow)
 public:
  // initWithContentRect:styleMask:backing:defer: as a factory.
  static Ref<NSWindow> create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  // initWithContentRect:styleMask:backing:defer: as a constructor.
  NSWindow(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  // A window that initWithContentRect has yet to set up (class_createInstance).
  NSWindow();
  NSWindow* initWithContentRect(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  ~NSWindow() override;

  static NSRect contentRectForFrameRect(NSRect frame, NSUInteger styleMask);
  static NSRect frameRectForContentRect(NSRect content, NSUInteger styleMask);
  // The same for this window's own style (and full-screen state).
  NSRect contentRectForFrameRect(NSRect frame) const;
  NSRect frameRectForContentRect(NSRect content) const;

  NSUInteger styleMask() const { return styleMask_; }
  NSRect frame() const { return frame_; }
  // Any thread: the frame and the content view's size together, as the
  // main thread last laid them out. What a frame rendered on another
  // thread reads while the main thread may be moving the window.
  struct Geometry {
    NSRect frame;
    NSSize contentSize;
  };
  Geometry publishedGeometry() const;
  // setFrame:display:animate:. display is accepted (drawing is the GL
  // surface's business); animate moves the frame there over a short time
  // on the main run loop's timers. Asking again for the frame a running
  // animation heads to changes nothing; another frame takes over from where
  // the window is.
  void setFrame(NSRect frame, BOOL display, BOOL animate = NO);
  void setFrameOrigin(NSPoint origin);
  void setContentSize(NSSize size);
  BOOL setFrameUsingName(NSString* name);
  BOOL setFrameAutosaveName(NSString* name);
  NSString* frameAutosaveName() const { return autosaveName_.get(); }
  void saveFrameUsingName(NSString* name) const;

  NSInteger level() const { return level_; }
  void setLevel(NSInteger level);

  // Not a message of the platform's windows: the pointer over the window
  // is hidden always, after kPointerIdleSeconds without motion over it
  // (shown again by the next motion), or never (the default). Hiding the
  // whole application's cursor (NSCursor, CGDisplayHideCursor) stands
  // beside this and hides it all the same. Main thread.
  enum class PointerHiding { Never, Always, WhenIdle };
  static constexpr double kPointerIdleSeconds = 2.0;
  void setPointerHiding(PointerHiding mode);
  NSSize minSize() const { return minSize_; }
  void setMinSize(NSSize size);
  NSSize contentAspectRatio() const { return aspectRatio_; }
  void setContentAspectRatio(NSSize ratio);
  BOOL acceptsMouseMovedEvents() const { return acceptsMouseMoved_; }
  void setAcceptsMouseMovedEvents(BOOL flag) { acceptsMouseMoved_ = flag; }

  NSView* contentView() const { return contentView_.get(); }
  void setContentView(NSView* view);
  NSObject* delegate() const { return delegate_; }
  void setDelegate(NSObject* delegate) { delegate_ = delegate; }
  BOOL isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(BOOL flag) { releasedWhenClosed_ = flag; }

  // Registered selectors (menu actions, delayed performs): each C++ method
  // dispatches through the runtime.
  void makeKeyAndOrderFront(NSObject* sender);
  void orderFront(NSObject* sender);
  void orderOut(NSObject* sender);
  void close();
  void performClose(NSObject* sender);
  void miniaturize(NSObject* sender);
  void deminiaturize(NSObject* sender);
  void performMiniaturize(NSObject* sender);

  void makeKeyWindow();
  void makeMainWindow();
  BOOL isKeyWindow() const;
  BOOL isMainWindow() const;
  BOOL canBecomeKeyWindow() const;
  BOOL canBecomeMainWindow() const;

  // On screen: ordered in, not minimised, not hidden with the application.
  BOOL isVisible() const;
  BOOL isMiniaturized() const { return miniaturized_; }

  NSString* title() const { return title_.get(); }
  void setTitle(NSString* title);
  BOOL hasShadow() const { return hasShadow_; }
  void setHasShadow(BOOL flag);
  BOOL isOpaque() const { return opaque_; }
  void setOpaque(BOOL flag);
  NSColor* backgroundColor() const { return backgroundColor_.get(); }
  void setBackgroundColor(NSColor* color);
  BOOL ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(BOOL flag);
  CGFloat alphaValue() const { return alpha_; }
  void setAlphaValue(CGFloat alpha);
  // The animator proxy: its setAlphaValue animates over 0.25 s.
  NSWindowAnimator* animator();

  BOOL hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(BOOL flag) { hidesOnDeactivate_ = flag; }

  // The screen that holds the largest part of the frame; nil off screen.
  Ref<NSScreen> screen() const;
  NSInteger windowNumber() const { return windowNumber_; }

  NSResponder* firstResponder() const { return firstResponder_; }
  BOOL makeFirstResponder(NSResponder* responder);

  // Routes an event of this window to its responders by selector: keys to
  // the first responder, mouse-downs, scrolls, tablet events and gestures
  // to the view under the pointer, drags and mouse-ups to the view that
  // took the mouse-down, mouse-moved (when accepted) to the first responder.
  // A subclass may take events first (NSPanel hands them to its painter).
  virtual void sendEvent(NSEvent* event);

  // A view of the window changed how it looks (NSView setNeedsDisplay):
  // YES asks the window system to draw a window whose views it draws (a
  // panel) again; NO is said once they have been drawn.
  BOOL viewsNeedDisplay() const { return viewsNeedDisplay_; }
  void setViewsNeedDisplay(BOOL flag);

  NSPoint convertPointToScreen(NSPoint point) const;
  NSPoint convertPointFromScreen(NSPoint point) const;

  // The window system's window, made now when creation was deferred.
  lp::NativeWindow* nativeWindow();
  // The same without making it: nullptr while creation is deferred.
  lp::NativeWindow* existingNativeWindow() const { return native_; }
  BOOL isPanel() const { return kind_ == Kind::Panel; }

 protected:
  enum class Kind { Normal, Panel };
  // After the window system's window was made (realize), before it is
  // shown. Not heard for a window made at once by a constructor: a
  // subclass looks at existingNativeWindow() in its own constructor.
  virtual void nativeWindowCreated() {}
  NSWindow(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer, Kind kind);
  // A window of this kind that initWithContentRect has yet to set up.
  explicit NSWindow(Kind kind);

 private:
  void pointerMoved();
  void setPointerHidden(bool hidden);
  friend class NSApplication;
  friend class NSView;
  friend class NSWindowAnimator;

  // The registered implementations.
  void makeKeyAndOrderFrontImpl(NSObject* sender);
  void orderFrontImpl(NSObject* sender);
  void orderOutImpl(NSObject* sender);
  void closeImpl();
  void performCloseImpl(NSObject* sender);
  void miniaturizeImpl(NSObject* sender);
  void deminiaturizeImpl(NSObject* sender);
  void performMiniaturizeImpl(NSObject* sender);
  static void registerMethods(Class cls);

  void setUp(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer);
  void realize();
  // Applies a frame: the window system (unless it reported it), the content
  // view, autosave, and the move/resize notifications.
  void applyFrame(NSRect frame, bool fromWindowSystem);
  void layoutContentView();
  void publishGeometry();
  void checkScreen();
  void sendDelegate(const char* selector, NSString* notificationName);
  void applyAlpha(CGFloat alpha);
  void animateAlpha(CGFloat alpha);

  // From the application's event dispatch.
  void userMoved(NSRect frame);
  void userResized(NSRect frame);
  void userRequestedClose();
  void windowSystemMiniaturized(bool miniaturized);
  void exposed();
  void screenMayHaveChanged();
  void becomeKey();
  void resignKey();
  void becomeMain();
  void resignMain();
  // `applicationHide`: hidden by the application's Hide, where the desktop
  // keeps the window for the user to bring back; otherwise simply off the
  // screen (a panel while its application is inactive).
  void setHiddenByApplication(bool hidden, bool applicationHide = false);
  void forgetView(NSView* view);
  // Tells the window system whether a view of this window takes file drops.
  void updateFileDrops();
  bool viewTakesFileDrops(const NSView* view) const;
  void enterFullScreen(NSView* view, CGDirectDisplayID display, NSRect displayFrame);
  void exitFullScreen();

  Kind kind_ = Kind::Normal;
  bool initialised_ = false;
  NSUInteger styleMask_ = 0;
  NSBackingStoreType backing_ = NSBackingStoreBuffered;
  lp::NativeWindow* native_ = nullptr;
  NSInteger windowNumber_ = 0;

  NSRect frame_;
  mutable OSSpinLock geometryLock_ = OS_SPINLOCK_INIT;  // guards published_
  Geometry published_{};
  Ref<NSString> title_;
  Ref<NSString> autosaveName_;
  NSInteger level_ = NSNormalWindowLevel;
  NSSize minSize_;
  NSSize aspectRatio_;
  BOOL acceptsMouseMoved_ = NO;
  Ref<NSView> contentView_;
  NSObject* delegate_ = nullptr;  // not retained
  BOOL releasedWhenClosed_ = YES;
  BOOL orderedIn_ = NO;
  BOOL hiddenByApplication_ = NO;
  // Hidden through the window system's setApplicationHidden.
  bool hiddenByHide_ = false;
  BOOL miniaturized_ = NO;
  PointerHiding pointerHiding_ = PointerHiding::Never;
  bool pointerHidden_ = false;
  double lastPointerMotion_ = 0;
  Ref<NSTimer> pointerTimer_;
  BOOL hasShadow_ = YES;
  BOOL opaque_ = YES;
  Ref<NSColor> backgroundColor_;
  BOOL ignoresMouse_ = NO;
  CGFloat alpha_ = 1;
  BOOL hidesOnDeactivate_ = NO;
  NSResponder* firstResponder_ = nullptr;  // not retained; the window or a view in it
  Ref<NSView> mouseDownView_;
  bool swallowingClick_ = false;  // a refused first mouse: its drags and release go nowhere
  Ref<NSWindowAnimator> animator_;
  std::shared_ptr<lp::appkit::Animation> frameAnimation_;
  NSRect frameAnimationTarget_;  // where frameAnimation_ heads
  std::shared_ptr<lp::appkit::Animation> alphaAnimation_;
  CGDirectDisplayID lastScreen_ = kCGNullDirectDisplay;
  NSView* fullScreenView_ = nullptr;  // the view in full-screen mode, or nil
  CGDirectDisplayID fullScreenDisplay_ = kCGNullDirectDisplay;
  NSRect fullScreenContent_;
  bool acceptsFileDrops_ = false;
  BOOL viewsNeedDisplay_ = NO;
};
