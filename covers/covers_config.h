#pragma once
#include <string>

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
