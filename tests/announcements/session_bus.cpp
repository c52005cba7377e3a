/*
 * Starts a private dbus-daemon for the test process and runs a recording notification server on
 * it. SessionBus writes a bus configuration into a fresh temporary folder, forks and execs
 * dbus-daemon with --print-address pointed at a pipe, and takes the first line read from it as the
 * address. session_bus() keeps one such bus in a function-local static and exports its address
 * into DBUS_SESSION_BUS_ADDRESS on every call. NotificationService opens its own connection to
 * that address, claims the notifications name, and runs serve() on a thread that pops messages and
 * hands them to handle(), which records Notify calls under mutex_ for calls() to copy out. Because
 * the name is requested without queueing, one server must be destroyed before the next in the same
 * process is built.
 */
#include "session_bus.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hub::test {

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";

// Tries each colon-separated PATH entry in order and returns the first executable match; an empty
// entry stands for the current directory, an unset PATH falls back to /usr/bin:/bin, and no match
// throws.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // Using <= rather than < lets a trailing colon yield one last empty entry: "/x:" is tried as
  // "/x" and then as ".".
  while (start <= dirs.size()) {
    const auto end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  throw std::runtime_error(name + " not found on PATH");
}

}  // namespace

SessionBus::SessionBus() {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
  // string literal.
  char dir[] = "/tmp/hub-bus-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = dir;
  // No service directories: a name nobody owns stays unowned instead of starting some program.
  const std::string config = dir_ + "/bus.conf";
  // The unnamed stream is flushed and closed at the end of this statement, so the file is complete
  // before the daemon is started and reads it.
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path="
      << dir_
      << "/bus</listen>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";

  const std::string program = find_program("dbus-daemon");
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const std::string config_arg = "--config-file=" + config;
  // The daemon gets the pipe's write end by number; the descriptor survives fork and exec because
  // it is not marked close-on-exec.
  const std::string print_arg = "--print-address=" + std::to_string(out[1]);
  const std::string log_path = dir_ + "/daemon.log";
  // Taken before fork so the child can tell whether this process died before the death signal was
  // armed.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The bus must not outlive a test that crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // PR_SET_PDEATHSIG only covers a parent that is still alive when it is set; if the parent
    // already died, the child has been reparented, getppid differs, and it leaves instead of
    // running on unowned.
    if (::getppid() != parent) ::_exit(1);
    ::close(out[0]);
    // Its complaints (about fd limits it may not raise, say) go to a file that a failed start shows.
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // If the log cannot be opened, the daemon keeps the inherited stderr.
    if (log >= 0) ::dup2(log, 2);
    // --nofork keeps the daemon in this child, so pid_ names the daemon itself for the
    // destructor's kill and waitpid; if exec fails the child exits with 127 and the parent sees
    // end of file.
    const char* argv[] = {program.c_str(), config_arg.c_str(), "--nofork",
                          "--nopidfile",   print_arg.c_str(),  nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  // Collects output until a newline arrives, the pipe reaches end of file, or ten seconds pass;
  // each poll waits at most 100 ms so the deadline is rechecked, and a poll timeout or error just
  // loops.
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // End of file means the daemon exited, or exec failed, before printing; the parent closed its
    // own copy of the write end, so this cannot wait forever.
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const auto eol = line.find('\n');
  // Without a full line there is no usable address, so the daemon's log is put into the exception
  // to show why it stopped.
  if (eol == std::string::npos) {
    std::ifstream log(log_path);
    const std::string said{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    throw std::runtime_error("dbus-daemon did not print its address: " + said);
  }
  // The address is the text before the first newline, without the newline itself.
  address_ = line.substr(0, eol);
}

SessionBus::~SessionBus() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

SessionBus& session_bus() {
  // Static initialisation runs once even with several threads; the setenv below still runs on
  // every call, so a test that changed the variable gets it set back by the next call.
  static SessionBus bus;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  return bus;
}

// Calling session_bus() here starts the bus on demand; a private connection is used so that
// closing it in the destructor touches no shared connection.
NotificationService::NotificationService(Options options) : options_(std::move(options)) {
  DBusError err;
  dbus_error_init(&err);
  connection_ = dbus_connection_open_private(session_bus().address().c_str(), &err);
  // A private connection has to say Hello through dbus_bus_register before it may request a name.
  if (connection_ == nullptr || !dbus_bus_register(connection_, &err)) {
    const std::string why = dbus_error_is_set(&err) ? err.message : "no connection";
    dbus_error_free(&err);
    throw std::runtime_error("notification server cannot connect: " + why);
  }
  // Without this, libdbus would end the whole test process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  // DO_NOT_QUEUE makes the request fail at once when another connection owns the name, instead of
  // queueing behind it; any reply but PRIMARY_OWNER throws.
  const int owner = dbus_bus_request_name(connection_, SERVICE, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
  if (owner != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    dbus_error_free(&err);
    throw std::runtime_error("notification server cannot own its name");
  }
  // Started only after the name is owned; the lambda captures this, so the object must not move
  // while the thread runs.
  thread_ = std::thread([this] { serve(); });
}

NotificationService::~NotificationService() {
  // serve() checks stop_ at least every 20 ms, so the join returns soon after; it must finish
  // before the connection below is closed, because the thread uses it.
  stop_ = true;
  thread_.join();
  DBusError err;
  dbus_error_init(&err);
  // Given back before the next server of the same test process asks for it.
  dbus_bus_release_name(connection_, SERVICE, &err);
  dbus_error_free(&err);
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

// Returns a copy taken under the lock, so a test can look at it while the server thread is still
// appending.
std::vector<NotifyCall> NotificationService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t NotificationService::capability_queries() const {
  std::lock_guard lock(mutex_);
  return capability_queries_;
}

// read_write waits up to 20 ms and returns false once the connection is lost, which ends the loop;
// each pass handles every queued message before waiting again.
void NotificationService::serve() {
  while (!stop_) {
    if (!dbus_connection_read_write(connection_, 20)) break;
    while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
      handle(m);
      dbus_message_unref(m);
    }
  }
}

namespace {

// Yields an empty string when the current argument is not a string, and always moves past it; the
// pointer libdbus gives points into the message, so it is copied into a std::string before
// returning.
std::string read_string(DBusMessageIter& it) {
  const char* s = "";
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&it, &s);
  dbus_message_iter_next(&it);
  return s;
}

// Writes a variant as its D-Bus type code, a colon and the value; a type not handled here keeps
// its code with "?" as the value, such as "d:?" for a double.
std::string variant_text(DBusMessageIter& variant) {
  const int type = dbus_message_iter_get_arg_type(&variant);
  switch (type) {
    case DBUS_TYPE_BOOLEAN: {
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(&variant, &b);
      return std::string("b:") + (b ? "true" : "false");
    }
    case DBUS_TYPE_STRING: {
      const char* s = "";
      dbus_message_iter_get_basic(&variant, &s);
      return std::string("s:") + s;
    }
    case DBUS_TYPE_BYTE: {
      unsigned char v = 0;
      dbus_message_iter_get_basic(&variant, &v);
      return "y:" + std::to_string(v);
    }
    case DBUS_TYPE_INT32: {
      dbus_int32_t v = 0;
      dbus_message_iter_get_basic(&variant, &v);
      return "i:" + std::to_string(v);
    }
    default:
      return std::string(1, static_cast<char>(type)) + ":?";
  }
}

// Walks the Notify arguments in order: app name, replaces id, icon, summary, body, actions, hints,
// timeout. Each field is filled only when the argument has the expected type, and the iterator
// moves on either way, so a mismatched argument leaves that field at its default and the later
// fields in place. A message with no arguments gives a default NotifyCall.
NotifyCall parse_notify(DBusMessage* m) {
  NotifyCall call;
  DBusMessageIter it;
  if (!dbus_message_iter_init(m, &it)) return call;
  call.app_name = read_string(it);
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32)
    dbus_message_iter_get_basic(&it, &call.replaces_id);
  dbus_message_iter_next(&it);
  call.app_icon = read_string(it);
  call.summary = read_string(it);
  call.body = read_string(it);
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
    DBusMessageIter actions;
    dbus_message_iter_recurse(&it, &actions);
    while (dbus_message_iter_get_arg_type(&actions) == DBUS_TYPE_STRING)
      call.actions.push_back(read_string(actions));
  }
  dbus_message_iter_next(&it);
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
    DBusMessageIter hints;
    dbus_message_iter_recurse(&it, &hints);
    // Each entry holds a key and then a variant; read_string has already moved the entry iterator
    // past the key, so the recursion opens the variant. A key given twice keeps its last value.
    while (dbus_message_iter_get_arg_type(&hints) == DBUS_TYPE_DICT_ENTRY) {
      DBusMessageIter entry;
      dbus_message_iter_recurse(&hints, &entry);
      const std::string key = read_string(entry);
      DBusMessageIter variant;
      dbus_message_iter_recurse(&entry, &variant);
      call.hints[key] = variant_text(variant);
      dbus_message_iter_next(&hints);
    }
  }
  dbus_message_iter_next(&it);
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32)
    dbus_message_iter_get_basic(&it, &call.expire_timeout);
  return call;
}

}  // namespace

