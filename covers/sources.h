#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "covers/covers.h"

bool lastfm_key_ok(std::string_view key);
// Percent-encodes UTF-8 bytes; letters, digits, "-._~" and "/" stay as they are.
std::string percent_encode(std::string_view utf8);
// The picture address in a search answer; nothing when a field is missing,
// of the wrong kind, or empty.
std::optional<std::string> deezer_cover_url(const QByteArray& body);
std::optional<std::string> lastfm_cover_url(const QByteArray& body);

// The two cover services, asked directly and blocking; safe to use from
// several threads at once. Each failure gives nothing and is logged at debug
// in voxaria.covers with its reason (the Last.fm key left out).
class CoverSources {
 public:
  // `cancel`, when given and set, abandons the exchanges under way.
  explicit CoverSources(CoversConfig config, const std::atomic<bool>* cancel = nullptr);

  Covers::Cover deezer(const QString& artist, const QString& title) const;
  Covers::Cover lastfm(const QString& artist, const QString& title) const;

 private:
  std::optional<QByteArray> fetch(const std::string& url, std::size_t max_bytes, const char* what,
                                  const QString& song) const;
  Covers::Cover picture(const std::string& url, const char* source, const QString& song) const;
  std::string redacted(std::string text) const;

  const CoversConfig config_;
  const std::atomic<bool>* cancel_;
};
