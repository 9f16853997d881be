#include "platform/appkit/windows/ns_window.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/appkit/app/delegate_messages.h"
#include "platform/appkit/app/ns_application.h"
#include "platform/appkit/views/ns_event.h"
#include "platform/appkit/app/ns_pasteboard.h"
#include "platform/appkit/windows/ns_screen.h"
#include "platform/appkit/windows/ns_window_animator.h"
#include "platform/appkit/windows/window_animation.h"
#include "platform/appkit/windows/window_system.h"
#include "platform/foundation/ns_user_defaults.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

namespace {

// How long setFrame:display:animate: takes to get there.
constexpr double kFrameAnimationSeconds = 0.2;

BOOL titledOrResizable(id self, SEL) {
  const NSUInteger mask = static_cast<NSWindow*>(self)->styleMask();
  return (mask & (NSWindowStyleMaskTitled | NSWindowStyleMaskResizable)) != 0;
}

NSRect lerp(const NSRect& a, const NSRect& b, double t) {
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return NSMakeRect(mix(a.origin.x, b.origin.x), mix(a.origin.y, b.origin.y), mix(a.size.width, b.size.width),
                    mix(a.size.height, b.size.height));
}

std::string autosaveKey(const NSString* name) { return "NSWindow Frame " + name->str(); }

std::string formatNumber(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// "x y w h" (more numbers after these are ignored); false unless the four
// are finite and the size is positive.
bool parseFrameString(std::string_view text, NSRect* out) {
  double v[4];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (double& number : v) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    auto [next, ec] = std::from_chars(p, end, number);
    if (ec != std::errc() || !std::isfinite(number)) return false;
    p = next;
  }
  if (v[2] <= 0 || v[3] <= 0) return false;
  *out = NSMakeRect(v[0], v[1], v[2], v[3]);
  return true;
}

// A frame that no screen shows any of goes onto the main screen, as near to
// where it was as fits, title bar first.
NSRect keepReachable(NSRect frame) {
  if (NSScreen::screens()->count() == 0 || lp::frameIsOnAScreen(frame)) return frame;
  Ref<NSScreen> main = NSScreen::mainScreen();
  return lp::moveFrameOntoArea(frame, main ? main->visibleFrame() : frame);
}

lp::WindowColor windowColorOf(const NSColor* color) {
  lp::WindowColor c;
  if (color) color->getRed(&c.red, &c.green, &c.blue, &c.alpha);
  return c;
}

}  // namespace

LP_DEFINE_CLASS(NSWindow, NSResponder, [](Class cls) { NSWindow::registerMethods(cls); })

void NSWindow::registerMethods(Class cls) {
  using lp::rt::addInstanceMethod;
  using lp::rt::impOf;
  addInstanceMethod(cls, "canBecomeKeyWindow", impOf<&titledOrResizable>(), "B@:");
  addInstanceMethod(cls, "canBecomeMainWindow", impOf<&titledOrResizable>(), "B@:");
  addInstanceMethod(cls, "makeKeyAndOrderFront:", impOf<&NSWindow::makeKeyAndOrderFrontImpl>(), "v@:@");
  addInstanceMethod(cls, "orderFront:", impOf<&NSWindow::orderFrontImpl>(), "v@:@");
  addInstanceMethod(cls, "orderOut:", impOf<&NSWindow::orderOutImpl>(), "v@:@");
  addInstanceMethod(cls, "close", impOf<&NSWindow::closeImpl>(), "v@:");
  addInstanceMethod(cls, "performClose:", impOf<&NSWindow::performCloseImpl>(), "v@:@");
  addInstanceMethod(cls, "miniaturize:", impOf<&NSWindow::miniaturizeImpl>(), "v@:@");
  addInstanceMethod(cls, "deminiaturize:", impOf<&NSWindow::deminiaturizeImpl>(), "v@:@");
  addInstanceMethod(cls, "performMiniaturize:", impOf<&NSWindow::performMiniaturizeImpl>(), "v@:@");
}

// --- Making and unmaking ------------------------------------------------

Ref<NSWindow> NSWindow::create(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer) {
  return makeRef<NSWindow>(contentRect, styleMask, backing, defer);
}

NSWindow::NSWindow() = default;

NSWindow::NSWindow(Kind kind) : kind_(kind) { hidesOnDeactivate_ = kind == Kind::Panel; }

NSWindow::NSWindow(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer)
    : NSWindow(contentRect, styleMask, backing, defer, Kind::Normal) {}

