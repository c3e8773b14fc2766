#include "covers/covers.h"

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "core/post.h"
#include "covers/cover_image.h"
#include "covers/https_get.h"

namespace {

// Last.fm's stand-by picture for tracks without art.
constexpr std::string_view LASTFM_NO_ART = "2a96cbd8b46e442fc41c2b86b821562f";

std::string env_or(const char* name, const std::string& fallback) {
  const QByteArray v = qgetenv(name);
  return v.isEmpty() ? fallback : v.toStdString();
}

std::string base_url(const std::string& host, int port) {
  std::string url = "https://" + host;
  if (port > 0) url += ":" + std::to_string(port);
  return url;
}

std::string search_text(const QString& artist, const QString& title) {
  return percent_encode((artist + QLatin1Char(' ') + title).toUtf8().toStdString());
}

const nlohmann::json* member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<std::string> non_empty_text(const nlohmann::json* j) {
  if (!j || !j->is_string() || j->get_ref<const std::string&>().empty()) return std::nullopt;
  return j->get<std::string>();
}

}  // namespace

// What a fetch thread needs; it outlives the Covers object when the thread does.
struct Covers::Shared {
  explicit Shared(CoversConfig c) : config(std::move(c)) {}
  const CoversConfig config;
  std::atomic<bool> cancel{false};
  std::mutex post_mutex;  // a result is posted only while the fetcher lives
  bool closed = false;

  Cover picture(const std::string& url) const {
    // The address comes from the service's answer: only HTTPS is fetched.
    if (url.rfind("https://", 0) != 0) return std::nullopt;
    const auto bytes =
        https_get({url, config.ca_file, PICTURE_MAX_BYTES, &cancel, config.exchange_timeout_ms});
    return bytes ? make_cover(*bytes) : std::nullopt;
  }

  Cover deezer(const QString& artist, const QString& title) const {
    const std::string url =
        base_url(config.deezer_host, config.port) + "/search?q=" + search_text(artist, title) + "&limit=1";
    const auto body = https_get({url, config.ca_file, JSON_MAX_BYTES, &cancel, config.exchange_timeout_ms});
    if (!body) return std::nullopt;
    const auto pic = deezer_cover_url(*body);
    return pic ? picture(*pic) : std::nullopt;
  }

  Cover lastfm(const QString& artist, const QString& title) const {
    if (!lastfm_key_ok(config.lastfm_key)) return std::nullopt;
    const std::string url = base_url(config.lastfm_host, config.port) +
                            "/2.0/?method=track.search&track=" + search_text(artist, title) +
                            "&api_key=" + config.lastfm_key + "&format=json&limit=1";
    const auto body = https_get({url, config.ca_file, JSON_MAX_BYTES, &cancel, config.exchange_timeout_ms});
    if (!body) return std::nullopt;
    const auto pic = lastfm_cover_url(*body);
    if (!pic || pic->find(LASTFM_NO_ART) != std::string::npos) return std::nullopt;
    return picture(*pic);
  }
};

CoversConfig CoversConfig::from_env() {
  CoversConfig c;
  c.deezer_host = env_or("VOXARIA_DEEZER_HOST", c.deezer_host);
  c.lastfm_host = env_or("VOXARIA_LASTFM_HOST", c.lastfm_host);
  c.lastfm_key = env_or("VOXARIA_LASTFM_API_KEY", "");
  // libcurl reads neither variable itself: a private CA goes through here.
  c.ca_file = env_or("CURL_CA_BUNDLE", env_or("SSL_CERT_FILE", ""));
  return c;
}

bool lastfm_key_ok(std::string_view key) {
  if (key.size() != 32) return false;
  for (char ch : key)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

std::string percent_encode(std::string_view utf8) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (unsigned char ch : utf8) {
    const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                      ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
    if (keep) {
      out += char(ch);
    } else {
      out += '%';
      out += HEX[ch >> 4];
      out += HEX[ch & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> deezer_cover_url(const QByteArray& body) {
  const auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  const nlohmann::json* data = member(j, "data");
  if (!data || !data->is_array() || data->empty()) return std::nullopt;
  const nlohmann::json* album = member(data->front(), "album");
  return non_empty_text(album ? member(*album, "cover_medium") : nullptr);
}

std::optional<std::string> lastfm_cover_url(const QByteArray& body) {
  const auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  const nlohmann::json* results = member(j, "results");
  const nlohmann::json* matches = results ? member(*results, "trackmatches") : nullptr;
  const nlohmann::json* tracks = matches ? member(*matches, "track") : nullptr;
  if (!tracks || !tracks->is_array() || tracks->empty()) return std::nullopt;
  const nlohmann::json* images = member(tracks->front(), "image");
  if (!images || !images->is_array() || images->empty()) return std::nullopt;
  return non_empty_text(member(images->back(), "#text"));
}

Covers::Covers(CoversConfig config, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>(std::move(config))) {}

Covers::~Covers() {
  std::lock_guard lock(shared_->post_mutex);
  shared_->closed = true;
  shared_->cancel = true;
}

Covers::Cover Covers::_deezer(const QString& artist, const QString& title) const {
  try {
    return shared_->deezer(artist, title);
  } catch (...) {
    return std::nullopt;
  }
}

Covers::Cover Covers::_lastfm(const QString& artist, const QString& title) const {
  try {
    return shared_->lastfm(artist, title);
  } catch (...) {
    return std::nullopt;
  }
}

void Covers::get(const QString& artist, const QString& title, const Callback& callback) {
  const QString key = artist + QLatin1Char('|') + title;
  if (const auto it = cache.constFind(key); it != cache.constEnd()) {
    callback(*it);
    return;
  }
  QPointer<QObject> self(this);
  auto work = [shared = shared_, self, artist, title, key, callback]() {
    Cover result;
    try {
      result = shared->deezer(artist, title);
      if (!result) result = shared->lastfm(artist, title);
    } catch (...) {
      result.reset();
    }
    std::lock_guard lock(shared->post_mutex);
    if (shared->closed) return;
    post_to_ui(self, [self, key, result = std::move(result), callback]() {
      auto* covers = static_cast<Covers*>(self.data());
      covers->cache.insert(key, result);
      callback(result);
    });
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    // No thread to be had: this request gets nothing, and is not cached.
    QTimer::singleShot(0, this, [callback]() { callback(std::nullopt); });
  }
}
