// The cover fetcher against a real HTTPS server on loopback.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <optional>
#include <vector>

#include "app/palette.h"
#include "covers/covers.h"
#include "tests/covers/cover_server.h"
#include "tests/support/test_env.h"

using namespace pal;

namespace {

constexpr char STANDBY_PIC[] = "/pic/2a96cbd8b46e442fc41c2b86b821562f.png";

// What one `get` delivered.
struct Delivery {
  int runs = 0;
  Covers::Cover cover;
  qint64 ms = -1;  // from the call to the (first) delivery
};

class CoversNet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new CoverServer;
    started_ = server_->start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_) << "the local HTTPS server must run"; }

  // Asks `covers` and records the delivery in `d`, which must outlive it.
  static void ask(Covers& covers, const QString& artist, const QString& title, Delivery& d) {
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
    EXPECT_TRUE(covers.cache.contains(QStringLiteral("Case%1|").arg(i) + c.title));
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
  EXPECT_EQ(covers.cache.size(), 2);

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
  bad_key.lastfm_key = "0123456789ABCDEF0123456789ABCDEF";  // upper case: not a key
  Covers no_lastfm(bad_key);
  Delivery d, skipped;
  ask(covers, QString::fromUtf8("Céline Dion"), QString::fromUtf8("L'été / à deux"), d);
  ask(no_lastfm, "Sans cle", "dz_empty", skipped);
  spin_until([&] { return d.runs && skipped.runs; }, 10000);
  ASSERT_EQ(d.runs, 1);
  ASSERT_EQ(skipped.runs, 1);

  const QString text = "C%C3%A9line%20Dion%20L%27%C3%A9t%C3%A9%20/%20%C3%A0%20deux";
  const QString deezer = "/search?q=" + text + "&limit=1\tVoxaria/2";
  const QString lastfm = "/2.0/?method=track.search&track=" + text + "&api_key=" + CoverServer::KEY +
                         "&format=json&limit=1\tVoxaria/2";
  const QStringList log = server_->log();
  EXPECT_EQ(log.count(deezer), 1) << log.filter("C%C3%A9line").join('\n').toStdString();
  EXPECT_EQ(log.count(lastfm), 1) << log.filter("C%C3%A9line").join('\n').toStdString();

  EXPECT_EQ(log.filter("Sans%20cle").size(), 1) << "no Last.fm request without a valid key";
  EXPECT_TRUE(log.filter("0123456789ABCDEF").isEmpty());
}

TEST_F(CoversNet, TwoRequestsForOneKeyAreBothDelivered) {
  Covers covers(server_->config());
  Delivery first, second;
  ask(covers, "Twice", "dz_found", first);
  ask(covers, "Twice", "dz_found", second);
  spin_until([&] { return first.runs && second.runs; }, 10000);
  EXPECT_EQ(first.runs, 1);
  EXPECT_EQ(second.runs, 1);
  ASSERT_TRUE(first.cover);
  ASSERT_TRUE(second.cover);
  EXPECT_EQ(server_->log().filter("q=Twice%20").size(), 2) << "each request fetches on its own";
  ASSERT_TRUE(covers.cache.contains("Twice|dz_found"));
  EXPECT_EQ(*covers.cache.value("Twice|dz_found"), *second.cover);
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
  EXPECT_FALSE(covers._deezer("Untrusted", "dz_found"));
  EXPECT_FALSE(covers._lastfm("Untrusted", "lf_found"));
  Covers trusting(server_->config());
  expect_cover(trusting._deezer("Trusted", "dz_found"), CoverServer::RED, 2);
  expect_cover(trusting._lastfm("Trusted", "lf_found"), CoverServer::BLUE, 6);
}

TEST_F(CoversNet, DestroyingTheFetcherMidFetchDropsResults) {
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

// A server that trickles a few bytes a second never trips the stall watch;
// the exchange's own deadline ends it, and the next source is asked.
TEST_F(CoversNet, TricklingServerIsCutOffByTheExchangeDeadline) {
  CoversConfig config = server_->config();
  config.exchange_timeout_ms = 1500;
  Covers covers(config);
  Delivery d;
  ask(covers, "Drip", "dz_drip lf_found", d);
  spin_until([&] { return d.runs > 0; }, 12000);
  ASSERT_EQ(d.runs, 1) << "still held by the trickle after 12 s";
  EXPECT_GE(d.ms, 1400);
  EXPECT_LT(d.ms, 8000);
  expect_cover(d.cover, CoverServer::BLUE, 6);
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
    const Covers covers(config);
    const Covers::Cover deezer = covers._deezer("EnvCa", "dz_found");
    const Covers::Cover lastfm = covers._lastfm("EnvCa", "lf_found");
    if (c.trusted) {
      expect_cover(deezer, CoverServer::RED, 2);
      expect_cover(lastfm, CoverServer::BLUE, 6);
    } else {
      EXPECT_FALSE(deezer);
      EXPECT_FALSE(lastfm);
    }
  }
}
