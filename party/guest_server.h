#pragma once
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "party/guest_api.h"

class Catalogue;
class SingerQueue;

// The guests' web server: the song-request page and its calls (GuestApi)
// over HTTP on the local network. Off until start(); each start draws a new
// token, so an old photo of the code no longer opens the page.
//
// HTTP itself is cpp-httplib's; the connections are ours, to hold a LAN
// stranger to a few connections, a deadline for each request (a client that
// trickles its bytes is cut off), headers and bodies of bounded size and a
// number of requests per minute (429 beyond it). stop() closes the
// listening socket and drops every connection.
//
// Its threads never touch widgets: the queue is thread-safe and tells its
// own listeners of the changes.
class GuestServer {
 public:
  struct Options {
    std::string host = "0.0.0.0";  // every interface: the phones are on the LAN
    int first_port = 8800;         // or the next free one
    int ports_tried = 100;
    int threads = 16;
    int connections_per_client = 8;
    int requests_per_minute = 600;                     // per client address, in a steady flow
    int request_burst = 120;                           // at once, before the flow limit applies
    std::chrono::milliseconds request_deadline{5000};  // first byte to last of one request
    std::chrono::milliseconds write_timeout{5000};
    std::chrono::milliseconds keep_alive{5000};
    int keep_alive_requests = 100;
    std::size_t header_max = 8 * 1024;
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
  const Options options_;
  mutable std::mutex mutex_;
  std::unique_ptr<Http> http_;
  std::thread thread_;
  int port_ = 0;
};
