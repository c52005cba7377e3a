/*
 * Sends desktop notifications over one private session-bus connection per batch, opened only when
 * the first notification with well-formed text needs it. show_notifications fixes one deadline,
 * checks each text, connects and says Hello, asks GetCapabilities once to decide whether bodies
 * are escaped, then sends one Notify per notification. Every exchange goes through call, which
 * spends only what is left of that deadline. A failure is recorded for its own notification and
 * the loop moves on.
 */
#include "platform/notify.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/session_bus.h"
#include "text/unicode.h"

namespace hub::platform {

namespace {

constexpr const char* NOTIFICATIONS_SERVICE = "org.freedesktop.Notifications";
constexpr const char* NOTIFICATIONS_PATH = "/org/freedesktop/Notifications";
constexpr const char* NOTIFICATIONS_INTERFACE = "org.freedesktop.Notifications";

using Clock = std::chrono::steady_clock;

// Owns a DBusError for one exchange: it is initialised on construction and freed on destruction,
// so every return path releases whatever the bus filled in.
class BusError {
 public:
  BusError() { dbus_error_init(&e_); }
  ~BusError() { dbus_error_free(&e_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  DBusError* get() noexcept { return &e_; }
  bool is_set() const noexcept { return dbus_error_is_set(&e_) != 0; }
  // The bus's reason: the error's message, else its name.
  std::string text(std::string_view fallback) const {
    if (is_set() && e_.message != nullptr && *e_.message != '\0') return e_.message;
    if (is_set() && e_.name != nullptr) return e_.name;
    return std::string(fallback);
  }

 private:
  DBusError e_;
};

// A connection from dbus_connection_open_private must be closed before its last reference is
// dropped, so both happen here, in that order.
struct ConnectionClose {
  void operator()(DBusConnection* c) const noexcept {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* m) const noexcept { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

constexpr const char* TIMED_OUT = "the notification service did not answer in time";

// One method call and its reply, within what is left of the time limit; once that is used up, nothing
// is sent.
Result<Message> call(DBusConnection* bus, DBusMessage* request, Clock::time_point deadline) {
  // The wait is capped at NOTIFICATION_TIMEOUT so that it fits the int the library takes; for
  // example, with 1200 ms left the call waits 1200 ms.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return make_error(TIMED_OUT);
  BusError err;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(
      bus, request, static_cast<int>(std::min<long long>(left, NOTIFICATION_TIMEOUT.count())), err.get());
  // A null reply means an error answer, a timeout or a broken connection; err holds the bus's
  // reason when one was given.
  if (reply == nullptr) return make_error(err.text("no reply"));
  return Message(reply);
}

Message method_call(const char* destination, const char* path, const char* interface, const char* method) {
  return Message(dbus_message_new_method_call(destination, path, interface, method));
}

// Connects and registers with the bus (the Hello exchange, under our time limit).
Result<Connection> connect_session_bus(Clock::time_point deadline) {
  const auto address = session_bus_address();
  if (!address) return make_error("no session bus");
  BusError err;
  Connection bus(dbus_connection_open_private(address->c_str(), err.get()));
  if (!bus) return make_error(err.text("cannot connect to the session bus"));
  // Keeps a dropped connection from ending the whole process.
  dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);

  // A private connection is not registered until Hello answers with its unique name, which is then
  // recorded on the connection.
  Message hello = method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  if (!hello) return make_error("out of memory");
  auto reply = call(bus.get(), hello.get(), deadline);
  if (!reply) return make_error(reply.error());
  const char* unique_name = nullptr;
  if (!dbus_message_get_args(reply->get(), err.get(), DBUS_TYPE_STRING, &unique_name, DBUS_TYPE_INVALID) ||
      !dbus_bus_set_unique_name(bus.get(), unique_name)) {
    return make_error(err.text("unexpected answer from the session bus"));
  }
  return bus;
}

// Whether the server interprets markup in the body. Unknown (no answer) counts as yes: escaped text
// still reads right under markup, while unescaped markup could load images or links.
bool server_takes_body_markup(DBusConnection* bus, Clock::time_point deadline) {
  Message request =
      method_call(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "GetCapabilities");
  if (!request) return true;
  auto reply = call(bus, request.get(), deadline);
  if (!reply) return true;
  BusError err;
  char** caps = nullptr;
  int count = 0;
  if (!dbus_message_get_args(reply->get(), err.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &caps, &count,
                             DBUS_TYPE_INVALID)) {
    return true;
  }
  bool markup = false;
  for (int i = 0; i < count; ++i) {
    if (std::string_view(caps[i]) == "body-markup") markup = true;
  }
  // The string array from dbus_message_get_args is ours to free.
  dbus_free_string_array(caps);
  return markup;
}

// Replaces only '&', '<' and '>', so "a<b & c" becomes "a&lt;b &amp; c". Every other byte passes
// through, which keeps valid UTF-8 valid.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// D-Bus strings are UTF-8 without NUL.
bool is_bus_string(std::string_view s) {
  return s.find('\0') == std::string_view::npos && text::is_valid_utf8(s);
}

// Appends Notify's arguments in the order the method takes them: app name, replaces_id 0 (a new
// notification), an empty icon, summary, body, an empty actions array, hints holding
// suppress-sound set to true, and the expiry. Returns false when the library cannot grow the
// message.
bool append_notify_args(DBusMessage* m, const std::string& summary, const std::string& body) {
  DBusMessageIter args;
  dbus_message_iter_init_append(m, &args);
  const std::string app_name(NOTIFICATION_APP_NAME);
  // append_basic takes the address of a string pointer, so each text gets a named const char*, and
  // app_name must live until the append has copied it.
  const char* app = app_name.c_str();
  const dbus_uint32_t replaces_id = 0;
  const char* icon = "";
  const char* summary_text = summary.c_str();
  const char* body_text = body.c_str();
  const dbus_int32_t expire_timeout = -1;  // the server's default duration
  if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces_id) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary_text) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body_text)) {
    return false;
  }
  DBusMessageIter actions;
  if (!dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &actions) ||
      !dbus_message_iter_close_container(&args, &actions)) {
    return false;
  }
  DBusMessageIter hints;
  DBusMessageIter entry;
  DBusMessageIter value;
  // The hints dictionary nests a dict entry holding a variant; the containers are closed in the
  // reverse order of their opening.
  const char* key = "suppress-sound";
  const dbus_bool_t yes = TRUE;
  if (!dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) ||
      !dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
      !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) ||
      !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &value) ||
      !dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &yes) ||
      !dbus_message_iter_close_container(&entry, &value) ||
      !dbus_message_iter_close_container(&hints, &entry) ||
      !dbus_message_iter_close_container(&args, &hints)) {
    return false;
  }
  return dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire_timeout) != 0;
}

}  // namespace