// Only method calls are answered; signals, replies and errors are dropped. Any call other than the
// two notification methods gets an UnknownMethod error.
void NotificationService::handle(DBusMessage* m) {
  if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  DBusMessage* reply = nullptr;
  if (dbus_message_is_method_call(m, INTERFACE, "GetCapabilities")) {
    {
      std::lock_guard lock(mutex_);
      ++capability_queries_;
    }
    // The query is counted before this check, so a hung server still shows that it was asked; the
    // caller gets no reply and waits until its own timeout.
    if (options_.hung) return;
    reply = dbus_message_new_method_return(m);
    DBusMessageIter it;
    DBusMessageIter arr;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &arr);
    for (const std::string& cap : options_.capabilities) {
      const char* s = cap.c_str();
      dbus_message_iter_append_basic(&arr, DBUS_TYPE_STRING, &s);
    }
    dbus_message_iter_close_container(&it, &arr);
  } else if (dbus_message_is_method_call(m, INTERFACE, "Notify")) {
    // Runs on the server thread, outside the lock, before the call is recorded.
    if (options_.on_notify) options_.on_notify();
    std::size_t number = 0;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(parse_notify(m));
      number = calls_.size();
    }
    // The failing check comes first, so a listed call gets its error even when silent or hung is
    // set; number counts from 1, and with failing_calls {1} only the first Notify fails.
    if (options_.failing_calls.count(number) != 0) {
      reply = dbus_message_new_error(m, DBUS_ERROR_FAILED, options_.error_message.c_str());
    } else if (!options_.silent && !options_.hung) {
      reply = dbus_message_new_method_return(m);
      // The returned id is the call's number: the second Notify recorded answers 2.
      const dbus_uint32_t id = static_cast<dbus_uint32_t>(number);
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    }
  } else {
    reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
  }
  if (reply != nullptr) {
    dbus_connection_send(connection_, reply, nullptr);
    // Flushed so the reply leaves at once rather than waiting for the serve loop's next
    // read_write.
    dbus_connection_flush(connection_);
    dbus_message_unref(reply);
  }
}

}  // namespace hub::test
