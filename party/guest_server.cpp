#include "party/guest_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "party/queue.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string address_of(const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  else if (addr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text, sizeof text);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string path_of(const std::string& target) {
  return GuestApi::percent_decode(std::string_view(target).substr(0, target.find('?')), false);
}

std::string query_param(const std::string& target, const char* name) {
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  const auto params = GuestApi::parse_query(std::string_view(target).substr(q + 1));
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The headers every answer carries: the page runs nothing but its own
// script, and nothing is kept by the phone's cache.
void add_common_headers(MHD_Response* r) {
  MHD_add_response_header(r, "Content-Security-Policy", "default-src 'self'");
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(r, "Cache-Control", "no-store");
}

// Each request, from its first line to its answer.
struct Request {
  std::string target;  // as sent
  std::string body;
  bool started = false;
  bool wants_body = false;
  bool stream = false;
  std::optional<GuestReply> refusal;  // decided from the headers
};

struct Stream;

// Each connection, from its opening to its closing.
struct Conn {
  MHD_Connection* connection = nullptr;
  int fd = -1;
  std::string address;
  Clock::time_point since;   // opened, or its previous answer sent
  Stream* stream = nullptr;  // a phone's open stream: exempt from the deadline
  bool cut = false;          // shut by us: no longer counted
};

// A phone's stream of queue changes.
struct Stream {
  GuestServer::Http* http = nullptr;
  MHD_Connection* connection = nullptr;
  Conn* conn = nullptr;  // none once the connection is closed
  std::string phone;
  std::string singer;   // the name its page holds, for the limits it meets
  std::string address;  // the phone's
  // Shared with the other threads, under the streams' lock.
  bool suspended = false;
  bool closing = false;
  Clock::time_point next_ping;
  // The reader's own.
  std::uint64_t sent = UINT64_MAX;  // the revision the phone has
  std::string out;                  // produced, not yet handed over
  std::size_t out_at = 0;
};

}  // namespace

