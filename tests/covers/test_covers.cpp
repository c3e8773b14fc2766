// The cover fetcher against a real HTTPS server on loopback.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <optional>
#include <vector>

#include "app/palette.h"
#include "covers/covers.h"
#include "covers/sources.h"
#include "tests/covers/cover_server.h"
#include "tests/support/test_env.h"

using namespace pal;

namespace {

// Must stay equal to the file name that CoverServer::start() writes. The address is served like
// any other, so its absence from the log shows that the fetcher chose not to ask for it.
constexpr char STANDBY_PIC[] = "/pic/2a96cbd8b46e442fc41c2b86b821562f.png";

// What one `get` delivered.
struct Delivery {
  // Counts callbacks instead of noting just one, so that a result delivered twice shows up as 2.
  int runs = 0;
  Covers::Cover cover;
  qint64 ms = -1;  // from the call to the (first) delivery
};

// One server and one request log serve the whole suite, and the log keeps growing from test to
// test. Each test therefore uses its own artist names and filters the log by them; reusing a name
// would upset the request counts elsewhere.
class CoversNet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new CoverServer;
    // The outcome is stored and asserted in SetUp, so each test fails with a clear message if the
    // server is not running.
    started_ = server_->start();
  }
  static void TearDownTestSuite() {
    // The destructor calls stop(), which ends the child process.
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_) << "the local HTTPS server must run"; }

  // Asks `covers` and records the delivery in `d`, which must outlive it.
  static void ask(Covers& covers, const QString& artist, const QString& title, Delivery& d) {
    // Shared ownership keeps the clock alive inside the callback, which may run long after this
    // function has returned.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    covers.get(artist, title, [&d, clock](const Covers::Cover& c) {
      if (d.runs++ == 0) d.ms = clock->elapsed();
      d.cover = c;
    });
  }

  static QStringList requests_with(const QString& part) { return server_->log().filter(part); }

  static CoverServer* server_;
  static bool started_;
};
CoverServer* CoversNet::server_ = nullptr;
bool CoversNet::started_ = false;

// The test pictures are one solid colour, so the centre pixel speaks for the whole, and the
// corners must be cut away by the rounded mask. ASSERT here leaves only this helper; the calling
// test carries on.
void expect_cover(const Covers::Cover& cover, const QColor& colour, int tolerance) {
  ASSERT_TRUE(cover);
  ASSERT_EQ(cover->size(), QSize(110, 110));
  EXPECT_EQ(cover->format(), QImage::Format_RGBA8888);
  const QColor mid = cover->pixelColor(55, 55);
  EXPECT_NEAR(mid.red(), colour.red(), tolerance);
  EXPECT_NEAR(mid.green(), colour.green(), tolerance);
  EXPECT_NEAR(mid.blue(), colour.blue(), tolerance);
  EXPECT_EQ(mid.alpha(), 255);
  for (QPoint corner : {QPoint(0, 0), QPoint(109, 0), QPoint(0, 109), QPoint(109, 109)})
    EXPECT_EQ(cover->pixelColor(corner).alpha(), 0);
}

}  // namespace