NSWindow::NSWindow(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer, Kind kind)
    : NSWindow(kind) {
  setUp(contentRect, styleMask, backing, defer);
}

NSWindow* NSWindow::initWithContentRect(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing,
                                        BOOL defer) {
  if (!initialised_) setUp(contentRect, styleMask, backing, defer);
  return this;
}

void NSWindow::setUp(NSRect contentRect, NSUInteger styleMask, NSBackingStoreType backing, BOOL defer) {
  initialised_ = true;
  styleMask_ = styleMask;
  backing_ = backing;
  frame_ = frameRectForContentRect(contentRect, styleMask);
  title_ = NSString::create("");
  // The platform's window background, a light grey.
  backgroundColor_ = NSColor::colorWithCalibratedWhite(0.93, 1);
  firstResponder_ = this;
  contentView_ = makeRef<NSView>(NSMakeRect(0, 0, contentRect.size.width, contentRect.size.height));
  contentView_->setNextResponder(this);
  contentView_->setWindowInTree(this);
  publishGeometry();
  NSApplication::sharedApplication()->windowCreated(this);
  if (Ref<NSScreen> s = screen()) lastScreen_ = s->displayID();
  if (!defer) realize();
}

NSWindow::~NSWindow() {
  if (pointerTimer_) pointerTimer_->invalidate();
  frameAnimation_.reset();
  alphaAnimation_.reset();
  if (animator_) animator_->window_ = nullptr;
  if (!initialised_) return;
  NSApplication::sharedApplication()->windowDestroyed(this);
  if (contentView_) {
    contentView_->setWindowInTree(nullptr);
    if (contentView_->nextResponder() == this) contentView_->setNextResponder(nullptr);
  }
  if (native_) lp::windowSystem().destroyWindow(native_);
}

void NSWindow::realize() {
  if (native_ || !initialised_) return;
  lp::WindowSystem& ws = lp::windowSystem();
  lp::NativeWindowSpec windowSpec;
  windowSpec.frame = frame_;
  windowSpec.styleMask = styleMask_;
  windowSpec.kind = kind_ == Kind::Panel ? lp::NativeWindowKind::Panel : lp::NativeWindowKind::Normal;
  windowSpec.title = title_->str();
  native_ = ws.createWindow(windowSpec);
  // A new native window has the window system's defaults; hand it what
  // differs from them.
  if (level_ != NSNormalWindowLevel) ws.setLevel(native_, level_);
  if (minSize_.width > 0 || minSize_.height > 0) ws.setMinSize(native_, minSize_);
  if (aspectRatio_.width > 0 && aspectRatio_.height > 0) ws.setContentAspectRatio(native_, aspectRatio_);
  if (alpha_ != 1) ws.setAlpha(native_, alpha_);
  if (!hasShadow_) ws.setHasShadow(native_, false);
  if (!opaque_) ws.setOpaque(native_, false);
  ws.setBackgroundColor(native_, windowColorOf(backgroundColor_));
  if (ignoresMouse_) ws.setIgnoresMouseEvents(native_, true);
  if (acceptsFileDrops_) ws.setAcceptsFileDrops(native_, true);
  if (miniaturized_) ws.miniaturize(native_);
  if (fullScreenView_) ws.setFullScreen(native_, fullScreenDisplay_);
  nativeWindowCreated();
  if (orderedIn_ && !hiddenByApplication_) ws.orderFront(native_);
}

lp::NativeWindow* NSWindow::nativeWindow() {
  realize();
  return native_;
}

// --- Geometry -------------------------------------------------------------

NSRect NSWindow::contentRectForFrameRect(NSRect frame, NSUInteger styleMask) {
  if (!(styleMask & NSWindowStyleMaskTitled)) return frame;
  const double bar = lp::windowSystem().titleBarHeight();
  frame.size.height = std::max(0.0, frame.size.height - bar);
  return frame;
}

NSRect NSWindow::frameRectForContentRect(NSRect content, NSUInteger styleMask) {
  if (!(styleMask & NSWindowStyleMaskTitled)) return content;
  content.size.height += lp::windowSystem().titleBarHeight();
  return content;
}

NSRect NSWindow::contentRectForFrameRect(NSRect frame) const { return contentRectForFrameRect(frame, styleMask_); }
NSRect NSWindow::frameRectForContentRect(NSRect content) const { return frameRectForContentRect(content, styleMask_); }

NSPoint NSWindow::convertPointFromScreen(NSPoint point) const {
  const NSPoint origin = fullScreenView_ ? fullScreenContent_.origin : contentRectForFrameRect(frame_).origin;
  return NSPoint{point.x - origin.x, point.y - origin.y};
}

