#include "platform/backends/sdl/x11_side_connection.h"

#include "platform/appkit/app/ns_dragging.h"
#include "platform/backends/sdl/file_uri_list.h"

#include <X11/Xatom.h>

#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace lp::sdl {

namespace {

std::atomic<Display*> quietDisplays[2] = {nullptr, nullptr};
XIOErrorHandler xlibHandler = nullptr;

// Xlib's handler for every other connection (it prints and ends the
// process); for the side connections nothing, so that Xlib goes on to their
// own exit handler, which lets their calls fail.
int ioError(Display* display) {
  for (const auto& quiet : quietDisplays) {
    if (quiet.load() == display) return 0;
  }
  return xlibHandler ? xlibHandler(display) : 0;
}

void leaveQuietlyWhenTheServerGoes(Display* reader, Display* questions) {
  quietDisplays[0] = reader;
  quietDisplays[1] = questions;
  static const bool installed = [] {
    xlibHandler = XSetIOErrorHandler(ioError);
    return true;
  }();
  (void)installed;
  for (Display* connection : {reader, questions}) {
    XSetIOErrorExitHandler(
        connection, [](Display*, void*) {}, nullptr);
  }
}

// The link thread's clock for the pointer's answers: read through the vDSO,
// no system call, and a few milliseconds fine, well within the lifetime.
std::int64_t coarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// Around a request of the main thread on the reader's connection. Xlib may
// take the events the server sent meanwhile into its queue (waiting for a
// reply, or when xcb reads as it writes), emptying the socket the reader
// sleeps on: the reader is woken afterwards to take them from the queue,
// and until it has, pointer() asks rather than trust what it followed.
class X11SideConnection::ReaderCall {
 public:
  explicit ReaderCall(X11SideConnection& side) : side_(side) { ++side_.readerCalls_; }
  // Without an eventfd the count stays up: pointer() then always asks, and
  // the reader looks at the queue when the socket next has data.
  ~ReaderCall() {
    const std::uint64_t one = 1;
    if (side_.readerWake_ >= 0) {
      (void)!write(side_.readerWake_, &one, sizeof one);
    }
  }
  ReaderCall(const ReaderCall&) = delete;
  ReaderCall& operator=(const ReaderCall&) = delete;