// Every source outcome at once, slow ones included, so the whole table
// costs one stall time-out; the UI loop must keep running meanwhile.
TEST_F(CoversNet, SourcesSuccessesAndFailures) {
  const struct Case {
    const char* title;  // scenario words, see cover_server.py
    std::optional<QColor> colour;
    const char* never_requested = nullptr;
    bool stalls = false;
  } cases[] = {
      {"dz_found", CoverServer::RED},
      {"dz_redirect", CoverServer::RED},
      {"dz_redirect5", CoverServer::RED},  // the most redirects followed
      {"dz_redirect6", std::nullopt},
      {"dz_redirect_http", std::nullopt, "/pic/after_http.png"},
      {"dz_plain_http", std::nullopt, "/pic/plain_http.png"},
      {"dz_empty lf_found", CoverServer::BLUE, "/pic/small.png"},
      // The error answer carries a usable body: the status alone must fail it.
      {"dz_error lf_found", CoverServer::BLUE},
      {"dz_error lf_error", std::nullopt},
      {"dz_empty lf_standby", std::nullopt, STANDBY_PIC},
      {"dz_notjson", std::nullopt},
      {"dz_missing", std::nullopt},
      {"dz_notimage", std::nullopt},
      // Both huge answers hold a usable address past the cap.
      {"dz_huge_json", std::nullopt},
      {"dz_huge_json_stream", std::nullopt},
      {"dz_huge_pic", std::nullopt},
      {"dz_bomb", std::nullopt},
      {"dz_stall lf_found", CoverServer::BLUE, nullptr, true},
      {"dz_stall_body", std::nullopt, nullptr, true},
  };
  Covers covers(server_->config());
  std::vector<Delivery> got(std::size(cases));
  QElapsedTimer clock;
  clock.start();
  for (size_t i = 0; i < got.size(); ++i) {
    ask(covers, QStringLiteral("Case%1").arg(i), QString::fromUtf8(cases[i].title), got[i]);
    ASSERT_EQ(got[i].runs, 0) << "a miss is never delivered inside get";
  }
  // Loose bounds: a get or a UI loop that waited on a stall would take 4 s.
  EXPECT_LT(clock.elapsed(), 3000) << "get must not wait for the network";

  const qint64 ui_stall = spin_until(
      [&] { return std::all_of(got.begin(), got.end(), [](const Delivery& d) { return d.runs > 0; }); },
      30000);
  EXPECT_LT(ui_stall, 3000) << "the UI loop was held up";

  const QStringList log = server_->log();
  for (size_t i = 0; i < got.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.title);
    ASSERT_EQ(got[i].runs, 1);
    if (c.colour) {
      expect_cover(got[i].cover, *c.colour, 6);  // the blue one is a JPEG
    } else {
      EXPECT_FALSE(got[i].cover);
    }
    if (c.never_requested) {
      ASSERT_FALSE(log.filter(QStringLiteral("=Case%1%20").arg(i)).isEmpty()) << "the search was made";
      for (const QString& line : log) EXPECT_FALSE(line.startsWith(QString::fromUtf8(c.never_requested)));
    }
    if (c.stalls) {  // ended by the stall limit, not by the server
      EXPECT_GE(got[i].ms, 3500);
      EXPECT_LE(got[i].ms, 15000);
    }
    EXPECT_TRUE(covers.cached(QStringLiteral("Case%1").arg(i), QString::fromUtf8(c.title)));
  }
}

TEST_F(CoversNet, CacheHitsDeliverAtOnceWithoutTraffic) {
  Covers covers(server_->config());
  Delivery found, none;
  ask(covers, "Hit", "dz_found", found);
  ask(covers, "Hit", "dz_empty", none);
  spin_until([&] { return found.runs && none.runs; }, 10000);
  ASSERT_EQ(found.runs, 1);
  ASSERT_EQ(none.runs, 1);
  ASSERT_TRUE(found.cover);
  ASSERT_FALSE(none.cover);
  EXPECT_TRUE(covers.cached("Hit", "dz_found"));
  EXPECT_TRUE(covers.cached("Hit", "dz_empty"));
  EXPECT_FALSE(covers.cached("Hit", "dz_never_asked"));

  const qsizetype requests = server_->log().size();
  Delivery again_found, again_none;
  ask(covers, "Hit", "dz_found", again_found);
  EXPECT_EQ(again_found.runs, 1) << "a hit is delivered before get returns";
  ASSERT_TRUE(again_found.cover);
  EXPECT_EQ(*again_found.cover, *found.cover);
  ask(covers, "Hit", "dz_empty", again_none);
  EXPECT_EQ(again_none.runs, 1);
  EXPECT_FALSE(again_none.cover);

  spin_until([] { return false; }, 300);  // nothing else may come
  EXPECT_EQ(again_found.runs, 1);
  EXPECT_EQ(again_none.runs, 1);
  EXPECT_EQ(server_->log().size(), requests) << "a cached result costs no traffic";
}

TEST_F(CoversNet, RequestsAreEncodedAndCarryOurUserAgent) {
  Covers covers(server_->config());
  CoversConfig bad_key = server_->config();
  // Right length and right digits but in upper case, so only the check of the key's shape can
  // reject it.
  bad_key.lastfm_key = "0123456789ABCDEF0123456789ABCDEF";  // upper case: not a key
  Covers no_lastfm(bad_key);
  Delivery d, skipped;
  ask(covers, QString::fromUtf8("Céline Dion"), QString::fromUtf8("L'été / à deux"), d);
  ask(no_lastfm, "Sans cle", "dz_empty", skipped);
  spin_until([&] { return d.runs && skipped.runs; }, 10000);
  ASSERT_EQ(d.runs, 1);
  ASSERT_EQ(skipped.runs, 1);

  // Artist and title are joined with one space and encoded as a whole. The slash in the title
  // stays bare while the spaces around it become %20.
  const QString text = "C%C3%A9line%20Dion%20L%27%C3%A9t%C3%A9%20/%20%C3%A0%20deux";
  const QString deezer = "/search?q=" + text + "&limit=1\tVoxaria/2";
  const QString lastfm = "/2.0/?method=track.search&track=" + text + "&api_key=" + CoverServer::KEY +
                         "&format=json&limit=1\tVoxaria/2";
  const QStringList log = server_->log();
  // count() compares entire lines, so path, parameter order and User-Agent must all match exactly.
  // One line for each service shows that Last.fm is asked after Deezer gives nothing.
  EXPECT_EQ(log.count(deezer), 1) << log.filter("C%C3%A9line").join('\n').toStdString();
  EXPECT_EQ(log.count(lastfm), 1) << log.filter("C%C3%A9line").join('\n').toStdString();

  // The single line is the Deezer search. The second check makes sure the malformed key was not
  // sent anywhere.
  EXPECT_EQ(log.filter("Sans%20cle").size(), 1) << "no Last.fm request without a valid key";
  EXPECT_TRUE(log.filter("0123456789ABCDEF").isEmpty());
}

