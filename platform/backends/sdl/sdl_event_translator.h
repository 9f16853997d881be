// SDL's events as the window system's events.
//
// Keeps the little state the translation needs: the key down waiting for
// its text, the buttons held, a gesture under way, the files of a drop
// being collected, the focus last reported, and the pointer's last place.
// Main thread, except pointer() (any thread).
#pragma once

#include "platform/appkit/windows/window_system.h"
#include "platform/backends/sdl/sdl_session.h"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lp::sdl {

class EventTranslator final {
 public:
  explicit EventTranslator(Session& session) : session_(session) {}

  // Appends what `event` means to `out` (maybe nothing yet: a key down
  // waits for the text that follows it).
  void translate(const SDL_Event& event, std::deque<WindowSystemEvent>& out);
  // The end of a batch of SDL events: a key down still waiting goes out,
  // and a change of focus is reported once it has settled. `now` is
  // monotonicSeconds().
  void finishBatch(std::deque<WindowSystemEvent>& out, double now);
  // When finishBatch has a report due later (a focus loss that a focus
  // gain in another of our windows may still cancel), in seconds on the
  // monotonic clock; nothing when none is due.
  std::optional<double> pendingDeadline() const;

  // Whether SDL reported a change of displays since the last call.
  bool takeDisplaysChanged();

  // A window goes away: nothing may name it any more.
  void forgetWindow(SdlWindow* window);
  // Geometry of a window that the program itself set: events that report
  // it are not moves by the user.
  void setPlacing(SdlWindow* window, bool placing);
  // Reads the window's geometry now and reports a move or resize when it
  // differs from what was last set or reported. For SDL's move event,
  // `movedTo` is the position it gives, and the size stays as recorded.
  void syncGeometry(SdlWindow* window, std::deque<WindowSystemEvent>& out, const SDL_Point* movedTo = nullptr);

  // The program asked the manager to focus `window`: a loss of focus
  // until it arrives (or a second passes) is the first half of that move.
  // Should the focus then be elsewhere, that is reported, even where it
  // was reported last: the application took `window` as key meanwhile.
  void expectFocus(SdlWindow* window, double now);

  // The focused window as last reported (null: none of ours).
  SdlWindow* reportedFocus() const { return reportedFocus_; }

  // Any thread. The pointer's last known global location.
  NSPoint pointer() const { return NSPoint{pointerX_.load(), pointerY_.load()}; }
  void setPointer(NSPoint p) {
    pointerX_ = p.x;
    pointerY_ = p.y;
  }

 private:
  void flushKey(std::deque<WindowSystemEvent>& out);
  // Reports the focus as SDL has it now.
  void reportFocus(std::deque<WindowSystemEvent>& out, double now);
  // One step of translate() for each kind of SDL event.
  void translateKey(const SDL_KeyboardEvent& key, std::deque<WindowSystemEvent>& out);
  void translateText(const SDL_TextInputEvent& text, std::deque<WindowSystemEvent>& out);
  void translateButton(const SDL_MouseButtonEvent& button, std::deque<WindowSystemEvent>& out);
  void translateMotion(const SDL_MouseMotionEvent& motion, std::deque<WindowSystemEvent>& out);
  void translateWheel(const SDL_MouseWheelEvent& wheel, std::deque<WindowSystemEvent>& out);
  void translateFinger(const SDL_TouchFingerEvent& finger, std::deque<WindowSystemEvent>& out);
  void translateGesture(const SDL_MultiGestureEvent& gesture, std::deque<WindowSystemEvent>& out);
  void translateDrop(const SDL_DropEvent& drop, std::deque<WindowSystemEvent>& out);
  void translateWindowEvent(const SDL_WindowEvent& event, std::deque<WindowSystemEvent>& out);
  InputEvent base(SdlWindow* window, NSEventType type, Uint32 timestamp) const;
  NSPoint globalPoint(SdlWindow* window, double x, double y) const;

  Session& session_;
  // A key down waiting for its SDL_TEXTINPUT.
  std::optional<InputEvent> pendingKey_;
  Uint16 pendingMod_ = 0;
  SDL_Scancode pendingScancode_ = SDL_SCANCODE_UNKNOWN;
  // The characters each held key went down with: its key up says the
  // same, whatever the modifiers are by then.
  std::vector<std::pair<SDL_Scancode, std::pair<std::string, std::string>>> heldKeys_;
  // Buttons held, as SDL_BUTTON masks.
  Uint32 buttons_ = 0;
  // The finger that acts as the pointer: touch device and finger.
  std::optional<std::pair<SDL_TouchID, SDL_FingerID>> touchPointer_;
  bool gestureActive_ = false;
  SdlWindow* gestureWindow_ = nullptr;
  // The drop being collected.
  SdlWindow* dropWindow_ = nullptr;
  std::vector<std::string> dropPaths_;
  // Focus: SDL's view, and what was reported.
  SdlWindow* focused_ = nullptr;
  SdlWindow* reportedFocus_ = nullptr;
  std::optional<double> focusLossDue_;
  SdlWindow* expectedFocus_ = nullptr;
  double expectedFocusUntil_ = 0;
  // The window of the latest request, until the request is over (the focus
  // came, or the time for it passed).
  SdlWindow* requestedFocus_ = nullptr;
  double focusGainedAt_ = -1;
  bool inputSinceFocus_ = true;
  std::vector<SdlWindow*> placing_;
  bool displaysChanged_ = false;
  std::atomic<double> pointerX_{0};
  std::atomic<double> pointerY_{0};
};

}  // namespace lp::sdl
