#include "platform/backends/sdl/sdl_event_translator.h"

#include "platform/appkit/app/ns_dragging.h"
#include "platform/backends/sdl/sdl_key_map.h"
#include "platform/foundation/ns_timer.h"

#include <algorithm>
#include <cmath>

namespace lp::sdl {
namespace {

// A focus loss waits this long for a gain in another of our windows, so
// that a move between them is reported once, as its final state.
constexpr double kFocusSettleSeconds = 0.1;
// How long a focus request of ours may take to come through.
constexpr double kFocusRequestSeconds = 1.0;
// A click this soon after its window took the focus, with no other input
// in between, is the click that gave the focus.
constexpr double kFirstMouseSeconds = 0.5;

constexpr NSUInteger kClosableStyle = 2;

constexpr double kRadiansToDegrees = 57.29577951308232;
// SDL's pinch distance is a fraction of the touch surface's diagonal; the
// platform's magnification is a fraction of the gesture's own size, which
// is about a third of it for two fingers.
constexpr double kPinchToMagnification = 3.0;

NSSize contentSize(SdlWindow* window) {
  int w = 0, h = 0;
  if (window != nullptr && window->window != nullptr) {
    SDL_GetWindowSize(window->window, &w, &h);
  }
  return NSSize{static_cast<double>(w), static_cast<double>(h)};
}

}  // namespace

NSPoint EventTranslator::globalPoint(SdlWindow* window, double x, double y) const {
  if (window == nullptr || window->window == nullptr) {
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    return session_.pointToPlatform(gx, gy);
  }
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window->window, &wx, &wy);
  const NSPoint corner = session_.pointToPlatform(wx, wy);
  return NSPoint{corner.x + x, corner.y - y};
}

InputEvent EventTranslator::base(SdlWindow* window, NSEventType type, Uint32) const {
  InputEvent e;
  e.window = window;
  e.type = type;
  e.timestamp = monotonicSeconds();
  e.modifierFlags = modifierFlags(static_cast<Uint16>(SDL_GetModState()));
  return e;
}

void EventTranslator::flushKey(std::deque<WindowSystemEvent>& out) {
  if (pendingKey_) {
    heldKeys_.erase(
        std::remove_if(heldKeys_.begin(), heldKeys_.end(), [&](const auto& k) { return k.first == pendingScancode_; }),
        heldKeys_.end());
    heldKeys_.push_back({pendingScancode_, {pendingKey_->characters, pendingKey_->charactersIgnoringModifiers}});
    out.push_back(*pendingKey_);
    pendingKey_.reset();
  }
}

void EventTranslator::translate(const SDL_Event& event, std::deque<WindowSystemEvent>& out) {
  if (event.type != SDL_TEXTINPUT && event.type != SDL_TEXTEDITING) {
    flushKey(out);
  }
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      translateKey(event.key, out);
      break;
    case SDL_TEXTINPUT:
      translateText(event.text, out);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      translateButton(event.button, out);
      break;
    case SDL_MOUSEMOTION:
      translateMotion(event.motion, out);
      break;
    case SDL_MOUSEWHEEL:
      translateWheel(event.wheel, out);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      translateFinger(event.tfinger, out);
      break;
    case SDL_MULTIGESTURE:
      translateGesture(event.mgesture, out);
      break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE:
      translateDrop(event.drop, out);
      break;
    case SDL_WINDOWEVENT:
      translateWindowEvent(event.window, out);
      break;
    case SDL_DISPLAYEVENT:
      displaysChanged_ = true;
      break;
    default:
      break;
  }
}

