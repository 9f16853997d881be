// A drag source for the tests, as a file manager is one: it offers one
// data type to an X window through XDND (version 5, through the window's
// XdndProxy when it has one), proposes an action with a list of the ones
// it allows, drops where the target accepts, hands its data over, and
// says what came of it:
//
//   lp_xdnd_source WINDOW ROOT_X ROOT_Y TYPE ACTIONS DATA
//
// ACTIONS is a comma-separated list of copy, move, link, the first one
// proposed. Prints "accepted ACTION" or "refused", then, after a drop,
// "finished ACTION" or "finished refused"; exits 0 when the exchange ran
// to its end, 1 on a bad argument, 2 when the target did not answer.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

Display* display = nullptr;

Atom atom(const char* name) { return XInternAtom(display, name, False); }

std::optional<Window> windowProperty(Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::optional<Window> value;
  if (XGetWindowProperty(display, window, atom(name), 0, 1, False, AnyPropertyType, &type, &format, &count, &remaining,
                         &data) == Success &&
      data != nullptr) {
    if (count == 1 && format == 32) {
      value = *reinterpret_cast<const Window*>(data);
    }
    XFree(data);
  }
  return value;
}

void send(Window to, Window target, const char* message, long l1, long l2, long l3, long l4, Window source) {
  XClientMessageEvent m{};
  m.type = ClientMessage;
  m.display = display;
  m.window = target;
  m.message_type = atom(message);
  m.format = 32;
  m.data.l[0] = static_cast<long>(source);
  m.data.l[1] = l1;
  m.data.l[2] = l2;
  m.data.l[3] = l3;
  m.data.l[4] = l4;
  XSendEvent(display, to, False, NoEventMask, reinterpret_cast<XEvent*>(&m));
  XFlush(display);
}

// Waits for the next event of one of our kinds, serving data requests on
// the way; nothing after five seconds.
std::optional<XEvent> waitFor(Window source, const char* message, Atom type, const std::string& data) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        if (r.target == type && r.property != None) {
          XChangeProperty(display, r.requestor, r.property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
          reply.property = r.property;
        }
        XSendEvent(display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
      } else if (e.type == ClientMessage && e.xclient.window == source && e.xclient.message_type == atom(message)) {
        return e;
      }
    }
    struct timespec pause {
      0, 5'000'000
    };
    nanosleep(&pause, nullptr);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: lp_xdnd_source WINDOW ROOT_X ROOT_Y TYPE ACTIONS DATA\n");
    return 1;
  }
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "lp_xdnd_source: no X display\n");
    return 1;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const long x = std::atol(argv[2]), y = std::atol(argv[3]);
  const Atom type = atom(argv[4]);
  std::vector<Atom> actions;
  for (std::string list = argv[5]; !list.empty();) {
    const std::size_t comma = list.find(',');
    std::string name = list.substr(0, comma);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    actions.push_back(atom(("XdndAction" + name).c_str()));
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
  }
  const std::string data = argv[6];
  if (actions.empty()) {
    return 1;
  }

  const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XChangeProperty(display, source, atom("XdndActionList"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(actions.data()), static_cast<int>(actions.size()));
  XSetSelectionOwner(display, atom("XdndSelection"), source, CurrentTime);

  // The proxy, where the target names one that names itself.
  Window to = target;
  if (auto proxy = windowProperty(target, "XdndProxy"); proxy && windowProperty(*proxy, "XdndProxy") == proxy) {
    to = *proxy;
  }
  const std::optional<Window> aware = windowProperty(to, "XdndAware");
  if (!aware) {
    std::printf("refused\n");
    return 0;
  }
  const long version = std::min<long>(5, static_cast<long>(*aware));
  send(to, target, "XdndEnter", version << 24, static_cast<long>(type), None, None, source);
  send(to, target, "XdndPosition", 0, (x << 16) | y, CurrentTime, static_cast<long>(actions.front()), source);
  const std::optional<XEvent> status = waitFor(source, "XdndStatus", type, data);
  if (!status) {
    std::printf("no answer\n");
    return 2;
  }
  const bool accepted = (status->xclient.data.l[1] & 1) != 0;
  if (!accepted) {
    std::printf("refused\n");
    send(to, target, "XdndLeave", 0, 0, 0, 0, source);
    return 0;
  }
  char* name = XGetAtomName(display, static_cast<Atom>(status->xclient.data.l[4]));
  std::printf("accepted %s\n", name != nullptr ? name : "?");
  XFree(name);
  send(to, target, "XdndDrop", 0, CurrentTime, 0, 0, source);
  const std::optional<XEvent> finished = waitFor(source, "XdndFinished", type, data);
  if (!finished) {
    std::printf("no answer\n");
    return 2;
  }
  if (finished->xclient.data.l[1] & 1) {
    name = XGetAtomName(display, static_cast<Atom>(finished->xclient.data.l[2]));
    std::printf("finished %s\n", name != nullptr ? name : "?");
    XFree(name);
  } else {
    std::printf("finished refused\n");
  }
  std::fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