// Asks for a song while it is being fetched wait for that fetch: the server
// sees one search and every callback gets the same result, once.
TEST_F(CoversNet, AsksForASongBeingFetchedShareTheFetch) {
  CoversConfig config = server_->config();
  config.exchange_timeout_ms = 120000;  // the held search must not time out
  Covers covers(config);
  std::vector<Delivery> got(6);
  ask(covers, "Shared", "dz_gate", got[0]);
  ask(covers, "Shared", "dz_gate", got[1]);  // most likely before a worker took it
  spin_until([] { return server_->gate("Shared").in_flight > 0; }, 20000);
  ASSERT_EQ(server_->gate("Shared").in_flight, 1) << "one search, held by the server";
  for (size_t i = 2; i < got.size(); ++i) ask(covers, "Shared", "dz_gate", got[i]);  // surely during it
  ASSERT_TRUE(server_->release("Shared"));
  spin_until(
      [&] { return std::all_of(got.begin(), got.end(), [](const Delivery& d) { return d.runs > 0; }); },
      20000);

  for (const Delivery& d : got) {
    ASSERT_EQ(d.runs, 1);
    expect_cover(d.cover, CoverServer::RED, 2);
    EXPECT_EQ(*d.cover, *got[0].cover);
  }
  EXPECT_EQ(server_->log().filter("q=Shared%20").size(), 1);
  EXPECT_EQ(server_->gate("Shared").searches, 1);
  const auto kept = covers.cached("Shared", "dz_gate");
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(**kept, *got[0].cover);

  spin_until([] { return false; }, 300);  // no second delivery may follow
  for (const Delivery& d : got) EXPECT_EQ(d.runs, 1);
}

// However many songs miss at once, the server never holds more of our
// searches than the bound; all of them are served in the end.
TEST_F(CoversNet, ManyMissesRunAtMostTheBoundAtOnce) {
  CoversConfig config = server_->config();
  config.exchange_timeout_ms = 120000;  // the held searches must not time out
  Covers covers(config);
  std::vector<Delivery> got(3 * MAX_COVER_FETCHES);
  for (size_t i = 0; i < got.size(); ++i) ask(covers, "Bound", QStringLiteral("dz_gate %1").arg(i), got[i]);
  spin_until([] { return server_->gate("Bound").in_flight >= MAX_COVER_FETCHES; }, 20000);
  // A pool that lets too many through gets the time to show it; a right one
  // cannot go over whatever the wait.
  spin_until([] { return false; }, 500);
  const CoverServer::Gate held = server_->gate("Bound");
  EXPECT_EQ(held.in_flight, MAX_COVER_FETCHES);
  EXPECT_EQ(held.searches, MAX_COVER_FETCHES) << "the other songs wait their turn";
  ASSERT_TRUE(server_->release("Bound"));

  spin_until(
      [&] { return std::all_of(got.begin(), got.end(), [](const Delivery& d) { return d.runs > 0; }); },
      30000);
  for (const Delivery& d : got) {
    ASSERT_EQ(d.runs, 1);
    expect_cover(d.cover, CoverServer::RED, 2);
  }
  const CoverServer::Gate after = server_->gate("Bound");
  EXPECT_EQ(after.most, MAX_COVER_FETCHES);
  EXPECT_EQ(after.searches, int(got.size()));
}

