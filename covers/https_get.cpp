#include "covers/https_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// One easy handle driven by a multi handle, so the wait on the network can
// be cut short by the cancel flag; the handle is detached before cleanup.
class Transfer {
 public:
  explicit Transfer(CURL* easy) : easy_(easy), multi_(curl_multi_init()) {
    added_ = multi_ && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~Transfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (multi_) curl_multi_cleanup(multi_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs to the end; false (and `error` set) when the cancel flag ends it.
  bool run(const std::atomic<bool>* cancel, CURLcode& result, std::string& error) {
    if (!added_) return error = "cannot start a transfer", false;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return error = "transfer failed", false;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          return true;
        }
      }
      if (running == 0) return error = "transfer ended without a result", false;
      if (cancel && cancel->load()) return error = "cancelled", false;
      if (curl_multi_poll(multi_, nullptr, 0, CANCEL_CHECK_MS, nullptr) != CURLM_OK)
        return error = "transfer failed", false;
    }
  }

 private:
  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
};

struct Sink {
  QByteArray body;
  std::size_t max_bytes;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t len = size * count;
  // A short count makes curl fail the transfer.
  if (std::size_t(sink->body.size()) + len > sink->max_bytes) return 0;
  sink->body.append(data, qsizetype(len));
  return len;
}

// Watches for a stall once connected: curl's own low-speed check averages
// over several seconds, so a server that sends a little and then goes quiet
// would hold us far longer than the stall limit.
struct Watch {
  CURL* curl;
  const std::atomic<bool>* cancel;
  curl_off_t last_received = -1;
  curl_off_t last_pretransfer = -1;
  std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
  const char* stopped = nullptr;  // why the callback ended the transfer
};

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* w = static_cast<Watch*>(user);
  if (w->cancel && w->cancel->load()) return w->stopped = "cancelled", 1;
  const auto now = std::chrono::steady_clock::now();
  curl_off_t pretransfer = 0;  // the start of each request, redirects included
  curl_easy_getinfo(w->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer == 0 || received != w->last_received || pretransfer != w->last_pretransfer) {
    // Still connecting (the connect time-out rules), or something moved.
    w->last_received = received;
    w->last_pretransfer = pretransfer;
    w->last_change = now;
    return 0;
  }
  if (now - w->last_change < std::chrono::seconds(STALL_SECONDS)) return 0;
  w->stopped = "no data for too long";
  return 1;
}

}  // namespace

std::optional<QByteArray> https_get(const HttpsRequest& request, std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  why.clear();
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CurlEasy curl(curl_easy_init());
  if (!curl) return why = "cannot start a transfer", std::nullopt;
  CURL* c = curl.get();
  char curl_error[CURL_ERROR_SIZE] = "";
  Sink sink{QByteArray(), request.max_bytes};
  Watch watch{c, request.cancel};

  bool ok = curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_USERAGENT, COVERS_USER_AGENT) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS) == CURLE_OK &&
            // 0 would mean no limit at all.
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, request.timeout_ms)) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_error) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.max_bytes)) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, &watch) == CURLE_OK;
  // A CA file given replaces the system's trust store altogether.
  if (ok && !request.ca_file.empty())
    ok = curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str()) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  if (!ok) return why = "cannot set up the transfer", std::nullopt;

  CURLcode result = CURLE_OK;
  if (!Transfer(c).run(request.cancel, result, why)) return std::nullopt;
  if (result != CURLE_OK) {
    if (result == CURLE_ABORTED_BY_CALLBACK && watch.stopped)
      why = watch.stopped;
    else if (result == CURLE_WRITE_ERROR || result == CURLE_FILESIZE_EXCEEDED)
      why = "answer over " + std::to_string(request.max_bytes) + " bytes";
    else
      why = curl_error[0] ? curl_error : curl_easy_strerror(result);
    return std::nullopt;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A redirect without a target, or any other non-success, is a failure too.
  if (status < 200 || status > 299) return why = "HTTP status " + std::to_string(status), std::nullopt;
  return std::move(sink.body);
}
