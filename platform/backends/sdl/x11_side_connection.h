// Two more connections to the X server behind SDL's, for what must not
// disturb SDL's own event queue: one answers questions (the pointer, asked
// for from any thread, and the outputs' areas) and never has events; the
// other hears the screen changes XRandR announces (SDL 2.26 reports
// hot-plugged outputs only, not a new mode on an existing one), is the
// drop target of our windows (XDND, version 5, through a proxy window of
// its own: SDL 2.26 accepts any drag as a copy before anyone is asked,
// and takes dragged text for files), and follows the pointer over our
// windows, so that a pointer resting there is not asked for every frame
// (and one resting outside them only a few times a second).
//
// A thread of its own reads the second connection, and is the only one
// that takes its events, so that no event waits unseen in Xlib's queue; it
// wakes the event pump through `wake` when something arrived. The main
// thread's few requests on that connection (selections, properties, XDND
// answers) wake the reader afterwards, as Xlib may have taken events in
// while it waited for a reply or wrote. Without an X server every member
// does nothing and answers "not known". Made once and never destroyed: the
// reading thread runs until the process ends, also while exit() runs the
// destructors of static objects.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lp::sdl {

// An output's area in X root coordinates (y down), on one X screen.
// A drag offered to one of our windows, as the main thread hears of it.
struct XdndNews {
  enum class Kind {
    Over,     // the pointer is over the window: answerDrag says yes or no
    Dropped,  // the files of a drag that was answered yes
  };
  Kind kind = Kind::Over;
  Window target = 0;                // our top-level window
  int rootX = 0, rootY = 0;         // the pointer, root coordinates
  unsigned long sourceActions = 0;  // NSDragOperation bits the source allows
  std::vector<std::string> paths;   // Dropped: the local files, decoded
};

struct XScreenArea {
  int screen = 0;
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const XScreenArea&, const XScreenArea&) = default;
};

class X11SideConnection final {
 public:
  // Opens `displayName` (empty: no X server; the connection then does
  // nothing). `wake` runs on the reading thread.
  X11SideConnection(const std::string& displayName, std::function<void()> wake);
  ~X11SideConnection() = delete;
  X11SideConnection(const X11SideConnection&) = delete;
  X11SideConnection& operator=(const X11SideConnection&) = delete;

  bool available() const { return display_ != nullptr && query_ != nullptr; }

  // Any thread. The pointer in root coordinates of the screen it is on
  // (x, y from the top-left corner), whichever window it is over. Asks the
  // server unless the events followed since it last did say where it is,
  // or an answer taken outside our windows is younger than
  // kOutsideAnswerLifetimeNs with no event since.
  std::optional<XPoint> pointer() const;

  // A warp outside our windows (another client's) sends us no event: an
  // answer taken there is kept this long (unless an event ends it sooner),
  // so such a warp is seen within it. A quarter second brings a resting
  // pointer's cost from a request a frame (60 a second and more) to about
  // 4 a second, and still shows a script's or another program's warp
  // there within a moment; a person's moves are never late, as every
  // motion of a device ends the answer at once.
  static constexpr std::int64_t kOutsideAnswerLifetimeNs = 250'000'000;

  // Main thread. Follows the pointer over `window` (one of ours, before it
  // is mapped, so that the crossing into it at its mapping is seen):
  // while it rests there, pointer() answers without a round trip.
  void followPointerOver(Window window);

  // Main thread. Whether XRandR announced a change of screen size or of
  // an output's place or mode since the last call.
  bool takeScreensChanged() { return screensChanged_.exchange(false); }

  // Main thread. Whether the default screen's colour profile (the root
  // window's _ICC_PROFILE) was set, replaced or removed since the last call.
  bool takeProfileChanged() { return profileChanged_.exchange(false); }

  // Main thread. Whether drags may be offered to `window` (its
  // XdndProxy names our proxy window, which takes the XDND messages).
  void setDropTarget(Window window, bool accepts);
  // Main thread. What drags did since the last call, oldest first.
  std::vector<XdndNews> takeDragNews();
  // Main thread. The answer to the latest Over: the XDND action taken
  // ("XdndActionCopy" and the like), or nullptr to refuse the drag.
  void answerDrag(const char* action);

