/*
 * Finds a song's cover in two HTTPS exchanges: a search whose JSON answer yields a picture
 * address, then the picture itself, which make_cover turns into the finished cover. deezer and
 * lastfm differ in the search address and in where the answer holds the picture; both end in
 * picture, and each exchange goes through fetch. Failures become an empty result and a debug
 * message, with the service key redacted. The methods only read the configuration, so the worker
 * threads share one object.
 */
#include "covers/sources.h"

#include <nlohmann/json.hpp>

#include "covers/cover_image.h"
#include "covers/https_get.h"
#include "covers/log.h"

namespace {

// Last.fm's stand-by picture for tracks without art.
constexpr std::string_view LASTFM_NO_ART = "2a96cbd8b46e442fc41c2b86b821562f";
// Must match the parameter name lastfm puts in its search address, or redacted misses it.
constexpr std::string_view KEY_PARAM = "api_key=";
constexpr std::string_view HIDDEN = "(hidden)";

// A variable set to an empty string counts as unset.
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

QString song_name(const QString& artist, const QString& title) { return artist + QLatin1Char('|') + title; }

// Null for a non-object or a missing key, so lookups chain without throwing. The pointer leads
// into `j` and dies with the parsed document.
const nlohmann::json* member(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// Returns a copy, because the callers' parsed document is gone once they return.
std::optional<std::string> non_empty_text(const nlohmann::json* j) {
  if (!j || !j->is_string() || j->get_ref<const std::string&>().empty()) return std::nullopt;
  return j->get<std::string>();
}

// `reason` is written as given: a caller whose text may contain the search address passes it
// through redacted first.
void log_failure(const char* what, const QString& song, const std::string& reason) {
  qCDebug(covers_log).noquote() << what << "gave no cover for" << song << "-"
                                << QString::fromStdString(reason);
}

}  // namespace

CoversConfig CoversConfig::from_env() {
  CoversConfig c;
  c.deezer_host = env_or("VOXARIA_DEEZER_HOST", c.deezer_host);
  c.lastfm_host = env_or("VOXARIA_LASTFM_HOST", c.lastfm_host);
  c.lastfm_key = env_or("VOXARIA_LASTFM_API_KEY", "");
  // libcurl reads neither variable itself: a private CA goes through here.
  c.ca_file = env_or("CURL_CA_BUNDLE", env_or("SSL_CERT_FILE", ""));
  return c;
}

// Besides gating lastfm, this guards the key search in redacted against an empty key.
bool lastfm_key_ok(std::string_view key) {
  if (key.size() != 32) return false;
  for (char ch : key)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

// Works byte by byte on UTF-8: "é" is C3 A9 and becomes "%C3%A9". A '&' in a title becomes "%26",
// so it cannot start another query parameter.
std::string percent_encode(std::string_view utf8) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  // Unsigned, so that `ch >> 4` stays within 0 to 15 for bytes above 7F.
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
  // With exceptions off, malformed JSON gives a discarded value, which member treats as a
  // non-object.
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
  // The last entry of the image list is used, without looking at its size label.
  return non_empty_text(member(images->back(), "#text"));
}

// Only the pointer to the flag is kept, so the flag must outlive this object.
CoverSources::CoverSources(CoversConfig config, const std::atomic<bool>* cancel)
    : config_(std::move(config)), cancel_(cancel) {}

// The key travels in the search address only; it is kept out of the logs
// wherever it might show up.
std::string CoverSources::redacted(std::string text) const {
  // "api_key=abc&format=json" becomes "api_key=(hidden)&format=json". The search resumes after the
  // replacement.
  for (std::size_t at = text.find(KEY_PARAM); at != std::string::npos; at = text.find(KEY_PARAM, at)) {
    at += KEY_PARAM.size();
    // Without a later '&', find gives npos and the value runs to the end of the text.
    const std::size_t end = std::min(text.find('&', at), text.size());
    text.replace(at, end - at, HIDDEN);
    at += HIDDEN.size();
  }
  const std::string& key = config_.lastfm_key;
  // Catches the key outside its parameter. An empty key would match at every position and the loop
  // would never end; a valid one cannot match inside the replacement, which has parentheses.
  if (lastfm_key_ok(key))
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
      text.replace(at, key.size(), HIDDEN);
  return text;
}

std::optional<QByteArray> CoverSources::fetch(const std::string& url, std::size_t max_bytes, const char* what,
                                              const QString& song) const {
  std::string error;
  // Positional initialisation: the values must follow the field order of HttpsRequest.
  auto body = https_get({url, config_.ca_file, max_bytes, cancel_, config_.exchange_timeout_ms}, &error);
  if (!body) log_failure(what, song, redacted(error + " (" + url + ")"));
  return body;
}

Covers::Cover CoverSources::picture(const std::string& url, const char* source, const QString& song) const {
  // The address comes from the service's answer: only HTTPS is fetched.
  if (url.rfind("https://", 0) != 0) {
    log_failure(source, song, redacted("not an HTTPS picture address (" + url + ")"));
    return std::nullopt;
  }
  const auto bytes = fetch(url, PICTURE_MAX_BYTES, source, song);
  if (!bytes) return std::nullopt;
  Covers::Cover cover = make_cover(*bytes);
  if (!cover) log_failure(source, song, redacted("the picture cannot be decoded (" + url + ")"));
  return cover;
}

Covers::Cover CoverSources::deezer(const QString& artist, const QString& title) const {
  // Called on a worker thread, where an escaping exception would terminate the program.
  try {
    const QString song = song_name(artist, title);
    const std::string url =
        base_url(config_.deezer_host, config_.port) + "/search?q=" + search_text(artist, title) + "&limit=1";
    const auto body = fetch(url, JSON_MAX_BYTES, "Deezer", song);
    if (!body) return std::nullopt;
    const auto pic = deezer_cover_url(*body);
    if (!pic) return log_failure("Deezer", song, "no picture address in the answer"), std::nullopt;
    return picture(*pic, "Deezer", song);
  } catch (const std::exception& e) {
    log_failure("Deezer", song_name(artist, title), e.what());
    return std::nullopt;
  } catch (...) {
    log_failure("Deezer", song_name(artist, title), "unexpected failure");
    return std::nullopt;
  }
}

Covers::Cover CoverSources::lastfm(const QString& artist, const QString& title) const {
  try {
    const QString song = song_name(artist, title);
    // Checked before anything is sent. A key that passes is plain hex and needs no
    // percent-encoding in the address.
    if (!lastfm_key_ok(config_.lastfm_key))
      return log_failure("Last.fm", song, "no valid service key"), std::nullopt;
    const std::string url = base_url(config_.lastfm_host, config_.port) +
                            "/2.0/?method=track.search&track=" + search_text(artist, title) +
                            "&api_key=" + config_.lastfm_key + "&format=json&limit=1";
    const auto body = fetch(url, JSON_MAX_BYTES, "Last.fm", song);
    if (!body) return std::nullopt;
    const auto pic = lastfm_cover_url(*body);
    if (!pic) return log_failure("Last.fm", song, "no picture address in the answer"), std::nullopt;
    // Compared before the download, so the stand-by picture costs no second exchange.
    if (pic->find(LASTFM_NO_ART) != std::string::npos)
      return log_failure("Last.fm", song, "only the stand-by picture"), std::nullopt;
    return picture(*pic, "Last.fm", song);
  } catch (const std::exception& e) {
    log_failure("Last.fm", song_name(artist, title), redacted(e.what()));
    return std::nullopt;
  } catch (...) {
    log_failure("Last.fm", song_name(artist, title), "unexpected failure");
    return std::nullopt;
  }
}
