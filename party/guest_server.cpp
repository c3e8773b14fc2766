#include "party/guest_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

std::string address_of(const sockaddr_storage& addr, int* port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    if (port) *port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    if (port) *port = ntohs(a->sin6_port);
  }
  return text;
}

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, 60'000));
}

// Waits until `sock` can be read (or written) or `ms` pass.
bool wait_for(int sock, short events, int ms) {
  pollfd p{sock, events, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// One connection, as httplib reads and writes it. Each request must arrive
// whole before its deadline, and its headers within the size allowed: a
// stranger who sends a byte now and then is cut off at the deadline.
class GuestStream final : public httplib::Stream {
 public:
  GuestStream(int sock, std::string peer, int peer_port, const GuestServer::Options& options)
      : sock_(sock), peer_(std::move(peer)), peer_port_(peer_port), options_(options) {}

  // A new request starts: its clock and header count start again.
  void next_request() {
    deadline_ = Clock::now() + options_.request_deadline;
    header_bytes_ = 0;
    header_state_ = 0;
    in_headers_ = true;
  }
  bool has_buffered() const { return begin_ < end_; }
  // The headers passed their limit: what follows cannot be trusted.
  bool overflowed() const { return overflowed_; }

  bool is_readable() const override {
    return has_buffered() || wait_for(sock_, POLLIN, millis_until(deadline_));
  }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, int(options_.write_timeout.count())); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      if (!wait_for(sock_, POLLIN, millis_until(deadline_))) return -1;
      ssize_t n = 0;
      do {
        n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = std::size_t(n);
    }
    const std::size_t n = std::min(size, end_ - begin_);
    if (in_headers_ && !count_headers(buffer_ + begin_, n)) {
      overflowed_ = true;
      return -1;
    }
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n = 0;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_;
    port = peer_port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = address_of(addr, &port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Counts the bytes up to the blank line that ends the headers; false
  // once they pass the limit.
  bool count_headers(const char* data, std::size_t n) {
    static const char END[] = "\r\n\r\n";
    for (std::size_t i = 0; i < n && in_headers_; ++i) {
      ++header_bytes_;
      header_state_ = data[i] == END[header_state_] ? header_state_ + 1 : (data[i] == '\r' ? 1 : 0);
      if (header_state_ == 4) in_headers_ = false;
    }
    return header_bytes_ <= options_.header_max || !in_headers_;
  }

  const int sock_;
  const std::string peer_;
  const int peer_port_;
  const GuestServer::Options& options_;
  Clock::time_point deadline_ = Clock::now();
  std::size_t header_bytes_ = 0;
  int header_state_ = 0;
  bool in_headers_ = true;
  bool overflowed_ = false;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A request answered before its body was read leaves that body on the line:
// the connection closes after the answer.
thread_local bool close_after_reply = false;

}  // namespace

class GuestServer::Http final : public httplib::Server {
 public:
  Http(GuestApi& api, const GuestServer::Options& options) : api_(api), options_(options) {
    const int threads = options.threads;
    new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    // SO_REUSEADDR only: httplib's default also shares the port with any
    // other program that asks for it.
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_payload_max_length(options.body_max);
    set_default_headers({{"Content-Security-Policy", "default-src 'self'"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Cache-Control", "no-store"}});
    set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return pre_route(req, res); });
    for (const char* path : {"/api/add", "/api/cancel"})
      Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        reply(api_.handle({req.method, req.target, req.body, req.remote_addr}), res);
      });
  }

  // httplib listens with a backlog of 5: twenty phones connecting at once
  // would lose some of their first packets and wait a second to try again.
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

  // Stops accepting, then drops every connection.
  void shut() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const auto& [sock, peer] : open_) ::shutdown(sock, SHUT_RDWR);
    }
    stop();
  }

 private:
  HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res) {
    close_after_reply = false;
    if (!allow(req.remote_addr)) {
      res.status = 429;
      res.set_header("Retry-After", "5");
      res.set_content("Trop de requêtes", "text/plain; charset=utf-8");
      close_after_reply = has_body(req);
      return HandlerResponse::Handled;
    }
    // The two changes read their body first; a change without the token is
    // refused before its body is read.
    const bool change = req.method == "POST" && (req.path == "/api/add" || req.path == "/api/cancel");
    if (change && api_.token_ok(token_of(req.target))) return HandlerResponse::Unhandled;
    reply(api_.handle({req.method, req.target, {}, req.remote_addr}), res);
    close_after_reply = has_body(req);
    return HandlerResponse::Handled;
  }

  static bool has_body(const httplib::Request& req) {
    return req.has_header("Transfer-Encoding") ||
           (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
  }

  static std::string token_of(const std::string& target) {
    const std::size_t q = target.find('?');
    if (q == std::string::npos) return {};
    const auto params = GuestApi::parse_query(std::string_view(target).substr(q + 1));
    const auto it = params.find("t");
    return it == params.end() ? std::string() : it->second;
  }

  static void reply(const GuestReply& r, httplib::Response& res) {
    res.status = r.status;
    res.set_content(r.body, r.type.c_str());
  }

  // A bucket per client address: `request_burst` at once, refilled at
  // `requests_per_minute`.
  bool allow(const std::string& client) {
    const auto now = Clock::now();
    const double per_second = options_.requests_per_minute / 60.0;
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 4096) buckets_.clear();
    auto [it, fresh] = buckets_.try_emplace(client, Bucket{double(options_.request_burst), now});
    Bucket& b = it->second;
    if (!fresh) {
      const double elapsed = std::chrono::duration<double>(now - b.at).count();
      b.tokens = std::min(double(options_.request_burst), b.tokens + elapsed * per_second);
      b.at = now;
    }
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
  }

  bool process_and_close_socket(socket_t sock) override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int peer_port = 0;
    const std::string peer = ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0
                                 ? address_of(addr, &peer_port)
                                 : std::string();
    // Small answers at once: without it, a header and a body sent apart
    // wait on the client's delayed acknowledgement.
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (register_connection(sock, peer)) {
      serve(sock, peer, peer_port);
      unregister_connection(sock, peer);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  void serve(int sock, const std::string& peer, int peer_port) {
    GuestStream stream(sock, peer, peer_port, options_);
    for (int served = 0; served < options_.keep_alive_requests; ++served) {
      if (!stream.has_buffered() && !wait_for(sock, POLLIN, int(options_.keep_alive.count()))) return;
      if (is_stopping()) return;
      stream.next_request();
      bool closed = false;
      const bool last = served + 1 == options_.keep_alive_requests;
      if (!process_request(stream, last, closed, [](httplib::Request&) {})) return;
      if (closed || close_after_reply || stream.overflowed()) return;
    }
  }

  bool register_connection(int sock, const std::string& peer) {
    std::lock_guard lock(mutex_);
    int& count = per_client_[peer];
    if (stopping_ || count >= options_.connections_per_client) {
      if (count == 0) per_client_.erase(peer);
      return false;
    }
    ++count;
    open_.emplace(sock, peer);
    return true;
  }

  void unregister_connection(int sock, const std::string& peer) {
    std::lock_guard lock(mutex_);
    open_.erase(sock);
    if (--per_client_[peer] <= 0) per_client_.erase(peer);
  }

  bool is_stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  struct Bucket {
    double tokens;
    Clock::time_point at;
  };

  GuestApi& api_;
  const GuestServer::Options& options_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::unordered_map<int, std::string> open_;
  std::unordered_map<std::string, int> per_client_;
  std::unordered_map<std::string, Bucket> buckets_;
};

