#pragma once
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "covers/https_get.h"

// Where the two cover services are and how to reach them.
struct CoversConfig {
  std::string deezer_host = "api.deezer.com";
  std::string lastfm_host = "ws.audioscrobbler.com";
  std::string lastfm_key;  // 32 lower-case hex digits; anything else skips Last.fm
  std::string ca_file;     // empty: the system's trust store
  int port = 0;            // 0: the standard HTTPS port
  // The most one HTTPS exchange (a search or a picture) may take in all.
  long exchange_timeout_ms = EXCHANGE_TIMEOUT_MS;

  // VOXARIA_DEEZER_HOST, VOXARIA_LASTFM_HOST and VOXARIA_LASTFM_API_KEY
  // over the defaults above; the CA file from CURL_CA_BUNDLE, else
  // SSL_CERT_FILE, as curl and OpenSSL read them.
  static CoversConfig from_env();
};

bool lastfm_key_ok(std::string_view key);
// Percent-encodes UTF-8 bytes; letters, digits, "-._~" and "/" stay as they are.
std::string percent_encode(std::string_view utf8);
// The picture address in a search answer; nothing when a field is missing,
// of the wrong kind, or empty.
std::optional<std::string> deezer_cover_url(const QByteArray& body);
std::optional<std::string> lastfm_cover_url(const QByteArray& body);

// Album covers found on Deezer, else Last.fm, kept for the whole run (a
// song without a cover too). Lives on the UI thread; each cache miss runs on
// a short-lived thread of its own that hands its result back to the UI loop.
class Covers : public QObject {
 public:
  using Cover = std::optional<QImage>;  // 110 x 110 RGBA, or nothing
  using Callback = std::function<void(const Cover&)>;

  explicit Covers(CoversConfig config = {}, QObject* parent = nullptr);
  // Running fetches are abandoned: their results are dropped.
  ~Covers() override;

  // Runs `callback` exactly once on the UI thread: before returning on a
  // cache hit, else when the fetch ends (stored in the cache first).
  void get(const QString& artist, const QString& title, const Callback& callback);

  // The two sources, blocking; any failure gives nothing.
  Cover _deezer(const QString& artist, const QString& title) const;
  Cover _lastfm(const QString& artist, const QString& title) const;

  QHash<QString, Cover> cache;  // "{artist}|{title}" -> result

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