NSPoint NSWindow::convertPointToScreen(NSPoint point) const {
  const NSPoint origin = fullScreenView_ ? fullScreenContent_.origin : contentRectForFrameRect(frame_).origin;
  return NSPoint{point.x + origin.x, point.y + origin.y};
}

void NSWindow::setFrame(NSRect frame, BOOL, BOOL animate) {
  // Asked again for where the running animation heads: it goes on as it
  // is. Any other frame takes over from where the window is now.
  const bool animating = frameAnimation_ && frameAnimation_->isRunning();
  if (animate && animating && NSEqualRects(frame, frameAnimationTarget_)) return;
  frameAnimation_.reset();
  if (!animate) {
    applyFrame(frame, false);
    return;
  }
  const NSRect from = frame_;
  if (NSEqualRects(from, frame)) return;
  frameAnimationTarget_ = frame;
  frameAnimation_ = lp::appkit::Animation::start(kFrameAnimationSeconds, [this, from, frame](double p) {
    applyFrame(p >= 1 ? frame : lerp(from, frame, p), false);
  });
}

void NSWindow::setFrameOrigin(NSPoint origin) { setFrame(NSRect{origin, frame_.size}, YES); }

void NSWindow::setContentSize(NSSize size) {
  NSRect content = contentRectForFrameRect(frame_);
  // The top edge stays where it is, as when the user drags the bottom edge.
  const double top = NSMaxY(frame_);
  content.size = size;
  NSRect frame = frameRectForContentRect(content);
  frame.origin.y = top - frame.size.height;
  setFrame(frame, YES);
}

void NSWindow::applyFrame(NSRect frame, bool fromWindowSystem) {
  if (NSEqualRects(frame, frame_)) return;
  const NSRect old = frame_;
  frame_ = frame;
  // While a view covers a display the native window stays there; the new
  // frame is where it goes back to.
  if (!fromWindowSystem && native_ && !fullScreenView_) lp::windowSystem().setFrame(native_, frame);
  layoutContentView();
  if (autosaveName_) saveFrameUsingName(autosaveName_);
  Ref<NSWindow> keep(this);
  if (!NSEqualPoints(old.origin, frame.origin)) sendDelegate("windowDidMove:", NSWindowDidMoveNotification);
  if (!NSEqualSizes(old.size, frame.size)) sendDelegate("windowDidResize:", NSWindowDidResizeNotification);
  checkScreen();
}

void NSWindow::layoutContentView() {
  if (contentView_) {
    const NSSize size = fullScreenView_ ? fullScreenContent_.size : contentRectForFrameRect(frame_).size;
    contentView_->setFrame(NSRect{{0, 0}, size});
  }
  publishGeometry();
}

void NSWindow::publishGeometry() {
  const Geometry now{frame_, contentView_ ? contentView_->frame().size : NSSize{}};
  OSSpinLockLock(&geometryLock_);
  published_ = now;
  OSSpinLockUnlock(&geometryLock_);
}

NSWindow::Geometry NSWindow::publishedGeometry() const {
  OSSpinLockLock(&geometryLock_);
  const Geometry geometry = published_;
  OSSpinLockUnlock(&geometryLock_);
  return geometry;
}

Ref<NSScreen> NSWindow::screen() const {
  return NSScreen::screenContainingRect(fullScreenView_ ? fullScreenContent_ : frame_);
}

void NSWindow::checkScreen() {
  Ref<NSScreen> s = screen();
  const CGDirectDisplayID now = s ? s->displayID() : kCGNullDirectDisplay;
  if (now == lastScreen_) return;
  lastScreen_ = now;
  sendDelegate("windowDidChangeScreen:", NSWindowDidChangeScreenNotification);
}

void NSWindow::screenMayHaveChanged() { checkScreen(); }

// --- Frame autosave -------------------------------------------------------

void NSWindow::saveFrameUsingName(NSString* name) const {
  if (!name || name->length() == 0) return;
  const std::string text = formatNumber(frame_.origin.x) + " " + formatNumber(frame_.origin.y) + " " +
                           formatNumber(frame_.size.width) + " " + formatNumber(frame_.size.height);
  NSUserDefaults::standardUserDefaults()->setObject(NSString::create(text), autosaveKey(name));
}