class GuestServer::Http {
 public:
  Http(GuestApi& api, SingerQueue& queue, const GuestServer::Options& options)
      : api_(api), queue_(queue), options_(options) {
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
      QHostAddress plain = a;
      plain.setScopeId({});
      own_addresses_.insert(plain.toString().toStdString());
    }
    machine_name_ = lower(QSysInfo::machineHostName().toStdString());
  }

  ~Http() { shut(); }

  // Listens on `port`; false when it is taken.
  bool listen_on(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) return false;
    // SO_REUSEADDR only: never share the port with another program.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(sock, SOMAXCONN) != 0) {
      ::close(sock);
      return false;
    }
    const unsigned timeout_s =
        unsigned(std::max<long long>(1, (options_.request_deadline.count() + 999) / 1000));
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC, 0,
        &Http::accept_policy, this, &Http::answer, this,                            //
        MHD_OPTION_LISTEN_SOCKET, MHD_socket(sock),                                 //
        MHD_OPTION_CONNECTION_LIMIT, unsigned(16 * options_.max_connections + 64),  //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.connection_memory,             //
        MHD_OPTION_CONNECTION_TIMEOUT, timeout_s,                                   //
        MHD_OPTION_NOTIFY_CONNECTION, &Http::connection_event, this,                //
        MHD_OPTION_NOTIFY_COMPLETED, &Http::completed, this,                        //
        MHD_OPTION_URI_LOG_CALLBACK, &Http::first_line, this,                       //
        MHD_OPTION_END);
    if (!daemon_) {
      ::close(sock);
      return false;
    }
    watch_ = std::thread([this] { watch(); });
    return true;
  }

  // From now on nothing is answered: new connections are refused and a
  // request on a kept-alive one is dropped, so a phone sees the computer
  // gone rather than a closed door.
  void close_door() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }

  // Stops accepting, drops every connection.
  void shut() {
    if (!daemon_) return;
    std::vector<MHD_Connection*> resume;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (Stream* s : streams_) {
        s->closing = true;
        if (std::exchange(s->suspended, false)) resume.push_back(s->connection);
      }
    }
    cv_.notify_all();
    for (MHD_Connection* c : resume) MHD_resume_connection(c);
    if (watch_.joinable()) watch_.join();
    // Streams end on their own loop; the library must find none suspended.
    {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, std::chrono::seconds(5), [this] { return streams_.empty(); });
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
  }

  // The queue changed: every stream that waits for it goes on.
  void queue_changed() {
    wake([](const Stream&) { return true; });
  }

 private:
  // --- connections ---

  static MHD_Result accept_policy(void* cls, const sockaddr* addr, socklen_t) {
    return static_cast<Http*>(cls)->admit(address_of(addr)) ? MHD_YES : MHD_NO;
  }

  bool closing_door() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  bool admit(const std::string& address) {
    std::vector<MHD_Connection*> resume;
    bool ok = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      const auto it = per_client_.find(address);
      const int mine = it == per_client_.end() ? 0 : it->second;
      if (mine >= options_.connections_per_client) return false;
      ok = live_ < options_.max_connections || evict_for(mine, resume);
    }
    for (MHD_Connection* c : resume) MHD_resume_connection(c);
    return ok;
  }

  // Full: the address that holds the most connections (more than the
  // newcomer's would be) gives up its oldest unfinished one; a stream only
  // when it has nothing else.
  bool evict_for(int newcomer_holds, std::vector<MHD_Connection*>& resume) {
    const std::string* richest = nullptr;
    int most = newcomer_holds + 1;
    for (const auto& [address, count] : per_client_)
      if (count > most) {
        most = count;
        richest = &address;
      }
    if (!richest) return false;
    Conn* victim = nullptr;
    for (Conn* c : conns_) {
      if (c->cut || c->address != *richest) continue;
      if (!victim || (victim->stream && !c->stream) ||
          (!victim->stream == !c->stream && c->since < victim->since))
        victim = c;
    }
    if (!victim) return false;
    cut_locked(victim, resume);
    return true;
  }

  // Shuts a connection and stops counting it. The socket is still open (its
  // closing waits for the lock), so the number cannot be another's yet.
  void cut_locked(Conn* c, std::vector<MHD_Connection*>& resume) {
    c->cut = true;
    --live_;
    if (--per_client_[c->address] <= 0) per_client_.erase(c->address);
    if (c->stream) {
      c->stream->closing = true;
      if (std::exchange(c->stream->suspended, false)) resume.push_back(c->connection);
    }
    ::shutdown(c->fd, SHUT_RDWR);
  }

  static void connection_event(void* cls, MHD_Connection* connection, void** socket_context,
                               MHD_ConnectionNotificationCode code) {
    auto* http = static_cast<Http*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Conn;
      c->connection = connection;
      const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      const MHD_ConnectionInfo* peer =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      // Our own handle on the socket: the library's number may be another
      // connection's by the time this one is cut.
      c->fd = fd ? ::fcntl(fd->connect_fd, F_DUPFD_CLOEXEC, 0) : -1;
      c->address = peer ? address_of(peer->client_addr) : std::string();
      c->since = Clock::now();
      // Small answers at once: a header and a body sent apart would wait
      // on the client's delayed acknowledgement.
      int yes = 1;
      ::setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      *socket_context = c;
      std::lock_guard lock(http->mutex_);
      http->conns_.insert(c);
      ++http->live_;
      ++http->per_client_[c->address];
    } else {
      auto* c = static_cast<Conn*>(*socket_context);
      if (!c) return;
      {
        std::lock_guard lock(http->mutex_);
        http->conns_.erase(c);
        if (c->stream) c->stream->conn = nullptr;
        if (!c->cut) {
          --http->live_;
          if (--http->per_client_[c->address] <= 0) http->per_client_.erase(c->address);
        }
      }
      if (c->fd >= 0) ::close(c->fd);
      delete c;
      *socket_context = nullptr;
    }
  }

  static Conn* conn_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Conn*>(info->socket_context) : nullptr;
  }

  // The request line's target, before the library decodes it: the API
  // reads it as sent.
  static void* first_line(void*, const char* uri, MHD_Connection*) {
    auto* r = new Request;
    r->target = uri ? uri : "";
    return r;
  }

  static void completed(void* cls, MHD_Connection* connection, void** con_cls, MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*con_cls);
    *con_cls = nullptr;
    auto* http = static_cast<Http*>(cls);
    if (Conn* c = conn_of(connection)) {
      std::lock_guard lock(http->mutex_);
      c->since = Clock::now();
    }
  }

  // Cuts what passed its deadline and pings idle streams.
  void watch() {
    const auto step = std::clamp(options_.request_deadline / 10, std::chrono::milliseconds(20),
                                 std::chrono::milliseconds(250));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      cv_.wait_for(lock, step);
      if (stopping_) break;
      const auto now = Clock::now();
      std::vector<MHD_Connection*> resume;
      for (Conn* c : conns_)
        if (!c->cut && !c->stream && now - c->since > options_.request_deadline) cut_locked(c, resume);
      for (Stream* s : streams_)
        if (s->suspended && now >= s->next_ping) {
          s->suspended = false;
          resume.push_back(s->connection);
        }
      lock.unlock();
      for (MHD_Connection* c : resume) MHD_resume_connection(c);
      lock.lock();
    }
  }

  template <class Which>
  void wake(Which which) {
    std::vector<MHD_Connection*> resume;
    {
      std::lock_guard lock(mutex_);
      for (Stream* s : streams_)
        if (s->suspended && which(*s)) {
          s->suspended = false;
          resume.push_back(s->connection);
        }
    }
    for (MHD_Connection* c : resume) MHD_resume_connection(c);
  }

  // --- requests ---

  static MHD_Result answer(void* cls, MHD_Connection* connection, const char*, const char* method,
                           const char*, const char* upload_data, size_t* upload_data_size, void** con_cls) {
    auto* http = static_cast<Http*>(cls);
    auto* r = static_cast<Request*>(*con_cls);
    if (!r) return MHD_NO;
    if (!r->started) {
      r->started = true;
      return http->begin(connection, method, *r);
    }
    if (*upload_data_size > 0) {
      // Counted as it arrives, whatever the framing: the rest is never read.
      if (r->body.size() + *upload_data_size > http->options_.body_max) return http->too_big(connection);
      r->body.append(upload_data, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    // Answered once the request is whole: an answer queued before keeps
    // the library from reading the next request on this connection.
    if (r->refusal)
      return http->send(connection, r->refusal->status, r->refusal->type, r->refusal->body, false);
    if (r->stream) return http->stream(connection, *r);
    return http->reply(connection, method, *r, false);
  }

  // A body past its limit halfway: the library answers only whole
  // requests, so the refusal is written on the line as it stands (nothing
  // of an answer was sent yet), and the connection closed.
  MHD_Result too_big(MHD_Connection* connection) {
    static const std::string answer =
        "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(std::strlen("Requête trop grande")) + "\r\n\r\nRequête trop grande";
    if (Conn* c = conn_of(connection))
      (void)!::send(c->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return MHD_NO;
  }

  struct Framing {
    int lengths = 0;
    bool chunked = false;
    unsigned long long length = 0;
    bool length_ok = true;
  };

  static MHD_Result count_framing(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* f = static_cast<Framing*>(cls);
    if (strcasecmp(key, "Content-Length") == 0) {
      ++f->lengths;
      char* end = nullptr;
      errno = 0;
      f->length = std::strtoull(value, &end, 10);
      f->length_ok = errno == 0 && end != value && *end == '\0' && value[0] != '-';
    } else if (strcasecmp(key, "Transfer-Encoding") == 0) {
      f->chunked = true;
    }
    return MHD_YES;
  }

  MHD_Result begin(MHD_Connection* connection, const char* method, Request& r) {
    Conn* conn = conn_of(connection);
    const std::string client = conn ? conn->address : std::string();
    Framing framing;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &Http::count_framing, &framing);
    const bool has_body = framing.chunked || (framing.lengths > 0 && framing.length > 0);
    // Two lengths, or a length beside chunks: two readers of this request
    // could disagree on where it ends.
    if (framing.lengths > 1 || (framing.lengths == 1 && framing.chunked) || !framing.length_ok)
      return refuse(connection, 400, "Requête mal formée", true);
    if (framing.lengths == 1 && framing.length > options_.body_max)
      return refuse(connection, 413, "Requête trop grande", true);
    // A refusal with a body to come is sent at once, and the body never
    // read; without one, the connection may serve the next request.
    const auto refuse_now = [&](int status, const char* text) {
      if (has_body) return refuse(connection, status, text, true);
      r.refusal = GuestReply{status, "text/plain; charset=utf-8", text};
      return MHD_YES;
    };
    if (!allow(client)) return refuse_now(429, "Trop de requêtes");
    if (!host_ok(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST), conn))
      return refuse_now(421, "Adresse inconnue");

    const std::string path = path_of(r.target);
    const bool post = std::strcmp(method, "POST") == 0;
    if (path == "/api/events" && std::strcmp(method, "GET") == 0 && !has_body) {
      r.stream = true;
      return MHD_YES;
    }
    // The two changes read their body first; a change without the token,
    // or not in JSON, is refused before its body is read.
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    if (post && (path == "/api/add" || path == "/api/cancel") && api_.token_ok(query_param(r.target, "t")) &&
        GuestApi::json_type(type ? type : "")) {
      r.wants_body = true;
      return MHD_YES;
    }
    if (has_body) return reply(connection, method, r, true);
    return MHD_YES;
  }

  MHD_Result reply(MHD_Connection* connection, const char* method, const Request& r, bool close) {
    Conn* conn = conn_of(connection);
    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    const GuestReply g = api_.handle({method, r.target, r.wants_body ? r.body : std::string(),
                                      conn ? conn->address : "", type ? type : ""});
    // Stopping while it was handled: its answer may already be the empty
    // token's refusal, which would tell the phone its link is no longer
    // valid.
    if (closing_door()) return MHD_NO;
    return send(connection, g.status, g.type, g.body, close);
  }

  MHD_Result refuse(MHD_Connection* connection, int status, const char* text, bool close) {
    return send(connection, status, "text/plain; charset=utf-8", text, close);
  }

  MHD_Result send(MHD_Connection* connection, int status, const std::string& type, const std::string& body,
                  bool close) {
    MHD_Response* res =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!res) return MHD_NO;
    add_common_headers(res);
    MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    if (status == 429) MHD_add_response_header(res, "Retry-After", "5");
    // What is left of the request on the line cannot be trusted.
    if (close) MHD_add_response_header(res, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, unsigned(status), res);
    MHD_destroy_response(res);
    return queued;
  }

  // A phone's stream: the queue as it stands, then each change, and a
  // comment now and then so that an idle line stays open.
  MHD_Result stream(MHD_Connection* connection, const Request& r) {
    Conn* conn = conn_of(connection);
    if (!conn || !api_.token_ok(query_param(r.target, "t"))) {
      if (closing_door()) return MHD_NO;
      return send(connection, 403, "text/plain; charset=utf-8", {}, false);
    }
    api_.heard_from(conn->address);
    auto* s = new Stream;
    s->http = this;
    s->connection = connection;
    s->conn = conn;
    s->phone = query_param(r.target, "p");
    s->singer = query_param(r.target, "s");
    s->address = conn->address;
    s->next_ping = Clock::now() + options_.stream_keep_alive;
    // The phone reconnecting says which revision it has: nothing to send
    // until the next change.
    if (const char* last = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Last-Event-ID")) {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(last, &end, 10);
      if (end != last && *end == '\0') s->sent = v;
    }
    MHD_Response* res =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Http::stream_read, s, &Http::stream_end);
    if (!res) {
      delete s;
      return MHD_NO;
    }
    add_common_headers(res);
    MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
    {
      std::lock_guard lock(mutex_);
      if (stopping_) s->closing = true;
      streams_.insert(s);
      conn->stream = s;
    }
    // Idle between changes, but never longer than a few comments apart.
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(options_.stream_keep_alive).count();
    MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                              unsigned(std::max<long long>(3, idle * 3)));
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, res);
    MHD_destroy_response(res);
    return queued;
  }

  static ssize_t stream_read(void* cls, uint64_t, char* buf, size_t max) {
    auto* s = static_cast<Stream*>(cls);
    Http* http = s->http;
    if (s->out_at >= s->out.size()) {
      s->out.clear();
      s->out_at = 0;
      std::unique_lock lock(http->mutex_);
      if (s->closing) return MHD_CONTENT_READER_END_WITH_ERROR;
      const auto now = Clock::now();
      if (http->queue_.revision() != s->sent) {
        lock.unlock();
        std::uint64_t revision = 0;
        const std::string json = http->api_.queue_json(s->phone, s->singer, s->address, &revision);
        s->out = "id: " + std::to_string(revision) + "\nevent: queue\ndata: " + json + "\n\n";
        s->sent = revision;
        lock.lock();
      } else if (now >= s->next_ping) {
        s->out = ": \n\n";
      } else {
        // Nothing to say: off the loop until a change or the next comment.
        // The revision was read under the lock, so a change after it finds
        // this stream suspended.
        s->suspended = true;
        MHD_suspend_connection(s->connection);
        return 0;
      }
      s->next_ping = now + http->options_.stream_keep_alive;
    }
    const std::size_t n = std::min(max, s->out.size() - s->out_at);
    std::copy_n(s->out.data() + s->out_at, n, buf);
    s->out_at += n;
    return ssize_t(n);
  }

  static void stream_end(void* cls) {
    auto* s = static_cast<Stream*>(cls);
    Http* http = s->http;
    {
      std::lock_guard lock(http->mutex_);
      http->streams_.erase(s);
      if (s->conn) {
        s->conn->stream = nullptr;
        s->conn->since = Clock::now();
      }
    }
    http->cv_.notify_all();
    delete s;
  }

  // --- rules ---

  // Only this machine's own names: a page on another site whose name was
  // pointed at this address (DNS rebinding) names its own site here.
  bool host_ok(const char* header, const Conn* conn) const {
    if (!header) return false;
    std::string_view host = header;
    if (!host.empty() && host.front() == '[') {
      const std::size_t close = host.find(']');
      if (close == std::string_view::npos) return false;
      host = host.substr(1, close - 1);
    } else if (const std::size_t colon = host.find(':');
               colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
      host = host.substr(0, colon);
    }
    std::string name = lower(host);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty()) return false;
    if (name == "localhost" || name == machine_name_ || name == machine_name_ + ".local") return true;
    // An address: one of this machine's, or the one this connection reached.
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) != 1 && inet_pton(AF_INET6, name.c_str(), &v6) != 1)
      return false;
    const QString canonical = QHostAddress(QString::fromStdString(name)).toString();
    if (own_addresses_.contains(canonical.toStdString())) return true;
    if (!conn) return false;
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    return ::getsockname(conn->fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
           QHostAddress(reinterpret_cast<const sockaddr*>(&local)).toString() == canonical;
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

  struct Bucket {
    double tokens;
    Clock::time_point at;
  };

  GuestApi& api_;
  SingerQueue& queue_;
  const GuestServer::Options& options_;
  std::unordered_set<std::string> own_addresses_;
  std::string machine_name_;
  MHD_Daemon* daemon_ = nullptr;
  std::thread watch_;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::unordered_set<Conn*> conns_;
  std::unordered_set<Stream*> streams_;
  std::unordered_map<std::string, int> per_client_;
  int live_ = 0;
  std::unordered_map<std::string, Bucket> buckets_;
};

