#pragma once
// A PulseAudio server of our own on a private socket, with null sinks whose
// sound parec records: what a program plays, as a listener in the room
// would hear it, timed by the recording's own sample clock. Also counts the
// gaps in a recorded steady tone.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PulseServer {
 public:
  // Starts the server with one null sink per name, the first the default.
  explicit PulseServer(const QStringList& sinks, int rate = 48000) {
    if (!dir_.isValid()) {
      error_ = "no temporary folder";
      return;
    }
    QFile script(dir_.filePath("server.pa"));
    if (!script.open(QIODevice::WriteOnly)) {
      error_ = "cannot write the server's script";
      return;
    }
    script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                     .arg(socket())
                     .toUtf8());
    for (const QString& s : sinks)
      script.write(
          QStringLiteral("load-module module-null-sink sink_name=%1 rate=%2 channels=2 format=float32le\n")
              .arg(s)
              .arg(rate)
              .toUtf8());
    if (!sinks.isEmpty()) script.write(QStringLiteral("set-default-sink %1\n").arg(sinks.front()).toUtf8());
    script.close();
    server_.setProcessEnvironment(environment());
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(QStringLiteral("pulseaudio"),
                  {"-n", "-F", script.fileName(), "--daemonize=no", "--exit-idle-time=-1",
                   "--use-pid-file=no", "--log-target=stderr", "--disable-shm=yes"});
    if (!server_.waitForStarted(10000)) {
      error_ = "pulseaudio does not start: " + server_.errorString().toStdString();
      return;
    }
    QElapsedTimer t;
    t.start();
    // Generous: a loaded machine only makes the server slower to answer.
    while (t.elapsed() < 60000) {
      QProcess ask;
      ask.setProcessEnvironment(environment());
      ask.start(QStringLiteral("pactl"), {"-s", address(), "list", "short", "sinks"});
      if (ask.waitForFinished(5000) && ask.exitCode() == 0 &&
          ask.readAllStandardOutput().count('\n') >= sinks.size()) {
        ok_ = true;
        return;
      }
      // Between two questions, wait on the server: its end stops the wait.
      if (server_.state() == QProcess::NotRunning || server_.waitForFinished(50)) break;
    }
    error_ = "pulseaudio did not answer: " + server_.readAll().toStdString();
  }
  ~PulseServer() {
    server_.kill();
    server_.waitForFinished(5000);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  QString socket() const { return dir_.filePath("native"); }
  QString address() const { return "unix:" + socket(); }
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_RUNTIME_PATH", dir_.filePath("runtime"));
    env.insert("HOME", dir_.path());
    env.insert("PULSE_SERVER", address());
    return env;
  }
  // For clients in this process (SDL, libVLC): from now on they connect here.
  void make_default() const {
    qputenv("PULSE_SERVER", address().toUtf8());
    qputenv("PULSE_RUNTIME_PATH", dir_.filePath("runtime").toUtf8());
  }

 private:
  QTemporaryDir dir_;
  QProcess server_;
  bool ok_ = false;
  std::string error_;
};

// parec on a sink's monitor, into a file: float stereo at `rate`.
class SinkRecorder {
 public:
  SinkRecorder(const PulseServer& server, const QString& sink, int rate = 48000) : rate_(rate) {
    file_ = dir_.filePath(sink + ".raw");
    rec_.setProcessEnvironment(server.environment());
    rec_.setStandardOutputFile(file_);
    rec_.start(QStringLiteral("parec"),
               {"-s", server.address(), "-d", sink + ".monitor", "--raw", "--format=float32le",
                QStringLiteral("--rate=%1").arg(rate), "--channels=2", "--latency-msec=50"});
    started_ = rec_.waitForStarted(10000);
  }
  ~SinkRecorder() { stop(); }
  bool started() const { return started_; }
  std::string error() const { return rec_.errorString().toStdString(); }
  // Samples recorded so far, from the file.
  size_t frames() const { return size_t(QFileInfo(file_).size()) / (2 * sizeof(float)); }
  void stop() {
    if (rec_.state() == QProcess::NotRunning) return;
    rec_.terminate();
    if (!rec_.waitForFinished(5000)) rec_.kill();
    rec_.waitForFinished(5000);
  }
  // The left channel of everything recorded.
  std::vector<float> left() const {
    QFile f(file_);
    std::vector<float> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray all = f.readAll();
    const size_t n = size_t(all.size()) / (2 * sizeof(float));
    out.resize(n);
    for (size_t i = 0; i < n; ++i)
      std::memcpy(&out[i], all.constData() + i * 2 * sizeof(float), sizeof(float));
    return out;
  }
  int rate() const { return rate_; }

 private:
  int rate_;
  QTemporaryDir dir_;
  QString file_;
  QProcess rec_;
  bool started_ = false;
};

// Sounding stretches of a recording: runs of 1 ms blocks whose peak is
// above `floor`, joined across quiet spells shorter than `join_ms`.
struct Stretch {
  size_t from, to;  // frames
};
inline std::vector<Stretch> sounding_stretches(const std::vector<float>& x, int rate, float floor,
                                               int join_ms) {
  const size_t w = size_t(rate) / 1000;
  std::vector<Stretch> out;
  size_t last_loud = 0;
  bool in = false;
  for (size_t i = 0; i + w <= x.size(); i += w) {
    float peak = 0;
    for (size_t k = i; k < i + w; ++k) peak = std::max(peak, std::abs(x[k]));
    if (peak < floor) continue;
    if (in && (i - last_loud) * 1000 / size_t(rate) <= size_t(join_ms)) {
      out.back().to = i + w;
    } else {
      out.push_back({i, i + w});
      in = true;
    }
    last_loud = i + w;
  }
  return out;
}

// Gaps in a steady tone: 1 ms blocks whose peak is more than 30 dB under
// the tone's (the median block peak), `min_ms` of them in a row or more.
struct Gaps {
  int count = 0;
  double total_ms = 0, longest_ms = 0;
  std::string at;                                // where, in s from `from`, for a failure's message
  std::vector<std::pair<size_t, size_t>> where;  // first frame and length in frames of each
};
inline Gaps find_gaps(const std::vector<float>& x, int rate, size_t from, size_t to, int min_ms = 5) {
  const size_t w = size_t(rate) / 1000;
  std::vector<float> peaks;
  for (size_t i = from; i + w <= to; i += w) {
    float peak = 0;
    for (size_t k = i; k < i + w; ++k) peak = std::max(peak, std::abs(x[k]));
    peaks.push_back(peak);
  }
  Gaps g;
  if (peaks.empty()) return g;
  std::vector<float> sorted = peaks;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const float floor = sorted[sorted.size() / 2] * std::pow(10.0f, -30.0f / 20.0f);
  size_t run = 0;
  for (size_t i = 0; i <= peaks.size(); ++i) {
    if (i < peaks.size() && peaks[i] < floor) {
      ++run;
      continue;
    }
    if (run >= size_t(min_ms)) {
      ++g.count;
      g.total_ms += double(run);
      g.longest_ms = std::max(g.longest_ms, double(run));
      g.at += std::to_string(double(i - run) / 1000.0).substr(0, 6) + "s(" + std::to_string(run) + "ms) ";
      g.where.emplace_back(from + (i - run) * w, run * w);
    }
    run = 0;
  }
  return g;
}
