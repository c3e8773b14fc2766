#pragma once
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "party/guest_api.h"

class Catalogue;
class SingerQueue;

// The guests' web server: the song-request page and its calls (GuestApi)
// over HTTP on the local network. Off until start(); each start draws a new
// token, so an old photo of the code no longer opens the page.
//
// HTTP itself is libmicrohttpd's, on one event loop (epoll): a connection
// that waits, a phone's open page or a stranger's half-sent request, costs
// no thread. (Its pool of loops loses connections when many arrive at once
// with 0.9.75; one loop answers a search in about a millisecond.) Phones follow the queue on one idle stream
// each (server-sent events, GET /api/events), and poll when a stream breaks.
//
// What a LAN stranger meets: at most `connections_per_client` connections
// per address and `max_connections` in all (when full, a newcomer takes the
// place of the oldest unfinished connection of the address that holds the
// most); each request must be answered within `request_deadline` of the
// connection's opening or of its previous answer, however it trickles;
// bodies are counted as they arrive, chunked or not (413 and close beyond
// `body_max`, at once when the announced length is beyond it); a request
// whose length is announced twice, or both ways, is refused (400, close);
// a Host that is not this machine is refused (421: a page on another site
// reached through a rebound name); `requests_per_minute` per address (429
// beyond it). stop() closes the listening socket and drops every
// connection.
//
// Its threads never touch widgets: the queue is thread-safe and tells its
// own listeners of the changes.
class GuestServer {
 public:
  struct Options {
    std::string host = "0.0.0.0";  // every interface: the phones are on the LAN
    int first_port = 8800;         // or the next free one
    int ports_tried = 100;
    int max_connections = 512;
    int connections_per_client = 8;
    int requests_per_minute = 600;                       // per client address, in a steady flow
    int request_burst = 120;                             // at once, before the flow limit applies
    std::chrono::milliseconds request_deadline{5000};    // see above
    std::chrono::milliseconds stream_keep_alive{15000};  // a comment on an idle stream
    std::size_t connection_memory = 32 * 1024;           // a request's headers, among others
    std::size_t body_max = 16 * 1024;
  };

  GuestServer(SingerQueue& queue, const Catalogue& catalogue);
  GuestServer(SingerQueue& queue, const Catalogue& catalogue, Options options);
  ~GuestServer();
  GuestServer(const GuestServer&) = delete;
  GuestServer& operator=(const GuestServer&) = delete;

  // Listens with a new token; false (and off) when no port could be had.
  bool start();
  void stop();
  bool running() const;
  int port() const;  // 0 when off
  std::string token() const;
  GuestApi& api() { return api_; }
  const Options& options() const { return options_; }

  // Where phones reach this machine: its LAN addresses when listening on
  // every interface (loopback when it has none), else the one it listens on.
  QStringList addresses() const;
  // The address a phone opens: http://<address>:<port>/?t=<token>, at the
  // first of addresses() unless told.
  QString url(const QString& address = {}) const;
  // This machine's addresses on the local network (IPv4, up, not loopback),
  // private ranges first.
  static QStringList lan_addresses();

  class Http;

 private:
  GuestApi api_;
  SingerQueue& queue_;
  const Options options_;
  mutable std::mutex mutex_;
  std::unique_ptr<Http> http_;
  int listener_ = 0;  // of the queue's changes
  int port_ = 0;
};
