// A stand-in for the desktop's screensaver service on the session bus
// ($DBUS_SESSION_BUS_ADDRESS): owns org.freedesktop.ScreenSaver, answers
// Inhibit with cookies 1, 2, ... and prints one line for each call,
// "Inhibit APPLICATION REASON COOKIE" or "UnInhibit COOKIE", after a first
// line "ready" once it owns the name. Exits when the bus goes away; exits 1
// when it cannot own the name.
#include <dbus/dbus.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main() {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (bus == nullptr || dbus_bus_request_name(bus, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                              &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "screensaver-service: cannot own the name: %s\n", error.message ? error.message : "?");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::uint32_t next = 1;
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
        dbus_message_unref(message);
        continue;
      }
      DBusMessage* reply = nullptr;
      const char* application = nullptr;
      const char* reason = nullptr;
      std::uint32_t cookie = 0;
      if (dbus_message_is_method_call(message, "org.freedesktop.ScreenSaver", "Inhibit") &&
          dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason,
                                DBUS_TYPE_INVALID)) {
        cookie = next++;
        std::printf("Inhibit %s %s %u\n", application, reason, cookie);
        reply = dbus_message_new_method_return(message);
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
      } else if (dbus_message_is_method_call(message, "org.freedesktop.ScreenSaver", "UnInhibit") &&
                 dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
        std::printf("UnInhibit %u\n", cookie);
        reply = dbus_message_new_method_return(message);
      } else {
        reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "not a screensaver call");
      }
      std::fflush(stdout);
      if (!dbus_message_get_no_reply(message)) dbus_connection_send(bus, reply, nullptr);
      dbus_message_unref(reply);
      dbus_message_unref(message);
    }
  }
  return 0;
}
