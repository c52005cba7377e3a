#pragma once
// A private D-Bus session bus for the test process, and a recording notification server on it.
//
// session_bus() starts one dbus-daemon per process (it dies with the process) with a configuration
// that activates no services, and points DBUS_SESSION_BUS_ADDRESS at it. NotificationService owns
// org.freedesktop.Notifications on that bus while it exists, answers GetCapabilities with the
// capabilities it is given (or not at all), records every Notify call and answers it with an id, with an
// error, or not at all.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace hub::test {

class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  int pid_ = -1;
};

// The process's bus, started on first use; also (re)sets DBUS_SESSION_BUS_ADDRESS to it.
SessionBus& session_bus();

struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // value written as "<type>:<value>", e.g. "b:true"
  std::int32_t expire_timeout = 0;
};

class NotificationService {
 public:
  struct Options {
    std::vector<std::string> capabilities{"body"};
    // Notify calls (counted from 1) answered with an error.
    std::set<std::size_t> failing_calls;
    std::string error_message = "notification refused by the test server";
    // Never answer Notify.
    bool silent = false;
    // Never answer anything, GetCapabilities included: a service that hangs.
    bool hung = false;
    // Runs on the server's thread when a Notify call arrives, before it is answered.
    std::function<void()> on_notify;
  };

  NotificationService() : NotificationService(Options{}) {}
  explicit NotificationService(Options options);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  std::vector<NotifyCall> calls() const;
  std::size_t capability_queries() const;

 private:
  void serve();
  void handle(DBusMessage* message);

  Options options_;
  DBusConnection* connection_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<NotifyCall> calls_;
  std::size_t capability_queries_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace hub::test