TEST_F(CoversNet, ServerNotSignedByTheGivenCaIsRefused) {
  CoversConfig config = server_->config();
  config.ca_file = server_->other_ca_file().toStdString();
  Covers covers(config);
  Delivery d;
  ask(covers, "Untrusted", "dz_found lf_found", d);
  spin_until([&] { return d.runs > 0; }, 10000);
  ASSERT_EQ(d.runs, 1);
  EXPECT_FALSE(d.cover);
  EXPECT_TRUE(server_->log().filter("Untrusted").isEmpty()) << "no request may pass the handshake";
  // The sources called directly fail the same way.
  const CoverSources untrusting(config);
  EXPECT_FALSE(untrusting.deezer("Untrusted", "dz_found"));
  EXPECT_FALSE(untrusting.lastfm("Untrusted", "lf_found"));
  const CoverSources trusting(server_->config());
  expect_cover(trusting.deezer("Trusted", "dz_found"), CoverServer::RED, 2);
  expect_cover(trusting.lastfm("Trusted", "lf_found"), CoverServer::BLUE, 6);
}

TEST_F(CoversNet, DestroyingTheFetcherMidFetchDropsResults) {
  // Declared before the fetcher, so the counter that the callbacks refer to outlives it.
  int runs = 0;
  auto covers = std::make_unique<Covers>(server_->config());
  for (const char* title : {"dz_slow", "dz_slow lf_found", "dz_stall"})
    covers->get("Gone", title, [&runs](const Covers::Cover&) { ++runs; });
  // Let the searches reach the server, then close while they run.
  spin_until([] { return server_->log().filter("q=Gone%20").size() == 3; }, 5000);
  covers.reset();
  // The slow answers come back a second later; their results must vanish.
  const qint64 ui_stall = spin_until([] { return false; }, 2500);
  EXPECT_EQ(runs, 0);
  EXPECT_LT(ui_stall, 3000);
}

// Closing the fetcher while its searches hang on a server that holds them
// open: the transfers are cut (not waited for), the songs still queued are
// never asked, no callback runs and no thread stays behind.
TEST_F(CoversNet, DestroyingTheFetcherCutsHungFetchesAndJoinsItsThreads) {
  const auto threads = [] {
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
  };
  const qsizetype threads_before = threads();
  ASSERT_GT(threads_before, 0);
  CoversConfig config = server_->config();
  config.exchange_timeout_ms = 120000;  // only cancelling can end these
  auto covers = std::make_unique<Covers>(config);
  int runs = 0;
  for (int i = 0; i < 2 * MAX_COVER_FETCHES; ++i)
    covers->get("Hung", QStringLiteral("dz_gate %1").arg(i), [&runs](const Covers::Cover&) { ++runs; });
  spin_until([] { return server_->gate("Hung").in_flight == MAX_COVER_FETCHES; }, 20000);
  ASSERT_EQ(server_->gate("Hung").in_flight, MAX_COVER_FETCHES);
  EXPECT_GE(threads(), threads_before + MAX_COVER_FETCHES);

  QElapsedTimer clock;
  clock.start();
  covers.reset();
  // Loose: waiting for the server instead would take two minutes.
  EXPECT_LT(clock.elapsed(), 20000) << "the destructor waited for the held searches";
  // A joined thread may linger in /proc for a moment after its exit.
  spin_until([&] { return threads() <= threads_before; }, 10000);
  EXPECT_LE(threads(), threads_before) << "a worker outlived the fetcher";

  // The server sees the connections go without being released.
  spin_until([] { return server_->gate("Hung").in_flight == 0; }, 20000);
  const CoverServer::Gate gate = server_->gate("Hung");
  EXPECT_EQ(gate.in_flight, 0);
  EXPECT_EQ(gate.searches, MAX_COVER_FETCHES) << "a song still queued was asked for";
  server_->release("Hung");
  spin_until([] { return false; }, 500);
  EXPECT_EQ(runs, 0);
}

