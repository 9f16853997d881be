#include "platform/backends/sdl/x11_side_connection.h"

#include <X11/extensions/Xrandr.h>

namespace lp::sdl {

X11SideConnection::X11SideConnection(const std::string& displayName, std::function<void()> wake)
    : wake_(std::move(wake))
{
    if (displayName.empty()) {
        return;
    }
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr) {
        return;
    }
    int errorBase = 0;
    if (XRRQueryExtension(display_, &randrEventBase_, &errorBase)) {
        for (int s = 0; s < ScreenCount(display_); ++s) {
            XRRSelectInput(display_, RootWindow(display_, s),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        }
    } else {
        randrEventBase_ = -1;
    }
    XFlush(display_);
    reader_ = std::thread([this] { readEvents(); });
}

X11SideConnection::~X11SideConnection()
{
    if (display_ == nullptr) {
        return;
    }
    // The reader waits in XNextEvent: an event to ourselves ends the wait.
    stopping_ = true;
    XClientMessageEvent bye{};
    bye.type = ClientMessage;
    bye.window = DefaultRootWindow(display_);
    bye.format = 32;
    XSendEvent(display_, bye.window, False, SubstructureNotifyMask, reinterpret_cast<XEvent*>(&bye));
    XFlush(display_);
    if (reader_.joinable()) {
        reader_.join();
    }
    XCloseDisplay(display_);
}

void X11SideConnection::readEvents()
{
    // SubstructureNotify on the roots lets the closing event through.
    for (int s = 0; s < ScreenCount(display_); ++s) {
        XSelectInput(display_, RootWindow(display_, s), SubstructureNotifyMask);
    }
    XFlush(display_);
    while (!stopping_) {
        XEvent event;
        XNextEvent(display_, &event);
        if (stopping_) {
            break;
        }
        if (randrEventBase_ < 0) {
            continue;
        }
        if (event.type == randrEventBase_ + RRScreenChangeNotify) {
            XRRUpdateConfiguration(&event);
        } else if (event.type != randrEventBase_ + RRNotify) {
            continue;
        }
        screensChanged_ = true;
        if (wake_) {
            wake_();
        }
    }
}

std::optional<XPoint> X11SideConnection::pointer() const
{
    if (display_ == nullptr) {
        return std::nullopt;
    }
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &winX, &winY,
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
    if (display_ == nullptr) {
        return areas;
    }
    const int defaultScreen = DefaultScreen(display_);
    std::vector<std::vector<XScreenArea>> perScreen(ScreenCount(display_));
    RROutput primary = None;
    bool primaryActive = false;
    for (int s = 0; s < ScreenCount(display_); ++s) {
        const Window root = RootWindow(display_, s);
        XRRScreenResources* resources = randrEventBase_ >= 0 ? XRRGetScreenResourcesCurrent(display_, root) : nullptr;
        if (s == defaultScreen && resources != nullptr) {
            primary = XRRGetOutputPrimary(display_, root);
        }
        std::vector<XScreenArea>& list = perScreen[s];
        for (int o = 0; resources != nullptr && o < resources->noutput; ++o) {
            XRROutputInfo* output = XRRGetOutputInfo(display_, resources, resources->outputs[o]);
            if (output == nullptr) {
                continue;
            }
            if (output->connection == RR_Connected && output->crtc != None) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output->crtc)) {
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
            list.push_back(XScreenArea{s, 0, 0, DisplayWidth(display_, s), DisplayHeight(display_, s)});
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