BOOL NSWindow::setFrameUsingName(NSString* name) {
  if (!name || name->length() == 0) return NO;
  Ref<NSObject> saved = NSUserDefaults::standardUserDefaults()->objectForKey(autosaveKey(name));
  const NSString* text = lp::as<NSString>(saved.get());
  NSRect frame;
  if (!text || !parseFrameString(text->view(), &frame)) return NO;
  setFrame(keepReachable(frame), YES);
  return YES;
}

BOOL NSWindow::setFrameAutosaveName(NSString* name) {
  if (!name || name->length() == 0) {
    autosaveName_ = nullptr;
    return YES;
  }
  // One name, one window: a second window would overwrite the first's frame.
  for (NSWindow* other : NSApplication::sharedApplication()->windows_) {
    if (other != this && other->autosaveName_ && other->autosaveName_->isEqualToString(name)) return NO;
  }
  autosaveName_ = NSString::create(name->view());
  saveFrameUsingName(autosaveName_);
  return YES;
}

// --- Plain state ----------------------------------------------------------

void NSWindow::setLevel(NSInteger level) {
  if (level == level_) return;
  level_ = level;
  if (native_) lp::windowSystem().setLevel(native_, level);
}

void NSWindow::setMinSize(NSSize size) {
  if (NSEqualSizes(size, minSize_)) return;
  minSize_ = size;
  if (native_) lp::windowSystem().setMinSize(native_, size);
}

void NSWindow::setContentAspectRatio(NSSize ratio) {
  if (NSEqualSizes(ratio, aspectRatio_)) return;
  aspectRatio_ = ratio;
  if (native_) lp::windowSystem().setContentAspectRatio(native_, ratio);
}

void NSWindow::setTitle(NSString* title) {
  const std::string_view text = title ? title->view() : std::string_view();
  if (title_->isEqualToString(text)) return;
  title_ = NSString::create(text);
  if (native_) lp::windowSystem().setTitle(native_, text);
}

void NSWindow::setHasShadow(BOOL flag) {
  if (flag == hasShadow_) return;
  hasShadow_ = flag;
  if (native_) lp::windowSystem().setHasShadow(native_, flag);
}

void NSWindow::setOpaque(BOOL flag) {
  if (flag == opaque_) return;
  opaque_ = flag;
  if (native_) lp::windowSystem().setOpaque(native_, flag);
}

void NSWindow::setBackgroundColor(NSColor* color) {
  if (color == backgroundColor_.get() || (color && backgroundColor_ && color->isEqual(backgroundColor_))) return;
  backgroundColor_ = color;
  if (native_) lp::windowSystem().setBackgroundColor(native_, windowColorOf(color));
}

void NSWindow::setIgnoresMouseEvents(BOOL flag) {
  if (flag == ignoresMouse_) return;
  ignoresMouse_ = flag;
  if (native_) lp::windowSystem().setIgnoresMouseEvents(native_, flag);
}

void NSWindow::setAlphaValue(CGFloat alpha) {
  alphaAnimation_.reset();
  applyAlpha(alpha);
}

void NSWindow::applyAlpha(CGFloat alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  if (native_) lp::windowSystem().setAlpha(native_, alpha);
}

void NSWindow::animateAlpha(CGFloat alpha) {
  alphaAnimation_.reset();
  const CGFloat from = alpha_;
  const CGFloat to = std::clamp(alpha, 0.0, 1.0);
  if (from == to) return;
  alphaAnimation_ = lp::appkit::Animation::start(
      NSWindowAnimator::kDuration, [this, from, to](double p) { applyAlpha(p >= 1 ? to : from + (to - from) * p); });
}

NSWindowAnimator* NSWindow::animator() {
  if (!animator_) animator_ = makeRef<NSWindowAnimator>(this);
  return animator_.get();
}

// --- Views and responders -------------------------------------------------

void NSWindow::setViewsNeedDisplay(BOOL flag) {
  viewsNeedDisplay_ = flag;
  // The window system paints only windows with a painter, and those on
  // screen; a request for any other costs nothing.
  if (flag && native_) lp::windowSystem().requestRedraw(native_);
}

void NSWindow::setContentView(NSView* view) {
  if (view == contentView_.get()) return;
  Ref<NSView> keep(view);
  if (contentView_) {
    forgetView(contentView_);
    contentView_->setWindowInTree(nullptr);
    if (contentView_->nextResponder() == this) contentView_->setNextResponder(nullptr);
  }
  if (keep) keep->removeFromSuperview();
  contentView_ = keep;
  if (contentView_) {
    contentView_->setNextResponder(this);
    contentView_->setWindowInTree(this);
  }
  layoutContentView();
  updateFileDrops();
}