 private:
  X11SideConnection& side_;
};

X11SideConnection::X11SideConnection(const std::string& displayName, std::function<void()> wake)
    : wake_(std::move(wake)) {
  if (displayName.empty()) {
    return;
  }
  display_ = XOpenDisplay(displayName.c_str());
  query_ = XOpenDisplay(displayName.c_str());
  if (display_ == nullptr || query_ == nullptr) {
    return;
  }
  // When the server goes away, Xlib ends the process from whichever thread
  // notices first; on these connections (the reader's and any thread's
  // questions) it would run the exit handlers beside the main thread's own
  // exit. Their calls fail instead, and SDL's connection tells the program.
  leaveQuietlyWhenTheServerGoes(display_, query_);
  iccProfileAtom_ = XInternAtom(display_, "_ICC_PROFILE", False);
  // A new colour profile of the default screen is a property change of
  // its root window.
  XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
  int errorBase = 0;
  int queryBase = 0;
  if (XRRQueryExtension(display_, &randrEventBase_, &errorBase) && XRRQueryExtension(query_, &queryBase, &errorBase)) {
    for (int s = 0; s < ScreenCount(display_); ++s) {
      XRRSelectInput(display_, RootWindow(display_, s),
                     RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
  } else {
    randrEventBase_ = -1;
  }
  // Any motion of the pointer, wherever it is and whoever grabs it, comes
  // here as raw motion first: a place the events gave is then no longer
  // known until an event of one of our windows gives the new one. Raw
  // buttons say when a grab may hold the pointer, whose warps (xdotool's
  // moves are warps) send us nothing. From 2.2, as SDL then takes its
  // windows' motion as XInput2's too (see followPointerOver).
  int xiEvent = 0;
  if (XQueryExtension(display_, "XInputExtension", &xiOpcode_, &xiEvent, &errorBase)) {
    int major = 2, minor = 2;
    if (XIQueryVersion(display_, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
      unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
      XISetMask(bits, XI_RawMotion);
      XISetMask(bits, XI_RawButtonPress);
      XISetMask(bits, XI_RawButtonRelease);
      XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
      for (int s = 0; s < ScreenCount(display_); ++s) {
        XISelectEvents(display_, RootWindow(display_, s), &mask, 1);
      }
    } else {
      xiOpcode_ = -1;
    }
  } else {
    xiOpcode_ = -1;
  }
  // The drop target for all our windows: an input-only window of this
  // connection, so that the XDND messages come here and not to SDL.
  proxy_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, 0, nullptr);
  const long version = 5;
  XChangeProperty(display_, proxy_, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XChangeProperty(display_, proxy_, atom("XdndProxy"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&proxy_), 1);
  XFlush(display_);
  readerWake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::thread([this] { readEvents(); }).detach();
}

void X11SideConnection::readEvents() {
  const int fd = ConnectionNumber(display_);
  while (true) {
    // Once the server has gone (a test's server stopping as the test
    // exits) this connection is left alone, and SDL's tells the program.
    pollfd ready[2] = {{fd, POLLIN, 0}, {readerWake_, POLLIN, 0}};
    if (poll(ready, readerWake_ >= 0 ? 2 : 1, -1) < 0) {
      continue;
    }
    char byte = 0;
    if ((ready[0].revents & (POLLHUP | POLLERR)) != 0 ||
        (ready[0].revents != 0 && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)) {
      gone_ = true;
      // The reader stays, idle, for the rest of the process: the server goes
      // when the program ends (a test's server stopping as the test exits),
      // and a thread ending then would race the process's own exit.
      for (;;) pause();
    }
    // The calls that woke us are taken back only once the queue they may
    // have filled is empty (eventfd's read gives their number and clears it).
    std::uint64_t calls = 0;
    if ((ready[1].revents & POLLIN) != 0 && read(readerWake_, &calls, sizeof calls) != sizeof calls) {
      calls = 0;
    }
    reading_ = true;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
    readerCalls_ -= calls;
    reading_ = false;
  }
}

void X11SideConnection::handle(XEvent& event) {
  if (followPointer(event)) {
    return;
  }
  if (event.type == ClientMessage || (event.type == SelectionNotify && event.xselection.requestor == proxy_)) {
    {
      std::lock_guard hold(dragMutex_);
      if (event.type == ClientMessage) {
        dragMessage(event.xclient);
      } else {
        dragData(event.xselection);
      }
    }
    return;
  }
  if (event.type == PropertyNotify) {
    if (event.xproperty.atom == iccProfileAtom_) {
      profileChanged_ = true;
      if (wake_) {
        wake_();
      }
    }
    return;
  }
  if (event.type == MapNotify || event.type == ConfigureNotify) {
    const Window window = event.type == MapNotify ? event.xmap.window : event.xconfigure.window;
    std::lock_guard hold(dragMutex_);
    if (restacked_.size() < 256) {
      restacked_.push_back(window);
    }
    if (wake_) {
      wake_();
    }
    return;
  }
  {
    if (randrEventBase_ < 0) {
      return;
    }
    if (event.type == randrEventBase_ + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&event);
    } else if (event.type != randrEventBase_ + RRNotify) {
      return;
    }
    {
      // A new screen size or output may move the pointer without motion.
      std::lock_guard hold(pointerMutex_);
      pointerEventLocked(false);
    }
    screensChanged_ = true;
    if (wake_) {
      wake_();
    }
  }
}

// --- XDND -------------------------------------------------------------------

void X11SideConnection::setDropTarget(Window window, bool accepts) {
  if (!available() || window == 0) {
    return;
  }
  ReaderCall call(*this);
  if (accepts) {
    XChangeProperty(display_, window, atom("XdndProxy"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&proxy_), 1);
  } else {
    XDeleteProperty(display_, window, atom("XdndProxy"));
  }
  XFlush(display_);
}

void X11SideConnection::watchStacking() {
  if (!available()) {
    return;
  }
  ReaderCall call(*this);
  for (int s = 0; s < ScreenCount(display_); ++s) {
    XSelectInput(display_, RootWindow(display_, s), SubstructureNotifyMask);
  }
  XFlush(display_);
}

bool X11SideConnection::takeForeignStacking(const std::vector<Window>& ours) {
  std::lock_guard hold(dragMutex_);
  const bool foreign = std::any_of(restacked_.begin(), restacked_.end(), [&](Window w) {
    return w != proxy_ && std::find(ours.begin(), ours.end(), w) == ours.end();
  });
  restacked_.clear();
  return foreign;
}

std::vector<XdndNews> X11SideConnection::takeDragNews() {
  std::lock_guard hold(dragMutex_);
  return std::exchange(news_, {});
}

void X11SideConnection::answerDrag(const char* action) {
  if (!available()) {
    return;
  }
  std::lock_guard hold(dragMutex_);
  if (dragSource_ == 0 || awaitingData_) {
    return;  // the drag has ended (or was dropped) since it asked
  }
  ReaderCall call(*this);
  dragAnswer_ = action != nullptr ? atom(action) : None;
  sendStatusLocked(dragAnswer_ != None, dragAnswer_);
}

void X11SideConnection::postLocked(XdndNews news) {
  news_.push_back(std::move(news));
  if (wake_) {
    wake_();
  }
}

// The NSDragOperation bits of what the source offers: its XdndActionList
// where it has one, and the action it proposes. XDND's copy is its plain,
// default action: the platform's generic operation as much as its copy.
unsigned long X11SideConnection::sourceActionsLocked(Atom proposed) {
  std::vector<Atom> actions = atomList(dragSource_, "XdndActionList");
  actions.push_back(proposed);
  unsigned long mask = 0;
  for (Atom a : actions) {
    if (a == atom("XdndActionCopy")) {
      mask |= NSDragOperationCopy | NSDragOperationGeneric;
    } else if (a == atom("XdndActionMove")) {
      mask |= NSDragOperationMove;
    } else if (a == atom("XdndActionLink")) {
      mask |= NSDragOperationLink;
    } else if (a == atom("XdndActionPrivate")) {
      mask |= NSDragOperationPrivate;
    }
  }
  return mask;
}

std::vector<Atom> X11SideConnection::atomList(Window window, const char* property) {
  std::vector<Atom> atoms;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, atom(property), 0, 1024, False, XA_ATOM, &type, &format, &count, &remaining,
                         &data) == Success &&
      data != nullptr) {
    if (type == XA_ATOM && format == 32) {
      const auto* items = reinterpret_cast<const Atom*>(data);
      atoms.assign(items, items + count);
    }
    XFree(data);
  }
  return atoms;
}

void X11SideConnection::sendStatusLocked(bool accept, Atom action) {
  XClientMessageEvent status{};
  status.type = ClientMessage;
  status.display = display_;
  status.window = dragSource_;
  status.message_type = atom("XdndStatus");
  status.format = 32;
  status.data.l[0] = static_cast<long>(dragTarget_);
  // Accepted or not; and positions wanted wherever the pointer goes.
  status.data.l[1] = (accept ? 1 : 0) | 2;
  status.data.l[4] = accept ? static_cast<long>(action) : None;
  XSendEvent(display_, dragSource_, False, NoEventMask, reinterpret_cast<XEvent*>(&status));
  XFlush(display_);
}

void X11SideConnection::sendFinishedLocked(bool accepted, Atom action) {
  XClientMessageEvent finished{};
  finished.type = ClientMessage;
  finished.display = display_;
  finished.window = dragSource_;
  finished.message_type = atom("XdndFinished");
  finished.format = 32;
  finished.data.l[0] = static_cast<long>(dragTarget_);
  finished.data.l[1] = accepted ? 1 : 0;
  finished.data.l[2] = accepted ? static_cast<long>(action) : None;
  XSendEvent(display_, dragSource_, False, NoEventMask, reinterpret_cast<XEvent*>(&finished));
  XFlush(display_);
}

void X11SideConnection::dragMessage(const XClientMessageEvent& m) {
  const Atom type = m.message_type;
  const Window source = static_cast<Window>(m.data.l[0]);
  if (type == atom("XdndEnter")) {
    dragSource_ = source;
    dragTarget_ = m.window;
    dragVersion_ = static_cast<int>((static_cast<unsigned long>(m.data.l[1]) >> 24) & 0xff);
    dragAnswer_ = None;
    awaitingData_ = false;
    std::vector<Atom> types;
    if (m.data.l[1] & 1) {
      types = atomList(source, "XdndTypeList");
    } else {
      for (int i = 2; i <= 4; ++i) {
        types.push_back(static_cast<Atom>(m.data.l[i]));
      }
    }
    // Only a list of URIs names files; text is never taken for them.
    const Atom uriList = atom("text/uri-list");
    dragOffersFiles_ = std::find(types.begin(), types.end(), uriList) != types.end();
    return;
  }
  if (source != dragSource_ || dragSource_ == 0) {
    return;
  }
  if (type == atom("XdndPosition")) {
    if (awaitingData_) {
      return;
    }
    dragTarget_ = m.window;
    dragRootX_ = static_cast<int>((static_cast<unsigned long>(m.data.l[2]) >> 16) & 0xffff);
    dragRootY_ = static_cast<int>(static_cast<unsigned long>(m.data.l[2]) & 0xffff);
    const Atom proposed = dragVersion_ >= 2 ? static_cast<Atom>(m.data.l[4]) : atom("XdndActionCopy");
    dragActions_ = sourceActionsLocked(proposed);
    if (!dragOffersFiles_) {
      dragAnswer_ = None;
      sendStatusLocked(false, None);
      return;
    }
    XdndNews news;
    news.kind = XdndNews::Kind::Over;
    news.target = dragTarget_;
    news.rootX = dragRootX_;
    news.rootY = dragRootY_;
    news.sourceActions = dragActions_;
    postLocked(std::move(news));
  } else if (type == atom("XdndLeave")) {
    dragSource_ = 0;
    awaitingData_ = false;
  } else if (type == atom("XdndDrop")) {
    if (dragAnswer_ == None || !dragOffersFiles_) {
      sendFinishedLocked(false, None);
      dragSource_ = 0;
      return;
    }
    awaitingData_ = true;
    const Time time = dragVersion_ >= 1 ? static_cast<Time>(m.data.l[2]) : CurrentTime;
    XConvertSelection(display_, atom("XdndSelection"), atom("text/uri-list"), atom("LP_XDND_DATA"), proxy_, time);
    XFlush(display_);
  }
}

void X11SideConnection::dragData(const XSelectionEvent& selection) {
  if (!awaitingData_ || selection.selection != atom("XdndSelection")) {
    return;
  }
  std::string list;
  if (selection.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Up to 16 MiB of names; a larger list (sent in parts, INCR) is
    // not taken.
    if (XGetWindowProperty(display_, proxy_, selection.property, 0, 1L << 22, True, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr) {
      if (format == 8 && type != atom("INCR")) {
        list.assign(reinterpret_cast<const char*>(data), count);
      }
      XFree(data);
    }
  }
  std::vector<std::string> paths = localFilesOfUriList(list);
  sendFinishedLocked(!paths.empty(), dragAnswer_);
  if (!paths.empty()) {
    XdndNews news;
    news.kind = XdndNews::Kind::Dropped;
    news.target = dragTarget_;
    news.rootX = dragRootX_;
    news.rootY = dragRootY_;
    news.sourceActions = dragActions_;
    news.paths = std::move(paths);
    postLocked(std::move(news));
  }
  dragSource_ = 0;
  awaitingData_ = false;
}

// --- The pointer -------------------------------------------------------------

void X11SideConnection::followPointerOver(Window window) {
  if (!available() || window == 0 || xiOpcode_ < 0) {
    return;
  }
  // Crossings tell when the pointer comes and goes, also when the window
  // itself moves, is restacked or unmapped under a still pointer; motion
  // in it gives each new place, warps too. The motion is XInput2's: where
  // a client takes it so from a window, the server sends no core motion
  // from there to anyone. SDL 2 does on every window of a server with
  // XInput 2.2 (with its touches); were it to take core motion, this
  // selection would take SDL's motion away.
  ReaderCall call(*this);
  XSelectInput(display_, window, EnterWindowMask | LeaveWindowMask);
  unsigned char bits[XIMaskLen(XI_Motion)] = {};
  XISetMask(bits, XI_Motion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display_, window, &mask, 1);
  XFlush(display_);
}

bool X11SideConnection::followPointer(XEvent& event) {
  if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_ && event.xcookie.evtype == XI_Motion) {
    std::optional<XPoint> at;
    if (XGetEventData(display_, &event.xcookie)) {
      const auto* motion = static_cast<const XIDeviceEvent*>(event.xcookie.data);
      at = XPoint{static_cast<short>(motion->root_x), static_cast<short>(motion->root_y)};
      XFreeEventData(display_, &event.xcookie);
    }
    std::lock_guard hold(pointerMutex_);
    pointerEventLocked(at.has_value() && !pointerHeld_);
    if (at) {
      pointerAt_ = *at;
    }
    return true;
  }
  if (event.type == GenericEvent) {
    const int type = event.xcookie.evtype;
    if (event.xcookie.extension != xiOpcode_ ||
        (type != XI_RawMotion && type != XI_RawButtonPress && type != XI_RawButtonRelease)) {
      return false;
    }
    // The pointer moves; where to, an event of ours may say next (or, in a
    // grab or outside our windows, none does). From a press to its
    // release a grab may take every event: nothing is followed then.
    std::lock_guard hold(pointerMutex_);
    pointerEventLocked(false);
    if (type != XI_RawMotion) {
      pointerHeld_ = type == XI_RawButtonPress;
    }
    return true;
  }
  if (event.type == EnterNotify || event.type == LeaveNotify) {
    const XCrossingEvent& c = event.xcrossing;
    std::lock_guard hold(pointerMutex_);
    // Into a window of ours, it is where the crossing says; into one
    // inside it (a child, which may take its motion: the crossing passed
    // through ours) or out, it is not followed. A crossing into ours for a
    // grab means another client now gets the pointer's events, and maybe
    // its warps: it is not followed.
    const bool entered =
        event.type == EnterNotify && c.same_screen && c.detail != NotifyVirtual && c.detail != NotifyNonlinearVirtual;
    pointerEventLocked(event.type == EnterNotify && c.same_screen && c.mode != NotifyGrab && !pointerHeld_);
    pointerInside_ = entered && c.mode != NotifyGrab;
    // Until the next crossing (its end, NotifyUngrab, or a plain one once
    // the grab has gone) another client may hold the pointer and warp it.
    pointerGrabbed_ = c.mode == NotifyGrab;
    pointerAt_.x = static_cast<short>(c.x_root);
    pointerAt_.y = static_cast<short>(c.y_root);
    return true;
  }
  return false;
}

void X11SideConnection::pointerEventLocked(bool known) {
  ++pointerChanges_;
  pointerKnown_ = known;
  pointerKnownUntil_ = kForever;
}

std::optional<XPoint> X11SideConnection::pointer() const {
  if (!available() || gone_) {
    return std::nullopt;
  }
  // Events the server has sent and the reader has not yet taken in may
  // move the pointer: the socket first, then the reader, so that events
  // read from it before are either in the state, still being read, or in
  // Xlib's queue after another thread's request, which the reader has yet
  // to look at.
  pollfd unread{ConnectionNumber(display_), POLLIN, 0};
  const bool eventsWaiting = poll(&unread, 1, 0) > 0 || readerCalls_.load() > 0 || reading_.load();
  std::uint64_t changes = 0;
  {
    std::lock_guard hold(pointerMutex_);
    if (pointerKnown_ && !eventsWaiting && (pointerKnownUntil_ == kForever || coarseNow() < pointerKnownUntil_)) {
      return pointerAt_;
    }
    changes = pointerChanges_;
  }
  // The lifetime of an answer kept outside our windows counts from before
  // the question, so that it never outlives the server's place by more.
  const std::int64_t asked = coarseNow();
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  const bool sameScreen =
      XQueryPointer(query_, DefaultRootWindow(query_), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  if (!sameScreen && root == 0) {
    return std::nullopt;
  }
  // On another X screen its root's coordinates are the ones to use.
  XPoint p;
  p.x = static_cast<short>(rootX);
  p.y = static_cast<short>(rootY);
  // With no button held and no grab (whose warps, and whose motion in our
  // windows, would not be seen), and no event during the question, the
  // answer holds: resting inside one of our windows until the next event;
  // outside them, where a warp sends us nothing, for a short while.
  constexpr unsigned int kButtons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
  if ((mask & kButtons) == 0) {
    std::lock_guard hold(pointerMutex_);
    // Outside, only raw motion tells of a move: without it nothing is kept.
    const bool keep = pointerInside_ ? sameScreen : xiOpcode_ >= 0;
    if (keep && !pointerHeld_ && !pointerGrabbed_ && pointerChanges_ == changes) {
      pointerKnown_ = true;
      pointerAt_ = p;
      pointerKnownUntil_ = pointerInside_ ? kForever : asked + kOutsideAnswerLifetimeNs;
    }
  }
  return p;
}

std::vector<XScreenArea> X11SideConnection::screenAreas() const {
  std::vector<XScreenArea> areas;
  if (!available() || gone_) {
    return areas;
  }
  const int defaultScreen = DefaultScreen(query_);
  std::vector<std::vector<XScreenArea>> perScreen(ScreenCount(query_));
  RROutput primary = None;
  bool primaryActive = false;
  for (int s = 0; s < ScreenCount(query_); ++s) {
    const Window root = RootWindow(query_, s);
    XRRScreenResources* resources = randrEventBase_ >= 0 ? XRRGetScreenResourcesCurrent(query_, root) : nullptr;
    if (s == defaultScreen && resources != nullptr) {
      primary = XRRGetOutputPrimary(query_, root);
    }
    std::vector<XScreenArea>& list = perScreen[s];
    for (int o = 0; resources != nullptr && o < resources->noutput; ++o) {
      XRROutputInfo* output = XRRGetOutputInfo(query_, resources, resources->outputs[o]);
      if (output == nullptr) {
        continue;
      }
      if (output->connection == RR_Connected && output->crtc != None) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(query_, resources, output->crtc)) {
          if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
            XScreenArea area{s, crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
            if (s == defaultScreen && resources->outputs[o] == primary) {
              primaryActive = true;
              list.insert(list.begin(), area);
            } else {
              list.push_back(area);
            }
          }
          XRRFreeCrtcInfo(crtc);
        }
      }
      XRRFreeOutputInfo(output);
    }
    if (resources != nullptr) {
      XRRFreeScreenResources(resources);
    }
    if (list.empty()) {
      // The root's own size, from the server: Xlib's copy of it is
      // as old as this connection.
      Window ignored = 0;
      int x = 0, y = 0;
      unsigned width = 0, height = 0, border = 0, depth = 0;
      XGetGeometry(query_, root, &ignored, &x, &y, &width, &height, &border, &depth);
      list.push_back(XScreenArea{s, 0, 0, static_cast<int>(width), static_cast<int>(height)});
    }
  }
  std::vector<XScreenArea>& first = perScreen[defaultScreen];
  if (primaryActive) {
    areas.push_back(first.front());
    first.erase(first.begin());
  }
  for (const auto& list : perScreen) {
    areas.insert(areas.end(), list.begin(), list.end());
  }
  return areas;
}

}  // namespace lp::sdl