std::vector<Result<void>> show_notifications(const std::vector<Notification>& batch) {
  std::vector<Result<void>> shown;
  shown.reserve(batch.size());
  // One deadline covers the whole batch, so a slow connect or capability query leaves less time
  // for every later Notify.
  const auto deadline = Clock::now() + NOTIFICATION_TIMEOUT;
  // Empty until first needed. Once tried, it also keeps a failed connection's error, so a batch
  // never reconnects and each later notification reports that same failure.
  std::optional<Result<Connection>> bus;
  bool markup = true;
  for (const Notification& n : batch) {
    // This check runs before any bus work, so a batch whose texts are all invalid never connects.
    if (!is_bus_string(n.title) || !is_bus_string(n.body)) {
      shown.push_back(make_error("notification text is not valid UTF-8"));
      continue;
    }
    // One connection and one question about markup for the whole batch, made when first needed.
    if (!bus) {
      bus.emplace(connect_session_bus(deadline));
      if (bus->ok()) markup = server_takes_body_markup(bus->value().get(), deadline);
    }
    if (!bus->ok()) {
      shown.push_back(make_error(bus->error()));
      continue;
    }
    Message request =
        method_call(NOTIFICATIONS_SERVICE, NOTIFICATIONS_PATH, NOTIFICATIONS_INTERFACE, "Notify");
    // Only the body is escaped, and only after the UTF-8 check; escaping adds only ASCII bytes.
    if (!request || !append_notify_args(request.get(), n.title, markup ? escape_markup(n.body) : n.body)) {
      shown.push_back(make_error("out of memory"));
      continue;
    }
    // The reply's notification id is not read, and any reply counts as shown. After the deadline,
    // call sends nothing and reports the timeout.
    auto reply = call(bus->value().get(), request.get(), deadline);
    shown.push_back(reply ? Result<void>(Ok{}) : Result<void>(make_error(reply.error())));
  }
  return shown;
}

}  // namespace hub::platform