void NSWindow::forgetView(NSView* view) {
  auto inTree = [view](NSResponder* r) {
    auto* v = dynamic_cast<NSView*>(r);
    return v && v->isDescendantOf(view);
  };
  if (inTree(firstResponder_)) firstResponder_ = this;
  if (mouseDownView_ && mouseDownView_->isDescendantOf(view)) mouseDownView_ = nullptr;
  if (fullScreenView_ && fullScreenView_->isDescendantOf(view)) exitFullScreen();
}

bool NSWindow::viewTakesFileDrops(const NSView* view) const {
  if (view->isRegisteredForDraggedType(NSFilenamesPboardType)) return true;
  for (const auto& sub : view->subviewList()) {
    if (viewTakesFileDrops(sub)) return true;
  }
  return false;
}

void NSWindow::updateFileDrops() {
  const bool want = contentView_ && viewTakesFileDrops(contentView_);
  if (want == acceptsFileDrops_) return;
  acceptsFileDrops_ = want;
  if (native_) lp::windowSystem().setAcceptsFileDrops(native_, want);
}

BOOL NSWindow::makeFirstResponder(NSResponder* responder) {
  if (responder == firstResponder_) return YES;
  if (firstResponder_ && firstResponder_ != this && !firstResponder_->resignFirstResponder()) return NO;
  if (!responder || responder == this) {
    firstResponder_ = this;
    return YES;
  }
  // A responder that refuses leaves the window itself first, and the call
  // still succeeds, as on the platform.
  firstResponder_ = responder->becomeFirstResponder() ? responder : this;
  return YES;
}

// --- Ordering, key and main -------------------------------------------------

void NSWindow::makeKeyAndOrderFront(NSObject* sender) {
  lp::rt::msgSend<void>(this, LP_SEL("makeKeyAndOrderFront:"), sender);
}
void NSWindow::orderFront(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("orderFront:"), sender); }
void NSWindow::orderOut(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("orderOut:"), sender); }
void NSWindow::close() { lp::rt::msgSend<void>(this, LP_SEL("close")); }
void NSWindow::performClose(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("performClose:"), sender); }
void NSWindow::miniaturize(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("miniaturize:"), sender); }
void NSWindow::deminiaturize(NSObject* sender) { lp::rt::msgSend<void>(this, LP_SEL("deminiaturize:"), sender); }
void NSWindow::performMiniaturize(NSObject* sender) {
  lp::rt::msgSend<void>(this, LP_SEL("performMiniaturize:"), sender);
}
BOOL NSWindow::canBecomeKeyWindow() const { return lp::rt::msgSend<BOOL>(this, LP_SEL("canBecomeKeyWindow")); }
BOOL NSWindow::canBecomeMainWindow() const { return lp::rt::msgSend<BOOL>(this, LP_SEL("canBecomeMainWindow")); }

void NSWindow::makeKeyAndOrderFrontImpl(NSObject* sender) {
  if (miniaturized_) deminiaturizeImpl(sender);
  orderFrontImpl(sender);
  makeKeyWindow();
}

void NSWindow::orderFrontImpl(NSObject*) {
  orderedIn_ = YES;
  realize();
  NSApplication* app = NSApplication::sharedApplication();
  app->windowOrderedFront(this);
  if (!hiddenByApplication_) lp::windowSystem().orderFront(native_);
}

void NSWindow::orderOutImpl(NSObject*) {
  if (!orderedIn_) return;
  orderedIn_ = NO;
  // A window the Hide left in the desktop's list leaves that list too.
  if (native_ && (!hiddenByApplication_ || std::exchange(hiddenByHide_, false))) {
    lp::windowSystem().orderOut(native_);
  }
  NSApplication::sharedApplication()->windowLeftScreen(this);
}

void NSWindow::makeKeyWindow() {
  NSApplication* app = NSApplication::sharedApplication();
  if (!canBecomeKeyWindow()) return;
  if (app->isActive()) {
    app->makeKey(this);
    if (canBecomeMainWindow()) app->makeMain(this);
  } else {
    app->pendingKey_ = this;
  }
  if (isVisible()) lp::windowSystem().requestFocus(nativeWindow());
}

void NSWindow::makeMainWindow() {
  if (canBecomeMainWindow()) NSApplication::sharedApplication()->makeMain(this);
}

