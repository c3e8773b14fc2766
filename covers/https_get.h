#pragma once
#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

inline constexpr char COVERS_USER_AGENT[] = "Voxaria/2";
inline constexpr std::size_t JSON_MAX_BYTES = std::size_t(1) << 20;      // 1 MiB
inline constexpr std::size_t PICTURE_MAX_BYTES = std::size_t(10) << 20;  // 10 MiB
inline constexpr long CONNECT_TIMEOUT_MS = 4000;
inline constexpr long STALL_SECONDS = 4;  // no data for this long: the transfer fails
// The most one exchange may take, redirects included: a server that keeps
// trickling a few bytes never trips the stall watch.
inline constexpr long EXCHANGE_TIMEOUT_MS = 15000;
inline constexpr long MAX_REDIRECTS = 5;
// How often a transfer looks at its cancel flag while waiting on the network.
inline constexpr long CANCEL_CHECK_MS = 50;

struct HttpsRequest {
  std::string url;
  std::string ca_file;  // empty: the system's trust store
  std::size_t max_bytes = JSON_MAX_BYTES;
  // Set: the transfer is abandoned within about CANCEL_CHECK_MS.
  const std::atomic<bool>* cancel = nullptr;
  long timeout_ms = EXCHANGE_TIMEOUT_MS;  // the whole exchange; below 1: 1
};

// GET over HTTPS only (redirects too), certificate verified, with our
// User-Agent. Returns the body of a 2xx answer; nothing on any failure: no
// connection, time-out (connect, stall or the whole exchange), error
// status, a body over max_bytes, or the cancel flag. `error`, when given,
// receives the reason of a failure (without the address).
std::optional<QByteArray> https_get(const HttpsRequest& request, std::string* error = nullptr);