void EventTranslator::translateKey(const SDL_KeyboardEvent& k, std::deque<WindowSystemEvent>& out) {
  SdlWindow* window = session_.windowForId(k.windowID);
  if (window == nullptr) {
    window = focused_;
  }
  // Keys go to the window that has the focus as the application sees
  // it: a gain that came with the keys is told before them, not after
  // the batch they came in, and so is a focus that a request of ours has
  // not taken from where it was reported last.
  if (focused_ != nullptr &&
      (focused_ != reportedFocus_ || (requestedFocus_ != nullptr && focused_ != requestedFocus_))) {
    requestedFocus_ = nullptr;
    reportFocus(out, monotonicSeconds());
  }
  inputSinceFocus_ = true;
  const bool down = k.type == SDL_KEYDOWN;
  if (isModifierKey(k.keysym.scancode)) {
    InputEvent e = base(window, NSEventTypeFlagsChanged, k.timestamp);
    e.keyCode = virtualKeyCode(k.keysym.scancode);
    e.modifierFlags = modifierFlags(k.keysym.mod);
    e.location = pointer();
    out.push_back(e);
    return;
  }
  InputEvent e = base(window, down ? NSEventTypeKeyDown : NSEventTypeKeyUp, k.timestamp);
  e.keyCode = virtualKeyCode(k.keysym.scancode);
  e.modifierFlags = modifierFlags(k.keysym.mod, k.keysym.scancode);
  e.isARepeat = k.repeat != 0;
  e.location = pointer();
  e.charactersIgnoringModifiers = keyCharacters(k.keysym);
  e.characters = e.charactersIgnoringModifiers;
  // Control with a letter types its control character, which SDL
  // does not send as text.
  const SDL_Keycode sym = k.keysym.sym;
  if ((k.keysym.mod & KMOD_CTRL) && sym >= 'a' && sym <= 'z') {
    e.characters = utf8(static_cast<unsigned>(sym - 'a' + 1));
  }
  if (down) {
    // SDL sends the typed text right after the key; wait for it.
    pendingKey_ = e;
    pendingMod_ = k.keysym.mod;
    pendingScancode_ = k.keysym.scancode;
    return;
  }
  auto held =
      std::find_if(heldKeys_.begin(), heldKeys_.end(), [&](const auto& h) { return h.first == k.keysym.scancode; });
  if (held != heldKeys_.end()) {
    e.characters = held->second.first;
    e.charactersIgnoringModifiers = held->second.second;
    heldKeys_.erase(held);
  }
  out.push_back(e);
}