BOOL NSWindow::isKeyWindow() const { return NSApplication::sharedApplication()->keyWindow() == this; }
BOOL NSWindow::isMainWindow() const { return NSApplication::sharedApplication()->mainWindow() == this; }
BOOL NSWindow::isVisible() const { return orderedIn_ && !miniaturized_ && !hiddenByApplication_; }

void NSWindow::becomeKey() { sendDelegate("windowDidBecomeKey:", NSWindowDidBecomeKeyNotification); }
void NSWindow::resignKey() { sendDelegate("windowDidResignKey:", NSWindowDidResignKeyNotification); }
void NSWindow::becomeMain() { sendDelegate("windowDidBecomeMain:", NSWindowDidBecomeMainNotification); }
void NSWindow::resignMain() { sendDelegate("windowDidResignMain:", NSWindowDidResignMainNotification); }

void NSWindow::setHiddenByApplication(bool hidden, bool applicationHide) {
  if (hiddenByApplication_ == hidden) return;
  hiddenByApplication_ = hidden;
  if (!native_ || !orderedIn_) return;
  lp::WindowSystem& ws = lp::windowSystem();
  if (!hidden) {
    if (std::exchange(hiddenByHide_, false)) {
      ws.setApplicationHidden(native_, false);
    } else {
      ws.orderFront(native_);
    }
  } else if (applicationHide) {
    hiddenByHide_ = true;
    ws.setApplicationHidden(native_, true);
  } else {
    ws.orderOut(native_);
  }
}

// --- Closing and minimising -----------------------------------------------

void NSWindow::closeImpl() {
  Ref<NSWindow> keep(this);
  sendDelegate("windowWillClose:", NSWindowWillCloseNotification);
  if (fullScreenView_) exitFullScreen();
  orderOutImpl(nullptr);
}

void NSWindow::performCloseImpl(NSObject*) {
  // Without a close button there is nothing to press.
  if (!(styleMask_ & NSWindowStyleMaskClosable)) return;
  if (NSApplication::sharedApplication()->askWindowToClose(this)) close();
}

void NSWindow::userRequestedClose() {
  // The window manager offers a close button on every window, so the
  // request is honoured whatever the style mask says; the delegate decides.
  Ref<NSWindow> keep(this);
  if (NSApplication::sharedApplication()->askWindowToClose(this)) close();
}

void NSWindow::miniaturizeImpl(NSObject*) {
  if (miniaturized_) return;
  Ref<NSWindow> keep(this);
  sendDelegate("windowWillMiniaturize:", NSWindowWillMiniaturizeNotification);
  miniaturized_ = YES;
  if (native_ && orderedIn_) lp::windowSystem().miniaturize(native_);
  sendDelegate("windowDidMiniaturize:", NSWindowDidMiniaturizeNotification);
  NSApplication::sharedApplication()->windowLeftScreen(this);
}

void NSWindow::performMiniaturizeImpl(NSObject* sender) {
  // Without a minimise button there is nothing to press.
  if (styleMask_ & NSWindowStyleMaskMiniaturizable) miniaturizeImpl(sender);
}

void NSWindow::deminiaturizeImpl(NSObject*) {
  if (!miniaturized_) return;
  miniaturized_ = NO;
  if (native_ && orderedIn_) lp::windowSystem().deminiaturize(native_);
  sendDelegate("windowDidDeminiaturize:", NSWindowDidDeminiaturizeNotification);
}

void NSWindow::windowSystemMiniaturized(bool miniaturized) {
  if (miniaturized == static_cast<bool>(miniaturized_)) return;
  Ref<NSWindow> keep(this);
  if (miniaturized) {
    sendDelegate("windowWillMiniaturize:", NSWindowWillMiniaturizeNotification);
    miniaturized_ = YES;
    sendDelegate("windowDidMiniaturize:", NSWindowDidMiniaturizeNotification);
    NSApplication::sharedApplication()->windowLeftScreen(this);
  } else {
    miniaturized_ = NO;
    sendDelegate("windowDidDeminiaturize:", NSWindowDidDeminiaturizeNotification);
  }
}

// --- What the user did --------------------------------------------------------

void NSWindow::userMoved(NSRect frame) {
  if (fullScreenView_ || NSEqualRects(frame, frame_)) return;
  frameAnimation_.reset();
  Ref<NSWindow> keep(this);
  sendDelegate("windowWillMove:", NSWindowWillMoveNotification);
  applyFrame(frame, true);
}

