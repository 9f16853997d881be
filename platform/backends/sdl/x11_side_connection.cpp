#include "platform/backends/sdl/x11_side_connection.h"

#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

namespace lp::sdl {

X11SideConnection::X11SideConnection(const std::string& displayName, std::function<void()> wake)
    : wake_(std::move(wake))
{
    if (displayName.empty()) {
        return;
    }
    display_ = XOpenDisplay(displayName.c_str());
    query_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr || query_ == nullptr) {
        return;
    }
    int errorBase = 0;
    int queryBase = 0;
    if (XRRQueryExtension(display_, &randrEventBase_, &errorBase) &&
        XRRQueryExtension(query_, &queryBase, &errorBase)) {
        for (int s = 0; s < ScreenCount(display_); ++s) {
            XRRSelectInput(display_, RootWindow(display_, s),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        }
    } else {
        randrEventBase_ = -1;
    }
    XFlush(display_);
    std::thread([this] { readEvents(); }).detach();
}

void X11SideConnection::readEvents()
{
    const int fd = ConnectionNumber(display_);
    while (true) {
        // Xlib ends the process when a connection breaks under it; once the
        // server has gone (a test's server stopping as the test exits) this
        // connection is left alone, and SDL's tells the program.
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0) {
            continue;
        }
        char byte = 0;
        if ((ready.revents & (POLLHUP | POLLERR)) != 0 || recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            gone_ = true;
            return;
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
    }
}

void X11SideConnection::handle(XEvent& event)
{
    {
        if (randrEventBase_ < 0) {
            return;
        }
        if (event.type == randrEventBase_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&event);
        } else if (event.type != randrEventBase_ + RRNotify) {
            return;
        }
        screensChanged_ = true;
        if (wake_) {
            wake_();
        }
    }
}

std::optional<XPoint> X11SideConnection::pointer() const
{
    if (!available() || gone_) {
        return std::nullopt;
    }
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(query_, DefaultRootWindow(query_), &root, &child, &rootX, &rootY, &winX, &winY,
                       &mask)) {
        // On another X screen: its root's coordinates are the ones to use.
        if (root == 0) {
            return std::nullopt;
        }
    }
    XPoint p;
    p.x = static_cast<short>(rootX);
    p.y = static_cast<short>(rootY);
    return p;
}

std::vector<XScreenArea> X11SideConnection::screenAreas() const
{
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
        XRRScreenResources* resources =
            randrEventBase_ >= 0 ? XRRGetScreenResourcesCurrent(query_, root) : nullptr;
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
                        XScreenArea area{s, crtc->x, crtc->y, static_cast<int>(crtc->width),
                                         static_cast<int>(crtc->height)};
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

} // namespace lp::sdl
