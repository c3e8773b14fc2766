// LD_PRELOAD shim for load tools (wrk): each TCP connection to loopback
// leaves from its own address, 127.0.1.1, 127.0.1.2, …, as each phone on a
// LAN has its own; the server's per-address limits then see a crowd, not
// one client. Used by bench/guests_load.sh.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<unsigned> next_phone{0};
}

extern "C" int connect(int fd, const sockaddr* addr, socklen_t len) {
  using Connect = int (*)(int, const sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
  if (addr && addr->sa_family == AF_INET &&
      (ntohl(reinterpret_cast<const sockaddr_in*>(addr)->sin_addr.s_addr) >> 24) == 127) {
    // Phones 1…40000: 127.0.1.1 to 127.0.200.200.
    const unsigned n = next_phone++ % 40000;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | ((1 + n / 200) << 8) | (1 + n % 200));
    ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  }
  return real(fd, addr, len);
}
