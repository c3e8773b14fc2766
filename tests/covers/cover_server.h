#pragma once
#include <QColor>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "covers/covers.h"

// The local HTTPS stand-in for both cover services (cover_server.py), with
// a test CA made by openssl. Start() reports through gtest failures.
class CoverServer {
 public:
  static constexpr char KEY[] = "0123456789abcdef0123456789abcdef";
  static inline const QColor RED{200, 30, 40};      // /pic/cover.png
  static inline const QColor BLUE{20, 40, 220};     // /pic/cover2.png (JPEG)
  static inline const QColor GREEN{30, 200, 60};    // /pic/small.png
  static inline const QColor YELLOW{240, 220, 10};  // the stand-by picture

  bool start();
  void stop();
  ~CoverServer() { stop(); }

  // Both services on this server, trusting our CA only.
  CoversConfig config() const;
  QString other_ca_file() const { return dir_.filePath("other_ca.pem"); }
  // Request lines so far: "<raw path>\t<User-Agent>".
  QStringList log() const;

  // The held "dz_gate" searches of one group (the search's first word):
  // held now, the most held at once, all that came; -1 when the server
  // cannot be asked.
  struct Gate {
    int in_flight = -1, most = -1, searches = -1;
  };
  Gate gate(const QString& group) const;
  // Lets the group's held searches, and later ones, answer.
  bool release(const QString& group) const;

 private:
  bool openssl(const QStringList& args);
  std::optional<QByteArray> ask(const QString& path_and_query) const;
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> proc_;
  int port_ = 0;
};

// Runs the UI event loop until `done` holds or `timeout_ms` passes; returns
// the longest the loop went without serving a 10 ms timer (UI stalls).
qint64 spin_until(const std::function<bool()>& done, int timeout_ms);
