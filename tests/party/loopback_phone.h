/*
 * Wraps one TCP socket whose source address follows from a phone number, so one machine can pose
 * as many clients. The constructor binds and connects, send pushes raw bytes, and the read_until
 * family appends what arrives to a single buffer that status and body then parse. The buffer keeps
 * growing until forget empties it, so a search also sees earlier answers. exchange chains these
 * steps for a single request.
 */
#pragma once
// A phone on the loopback network, for the guests' server tests: its own
// address (127.0.x.y, as each phone on a LAN has its own), raw HTTP bytes,
// and what the server sends back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

class LoopbackPhone {
 public:
  // Phone 0 is 127.0.0.1, the others 127.0.1.1, 127.0.1.2, …
  static std::string address(int phone) {
    if (phone == 0) return "127.0.0.1";
    return "127.0." + std::to_string(1 + (phone - 1) / 200) + "." + std::to_string(1 + (phone - 1) % 200);
  }

  LoopbackPhone(int port, int phone = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, address(phone).c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The source port stays 0, so the kernel picks a free one while the address is fixed. Failure
    // is reported through connected(), not thrown.
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~LoopbackPhone() { ::close(fd_); }
  LoopbackPhone(const LoopbackPhone&) = delete;
  LoopbackPhone& operator=(const LoopbackPhone&) = delete;

  bool connected() const { return connected_; }
  bool closed() const { return closed_; }
  const std::string& received() const { return in_; }

  bool send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
      // would end the test process.
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += std::size_t(n);
    }
    return true;
  }

  // Reads until `done` holds for what came, the server closes, or `wait` passes.
  template <class Done>
  bool read_until(Done done, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    // The condition is tried before any read, so bytes already held can satisfy it even on a
    // closed connection.
    while (!done(in_)) {
      if (closed_) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      // A timeout and an interrupted poll both go back to the loop's head, where the time left is
      // worked out again.
      if (::poll(&p, 1, int(std::max<long long>(1, left.count()))) <= 0) continue;
      char buf[16384];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        continue;
      }
      in_.append(buf, std::size_t(n));
    }
    return true;
  }
  bool read_until(const char* needle, std::chrono::milliseconds wait) {
    return read_until(std::string(needle), wait);
  }
  bool read_until(const std::string& needle, std::chrono::milliseconds wait) {
    return read_until([&](const std::string& in) { return in.find(needle) != std::string::npos; }, wait);
  }
  // Whether the server closes the connection within `wait`.
  bool closed_within(std::chrono::milliseconds wait) {
    // The condition never holds, so this reads on until the close or the timeout; what came stays
    // in the buffer for status().
    read_until([](const std::string&) { return false; }, wait);
    return closed_;
  }
  // One whole answer (headers and a body of the stated length) in the bytes not yet taken.
  bool answer_within(std::chrono::milliseconds wait) {
    return read_until(
        [](const std::string& in) {
          const std::size_t end = in.find("\r\n\r\n");
          if (end == std::string::npos) return false;
          const std::size_t cl = in.find("Content-Length: ");
          if (cl == std::string::npos || cl > end) return true;
          // With the blank line at offset 100 and a stated length of 20, the answer is whole at
          // 124 bytes.
          return in.size() >= end + 4 + std::stoul(in.substr(cl + 16));
        },
        wait);
  }
  // 0 stands for no HTTP/1.1 answer at all, which tests use to recognise a connection dropped
  // without a word.
  int status() const { return in_.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(in_.substr(9, 3)) : 0; }
  std::string body() const {
    const std::size_t end = in_.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : in_.substr(end + 4);
  }
  void forget() { in_.clear(); }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string in_;
};

// One request from `phone`, its connection closed after the answer.
struct Exchange {
  int status = 0;
  std::string body;
};
inline Exchange exchange(int port, int phone, const std::string& method, const std::string& target,
                         const std::string& body = {}, const std::string& headers = {}) {
  LoopbackPhone p(port, phone);
  if (!p.connected()) return {};
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
  // A Content-Type given in the headers, even one with no value, replaces the JSON default.
  if (method == "POST" && headers.find("Content-Type") == std::string::npos)
    request += "Content-Type: application/json\r\n";
  if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  p.send(request + "\r\n" + body);
  p.answer_within(std::chrono::seconds(20));
  return {p.status(), p.body()};
}