  // Main thread. Without a window manager nobody keeps windows above
  // others: from now on, windows other applications map or restack are
  // noted, for takeForeignStacking.
  void watchStacking();
  // Main thread. Whether a window that is not one of `ours` was mapped
  // or restacked since the last call.
  bool takeForeignStacking(const std::vector<Window>& ours);

  // Any thread. Each active output in the order SDL lists its displays:
  // the default screen's primary output first, then every other output
  // of every screen. A screen without XRandR, or with no active output,
  // counts as one area the size of its root.
  std::vector<XScreenArea> screenAreas() const;

 private:
  class ReaderCall;
  void readEvents();
  void handle(XEvent& event);
  // Reading thread, with pointerMutex_ held: an event changed what is
  // known of the pointer (`known`: it is at pointerAt_ until the next one).
  void pointerEventLocked(bool known);
  // Reading thread: a crossing, motion or raw motion followed.
  bool followPointer(XEvent& event);
  // The reading thread's share of XDND, with dragMutex_ held.
  void dragMessage(const XClientMessageEvent& message);
  void dragData(const XSelectionEvent& selection);
  void sendStatusLocked(bool accept, Atom action);
  void sendFinishedLocked(bool accepted, Atom action);
  void postLocked(XdndNews news);
  unsigned long sourceActionsLocked(Atom proposed);
  // A window's property of atoms (XdndTypeList and the like); empty when
  // it has none. Reading thread.
  std::vector<Atom> atomList(Window window, const char* property);
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  Display* display_ = nullptr;  // events, read by the reading thread only
  Display* query_ = nullptr;    // questions, from any thread
  int randrEventBase_ = -1;
  // XInput2's opcode when the server has XInput 2.2 or later, whose raw
  // motion reaches this connection whatever client holds a grab; -1: no
  // pointer is followed and pointer() always asks.
  int xiOpcode_ = -1;

  // The pointer as the followed events say. `pointerKnown_`: pointerAt_ is
  // where it is now (no motion came since without its place). Inside: in
  // one of our windows proper, without a grab, so that every motion there
  // and every warp out of it is an event of ours. `pointerChanges_` counts
  // the events, so that an answer asked for while one arrived is not taken
  // as known. `pointerKnownUntil_`: on the coarse monotonic clock, when a
  // known place taken outside our windows lapses (kForever: at the next
  // event only). Guarded by pointerMutex_ (the reading thread and any
  // thread asking).
  static constexpr std::int64_t kForever = INT64_MAX;
  mutable std::mutex pointerMutex_;
  mutable bool pointerKnown_ = false;
  mutable XPoint pointerAt_{};
  mutable std::int64_t pointerKnownUntil_ = kForever;
  bool pointerInside_ = false;
  bool pointerHeld_ = false;     // a button is down (raw press, no release yet)
  bool pointerGrabbed_ = false;  // the last crossing was for a grab
  std::uint64_t pointerChanges_ = 0;
  std::function<void()> wake_;
  std::atomic<bool> screensChanged_{false};
  std::atomic<bool> profileChanged_{false};
  Atom iccProfileAtom_ = None;
  std::atomic<bool> gone_{false};
  // The reader is taking in what the socket had (events not yet followed).
  std::atomic<bool> reading_{false};
  // Wakes the reader after another thread's requests on its connection
  // (an eventfd; each counts one), and how many of those requests the
  // reader has not yet followed with a look at Xlib's queue.
  int readerWake_ = -1;
  std::atomic<std::uint64_t> readerCalls_{0};

  Window proxy_ = 0;
  // The drag under way (source 0: none). Guarded by dragMutex_, shared by
  // the reading thread and the main thread's answers.
  std::mutex dragMutex_;
  Window dragSource_ = 0;
  Window dragTarget_ = 0;
  int dragVersion_ = 0;
  bool dragOffersFiles_ = false;
  Atom dragAnswer_ = None;  // the action last answered (None: refused)
  bool awaitingData_ = false;
  unsigned long dragActions_ = 0;
  int dragRootX_ = 0, dragRootY_ = 0;
  std::vector<XdndNews> news_;
  std::vector<Window> restacked_;  // guarded by dragMutex_
};

}  // namespace lp::sdl
