#include "platform/backends/sdl/session_bus_inhibitor.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

namespace lp::sdl {

namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// A service that has not answered by then is taken to have given no cookie.
constexpr int kCallTimeoutMs = 2000;

// The session bus's address, or "" when there is none to talk to. libdbus's
// own default would start a bus (dbus-launch) where none runs.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return address;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

}  // namespace

SessionBusInhibitor::~SessionBusInhibitor() {
  if (inhibited_) setInhibited(false, {}, {});
  disconnect();
}

bool SessionBusInhibitor::connected() {
  if (connection_ != nullptr && dbus_connection_get_is_connected(connection_)) return true;
  disconnect();
  const std::string address = sessionBusAddress();
  if (address.empty()) return false;
  DBusError error;
  dbus_error_init(&error);
  connection_ = dbus_connection_open_private(address.c_str(), &error);
  if (connection_ != nullptr) {
    // A bus that goes away must not end the player.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    if (!dbus_bus_register(connection_, &error)) disconnect();
  }
  dbus_error_free(&error);
  return connection_ != nullptr;
}

void SessionBusInhibitor::disconnect() {
  if (pending_ != nullptr) {
    dbus_pending_call_cancel(pending_);
    dbus_pending_call_unref(pending_);
    pending_ = nullptr;
  }
  if (connection_ != nullptr) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
  }
}

void SessionBusInhibitor::setInhibited(bool inhibited, const std::string& application, const std::string& reason) {
  if (inhibited == inhibited_) return;
  inhibited_ = inhibited;
  if (inhibited) {
    if (!connected()) return;
    DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "Inhibit");
    if (call == nullptr) return;
    const char* name = application.c_str();
    const char* why = reason.c_str();
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &why, DBUS_TYPE_INVALID) &&
        dbus_connection_send_with_reply(connection_, call, &pending_, kCallTimeoutMs)) {
      dbus_connection_flush(connection_);
    }
    dbus_message_unref(call);
    return;
  }

  if (pending_ == nullptr || connection_ == nullptr) return;
  dbus_pending_call_block(pending_);
  DBusMessage* reply = dbus_pending_call_steal_reply(pending_);
  dbus_pending_call_unref(pending_);
  pending_ = nullptr;
  if (reply == nullptr) return;
  std::uint32_t cookie = 0;
  const bool haveCookie = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
                          dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
  dbus_message_unref(reply);
  // No cookie: the service is not there or refused, and there is nothing
  // to end.
  if (!haveCookie || !dbus_connection_get_is_connected(connection_)) return;
  DBusMessage* call = dbus_message_new_method_call(kService, kPath, kInterface, "UnInhibit");
  if (call == nullptr) return;
  dbus_message_set_no_reply(call, TRUE);
  if (dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID) &&
      dbus_connection_send(connection_, call, nullptr)) {
    dbus_connection_flush(connection_);
  }
  dbus_message_unref(call);
}

}  // namespace lp::sdl
