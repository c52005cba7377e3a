/*
 * Implements a loopback HTTP/1.1 test server: an acceptor thread waits on the listening socket and
 * starts one worker thread per connection, and each worker parses requests, records them, runs the
 * routed handler and writes the reply. Routes, recorded requests, open sockets, the accepted
 * count, the worker threads and the stopping flag all share one mutex. The condition variable
 * wakes waiters on recorded requests and sleeping replies at stop. stop() sets the flag, shuts
 * down open connections, signals the wakeup so blocked waits return, and then joins every thread.
 */
#include "http_test_server.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace hub::test {
namespace {

// Folds ASCII letters only, which is enough for header names and tokens such as "close" or
// "chunked".
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Also strips a trailing '\r', so a value split off a CRLF line compares clean.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string path_of(std::string_view target) {
  auto q = target.find('?');
  return std::string(q == std::string_view::npos ? target : target.substr(0, q));
}

// Unlisted codes still produce a well-formed status line, with the placeholder reason "Status".
const char* reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

// Lower-case hex without a prefix, as chunk sizes need: 1000 gives "3e8".
std::string hex(std::size_t n) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, n, 16);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string HttpRequest::path() const {
  return path_of(target);
}

// The name is lowered because serve() stores header names in lower case.
std::string HttpRequest::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

HttpTestServer::HttpTestServer() {
  // port_ is passed to listen_loopback, and port() and url() report it from then on.
  listener_ = listen_loopback(port_);
  if (listener_ == kNoSocket) throw std::runtime_error("cannot listen on 127.0.0.1");
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  stop();
}

void HttpTestServer::stop() {
  std::list<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      // Shutting down every open connection and signalling the wakeup make the acceptor's and the
      // workers' blocking waits return, so the joins below finish.
      for (Socket s : open_sockets_) shut_down(s);
      wakeup_.signal();
    }
    // The threads are taken out under the lock but joined outside it: a finishing worker locks
    // mutex_ to drop its socket, and joining while holding the lock would deadlock. A second
    // stop() finds the list empty.
    workers.swap(workers_);
  }
  // Wakes workers inside sleep_for, whose predicate now sees stopping_.
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : workers) {
    if (t.joinable()) t.join();
  }
  if (listener_ != kNoSocket) {
    close_socket(listener_);
    listener_ = kNoSocket;
  }
}

std::uint16_t HttpTestServer::port() const {
  return port_;
}

std::string HttpTestServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void HttpTestServer::route(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(handler);
}

// The response is copied into the handler, so every request on that path gets the same reply.
void HttpTestServer::route(std::string path, HttpResponse fixed) {
  route(std::move(path), [fixed = std::move(fixed)](const HttpRequest&) { return fixed; });
}

std::vector<HttpRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpTestServer::count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                [&](const HttpRequest& r) { return r.path() == path; }));
}

std::size_t HttpTestServer::connections() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

bool HttpTestServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

// Returns a copy so the handler runs without holding mutex_; a handler may itself call route() or
// requests().
HttpTestServer::Handler HttpTestServer::find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  if (it == routes_.end()) return {};
  return it->second;
}

void HttpTestServer::record(const HttpRequest& request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  cv_.notify_all();
}

bool HttpTestServer::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // wait_for returns true as soon as stopping_ is set, so the negation reports whether the full
  // delay passed.
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

void HttpTestServer::accept_loop() {
  for (;;) {
    if (!wakeup_.wait_readable(listener_)) return;
    const Socket s = accept_connection(listener_);
    if (s == kNoSocket) continue;
    // The check and the push happen under the same lock as stop(), so a connection accepted during
    // stop is either closed here or listed in open_sockets_ before stop shuts the connections
    // down.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close_socket(s);
      return;
    }
    open_sockets_.push_back(s);
    ++accepted_;
    workers_.emplace_back([this, s] { serve(s); });
  }
}