GuestServer::GuestServer(SingerQueue& queue, const Catalogue& catalogue)
    : GuestServer(queue, catalogue, Options()) {}

GuestServer::GuestServer(SingerQueue& queue, const Catalogue& catalogue, Options options)
    : api_(queue, catalogue), options_(std::move(options)) {}

GuestServer::~GuestServer() { stop(); }

bool GuestServer::start() {
  std::lock_guard lock(mutex_);
  if (http_) return true;
  auto http = std::make_unique<Http>(api_, options_);
  int port = 0;
  for (int p = options_.first_port; p < options_.first_port + options_.ports_tried && p <= 65535; ++p) {
    if (http->bind_to_port(options_.host, p)) {
      port = p;
      break;
    }
  }
  if (port == 0) return false;
  http->widen_backlog();
  api_.set_token(GuestApi::new_token());
  http_ = std::move(http);
  port_ = port;
  thread_ = std::thread([h = http_.get()] { h->listen_after_bind(); });
  // stop() can only end a server that has begun to listen.
  for (int i = 0; i < 2000 && !http_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void GuestServer::stop() {
  std::lock_guard lock(mutex_);
  if (!http_) return;
  // The token goes first: a request already read is refused.
  api_.set_token({});
  http_->shut();
  if (thread_.joinable()) thread_.join();
  http_.reset();
  port_ = 0;
}

bool GuestServer::running() const {
  std::lock_guard lock(mutex_);
  return http_ != nullptr;
}

int GuestServer::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

std::string GuestServer::token() const { return api_.token(); }

QStringList GuestServer::addresses() const {
  if (options_.host != "0.0.0.0") return {QString::fromStdString(options_.host)};
  QStringList all = lan_addresses();
  return all.isEmpty() ? QStringList{QStringLiteral("127.0.0.1")} : all;
}

QString GuestServer::url(const QString& address) const {
  const QString where = address.isEmpty() ? addresses().value(0) : address;
  return QStringLiteral("http://%1:%2/?t=%3").arg(where).arg(port()).arg(QString::fromStdString(token()));
}

QStringList GuestServer::lan_addresses() {
  QStringList private_ones;
  QStringList others;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
      const quint32 v4 = ip.toIPv4Address();
      const bool home_network =
          (v4 >> 24) == 10 || (v4 >> 20) == ((172u << 4) | 1u) || (v4 >> 16) == ((192u << 8) | 168u);
      (home_network ? private_ones : others) << ip.toString();
    }
  }
  return private_ones + others;
}