void EventTranslator::translateText(const SDL_TextInputEvent& text, std::deque<WindowSystemEvent>& out) {
  if (!pendingKey_) {
    return;
  }
  pendingKey_->characters = text.text;
  // Shift alone picks the character; others leave the key's own.
  if ((pendingMod_ & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0) {
    pendingKey_->charactersIgnoringModifiers = text.text;
  }
  flushKey(out);
}

void EventTranslator::translateButton(const SDL_MouseButtonEvent& b, std::deque<WindowSystemEvent>& out) {
  if (b.which == SDL_TOUCH_MOUSEID) {
    return;  // touches arrive as touches
  }
  SdlWindow* window = session_.windowForId(b.windowID);
  const bool down = b.type == SDL_MOUSEBUTTONDOWN;
  NSEventType type;
  NSInteger number;
  switch (b.button) {
    case SDL_BUTTON_LEFT:
      type = down ? NSEventTypeLeftMouseDown : NSEventTypeLeftMouseUp;
      number = 0;
      break;
    case SDL_BUTTON_RIGHT:
      type = down ? NSEventTypeRightMouseDown : NSEventTypeRightMouseUp;
      number = 1;
      break;
    case SDL_BUTTON_MIDDLE:
      type = down ? NSEventTypeOtherMouseDown : NSEventTypeOtherMouseUp;
      number = 2;
      break;
    default:
      type = down ? NSEventTypeOtherMouseDown : NSEventTypeOtherMouseUp;
      number = b.button - 1;  // X1 is 3, X2 is 4
      break;
  }
  if (down) {
    buttons_ |= SDL_BUTTON(b.button);
  } else {
    buttons_ &= ~SDL_BUTTON(b.button);
  }
  InputEvent e = base(window, type, b.timestamp);
  e.location = globalPoint(window, b.x, b.y);
  setPointer(e.location);
  e.buttonNumber = number;
  e.clickCount = b.clicks;
  e.pressure = down ? 1.0 : 0.0;
  if (down && window != nullptr && window == focused_ && !inputSinceFocus_ &&
      monotonicSeconds() - focusGainedAt_ < kFirstMouseSeconds) {
    e.firstMouse = true;
  }
  inputSinceFocus_ = true;
  out.push_back(e);
}

void EventTranslator::translateMotion(const SDL_MouseMotionEvent& m, std::deque<WindowSystemEvent>& out) {
  if (m.which == SDL_TOUCH_MOUSEID) {
    return;
  }
  SdlWindow* window = session_.windowForId(m.windowID);
  NSEventType type = NSEventTypeMouseMoved;
  if (m.state & SDL_BUTTON_LMASK) {
    type = NSEventTypeLeftMouseDragged;
  } else if (m.state & SDL_BUTTON_RMASK) {
    type = NSEventTypeRightMouseDragged;
  } else if (m.state != 0) {
    type = NSEventTypeOtherMouseDragged;
  }
  InputEvent e = base(window, type, m.timestamp);
  e.location = globalPoint(window, m.x, m.y);
  setPointer(e.location);
  e.deltaX = m.xrel;
  e.deltaY = m.yrel;
  e.pressure = m.state != 0 ? 1.0 : 0.0;
  if (type == NSEventTypeOtherMouseDragged) {
    for (int button = SDL_BUTTON_MIDDLE; button <= SDL_BUTTON_X2; ++button) {
      if (m.state & SDL_BUTTON(button)) {
        e.buttonNumber = button - 1;
        break;
      }
    }
  } else if (type == NSEventTypeRightMouseDragged) {
    e.buttonNumber = 1;
  }
  out.push_back(e);
}

void EventTranslator::translateWheel(const SDL_MouseWheelEvent& w, std::deque<WindowSystemEvent>& out) {
  if (w.which == SDL_TOUCH_MOUSEID) {
    return;
  }
  SdlWindow* window = session_.windowForId(w.windowID);
  InputEvent e = base(window, NSEventTypeScrollWheel, w.timestamp);
  e.location = globalPoint(window, w.mouseX, w.mouseY);
  const double flip = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
  // Up is positive for both; the platform counts a scroll to the left
  // as positive, SDL one to the right.
  e.deltaY = w.preciseY * flip;
  e.deltaX = -w.preciseX * flip;
  inputSinceFocus_ = true;
  out.push_back(e);
}

void EventTranslator::translateFinger(const SDL_TouchFingerEvent& f, std::deque<WindowSystemEvent>& out) {
  SdlWindow* window = session_.windowForId(f.windowID);
  if (window == nullptr) {
    window = focused_;
  }
  const NSSize size = contentSize(window);
  const NSPoint location = globalPoint(window, f.x * size.width, f.y * size.height);
  inputSinceFocus_ = true;
  // A touch screen points, as the desktop's pointer emulation has it:
  // the first finger down is the left button at the finger until it
  // lifts; further fingers make gestures, not clicks.
  const bool pointing = touchPointer_ && touchPointer_->first == f.touchId && touchPointer_->second == f.fingerId;
  if (f.type == SDL_FINGERDOWN && !touchPointer_) {
    touchPointer_ = {f.touchId, f.fingerId};
    buttons_ |= SDL_BUTTON_LMASK;
    InputEvent e = base(window, NSEventTypeLeftMouseDown, f.timestamp);
    e.location = location;
    e.clickCount = 1;
    e.pressure = 1.0;
    setPointer(location);
    out.push_back(e);
  } else if (pointing) {
    const bool up = f.type == SDL_FINGERUP;
    InputEvent e = base(window, up ? NSEventTypeLeftMouseUp : NSEventTypeLeftMouseDragged, f.timestamp);
    e.location = location;
    if (up) {
      e.clickCount = 1;
      buttons_ &= ~SDL_BUTTON_LMASK;
      touchPointer_.reset();
    } else {
      e.deltaX = f.dx * size.width;
      e.deltaY = f.dy * size.height;
      e.pressure = 1.0;
    }
    setPointer(location);
    out.push_back(e);
  }
  if (f.type == SDL_FINGERUP && gestureActive_ && SDL_GetNumTouchFingers(f.touchId) < 2) {
    InputEvent end = base(gestureWindow_, NSEventTypeEndGesture, f.timestamp);
    end.location = location;
    out.push_back(end);
    gestureActive_ = false;
    gestureWindow_ = nullptr;
  }
}

void EventTranslator::translateGesture(const SDL_MultiGestureEvent& g, std::deque<WindowSystemEvent>& out) {
  SdlWindow* window = gestureWindow_ != nullptr ? gestureWindow_ : focused_;
  const NSSize size = contentSize(window);
  const NSPoint centre = globalPoint(window, g.x * size.width, g.y * size.height);
  if (!gestureActive_) {
    gestureActive_ = true;
    gestureWindow_ = window;
    InputEvent begin = base(window, NSEventTypeBeginGesture, g.timestamp);
    begin.location = centre;
    out.push_back(begin);
  }
  if (g.dDist != 0) {
    InputEvent e = base(window, NSEventTypeMagnify, g.timestamp);
    e.location = centre;
    e.magnification = g.dDist * kPinchToMagnification;
    out.push_back(e);
  }
  if (g.dTheta != 0) {
    InputEvent e = base(window, NSEventTypeRotate, g.timestamp);
    e.location = centre;
    // SDL turns counter-clockwise positive in a y-down space; the
    // platform counts counter-clockwise positive as seen.
    e.rotation = -g.dTheta * kRadiansToDegrees;
    out.push_back(e);
  }
}

void EventTranslator::translateDrop(const SDL_DropEvent& drop, std::deque<WindowSystemEvent>& out) {
  switch (drop.type) {
    case SDL_DROPBEGIN:
      dropWindow_ = session_.windowForId(drop.windowID);
      dropPaths_.clear();
      return;
    case SDL_DROPFILE:
      // A path (SDL has decoded the URI). Dropped text is no file.
      if (drop.file != nullptr && drop.file[0] == '/') {
        if (dropWindow_ == nullptr) {
          dropWindow_ = session_.windowForId(drop.windowID);
        }
        dropPaths_.push_back(drop.file);
      }
      return;
    default:
      break;
  }
  SdlWindow* window = dropWindow_ != nullptr ? dropWindow_ : session_.windowForId(drop.windowID);
  if (window != nullptr && window->acceptsDrops && !dropPaths_.empty()) {
    FileDropEvent fileDrop;
    fileDrop.window = window;
    fileDrop.paths = std::move(dropPaths_);
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    fileDrop.location = session_.pointToPlatform(gx, gy);
    // SDL tells the source nothing but copy, and not what it offered.
    fileDrop.sourceOperationMask = NSDragOperationCopy | NSDragOperationGeneric;
    out.push_back(std::move(fileDrop));
  }
  dropPaths_.clear();
  dropWindow_ = nullptr;
}

void EventTranslator::syncGeometry(SdlWindow* window, std::deque<WindowSystemEvent>& out, const SDL_Point* movedTo) {
  if (window == nullptr || window->window == nullptr || window->fullScreenDisplay != kCGNullDirectDisplay ||
      std::find(placing_.begin(), placing_.end(), window) != placing_.end()) {
    return;
  }
  SDL_Rect content{};
  SDL_GetWindowPosition(window->window, &content.x, &content.y);
  SDL_GetWindowSize(window->window, &content.w, &content.h);
  if (movedTo != nullptr) {
    // SDL's geometry may already hold a resize that follows the move
    // (its own event comes next): the move alone is reported now.
    const double top = window->titled() ? session_.titleBarHeight() : 0;
    content = SDL_Rect{movedTo->x, movedTo->y, static_cast<int>(std::lround(window->frame.size.width)),
                       static_cast<int>(std::lround(window->frame.size.height - top))};
  }
  NSRect frame = session_.toPlatform(content);
  if (window->titled()) {
    frame.size.height += session_.titleBarHeight();
  }
  const NSRect old = window->frame;
  if (NSEqualRects(frame, old)) {
    return;
  }
  // SDL may still hold a geometry that the server has since replaced (a
  // manager places a new window, then reparents it, and the backend moves
  // it where it belongs): when the server has the window where it was
  // last set or reported, nothing moved.
  if (window->xwindow != 0) {
    if (const std::optional<XRect> now = session_.x11().contentRect(window->xwindow)) {
      NSRect server = session_.toPlatform(SDL_Rect{now->x, now->y, now->width, now->height});
      if (window->titled()) {
        server.size.height += session_.titleBarHeight();
      }
      if (NSEqualRects(server, old)) {
        return;
      }
    }
  }
  window->frame = frame;
  if (frame.size.width != old.size.width || frame.size.height != old.size.height) {
    out.push_back(WindowResizedEvent{window, frame});
  } else {
    out.push_back(WindowMovedEvent{window, frame});
  }
}

void EventTranslator::translateWindowEvent(const SDL_WindowEvent& event, std::deque<WindowSystemEvent>& out) {
  SdlWindow* window = session_.windowForId(event.windowID);
  if (window == nullptr) {
    return;
  }
  switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
      if (window->shown && !window->miniaturized) {
        const SDL_Point movedTo{event.data1, event.data2};
        syncGeometry(window, out, &movedTo);
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (window->shown && !window->miniaturized) {
        syncGeometry(window, out);
      }
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      out.push_back(WindowExposedEvent{window});
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!window->miniaturized && !window->hiddenByApplication) {
        window->miniaturized = true;
        out.push_back(WindowMiniaturizedEvent{window, true});
      }
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      if (window->hiddenByApplication) {
        // The user took it back from the window manager's list: the
        // application unhides as the focus arrives; ask for it, in
        // case the manager only mapped the window.
        if (window->xwindow != 0) {
          expectFocus(window, monotonicSeconds());
          session_.x11().activate(window->xwindow);
          session_.x11().flush();
        }
      } else if (window->miniaturized && window->shown) {
        window->miniaturized = false;
        out.push_back(WindowMiniaturizedEvent{window, false});
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focused_ = window;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (focused_ == window) {
        focused_ = nullptr;
      }
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // Some managers offer "close" for every window (openbox keeps it
      // whatever the hints say); a window without a close button cannot
      // be closed by the user on the platform, so the request goes.
      if (window->windowSpec.styleMask & kClosableStyle) {
        out.push_back(WindowCloseRequestedEvent{window});
      }
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      out.push_back(WindowScreenChangedEvent{window});
      break;
    default:
      break;
  }
}

void EventTranslator::finishBatch(std::deque<WindowSystemEvent>& out, double now) {
  flushKey(out);
  if (focused_ == expectedFocus_ || now >= expectedFocusUntil_) {
    expectedFocus_ = nullptr;
  }
  // The application takes a window as key when it asks the focus for it:
  // once the request is over with the focus elsewhere, it hears where the
  // focus is, even where it was reported last.
  bool owed = false;
  if (requestedFocus_ != nullptr && expectedFocus_ == nullptr) {
    owed = focused_ != requestedFocus_;
    requestedFocus_ = nullptr;
  }
  if (focused_ == reportedFocus_ && !owed) {
    focusLossDue_.reset();
    return;
  }
  if (focused_ == nullptr) {
    if (!focusLossDue_) {
      focusLossDue_ = now + kFocusSettleSeconds;
      if (expectedFocus_ != nullptr) {
        focusLossDue_ = std::max(*focusLossDue_, expectedFocusUntil_);
      }
      return;
    }
    if (now < *focusLossDue_) {
      return;
    }
  }
  reportFocus(out, now);
}

void EventTranslator::reportFocus(std::deque<WindowSystemEvent>& out, double now) {
  focusLossDue_.reset();
  // A report of the focus where it already was gives no window the focus.
  if (focused_ != nullptr && focused_ != reportedFocus_) {
    focusGainedAt_ = now;
    inputSinceFocus_ = false;
  }
  reportedFocus_ = focused_;
  out.push_back(FocusChangedEvent{focused_});
}

void EventTranslator::expectFocus(SdlWindow* window, double now) {
  expectedFocus_ = window;
  requestedFocus_ = window;
  expectedFocusUntil_ = now + kFocusRequestSeconds;
}

std::optional<double> EventTranslator::pendingDeadline() const {
  // A request the focus has not reached may end in a report.
  if (requestedFocus_ != nullptr && focused_ != requestedFocus_) {
    return focusLossDue_ ? std::min(*focusLossDue_, expectedFocusUntil_) : expectedFocusUntil_;
  }
  return focusLossDue_;
}

bool EventTranslator::takeDisplaysChanged() {
  const bool changed = displaysChanged_;
  displaysChanged_ = false;
  return changed;
}

void EventTranslator::forgetWindow(SdlWindow* window) {
  if (pendingKey_ && pendingKey_->window == window) {
    pendingKey_.reset();
  }
  if (gestureWindow_ == window) {
    gestureWindow_ = nullptr;
    gestureActive_ = false;
  }
  if (dropWindow_ == window) {
    dropWindow_ = nullptr;
    dropPaths_.clear();
  }
  if (focused_ == window) {
    focused_ = nullptr;
  }
  if (expectedFocus_ == window) {
    expectedFocus_ = nullptr;
  }
  if (requestedFocus_ == window) {
    requestedFocus_ = nullptr;
  }
  if (reportedFocus_ == window) {
    // destroyWindow promises no event names the window afterwards; the
    // focus is simply gone with it.
    reportedFocus_ = nullptr;
  }
  placing_.erase(std::remove(placing_.begin(), placing_.end(), window), placing_.end());
}

void EventTranslator::setPlacing(SdlWindow* window, bool placing) {
  placing_.erase(std::remove(placing_.begin(), placing_.end(), window), placing_.end());
  if (placing) {
    placing_.push_back(window);
  }
}

}  // namespace lp::sdl