void HttpTestServer::serve(Socket fd) {
  std::string buf;
  // Reads more bytes into buf; false on end of stream, error or stop.
  auto read_more = [&]() -> bool {
    if (!wakeup_.wait_readable(fd)) return false;
    char tmp[65536];
    const std::ptrdiff_t n = receive_some(fd, tmp, sizeof tmp);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<std::size_t>(n));
    return true;
  };
  // Reads until buf holds a CRLF-terminated line at `from`; returns the line's end or npos.
  auto read_line = [&](std::size_t from) -> std::size_t {
    for (;;) {
      auto e = buf.find("\r\n", from);
      if (e != std::string::npos) return e;
      if (!read_more()) return std::string::npos;
    }
  };

  auto serve_one = [&]() -> bool {  // true: keep the connection
    std::size_t head_end;
    // Bytes after the blank line may already belong to the body or to the next pipelined request,
    // and they stay in buf.
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more()) return false;
    }
    std::string_view head(buf.data(), head_end);
    HttpRequest req;
    auto line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    // sp2 == sp1 means the line has only one space. For example, "GET /a?b=1 HTTP/1.1" gives sp1 =
    // 3 and the target "/a?b=1".
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    req.method = std::string(request_line.substr(0, sp1));
    req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string version(request_line.substr(sp2 + 1));
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      auto e = head.find("\r\n", pos);
      if (e == std::string_view::npos) e = head.size();
      std::string_view h = head.substr(pos, e - pos);
      auto colon = h.find(':');
      if (colon != std::string_view::npos) {
        std::string name = lower(trim(h.substr(0, colon)));
        std::string value(trim(h.substr(colon + 1)));
        // A repeated header is joined with ", ", so two Accept lines become one value.
        auto [it, inserted] = req.headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
      }
      pos = e + 2;
    }
    buf.erase(0, head_end + 4);

    // The interim 100 reply goes out before the body is read, so a client waiting for it does not
    // stall.
    if (lower(req.header("expect")) == "100-continue") {
      if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    if (lower(req.header("transfer-encoding")).find("chunked") != std::string::npos) {
      for (;;) {
        auto e = read_line(0);
        if (e == std::string::npos) return false;
        std::string_view size_text(buf.data(), e);
        auto semi = size_text.find(';');
        if (semi != std::string_view::npos) size_text = size_text.substr(0, semi);
        size_text = trim(size_text);
        std::size_t size = 0;
        // A size line "1a;ext" loses its extension and parses as 26. Any non-hex size ends the
        // connection.
        auto [p, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
        if (ec != std::errc()) return false;
        buf.erase(0, e + 2);
        if (size == 0) {
          // Trailers until an empty line.
          for (;;) {
            auto t = read_line(0);
            if (t == std::string::npos) return false;
            buf.erase(0, t + 2);
            // An empty line (t == 0) ends the trailers.
            if (t == 0) break;
          }
          break;
        }
        // The two extra bytes are the CRLF that follows each chunk's data.
        while (buf.size() < size + 2) {
          if (!read_more()) return false;
        }
        req.body.append(buf, 0, size);
        buf.erase(0, size + 2);
      }
    } else if (auto cl = req.header("content-length"); !cl.empty()) {
      std::size_t size = 0;
      // A parse error is ignored, so an unreadable Content-Length leaves size at 0 and the body
      // empty.
      std::from_chars(cl.data(), cl.data() + cl.size(), size);
      while (buf.size() < size) {
        if (!read_more()) return false;
      }
      req.body = buf.substr(0, size);
      buf.erase(0, size);
    }

    record(req);
    HttpResponse resp;
    if (auto handler = find(req.path())) {
      try {
        resp = handler(req);
      } catch (const std::exception& e) {
        resp = HttpResponse{};
        resp.status = 500;
        resp.body = std::string("handler threw: ") + e.what();
      }
    } else {
      resp.status = 404;
      resp.body = "not found";
    }
    // The request has been recorded already, so the client sees a closed connection with no bytes
    // of reply.
    if (resp.close_without_reply) return false;
    if (resp.delay.count() > 0 && !sleep_for(resp.delay)) return false;

    // Keep-alive only for HTTP/1.1 without "Connection: close"; any other version closes after one
    // reply.
    bool keep = version == "HTTP/1.1" && lower(req.header("connection")) != "close";
    // These statuses never carry a body or a length header.
    bool no_body = resp.status == 204 || resp.status == 304 || (resp.status >= 100 && resp.status < 200);
    std::ifstream body_in;
    std::size_t file_size = 0;
    if (!resp.body_file.empty()) {
      body_in.open(resp.body_file, std::ios::binary | std::ios::ate);
      if (!body_in) return false;
      file_size = static_cast<std::size_t>(body_in.tellg());
      body_in.seekg(0);
      // The length comes from the file size, so no second length is added below.
      resp.headers.emplace_back("Content-Length", std::to_string(file_size));
    }
    bool has_length = false, has_connection = false;
    std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + reason(resp.status) + "\r\n";
    for (const auto& [name, value] : resp.headers) {
      auto n = lower(name);
      if (n == "content-length") has_length = true;
      if (n == "connection") {
        has_connection = true;
        if (lower(value) == "close") keep = false;
      }
      out += name + ": " + value + "\r\n";
    }
    if (!has_connection && !keep) out += "Connection: close\r\n";
    if (!no_body) {
      if (resp.chunked) {
        out += "Transfer-Encoding: chunked\r\n";
      } else if (!has_length) {
        out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
      }
    }
    out += "\r\n";
    // HEAD still gets the length header, but not the body.
    bool send_body = !no_body && req.method != "HEAD";
    if (send_body && !resp.chunked) out += resp.body;
    if (!send_all(fd, out)) return false;
    if (send_body && body_in.is_open()) {
      // The file is streamed in 256 KiB pieces. A read returning nothing before file_size bytes
      // are sent aborts the connection.
      std::string piece(256 * 1024, '\0');
      for (std::size_t sent = 0; sent < file_size;) {
        body_in.read(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), file_size - sent)));
        const auto n = static_cast<std::size_t>(body_in.gcount());
        if (n == 0) return false;
        if (!send_all(fd, std::string_view(piece.data(), n))) return false;
        sent += n;
      }
    }
    if (send_body && resp.chunked) {
      constexpr std::size_t piece = 1000;
      // A 2500-byte body goes out as chunks of 1000, 1000 and 500 bytes, sized "3e8", "3e8" and
      // "1f4", then the terminating "0".
      for (std::size_t off = 0; off < resp.body.size(); off += piece) {
        std::string_view part = std::string_view(resp.body).substr(off, piece);
        if (!send_all(fd, hex(part.size()) + "\r\n")) return false;
        if (!send_all(fd, part)) return false;
        if (!send_all(fd, "\r\n")) return false;
      }
      if (!send_all(fd, "0\r\n\r\n")) return false;
    }
    if (resp.reset_after_body) {
      // The peer sees a reset. A reset drops what the peer has not read yet, so it gets a moment to read
      // what was sent first.
      if (!sleep_for(std::chrono::milliseconds(100))) return false;
      reset_on_close(fd);
      return false;
    }
    return keep;
  };

  while (serve_one()) {
  }
  {
    std::lock_guard lock(mutex_);
    // The socket is dropped from open_sockets_ and closed under the lock, so stop() never shuts
    // down a descriptor that has been closed and perhaps reused.
    open_sockets_.erase(std::remove(open_sockets_.begin(), open_sockets_.end(), fd), open_sockets_.end());
    close_socket(fd);
  }
}

}  // namespace hub::test