// Failed fetches are logged at debug with their reason, and the service key
// appears nowhere in the messages.
TEST_F(CoversNet, FailuresAreLoggedWithoutTheKey) {
  static QMutex mutex;
  static QStringList messages;
  {
    QMutexLocker lock(&mutex);
    messages.clear();
  }
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        QMutexLocker lock(&mutex);
        messages << QString::fromUtf8(context.category) + ": " + text;
      });
  QLoggingCategory::setFilterRules(QStringLiteral("voxaria.covers.debug=true"));
  struct Restore {
    QtMessageHandler previous;
    ~Restore() {
      QLoggingCategory::setFilterRules(QString());
      qInstallMessageHandler(previous);
    }
  } restore{previous};

  Covers covers(server_->config());
  Delivery errors, standby;
  ask(covers, "Logged", "dz_error lf_error", errors);
  ask(covers, "Logged", "dz_notjson lf_standby", standby);
  spin_until([&] { return errors.runs && standby.runs; }, 10000);
  ASSERT_EQ(errors.runs, 1);
  ASSERT_EQ(standby.runs, 1);

  QMutexLocker lock(&mutex);
  const QString all = messages.join('\n');
  SCOPED_TRACE(all.toStdString());
  const auto logged = [&](const QString& song, const QString& source, const QString& reason) {
    return std::any_of(messages.begin(), messages.end(), [&](const QString& m) {
      return m.startsWith("voxaria.covers: " + source) && m.contains(song) && m.contains(reason);
    });
  };
  EXPECT_TRUE(logged("Logged|dz_error lf_error", "Deezer", "500"));
  EXPECT_TRUE(logged("Logged|dz_error lf_error", "Last.fm", "404"));
  EXPECT_TRUE(logged("Logged|dz_notjson lf_standby", "Deezer", "no picture address"));
  EXPECT_TRUE(logged("Logged|dz_notjson lf_standby", "Last.fm", "stand-by picture"));
  EXPECT_TRUE(all.contains("api_key=(hidden)&")) << "the failed address is shown, its key hidden";
  EXPECT_FALSE(all.contains(CoverServer::KEY));
}

// A server that trickles a few bytes a second never trips the stall watch;
// the exchange's own deadline ends it, and the next source is asked.
TEST_F(CoversNet, TricklingServerIsCutOffByTheExchangeDeadline) {
  CoversConfig config = server_->config();
  // Shortened so that the deadline, not the longer stall limit, decides the outcome and the test
  // stays quick.
  config.exchange_timeout_ms = 1500;
  Covers covers(config);
  Delivery d;
  ask(covers, "Drip", "dz_drip lf_found", d);
  spin_until([&] { return d.runs > 0; }, 12000);
  ASSERT_EQ(d.runs, 1) << "still held by the trickle after 12 s";
  // The wait must come close to the 1500 ms deadline, with 100 ms of slack for timers. The upper
  // bound leaves room for the Last.fm search and picture that follow.
  EXPECT_GE(d.ms, 1400);
  EXPECT_LT(d.ms, 8000);
  expect_cover(d.cover, CoverServer::BLUE, 6);
  // The search that was cut off is not tried again; the blue picture comes from the second source.
  EXPECT_EQ(server_->log().filter("q=Drip%20").size(), 1);
}

// A private CA reaches libcurl through the variables curl and OpenSSL
// themselves read; CURL_CA_BUNDLE comes first.
TEST_F(CoversNet, PrivateCaFromTheEnvironment) {
  const QByteArray ca = QByteArray::fromStdString(server_->config().ca_file);
  const QByteArray other = server_->other_ca_file().toUtf8();
  const struct Case {
    const char* name;
    QByteArray curl_ca_bundle, ssl_cert_file;  // empty: unset
    bool trusted;
  } cases[] = {
      {"SSL_CERT_FILE", {}, ca, true},
      {"CURL_CA_BUNDLE", ca, {}, true},
      {"CURL_CA_BUNDLE over SSL_CERT_FILE", ca, other, true},
      {"CURL_CA_BUNDLE over SSL_CERT_FILE, the wrong CA", other, ca, false},
      {"neither: the system's trust store", {}, {}, false},
  };
  struct SavedEnv {
    const char* name;
    bool set = qEnvironmentVariableIsSet(name);
    QByteArray value = qgetenv(name);
    ~SavedEnv() { set ? qputenv(name, value) : qunsetenv(name); }
  } saved_bundle{"CURL_CA_BUNDLE"}, saved_cert{"SSL_CERT_FILE"};
  auto put = [](const char* name, const QByteArray& v) { v.isEmpty() ? qunsetenv(name) : qputenv(name, v); };

  const CoversConfig server = server_->config();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("CURL_CA_BUNDLE", c.curl_ca_bundle);
    put("SSL_CERT_FILE", c.ssl_cert_file);
    CoversConfig config = CoversConfig::from_env();
    config.deezer_host = server.deezer_host;
    config.lastfm_host = server.lastfm_host;
    config.lastfm_key = server.lastfm_key;
    config.port = server.port;
    const CoverSources sources(config);
    const Covers::Cover deezer = sources.deezer("EnvCa", "dz_found");
    const Covers::Cover lastfm = sources.lastfm("EnvCa", "lf_found");
    if (c.trusted) {
      expect_cover(deezer, CoverServer::RED, 2);
      expect_cover(lastfm, CoverServer::BLUE, 6);
    } else {
      EXPECT_FALSE(deezer);
      EXPECT_FALSE(lastfm);
    }
  }
}