GuestServer::GuestServer(SingerQueue& queue, const Catalogue& catalogue)
    : GuestServer(queue, catalogue, Options()) {}

GuestServer::GuestServer(SingerQueue& queue, const Catalogue& catalogue, Options options)
    : api_(queue, catalogue), queue_(queue), options_(std::move(options)) {}

GuestServer::~GuestServer() { stop(); }

bool GuestServer::start() {
  std::lock_guard lock(mutex_);
  if (http_) return true;
  // Every connection is a file: a crowd of phones (or of strangers) must
  // meet the connection limits, not the process's default of 1024 files.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  auto http = std::make_unique<Http>(api_, queue_, options_);
  int port = 0;
  for (int p = options_.first_port; p < options_.first_port + options_.ports_tried && p <= 65535; ++p) {
    if (http->listen_on(options_.host, p)) {
      port = p;
      break;
    }
  }
  if (port == 0) return false;
  api_.set_token(GuestApi::new_token());
  http_ = std::move(http);
  port_ = port;
  listener_ = queue_.add_listener([h = http_.get()] { h->queue_changed(); });
  return true;
}

void GuestServer::stop() {
  std::lock_guard lock(mutex_);
  if (!http_) return;
  // The door closes before the token goes: a request already read is
  // dropped, never answered as if the link were an old one.
  http_->close_door();
  api_.set_token({});
  queue_.remove_listener(listener_);
  http_->shut();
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