void NSWindow::userResized(NSRect proposed) {
  if (fullScreenView_ || NSEqualRects(proposed, frame_)) return;
  frameAnimation_.reset();
  Ref<NSWindow> keep(this);
  NSRect frame = proposed;
  static const SEL willResize = sel_registerName("windowWillResize:toSize:");
  if (delegate_ && delegate_->respondsToSelector(willResize)) {
    const NSSize size = lp::rt::msgSend<NSSize>(delegate_, willResize, static_cast<NSObject*>(this), proposed.size);
    if (!NSEqualSizes(size, proposed.size) && size.width >= 0 && size.height >= 0) {
      // The answer wins; the top edge stays where the user left it.
      frame.size = size;
      frame.origin.y = NSMaxY(proposed) - size.height;
    }
  }
  if (!NSEqualRects(frame, proposed) && native_) lp::windowSystem().setFrame(native_, frame);
  applyFrame(frame, true);
}

void NSWindow::exposed() { sendDelegate("windowDidExpose:", NSWindowDidExposeNotification); }

// --- Full screen --------------------------------------------------------------

void NSWindow::enterFullScreen(NSView* view, CGDirectDisplayID display, NSRect displayFrame) {
  fullScreenView_ = view;
  fullScreenDisplay_ = display;
  fullScreenContent_ = displayFrame;
  realize();
  lp::windowSystem().setFullScreen(native_, display);
  layoutContentView();
  checkScreen();
}

void NSWindow::exitFullScreen() {
  if (!fullScreenView_) return;
  fullScreenView_ = nullptr;
  fullScreenDisplay_ = kCGNullDirectDisplay;
  lp::WindowSystem& ws = lp::windowSystem();
  ws.setFullScreen(native_, kCGNullDirectDisplay);
  // Frames set while covering the display were kept for now.
  if (!NSEqualRects(ws.frame(native_), frame_)) ws.setFrame(native_, frame_);
  layoutContentView();
  checkScreen();
}

// --- Events -------------------------------------------------------------------

namespace {

SEL touchMessage(lp::InputEvent::TouchPhase phase) {
  switch (phase) {
    case lp::InputEvent::TouchPhase::Began:
      return LP_SEL("touchesBeganWithEvent:");
    case lp::InputEvent::TouchPhase::Moved:
      return LP_SEL("touchesMovedWithEvent:");
    case lp::InputEvent::TouchPhase::Ended:
      return LP_SEL("touchesEndedWithEvent:");
    case lp::InputEvent::TouchPhase::Cancelled:
      return LP_SEL("touchesCancelledWithEvent:");
    case lp::InputEvent::TouchPhase::None:
      break;
  }
  return nullptr;
}

// The event message a responder gets for an event, or nullptr for events
// that have none.
SEL messageFor(const NSEvent* e) {
  switch (e->type()) {
    case NSEventTypeLeftMouseDown:
      return LP_SEL("mouseDown:");
    case NSEventTypeLeftMouseUp:
      return LP_SEL("mouseUp:");
    case NSEventTypeRightMouseDown:
      return LP_SEL("rightMouseDown:");
    case NSEventTypeRightMouseUp:
      return LP_SEL("rightMouseUp:");
    case NSEventTypeOtherMouseDown:
      return LP_SEL("otherMouseDown:");
    case NSEventTypeOtherMouseUp:
      return LP_SEL("otherMouseUp:");
    case NSEventTypeMouseMoved:
      return LP_SEL("mouseMoved:");
    case NSEventTypeLeftMouseDragged:
      return LP_SEL("mouseDragged:");
    case NSEventTypeRightMouseDragged:
      return LP_SEL("rightMouseDragged:");
    case NSEventTypeOtherMouseDragged:
      return LP_SEL("otherMouseDragged:");
    case NSEventTypeMouseEntered:
      return LP_SEL("mouseEntered:");
    case NSEventTypeMouseExited:
      return LP_SEL("mouseExited:");
    case NSEventTypeKeyDown:
      return LP_SEL("keyDown:");
    case NSEventTypeKeyUp:
      return LP_SEL("keyUp:");
    case NSEventTypeFlagsChanged:
      return LP_SEL("flagsChanged:");
    case NSEventTypeScrollWheel:
      return LP_SEL("scrollWheel:");
    case NSEventTypeTabletPoint:
      return LP_SEL("tabletPoint:");
    case NSEventTypeTabletProximity:
      return LP_SEL("tabletProximity:");
    case NSEventTypeBeginGesture:
      return LP_SEL("beginGestureWithEvent:");
    case NSEventTypeEndGesture:
      return LP_SEL("endGestureWithEvent:");
    case NSEventTypeMagnify:
      return LP_SEL("magnifyWithEvent:");
    case NSEventTypeRotate:
      return LP_SEL("rotateWithEvent:");
    case NSEventTypeSwipe:
      return LP_SEL("swipeWithEvent:");
    case NSEventTypeGesture:
      return touchMessage(e->input().touchPhase);
    default:
      return nullptr;
  }
}

}  // namespace

