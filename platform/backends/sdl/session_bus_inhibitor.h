// Holds the desktop's idle time off through its screensaver service on the
// session bus (org.freedesktop.ScreenSaver, Inhibit and UnInhibit), which
// desktops that run their own screen locker heed where the X server's
// screensaver suspension does not reach them. Without a session bus, or
// without the service on it, nothing happens: the X server's suspension
// stands alone. The service ends an inhibition when the connection that
// asked for it closes, so a player that dies leaves none behind.
#pragma once

#include <string>

struct DBusConnection;
struct DBusPendingCall;

namespace lp::sdl {

class SessionBusInhibitor {
 public:
  SessionBusInhibitor() = default;
  ~SessionBusInhibitor();
  SessionBusInhibitor(const SessionBusInhibitor&) = delete;
  SessionBusInhibitor& operator=(const SessionBusInhibitor&) = delete;

  // Main thread; called when the state changes. The first inhibition
  // connects to the bus named by DBUS_SESSION_BUS_ADDRESS, else to
  // $XDG_RUNTIME_DIR/bus (never a bus started for the purpose). The request
  // is not waited for; ending it waits for the service's answer to it (its
  // cookie) for at most the call's timeout.
  void setInhibited(bool inhibited, const std::string& application, const std::string& reason);

 private:
  bool connected();
  void disconnect();

  DBusConnection* connection_ = nullptr;
  DBusPendingCall* pending_ = nullptr;  // the Inhibit call, until UnInhibit
  bool inhibited_ = false;
};

}  // namespace lp::sdl
