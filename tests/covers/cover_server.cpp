/*
 * Runs a local HTTPS server for the cover tests and measures how long the event loop is held up.
 * start() makes certificates with openssl, writes the pictures, launches a Python script and
 * learns its port; the other methods build on that port and on the files in the temporary folder.
 * config() points the cover code at the server, log() reads the requests it wrote down, and gate()
 * and release() talk to it over HTTPS.
 */
#include "tests/covers/cover_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

#include "app/palette.h"
#include "covers/https_get.h"

using namespace pal;

// Runs inside the temporary folder, so plain file names in `args` land there. Error output is
// merged in to appear in the failure message; a program that cannot start, fails or exceeds 30
// seconds gives false.
bool CoverServer::openssl(const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(dir_.path());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": " << p.readAll().toStdString()
                  << p.errorString().toStdString();
    return false;
  }
  return true;
}

bool CoverServer::start() {
  // The comma records the failure first and then makes the whole expression false, which is what
  // gets returned.
  if (!dir_.isValid()) return ADD_FAILURE() << "no temporary directory", false;
  const QString ec = QStringLiteral("ec"), curve = QStringLiteral("ec_paramgen_curve:prime256v1");
  // Writes name.key and name.pem. Only "ca" signs the server's certificate below; "other_ca" is an
  // authority that did not.
  auto make_ca = [&](const QString& name, const QString& cn) {
    return openssl({"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-days", "2", "-keyout",
                    name + ".key", "-out", name + ".pem", "-subj", "/CN=" + cn, "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  };
  {
    // The inner block closes the file, which flushes it before openssl reads it for the signing
    // step.
    QFile ext(dir_.filePath("server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) return ADD_FAILURE() << "cannot write server.ext", false;
    ext.write(
        "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
        "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  }
  if (!make_ca("ca", "Voxaria Test CA") || !make_ca("other_ca", "Someone Else CA") ||
      !openssl({"req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", "server.key", "-out",
                "server.csr", "-subj", "/CN=127.0.0.1"}) ||
      !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "2", "-extfile", "server.ext", "-out", "server.pem"}))
    return false;

  // The pictures the canned answers point at.
  const QString pics = dir_.filePath("pics");
  QDir().mkpath(pics);
  auto solid = [](int w, int h, const QColor& c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
  };
  // cover2.png deliberately holds JPEG data, so its name and its content disagree.
  const bool saved = solid(300, 200, RED).save(pics + "/cover.png") &&
                     solid(64, 96, BLUE).save(pics + "/cover2.png", "JPEG", 95) &&
                     solid(34, 34, GREEN).save(pics + "/small.png") &&
                     solid(50, 50, YELLOW).save(pics + "/2a96cbd8b46e442fc41c2b86b821562f.png") &&
                     solid(50, 50, YELLOW).save(pics + "/after_http.png") &&
                     solid(50, 50, YELLOW).save(pics + "/plain_http.png");
  QFile text(pics + "/notimage.png");
  if (!saved || !text.open(QIODevice::WriteOnly) || text.write("this is not a picture\n") < 0)
    return ADD_FAILURE() << "cannot write the test pictures", false;
  text.close();

  // The system's own interpreter first: version-manager shims are slow to start.
  QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
  if (python.isEmpty()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) return ADD_FAILURE() << "python3 not found", false;
  proc_ = std::make_unique<QProcess>();
  proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  proc_->start(python, {QStringLiteral(VOXARIA_SOURCE_DIR "/tests/covers/cover_server.py"), "--cert",
                        dir_.filePath("server.pem"), "--key", dir_.filePath("server.key"), "--log",
                        dir_.filePath("requests.log"), "--pics", pics});
  // Collects output until a full line is there, as it may arrive in pieces. The 15 seconds apply
  // to each wait, not to the total.
  QByteArray out;
  while (!out.contains('\n') && proc_->waitForReadyRead(15000)) out += proc_->readAllStandardOutput();
  if (!out.startsWith("PORT "))
    return ADD_FAILURE() << "test server did not start: " << out.toStdString(), false;
  // "PORT 40123" becomes 40123 once the first five characters are cut. Text that is no number
  // gives 0, which is returned as a failure.
  port_ = out.mid(5).trimmed().toInt();
  return port_ > 0;
}

void CoverServer::stop() {
  // Makes a second call, or one without a started server, do nothing.
  if (!proc_) return;
  proc_->kill();
  proc_->waitForFinished(5000);
  proc_.reset();
}

CoversConfig CoverServer::config() const {
  CoversConfig c;
  c.deezer_host = "127.0.0.1";
  c.lastfm_host = "127.0.0.1";
  c.lastfm_key = KEY;
  c.ca_file = dir_.filePath("ca.pem").toStdString();
  c.port = port_;
  return c;
}

// A file that cannot be opened gives an empty list, and the empty piece after the last line break
// is dropped.
QStringList CoverServer::log() const {
  QFile f(dir_.filePath("requests.log"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

std::optional<QByteArray> CoverServer::ask(const QString& path_and_query) const {
  const std::string url = "https://127.0.0.1:" + std::to_string(port_) + path_and_query.toStdString();
  return https_get({url, dir_.filePath("ca.pem").toStdString(), JSON_MAX_BYTES, nullptr, 10000});
}

// A value missing from the answer becomes -1, which keeps it apart from a real 0; a failed request
// gives a default Gate.
CoverServer::Gate CoverServer::gate(const QString& group) const {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("group"), group);
  const auto body = ask(QStringLiteral("/stats?") + query.toString(QUrl::FullyEncoded));
  if (!body) return {};
  const QJsonObject o = QJsonDocument::fromJson(*body).object();
  return {o.value("in_flight").toInt(-1), o.value("most").toInt(-1), o.value("searches").toInt(-1)};
}

bool CoverServer::release(const QString& group) const {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("group"), group);
  return ask(QStringLiteral("/release?") + query.toString(QUrl::FullyEncoded)).has_value();
}

// Returns the longest gap between two ticks, in milliseconds: work that blocks the thread for 200
// ms shows up as about 200. A timeout is not reported, so callers must test their condition again.
qint64 spin_until(const std::function<bool()>& done, int timeout_ms) {
  QEventLoop loop;
  QElapsedTimer total, since_tick;
  total.start();
  since_tick.start();
  qint64 worst = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst = std::max(worst, since_tick.restart());
    if (done() || total.elapsed() > timeout_ms) loop.quit();
  });
  tick.start(10);
  // If the condition already holds, the loop never starts and the result is 0.
  if (!done()) loop.exec();
  return worst;
}