void NSWindow::setPointerHiding(PointerHiding mode) {
  pointerHiding_ = mode;
  if (pointerTimer_) {
    pointerTimer_->invalidate();
    pointerTimer_ = nullptr;
  }
  lastPointerMotion_ = lp::monotonicSeconds();
  setPointerHidden(mode == PointerHiding::Always);
  if (mode != PointerHiding::WhenIdle) return;
  // A few looks a second: the pointer goes within a quarter second of its
  // idle time, and the main thread wakes for nothing else.
  pointerTimer_ = NSTimer::scheduledTimer(0.25, true, [this](NSTimer*) {
    if (!pointerHidden_ && lp::monotonicSeconds() - lastPointerMotion_ >= kPointerIdleSeconds) setPointerHidden(true);
  });
}

void NSWindow::pointerMoved() {
  if (pointerHiding_ != PointerHiding::WhenIdle) return;
  lastPointerMotion_ = lp::monotonicSeconds();
  setPointerHidden(false);
}

void NSWindow::setPointerHidden(bool hidden) {
  if (hidden == pointerHidden_) return;
  pointerHidden_ = hidden;
  realize();
  if (native_) lp::windowSystem().setPointerHiddenOver(native_, hidden);
}

void NSWindow::sendEvent(NSEvent* event) {
  if (!event) return;
  const SEL message = messageFor(event);
  if (!message) return;
  Ref<NSWindow> keep(this);
  NSResponder* first = firstResponder_ ? firstResponder_ : this;
  auto viewUnderPointer = [&]() -> NSView* {
    return contentView_ ? contentView_->hitTest(event->locationInWindow()) : nullptr;
  };
  switch (event->type()) {
    case NSEventTypeKeyDown:
    case NSEventTypeKeyUp:
    case NSEventTypeFlagsChanged:
      first->sendEventMessage(message, event);
      return;
    case NSEventTypeMouseMoved:
      pointerMoved();
      if (acceptsMouseMoved_ && !ignoresMouse_) first->sendEventMessage(message, event);
      return;
    case NSEventTypeMouseEntered:
    case NSEventTypeMouseExited:
      if (contentView_ && !ignoresMouse_) contentView_->sendEventMessage(message, event);
      return;
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
    case NSEventTypeOtherMouseDown: {
      if (ignoresMouse_) return;
      Ref<NSView> view(viewUnderPointer());
      if (!view) return;
      // The click that brought the window forward reaches the view only
      // when the view asks for it; otherwise the whole click is the
      // window manager's.
      swallowingClick_ = event->input().firstMouse && !view->acceptsFirstMouse(event);
      if (swallowingClick_) {
        mouseDownView_ = nullptr;
        return;
      }
      if (event->type() == NSEventTypeLeftMouseDown && view.get() != firstResponder_ && view->acceptsFirstResponder()) {
        makeFirstResponder(view);
      }
      mouseDownView_ = view;
      view->sendEventMessage(message, event);
      return;
    }
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseUp:
    case NSEventTypeLeftMouseDragged:
    case NSEventTypeRightMouseDragged:
    case NSEventTypeOtherMouseDragged: {
      pointerMoved();
      // Drags and the release go to the view that took the press, wherever
      // the pointer is now.
      Ref<NSView> view = mouseDownView_ ? mouseDownView_ : Ref<NSView>(ignoresMouse_ ? nullptr : viewUnderPointer());
      const NSEventType t = event->type();
      const bool release = t == NSEventTypeLeftMouseUp || t == NSEventTypeRightMouseUp || t == NSEventTypeOtherMouseUp;
      const bool swallow = swallowingClick_;
      if (release) {
        mouseDownView_ = nullptr;
        swallowingClick_ = false;
      }
      if (view && !swallow) view->sendEventMessage(message, event);
      return;
    }
    default: {
      if (ignoresMouse_) return;
      if (NSView* view = viewUnderPointer()) view->sendEventMessage(message, event);
      return;
    }
  }
}

// --- Delegate -------------------------------------------------------------------

void NSWindow::sendDelegate(const char* selector, NSString* notificationName) {
  lp::appkit::tellDelegateAndPost(delegate_, sel_registerName(selector), notificationName, this);
}
