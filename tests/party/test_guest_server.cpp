// The guests' web server, over real HTTP on 127.0.0.1: the token, the
// limits a LAN stranger meets, malformed requests, the queue as phones see
// it, and the headers of what it serves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/song_filter.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "tests/party/loopback_phone.h"

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Two phone ids of 32 letters, a form the server accepts. The malformed-change test shows that
// "short" and 32 exclamation marks get 400 instead.
constexpr const char* PHONE_A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* PHONE_B = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

using RawConnection = LoopbackPhone;

// The resident memory of this process, in bytes.
long rss_bytes() {
  // statm counts in pages, so the second field is multiplied by the page size. If the file cannot
  // be opened or parsed, the result is 0.
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Gives each test a fresh temporary folder, queue and running server over the built-in catalogue.
// The httplib helpers suit tests where one address is enough. Tests about limits per address use
// RawConnection or exchange() with a number that picks another loopback address.
class GuestServerTest : public ::testing::Test {
 protected:
  // The base for tests that need other limits: they copy it, change one field and call start()
  // again. 18800 is the first port tried, not a promise, so tests ask the server for its port().
  static GuestServer::Options loopback() {
    GuestServer::Options o;
    o.host = "127.0.0.1";
    o.first_port = 18800;
    return o;
  }

  void SetUp() override { start(loopback()); }

  // Also called by tests to restart with their own options. The old server goes first because it
  // was built on *queue_, which the next line replaces. The new queue opens the same queue.json,
  // and tests restart before adding songs, so they still begin empty.
  void start(const GuestServer::Options& options) {
    server_.reset();
    queue_ = std::make_unique<SingerQueue>(std::filesystem::path(tmp_.path().toStdString()) / "queue.json");
    server_ = std::make_unique<GuestServer>(*queue_, Catalogue::builtin(), options);
    ASSERT_TRUE(server_->start());
  }

  // A new client per call, so get() and post() do not share a connection. The flood test keeps one
  // client instead. A server that stays silent fails the request after 10 s rather than hanging
  // the run.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  // `more` must start with '&', since the token already opened the query: "/api/queue" with "&p=x"
  // becomes "/api/queue?t=TOKEN&p=x". The token is read at each call, so targets built after a
  // restart carry the new one.
  std::string with_token(const std::string& path, const std::string& more = {}) const {
    return path + "?t=" + server_->token() + more;
  }
  httplib::Result get(const std::string& target) const { return client().Get(target); }
  httplib::Result post(const std::string& path, const std::string& body) const {
    return client().Post(with_token(path), body, "application/json");
  }
  // Adds a song as a phone would, over HTTP, where queue_->add() stands for the host. The result
  // is empty when the connection failed, so it has to be tested before its status is read if that
  // can happen.
  httplib::Result add(int song, int version, const std::string& singer,
                      const std::string& phone = PHONE_A) const {
    return post("/api/add",
                Json{{"song", song}, {"version", version}, {"singer", singer}, {"phone", phone}}.dump());
  }
  // The text is pasted unescaped after "&p=", so callers can append more parameters, as in PHONE_A
  // + "&v=7". A failed request marks the test as failed and gives a null document.
  Json queue_seen_by(const std::string& phone) const {
    auto r = get(with_token("/api/queue", "&p=" + phone));
    EXPECT_TRUE(r && r->status == 200);
    return r ? Json::parse(r->body) : Json();
  }
  int first_song() const { return Catalogue::builtin().songs().front().sid; }

  // The order matters at destruction, which runs backwards: the server goes before the queue it
  // was built on, and the folder is removed last.
  QTemporaryDir tmp_;
  std::unique_ptr<SingerQueue> queue_;
  std::unique_ptr<GuestServer> server_;
};

TEST_F(GuestServerTest, EveryCallNeedsTheNightsToken) {
  const std::string right = server_->token();
  // Base64url holds 6 bits a character: 21 characters give 126 bits, so 128 need 22, without
  // padding.
  ASSERT_EQ(right.size(), 22u);  // 128 bits, base64url
  std::string off_by_one = right;
  // Swaps the last character for one that differs whatever it was. That character carries only 2
  // data bits, so 'A' and 'B' there decode to the same bytes: the token has to be compared as
  // text, not decoded.
  off_by_one.back() = off_by_one.back() == 'A' ? 'B' : 'A';
  const std::string targets[] = {"/api/search", "/api/queue", "/api/info"};
  // Absent, empty, altered, shortened and lengthened tokens are refused alike, with an empty body.
  // With the parameter given twice the first one counts, as the parse_query cases at the end of
  // the tests also show.
  const std::pair<std::string, int> tokens[] = {{"", 403},
                                                {"?t=", 403},
                                                {"?t=" + off_by_one, 403},
                                                {"?t=" + right.substr(1), 403},
                                                {"?t=" + right + "x", 403},
                                                {"?t=" + right, 200},
                                                {"?t=" + right + "&t=" + off_by_one, 200}};
  for (const std::string& path : targets) {
    for (const auto& [query, status] : tokens) {
      auto r = get(path + query);
      ASSERT_TRUE(r) << path << query;
      EXPECT_EQ(r->status, status) << path << query;
      if (status == 403) {
        EXPECT_EQ(r->body, "") << path << query;
      }
    }
  }
  // A change without the token changes nothing.
  auto r = client().Post(
      "/api/add?t=" + off_by_one,
      Json{{"song", first_song()}, {"version", 0}, {"singer", "Zoé"}, {"phone", PHONE_A}}.dump(),
      "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(queue_->size(), 0);
  // The page without a token says so, and nothing of the catalogue.
  auto page = get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  EXPECT_EQ(page->body.find(Catalogue::builtin().songs().front().title.toStdString()), std::string::npos);
  EXPECT_NE(page->body.find("Scanne le code"), std::string::npos);
  EXPECT_EQ(page->body.find("style="), std::string::npos);  // the policy would drop it
  auto open = get("/?t=" + right);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->status, 200);
  EXPECT_NE(open->body.find("app.js"), std::string::npos);
}

TEST_F(GuestServerTest, EachStartHasANewTokenAndStopShutsEverythingOut) {
  const std::string first = server_->token();
  const int port = server_->port();
  // A phone holding a connection open when the host switches guests off.
  RawConnection held(port);
  ASSERT_TRUE(held.connected());
  ASSERT_TRUE(held.send("GET /api/info?t=" + first + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(held.answer_within(10s));
  EXPECT_EQ(held.status(), 200);
  // And one holding the queue's stream.
  RawConnection stream(port, 2);
  ASSERT_TRUE(stream.send("GET /api/events?t=" + first + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // Waiting for the first event makes sure the stream is established before stop(). Without it,
  // the close below could concern a request the server had not taken up yet.
  ASSERT_TRUE(stream.read_until("event: queue", 10s));

  server_->stop();
  EXPECT_FALSE(server_->running());
  EXPECT_TRUE(held.closed_within(10s));
  EXPECT_TRUE(stream.closed_within(10s));
  // The port no longer listens after stop(), so a new connection fails at connect and gets no HTTP
  // answer.
  EXPECT_FALSE(RawConnection(port).connected());

  ASSERT_TRUE(server_->start());
  // The same server object starts again with another token. A link from before the stop reaches
  // the server and gets 403, which differs from the closed connection seen while it is off.
  EXPECT_NE(server_->token(), first);
  auto old = get("/api/info?t=" + first);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 403);
}

// Phones asking on kept-alive connections while the host switches guests
// off see the computer go away, never the refusal an old link gets: that
// one tells them to stop trying.
TEST_F(GuestServerTest, StoppingDropsRequestsInsteadOfRefusingTheToken) {
  GuestServer::Options o = loopback();
  // High enough that the phones' loops do not run into 429, which the counting below would take
  // for an answer like any status other than 403.
  o.requests_per_minute = 1'000'000;
  start(o);
  const std::string token = server_->token();
  const int port = server_->port();
  RawConnection stream(port, 9);
  ASSERT_TRUE(stream.send("GET /api/events?t=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(stream.read_until("event: queue", 10s));

  std::atomic<int> answered{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> phones;
  for (int phone = 1; phone <= 3; ++phone)
    phones.emplace_back([&, phone] {
      // Each thread uses its own address, 1 to 3, and one connection for its whole run, so stop()
      // meets kept-alive connections with requests under way.
      RawConnection c(port, phone);
      const std::string ask = "GET /api/queue?t=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      // The loop has no stop flag: it ends when the server drops the connection, seen as a failed
      // send or as no answer.
      while (c.send(ask) && c.answer_within(10s)) {
        (c.status() == 403 ? refused : answered)++;
        // Discards the answer just read, so that the next answer_within() waits for a new one
        // instead of finding the old.
        c.forget();
      }
    });
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (answered < 30 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  // Thirty answers show that the phones were in full exchange when stop() is called. With idle
  // phones the count of refusals would prove nothing.
  EXPECT_GE(answered, 30);
  server_->stop();
  // The threads are joined before `refused` is read, so a refusal in the last round trip is
  // counted too.
  for (auto& t : phones) t.join();
  EXPECT_EQ(refused, 0);
  EXPECT_TRUE(stream.closed_within(10s));
}

TEST_F(GuestServerTest, TakesTheNextPortWhenItsOwnIsBusy) {
  const int taken = server_->port();
  QTemporaryDir other;
  SingerQueue q2(std::filesystem::path(other.path().toStdString()) / "q.json");
  // Both servers are told to begin at the same first port while the first one still holds its own,
  // so the second has to move up. It has its own queue file, so the two share nothing but the
  // catalogue.
  GuestServer second(q2, Catalogue::builtin(), loopback());
  ASSERT_TRUE(second.start());
  EXPECT_GT(second.port(), taken);
  EXPECT_EQ(second.url().toStdString(),
            "http://127.0.0.1:" + std::to_string(second.port()) + "/?t=" + second.token());
}

TEST_F(GuestServerTest, BodiesAndHeadersBeyondTheirLimitsAreRefused) {
  // 17 KiB of otherwise valid JSON.
  Json big{{"song", first_song()},
           {"version", 0},
           {"singer", "Zoé"},
           {"phone", PHONE_A},
           {"pad", std::string(17 * 1024, 'x')}};
  // The JSON is well formed and the extra field would be ignored, so size alone explains the
  // refusal: 413, not 400. The 16,000 bytes of brackets in the malformed-change test get 400, so
  // they are still read and judged.
  auto r = post("/api/add", big.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(queue_->size(), 0);

  RawConnection conn(server_->port());
  // The padding alone equals the memory given to one connection, so request line and headers
  // together exceed it whatever that option is set to. Which 4xx comes back is left open; the
  // close is required.
  ASSERT_TRUE(conn.send("GET /api/info?t=" + server_->token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                        std::string(server_->options().connection_memory, 'a') + "\r\n\r\n"));
  EXPECT_TRUE(conn.closed_within(10s));
  EXPECT_GE(conn.status(), 400) << conn.received().substr(0, 80);
  EXPECT_LT(conn.status(), 500) << conn.received().substr(0, 80);
}

TEST_F(GuestServerTest, ASlowClientIsCutOffAtTheDeadline) {
  GuestServer::Options o = loopback();
  // A deadline for the whole request. A timeout on each read would not end this one, since a new
  // byte arrives well before such a timeout.
  o.request_deadline = 1000ms;
  start(o);
  RawConnection slow(server_->port());
  ASSERT_TRUE(slow.connected());
  const auto began = std::chrono::steady_clock::now();
  // A byte every 200 ms: each read is quick, the request never ends.
  const std::string request =
      "GET /api/info?t=" + server_->token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
  bool cut = false;
  // closed_within() is both the pause and the check. The 200 padding letters wait 200 ms each, 40
  // s in all, and the rest of the request goes at 1 ms a character except for any 'a' in it.
  for (char c : request + std::string(200, 'a')) {
    // The cut can show in two ways: as a close seen during the pause, or as a send that fails
    // because the close came just before it.
    if (!slow.send(std::string(1, c)) || slow.closed_within(c == 'a' ? 200ms : 1ms)) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  // Far sooner than the 40 s the trickle would have lasted.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
}

TEST_F(GuestServerTest, OneAddressHoldsAFewConnectionsAtMost) {
  GuestServer::Options o = loopback();
  o.connections_per_client = 3;
  start(o);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawConnection>(server_->port()));
    // HTTP/1.1 keeps a connection open after its answer, and the vector keeps the client's end
    // alive, so the three places stay taken without any request pending.
    ASSERT_TRUE(
        held.back()->send("GET /api/info?t=" + server_->token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(held.back()->answer_within(10s));
    EXPECT_EQ(held.back()->status(), 200);
  }
  RawConnection extra(server_->port());
  // The result of send is ignored because the server may already have closed the connection. What
  // counts is the close and the absence of an answer.
  extra.send("GET /api/info?t=" + server_->token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(extra.closed_within(10s));
  // Status 0 means no HTTP answer at all: a connection over the limit is closed before its request
  // is served, unlike a request over the rate limit, which gets 429.
  EXPECT_EQ(extra.status(), 0);
  // Another address is served meanwhile.
  EXPECT_EQ(exchange(server_->port(), 7, "GET", with_token("/api/info")).status, 200);
  // One let go: a new one is served, once the server has seen it go.
  held.pop_back();
  // Asked again until a deadline a loaded machine does not reach; the pause
  // between questions only spares the address's request budget.
  int status = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       status != 200 && std::chrono::steady_clock::now() < deadline;) {
    // The server may not have noticed the closed connection yet, and then this one is dropped too
    // and the result is empty. Testing it before reading the status turns that case into 0 and
    // another round.
    auto r = get(with_token("/api/info"));
    status = r ? r->status : 0;
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(status, 200);
}

TEST_F(GuestServerTest, AFloodGetsTooManyRequests) {
  int ok = 0;
  int refused = 0;
  int other = 0;
  httplib::Client c = client();
  // One kept-alive connection carries the flood, so the rate limit is measured and not the limit
  // on connections.
  c.set_keep_alive(true);
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    auto r = c.Get(with_token("/api/search", "&q=amour"));
    // A dropped connection counts as 0 and lands in `other`, which must stay at zero: a flood is
    // answered with 429, not cut off.
    const int status = r ? r->status : 0;
    (status == 200 ? ok : status == 429 ? refused : other) += 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(other, 0);
  EXPECT_GT(refused, 0);
  // The burst, then the steady flow while the flood lasted.
  const GuestServer::Options& o = server_->options();
  // The budget works as a burst plus a steady refill. For example, with a burst of 60 and 600
  // requests a minute, a flood of 3 s may get 60 + 30 answers. The 2 absorbs the rounding down and
  // the time measured at the edges.
  EXPECT_LE(ok, o.request_burst + int(seconds * o.requests_per_minute / 60.0) + 2);
  EXPECT_GE(ok, o.request_burst);
  // Sent right after the flood, while the budget is still used up. It is another path than the one
  // flooded, so the budget belongs to the address and not to one call.
  auto r = c.Get(with_token("/api/info"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->get_header_value("Retry-After"), "5");
}

TEST_F(GuestServerTest, MalformedChangesAreRefusedAndChangeNothing) {
  const int song = first_song();
  // Builds a valid change in which a case alters one field and leaves the others good. A null song
  // stands for the valid one, so body("Zoé", Json(), 4) tests the version alone.
  auto body = [&](const Json& singer, const Json& s = Json(), const Json& v = 0,
                  const Json& phone = PHONE_A) {
    return Json{{"song", s.is_null() ? Json(song) : s}, {"version", v}, {"singer", singer}, {"phone", phone}}
        .dump();
  };
  // The two statuses separate two kinds of refusal. 400 is for what cannot be read as a change:
  // broken JSON, absent fields, wrong types, a version outside its range, a badly formed phone id,
  // a lone surrogate. 422 is for a readable change whose values are refused: an unknown song, or a
  // name that is empty, blank, too long or holds control or direction-changing characters. The
  // 8,000 nested brackets check that depth alone does not bring the parser down.
  const std::pair<std::string, int> cases[] = {
      {"", 400},
      {"{", 400},
      {"not json", 400},
      {"[]", 400},
      {"null", 400},
      {"\"Zoé\"", 400},
      {std::string(8000, '[') + std::string(8000, ']'), 400},
      {R"({"song":1})", 400},
      {body("Zoé", "12"), 400},
      {body("Zoé", 1.5), 400},
      {body("Zoé", 1e30), 400},
      {body("Zoé", Json(), 4), 400},
      {body("Zoé", Json(), -1), 400},
      {body("Zoé", Json(), "0"), 400},
      {body(42), 400},
      {body("Zoé", Json(), 0, "short"), 400},
      {body("Zoé", Json(), 0, std::string(32, '!')), 400},
      {body("Zoé", -5), 422},
      {body("Zoé", 999999), 422},
      {body(""), 422},
      {body("   "), 422},
      {body(std::string(31, 'a')), 422},
      {body("Zo\x01"
            "é"),
       422},
      {body("Zo\u202eé"), 422},
      {"{\"song\":1,\"singer\":\"\\ud800\",\"version\":0,\"phone\":\"" + std::string(PHONE_A) + "\"}", 400},
  };
  for (const auto& [text, status] : cases) {
    auto r = post("/api/add", text);
    ASSERT_TRUE(r) << text.substr(0, 60);
    EXPECT_EQ(r->status, status) << text.substr(0, 60);
    // Each refusal is itself JSON with an "error" field, for the page to show. An answer that is
    // not JSON makes parse throw, which fails the test as well.
    EXPECT_TRUE(Json::parse(r->body).contains("error")) << text.substr(0, 60);
  }
  EXPECT_EQ(queue_->size(), 0);

  // Unknown fields are ignored; a name is stored as typed, markup and all.
  Json extra = Json::parse(body("<img src=x onerror=alert(1)>"));
  extra["admin"] = true;
  extra["source"] = "host";
  auto r = post("/api/add", extra.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  ASSERT_EQ(queue_->size(), 1);
  const SingerQueue::Entry e = queue_->entries().front();
  EXPECT_EQ(e.singer, QStringLiteral("<img src=x onerror=alert(1)>"));
  // The "source" sent as "host" had no effect: the server decides it, so a phone cannot pass its
  // song off as the host's.
  EXPECT_EQ(e.source, SingerQueue::Source::guest);
}

// "Tonalité" on the phone: a key within the key control's range, remembered
// for the singer and the song; anything else refused, and nothing added.
TEST_F(GuestServerTest, TheKeyOfAnAddedSongIsCheckedAndRemembered) {
  const auto& songs = Catalogue::builtin().songs();
  // Unlike add(), always sends the "key" field. Absence and null differ here: null is refused with
  // 400, while leaving the field out keeps the key remembered earlier.
  auto with_key = [&](int song, const std::string& singer, const Json& key) {
    return post(
        "/api/add",
        Json{{"song", song}, {"version", 0}, {"singer", singer}, {"phone", PHONE_A}, {"key", key}}.dump());
  };
  // Whole numbers outside -6..6 get 422, even 1,000,000. Anything that is not a whole number gets
  // 400, including 2.5, a text, a boolean and a number as large as 1e30.
  const std::pair<Json, int> refused[] = {
      {7, 422},       {-7, 422},   {1000000, 422},          {"2", 400}, {2.5, 400}, {true, 400},
      {nullptr, 400}, {1e30, 400}, {Json::array({2}), 400},
  };
  for (const auto& [key, status] : refused) {
    auto r = with_key(songs[0].sid, "Zoé", key);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << key.dump();
    EXPECT_TRUE(Json::parse(r->body).contains("error")) << key.dump();
  }
  EXPECT_EQ(queue_->size(), 0);
  // 0 is what the queue gives when it remembers no key for this singer and song, so a refused key
  // has left no trace.
  EXPECT_EQ(queue_->remembered_key("Zoé", songs[0].sid), 0);

  auto r = with_key(songs[0].sid, "Zoé", -6);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // Stored under "Zoé" and found under "zoé": the singer is matched without regard to case,
  // accented letters included.
  EXPECT_EQ(queue_->remembered_key("zoé", songs[0].sid), -6);
  EXPECT_EQ(queue_->entries().front().key, -6);
  // Without the field (the control left alone), the remembered key stays.
  ASSERT_EQ(add(songs[0].sid, 0, "ZOÉ")->status, 200);
  EXPECT_EQ(queue_->remembered_key("Zoé", songs[0].sid), -6);
  // A refused song remembers nothing.
  queue_->set_max_per_singer(2);
  // Zoé already has two songs waiting, so the third is refused by the limit just set. The key 3 is
  // valid in itself, which shows that it is stored only once the song is accepted.
  EXPECT_EQ(with_key(songs[1].sid, "Zoé", 3)->status, 422);
  EXPECT_EQ(queue_->remembered_key("Zoé", songs[1].sid), 0);
  // The page learns the range.
  auto info = get(with_token("/api/info"));
  ASSERT_TRUE(info);
  const Json doc = Json::parse(info->body);
  // The same bounds as in the refused cases above: 7 and -7 lie just outside them, and -6 was
  // accepted.
  EXPECT_EQ(doc["key_min"], -6);
  EXPECT_EQ(doc["key_max"], 6);
}

TEST_F(GuestServerTest, TheQueuesOwnLimitsHoldForGuests) {
  const auto& songs = Catalogue::builtin().songs();
  // Fills the singer's share exactly. The rest of the test takes the limit to be 3: songs[3] is
  // the next unused song and the message below names the number.
  for (int i = 0; i < SingerQueue::MAX_PER_SINGER; ++i) ASSERT_EQ(add(songs[i].sid, 0, "Zoé")->status, 200);
  // Spaces around the name and its case do not make another singer. The message repeats the name
  // trimmed but in the case just typed, "zoé", not as it stands in the queue.
  auto fourth = add(songs[3].sid, 0, " zoé ");
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->status, 422);
  EXPECT_EQ(Json::parse(fourth->body)["error"], "zoé a déjà 3 chansons en attente");
  EXPECT_EQ(queue_->size(), SingerQueue::MAX_PER_SINGER);
}

TEST_F(GuestServerTest, PhonesSeeTheQueueAndCancelOnlyTheirOwnSongs) {
  const auto& songs = Catalogue::builtin().songs();
  auto a = add(songs[0].sid, 2, "Zoé", PHONE_A);
  ASSERT_EQ(a->status, 200);
  EXPECT_EQ(Json::parse(a->body)["position"], 1);
  ASSERT_TRUE(queue_->add(QStringLiteral("Hôte"), songs[1].sid, Version{}).ok());
  ASSERT_EQ(add(songs[2].sid, 1, "Léo", PHONE_B)->status, 200);

  const Json seen_a = queue_seen_by(PHONE_A);
  ASSERT_EQ(seen_a["entries"].size(), 3u);
  // "mine" lists places in the queue counted from 1, as "position" does: Zoé's song is first, so
  // [1], and Léo's is third, after the host's, so [3]. Stable ids are in "mine_ids", which is what
  // cancelling needs.
  EXPECT_EQ(seen_a["mine"], Json::array({1}));
  EXPECT_EQ(seen_a["entries"][0]["singer"], "Zoé");
  EXPECT_EQ(seen_a["entries"][0]["title"], songs[0].title.toStdString());
  EXPECT_EQ(seen_a["entries"][0]["version"], 2);
  EXPECT_EQ(seen_a["entries"][0]["guest"], true);
  EXPECT_EQ(seen_a["entries"][1]["guest"], false);
  EXPECT_EQ(seen_a["mine_ids"], Json::array({seen_a["entries"][0]["id"]}));
  // No phone learns another's id.
  const std::string raw = get(with_token("/api/queue", std::string("&p=") + PHONE_A))->body;
  // Searches the raw text and not chosen fields, so another phone's id would be found wherever it
  // appeared. Knowing it would be enough to cancel that phone's songs.
  EXPECT_EQ(raw.find(PHONE_B), std::string::npos);
  EXPECT_EQ(queue_seen_by(PHONE_B)["mine"], Json::array({3}));

  // Unchanged since the revision a phone holds: a short answer.
  const Json again =
      queue_seen_by(PHONE_A + std::string("&v=") + std::to_string(seen_a["v"].get<std::uint64_t>()));
  // "v" is the queue's revision. Sent back as "&v=", it lets the server leave out the entries when
  // nothing has changed, which keeps polling cheap.
  EXPECT_FALSE(again.contains("entries"));

  const auto host_id = queue_->entries()[1].id;
  const auto a_id = seen_a["entries"][0]["id"].get<std::uint64_t>();
  // The order counts: the refusals come first, then the one cancel that works, then the same
  // again, which finds nothing. A song of someone else gets the same 404 as the unknown id 999. An
  // id sent as text or an absent phone is a malformed request, 400.
  const std::pair<Json, int> cancels[] = {
      {{{"id", a_id}, {"phone", PHONE_B}}, 404},     // another phone's song
      {{{"id", host_id}, {"phone", PHONE_A}}, 404},  // the host's
      {{{"id", 999}, {"phone", PHONE_A}}, 404},
      {{{"id", "1"}, {"phone", PHONE_A}}, 400},
      {{{"id", a_id}}, 400},
      {{{"id", a_id}, {"phone", PHONE_A}}, 200},
      {{{"id", a_id}, {"phone", PHONE_A}}, 404},  // already gone
  };
  for (const auto& [body, status] : cancels) {
    auto r = post("/api/cancel", body.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status) << body.dump();
  }
  EXPECT_EQ(queue_->size(), 2);
  // A cancel moves the revision on, so a phone that still holds the old "v" gets the full list at
  // its next question.
  EXPECT_NE(queue_seen_by(PHONE_A)["v"], seen_a["v"]);
}

// What each phone is told of its own turn and of what it may still add,
// before it taps anything.
TEST_F(GuestServerTest, PhonesSeeTheirWaitTheirTurnAndTheirLimitsBeforeAdding) {
  const auto& songs = Catalogue::builtin().songs();
  // Asks as the page does, with the name in its input field. The name is percent-encoded because
  // it can hold spaces and accents; an empty one sends "&s=" with nothing after it.
  const auto seen = [&](const std::string& phone, const std::string& singer = {}) {
    return queue_seen_by(phone +
                         "&s=" + QUrl::toPercentEncoding(QString::fromStdString(singer)).toStdString());
  };
  // Gives the first song a known length of 180 s. The others have none, so their waits are counted
  // with DEFAULT_SONG_MS.
  queue_->set_duration(songs[0].sid, Version{}, 180'000);
  ASSERT_EQ(add(songs[0].sid, 0, "Ana", PHONE_B)->status, 200);
  ASSERT_TRUE(queue_->add(QStringLiteral("Hôte"), songs[1].sid, Version{}).ok());
  ASSERT_EQ(add(songs[2].sid, 0, "Zoé", PHONE_A)->status, 200);

  // Waiting times: none before the head, then the songs and the countdowns.
  Json a = seen(PHONE_A);
  ASSERT_EQ(a["entries"].size(), 3u);
  EXPECT_EQ(a["entries"][0]["wait"], 0);
  // The song before it plus one 10 s countdown: 190,000 ms.
  EXPECT_EQ(a["entries"][1]["wait"], 180'000 + 10'000);
  // Both songs ahead and both countdowns: 180,000 for the first, the default for the host's, whose
  // length is unknown, and 20,000.
  EXPECT_EQ(a["entries"][2]["wait"], 180'000 + SingerQueue::DEFAULT_SONG_MS + 2 * 10'000);
  EXPECT_GE(a["age"], 0);
  EXPECT_FALSE(a.contains("left"));  // nothing sung: the waits stand still
  // B's song is next: B is told, A is not.
  EXPECT_FALSE(a.contains("turn"));
  Json b = seen(PHONE_B);
  EXPECT_EQ(b["turn"]["state"], "next");
  EXPECT_EQ(b["turn"]["singer"], "Ana");
  EXPECT_EQ(b["turn"]["title"], songs[0].title.toStdString());
  // B's song plays: "playing"; the host's song is next, nobody's phone.
  ASSERT_TRUE(queue_->start(queue_->next_waiting()->id).changed);
  EXPECT_EQ(seen(PHONE_B)["turn"]["state"], "playing");
  // An upper bound and not an exact value, since time runs between start() and the answer.
  EXPECT_LE(seen(PHONE_B)["left"], 180'000);
  EXPECT_FALSE(seen(PHONE_A).contains("turn"));
  // An absent singer's song has no time and is nobody's next.
  queue_->set_absent(QStringLiteral("Hôte"), true);
  a = seen(PHONE_A);
  EXPECT_FALSE(a["entries"][0].contains("wait"));
  // With the host's singer absent, the turn passes over that song to Zoé, and phone A is told
  // without having done anything.
  EXPECT_EQ(a["turn"]["state"], "next");
  EXPECT_EQ(a["turn"]["singer"], "Zoé");
  queue_->finish_playing();
  // Ana's song is over and B has no other, so the turn disappears from its answers.
  EXPECT_FALSE(seen(PHONE_B).contains("turn"));

  // Before "Ajouter": the reason it would be refused, for the name typed.
  EXPECT_FALSE(seen(PHONE_A, "Zoé").contains("refusal"));
  // Lowered to 1 so that Zoé's one waiting song already fills her share. Songs already in the
  // queue are not removed by this.
  queue_->set_max_per_singer(1);
  // Pairs of a typed name and the expected refusal, where an empty text means none. The text for
  // the 40-letter name is taken from name_refusal(), so phone and queue are held to the same
  // wording.
  for (const auto& [name, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"Zoé", "Zoé a déjà 1 chanson en attente"},
           {" zoÉ ", "zoÉ a déjà 1 chanson en attente"},  // one singer, written as typed
           {"Léo", ""},
           {"", ""},  // no name yet: the page asks for one
           {std::string(40, 'x'), SingerQueue::name_refusal(QString(40, 'x')).toStdString()}}) {
    const Json q = seen(PHONE_A, name);
    // value() gives the empty text when the field is absent, so one comparison covers both the
    // refused and the accepted names.
    EXPECT_EQ(q.value("refusal", ""), refusal) << name;
  }
  // The phone's own limit, by its address.
  queue_->set_max_per_singer(3);
  // The limit per singer was raised first, so that the refusal can only come from the limit per
  // phone. Léo has nothing waiting, but this address already has Zoé's song.
  queue_->set_max_per_phone(1);
  EXPECT_EQ(seen(PHONE_A, "Léo")["refusal"], "Ce téléphone a déjà 1 chanson en attente");
  // What the refusal says is what the tap meets.
  const auto refused = add(songs[3].sid, 0, "Léo", PHONE_A);
  EXPECT_EQ(Json::parse(refused->body)["error"], "Ce téléphone a déjà 1 chanson en attente");
}

TEST_F(GuestServerTest, SearchMatchesAsTheSongsPage) {
  const Catalogue& cat = Catalogue::builtin();
  // The expected results come from the filter itself, not from a fixed list, so the test follows
  // the catalogue. It covers case, accents, several words, no match and the empty query.
  SongFilter filter(cat.songs());
  for (const char* q : {"amour", "AMOUR", "", "zzzz-nothing", "é", "celine dion", "karaoke academy"}) {
    auto r = get(with_token(
        "/api/search", std::string("&q=") + QUrl::toPercentEncoding(QString::fromUtf8(q)).toStdString()));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const Json got = Json::parse(r->body);
    const auto expected = filter.filter(SongQuery{QString::fromUtf8(q), {}, {}, /*words_in_album=*/true});
    // "total" counts every match, while "songs" is cut at SEARCH_MAX_RESULTS. The empty query
    // shows why both are needed: the page can say how many songs exist beyond those listed.
    EXPECT_EQ(got["total"], expected.size()) << q;
    ASSERT_EQ(got["songs"].size(), std::min<std::size_t>(expected.size(), GuestApi::SEARCH_MAX_RESULTS)) << q;
    // Compared place by place: the order has to agree with the filter's, not just the set of
    // songs.
    for (std::size_t i = 0; i < got["songs"].size(); ++i) EXPECT_EQ(got["songs"][i]["id"], expected[i]->sid);
  }
}

// With the folder's files known, phones see the songs the host has a video
// of, each with the versions it has, and cannot add another.
TEST_F(GuestServerTest, PhonesOfferOnlyTheVersionsTheHostHas) {
  const Catalogue& cat = Catalogue::builtin();
  const int first = cat.songs()[0].sid, second = cat.songs()[1].sid;
  // A bit mask per song: bit n set means version n is there. 0b0101 has bits 0 and 2, so versions
  // 0 and 2 can be added and version 1 cannot. A mask of 0 takes the song out of the search
  // altogether.
  server_->api().set_versions([&](int sid) { return sid == first ? 0b0101u : 0u; });
  auto r = get(with_token("/api/search", "&q="));
  ASSERT_TRUE(r && r->status == 200);
  const Json got = Json::parse(r->body);
  EXPECT_EQ(got["total"], 1);
  ASSERT_EQ(got["songs"].size(), 1u);
  EXPECT_EQ(got["songs"][0]["id"], first);
  EXPECT_EQ(got["songs"][0]["versions"], 0b0101);
  EXPECT_EQ(add(first, 1, "Léa")->status, 422);  // original voice without lyrics: no video
  EXPECT_EQ(add(second, 0, "Léa")->status, 422);
  EXPECT_EQ(add(first, 2, "Léa")->status, 200);
  EXPECT_EQ(queue_->size(), 1);
}

TEST_F(GuestServerTest, OnlyTheCompiledInFilesAreServedWithTheirHeaders) {
  const std::pair<std::string, std::string> files[] = {{"/?t=" + server_->token(), "text/html"},
                                                       {"/app.js", "text/javascript"},
                                                       {"/app.css", "text/css"},
                                                       {with_token("/api/info"), "application/json"}};
  for (const auto& [target, type] : files) {
    auto r = get(target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 200) << target;
    // rfind() from position 0 tests the start of the value, so a suffix such as "; charset=utf-8"
    // is accepted.
    EXPECT_EQ(r->get_header_value("Content-Type").rfind(type, 0), 0u) << target;
    // This policy makes browsers ignore inline styles and scripts, so the pages have to load
    // theirs from /app.css and /app.js.
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "default-src 'self'") << target;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << target;
  }
  for (const std::string target :
       {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/app.js/../../etc/passwd", "/web/index.html",
        "/CMakeLists.txt", "//etc/passwd"}) {
    // The right token is sent along, so that the 404 comes from the path itself and is not a 403
    // that would hide how the path was handled.
    auto r = get(target + "?t=" + server_->token());
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 404) << target;
    // The usual first entry of /etc/passwd starts with this text, so it would betray that a path
    // had left the served files.
    EXPECT_EQ(r->body.find("root:"), std::string::npos);
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << target;
  }
  // Refusals carry the same headers as pages: this request has no token.
  auto denied = get("/api/info");
  EXPECT_EQ(denied->get_header_value("Content-Security-Policy"), "default-src 'self'");
  auto wrong_method = client().Delete(with_token("/api/add"));
  ASSERT_TRUE(wrong_method);
  // The path exists but takes no DELETE, hence 405 and not 404.
  EXPECT_EQ(wrong_method->status, 405);
}

// How a request says where it ends: two readers must never disagree on it.
TEST_F(GuestServerTest, AmbiguousOrHugeFramingIsRefusedAtOnce) {
  // A deadline no loaded machine reaches: "at once" is well before it.
  GuestServer::Options o = loopback();
  o.request_deadline = 60s;
  start(o);
  // From here on this string hides the fixture's start(), so the restart has to stay above it.
  const std::string start = "POST " + with_token("/api/add") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                            "Content-Type: application/json\r\n";
  const std::string add_body =
      Json{{"song", first_song()}, {"version", 0}, {"singer", "Zoé"}, {"phone", PHONE_A}}.dump();
  // A second request hidden after the first's end, as a smuggler sends it.
  const std::string hidden = "GET " + with_token("/api/info") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // In the chunked case the body "0\r\n\r\n" is also exactly 5 bytes long, so both ways of reading
  // end at the same place, and it is refused all the same for giving two. The huge length is
  // refused from the header alone, as no body follows it.
  const struct Case {
    const char* label;
    std::string request;
    int status;
  } cases[] = {
      {"two lengths",
       start + "Content-Length: " + std::to_string(add_body.size()) + "\r\nContent-Length: 5\r\n\r\n" +
           add_body,
       400},
      {"two equal lengths",
       start + "Content-Length: " + std::to_string(add_body.size()) +
           "\r\nContent-Length: " + std::to_string(add_body.size()) + "\r\n\r\n" + add_body,
       400},
      {"chunks and a length",
       start + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + hidden, 400},
      {"a length beyond any body", start + "Content-Length: 99999999999\r\n\r\n", 413},
      {"a length that is no number", start + "Content-Length: 12x\r\n\r\n" + add_body, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection conn(server_->port());
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(conn.send(c.request));
    // The close is part of the refusal. Once the end of a request is in doubt, the bytes after it
    // must not be read as the next request.
    EXPECT_TRUE(conn.closed_within(10s));
    // At once: not after the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - began, server_->options().request_deadline);
    EXPECT_EQ(conn.status(), c.status) << conn.received().substr(0, 80);
    // The hidden request has a valid token, so it would be answered with 200 if the server went on
    // reading the connection.
    EXPECT_EQ(conn.received().find("200 OK"), std::string::npos) << "an answer after the refusal";
  }
  EXPECT_EQ(queue_->size(), 0);
}

// Bodies are counted as they arrive: a chunked one cannot pass the limit.
TEST_F(GuestServerTest, ChunkedBodiesMeetTheLimitAsTheyArrive) {
  // The server runs in this process, so whatever it buffers shows in this figure.
  const long before = rss_bytes();
  const struct Case {
    const char* label;
    char fill;
    std::size_t megabytes;
  } cases[] = {{"200 MB of a name", 'a', 200}, {"50 MB of brackets", '[', 50}};
  // The two fills differ for a JSON parser: a long run of letters, and brackets that would open
  // one level each. Neither should get as far as being parsed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RawConnection conn(server_->port());
    // A chunked request announces no total length, so it cannot be refused from its headers as a
    // large Content-Length is.
    ASSERT_TRUE(conn.send("POST " + with_token("/api/add") +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n"));
    // A chunk is its size in hexadecimal, the data and a line end: 65,536 bytes give "10000\r\n",
    // the data, then "\r\n". It is built once and sent again and again.
    const std::string chunk = [&] {
      std::string data(64 * 1024, c.fill);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", data.size());
      return size + data + "\r\n";
    }();
    // Counts what the socket accepted. The loop ends early when the server closes and a send
    // fails; shifting by 20 turns megabytes into bytes, so 50 becomes 52,428,800.
    std::size_t sent = 0;
    while (sent < c.megabytes << 20 && conn.send(chunk)) sent += chunk.size();
    EXPECT_LT(sent, c.megabytes << 20) << "the server read it all";
    EXPECT_TRUE(conn.closed_within(10s));
    // The refusal has to arrive although the client was still sending when the server closed.
    EXPECT_EQ(conn.status(), 413) << conn.received().substr(0, 80);
  }
  EXPECT_EQ(queue_->size(), 0);
  // Under 10 MiB of growth after up to 250 MB offered: the excess was not kept in memory.
  EXPECT_LT(rss_bytes() - before, 10L << 20);
  EXPECT_EQ(get(with_token("/api/info"))->status, 200);
}

TEST_F(GuestServerTest, OtherSitesAndOtherNamesAreRefused) {
  const std::string body =
      Json{{"song", first_song()}, {"version", 0}, {"singer", "Zoé"}, {"phone", PHONE_A}}.dump();
  // What a page on another site can send without asking first.
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded",
                           "multipart/form-data; boundary=x", "application/jsonp", ""}) {
    // The empty type stands for a header that is present but has no value. "application/jsonp"
    // checks that the type is compared whole and not by its beginning.
    const std::string header = *type ? std::string("Content-Type: ") + type + "\r\n" : "Content-Type:\r\n";
    EXPECT_EQ(exchange(server_->port(), 0, "POST", with_token("/api/add"), body, header).status, 415) << type;
  }
  EXPECT_EQ(queue_->size(), 0);
  // The same body passes once the type is right. Its case and the charset parameter do not matter.
  EXPECT_EQ(exchange(server_->port(), 0, "POST", with_token("/api/add"), body,
                     "Content-Type: Application/JSON; charset=utf-8\r\n")
                .status,
            200);
  // Names: this machine's only.
  const std::string port = std::to_string(server_->port());
  // A page under a foreign name that resolves to this machine still sends that name as Host, so
  // the name is checked even with a valid token. The port is optional, case and a final dot are
  // ignored, and "127.0.0.1.evil.example" shows that a matching beginning is not enough.
  const std::pair<std::string, int> hosts[] = {{"127.0.0.1:" + port, 200},
                                               {"127.0.0.1", 200},
                                               {"localhost:" + port, 200},
                                               {"LOCALHOST.", 200},
                                               {"evil.example:" + port, 421},
                                               {"evil.example", 421},
                                               {"127.0.0.1.evil.example", 421},
                                               {"10.255.255.1:" + port, 421},
                                               {"", 421}};
  for (const auto& [host, status] : hosts) {
    RawConnection conn(server_->port());
    // Written by hand because the Host header itself is under test, down to an empty one.
    conn.send("GET " + with_token("/api/info") + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    ASSERT_TRUE(conn.answer_within(10s)) << host;
    EXPECT_EQ(conn.status(), status) << host;
  }
}

TEST_F(GuestServerTest, PhonesAreCountedAndSharedOutByAddress) {
  const int port = server_->port();
  // One address naming itself as many phones is one phone.
  for (const char* id : {PHONE_A, PHONE_B, "cccccccccccccccccccccccc"})
    EXPECT_EQ(exchange(port, 1, "GET", with_token("/api/queue", std::string("&p=") + id)).status, 200);
  EXPECT_EQ(exchange(port, 2, "GET", with_token("/api/queue")).status, 200);
  // Four requests with three ids and one without, but from two addresses: the count follows the
  // address.
  EXPECT_EQ(server_->api().phones_seen(), 2);
  // And it has its fair share of the queue, whatever ids and names it gives.
  const auto& songs = Catalogue::builtin().songs();
  // Four different singers, so the limit per singer plays no part. The ids change as well, which
  // leaves the address as the one thing the fourth request shares with the first three.
  const char* names[] = {"Léa", "Bob", "Zoé", "Max"};
  const char* ids[] = {PHONE_A, PHONE_B, PHONE_A, "dddddddddddddddddddddddd"};
  for (int i = 0; i < 4; ++i) {
    const auto r = exchange(
        port, 3, "POST", with_token("/api/add"),
        Json{{"song", songs[i].sid}, {"version", 0}, {"singer", names[i]}, {"phone", ids[i]}}.dump());
    EXPECT_EQ(r.status, i < 3 ? 200 : 422) << names[i];
    if (i == 3) {
      EXPECT_EQ(Json::parse(r.body)["error"], "Ce téléphone a déjà 3 chansons en attente");
    }
  }
  EXPECT_EQ(queue_->entries().front().address, QString::fromStdString(LoopbackPhone::address(3)));
  // Blocked by the host: its songs go, its next is refused.
  queue_->block_address(QString::fromStdString(LoopbackPhone::address(3)));
  // Blocking took away the three songs already accepted from that address.
  EXPECT_EQ(queue_->size(), 0);
  // The queue is empty now, so no limit can explain this refusal: it is the block. The same body
  // from address 4 is accepted below.
  EXPECT_EQ(
      exchange(port, 3, "POST", with_token("/api/add"),
               Json{{"song", songs[0].sid}, {"version", 0}, {"singer", "Léa"}, {"phone", PHONE_A}}.dump())
          .status,
      422);
  EXPECT_EQ(
      exchange(port, 4, "POST", with_token("/api/add"),
               Json{{"song", songs[0].sid}, {"version", 0}, {"singer", "Léa"}, {"phone", PHONE_A}}.dump())
          .status,
      200);
}

// The stream of a phone: the queue at once, each change as it happens,
// a comment while idle, and only what changed after a reconnection.
TEST_F(GuestServerTest, PhonesFollowTheQueueOnAStream) {
  GuestServer::Options o = loopback();
  // Short enough for the idle comments to arrive within the waits of this test.
  o.stream_keep_alive = 300ms;
  start(o);
  const auto& songs = Catalogue::builtin().songs();
  RawConnection phone(server_->port(), 1);
  ASSERT_TRUE(phone.send("GET " + with_token("/api/events", std::string("&p=") + PHONE_A) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // An empty line ends an event. The HTTP headers end in "\r\n\r\n", which does not contain
  // "\n\n", so this waits for the first whole event and not just for the headers.
  ASSERT_TRUE(phone.read_until("\n\n", 10s));
  EXPECT_NE(phone.received().find("Content-Type: text/event-stream"), std::string::npos);
  // The event's id is the queue's revision. A browser sends the last id back as Last-Event-ID when
  // it reconnects, which is how the server knows what the phone already has.
  EXPECT_NE(phone.received().find("id: " + std::to_string(queue_->revision()) + "\nevent: queue\ndata: {"),
            std::string::npos)
      << phone.received();
  // A change by the host reaches it.
  phone.forget();
  ASSERT_TRUE(queue_->add("Léa", songs[0].sid, {}).ok());
  ASSERT_TRUE(phone.read_until("\"singer\":\"Léa\"", 10s)) << phone.received();
  EXPECT_NE(phone.received().find("id: " + std::to_string(queue_->revision())), std::string::npos);
  // Its own song is marked as its own.
  phone.forget();
  ASSERT_EQ(add(songs[1].sid, 0, "Zoé", PHONE_A)->status, 200);
  // Zoé's song stands second, after the host's, so this phone's own places are [2].
  ASSERT_TRUE(phone.read_until("\"mine\":[2]", 10s)) << phone.received();
  // Idle: a comment now and then keeps the line open.
  phone.forget();
  // A line that starts with a colon is a comment in an event stream: browsers skip it, so it keeps
  // the connection in use without waking the page.
  ASSERT_TRUE(phone.read_until(": \n\n", 10s));
  EXPECT_EQ(phone.received().find("data:"), std::string::npos);

  // Reconnecting with the revision it has: nothing until the next change.
  RawConnection again(server_->port(), 1);
  ASSERT_TRUE(again.send(
      "GET " + with_token("/api/events") +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nLast-Event-ID: " + std::to_string(queue_->revision()) + "\r\n\r\n"));
  ASSERT_TRUE(again.read_until(": \n\n", 10s));
  // The first thing to arrive is an idle comment, with no event before it: the revision sent was
  // current.
  EXPECT_EQ(again.received().find("data:"), std::string::npos);
  queue_->clear();
  ASSERT_TRUE(again.read_until("\"entries\":[]", 10s)) << again.received();
  // The name its page holds: the limit it would meet, on every change.
  ASSERT_TRUE(queue_->add("Zoé", songs[1].sid, {}).ok());
  RawConnection named(server_->port(), 1);
  ASSERT_TRUE(named.send("GET " + with_token("/api/events", std::string("&p=") + PHONE_A + "&s=zo%C3%A9") +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(named.read_until("\n\n", 10s));
  // One song waiting is below the limit, so the name sent with the stream brings no refusal yet.
  EXPECT_EQ(named.received().find("refusal"), std::string::npos) << named.received();
  named.forget();
  // Changing the limit counts as a change of the queue, so it is pushed to the open stream without
  // a new song.
  queue_->set_max_per_singer(1);
  ASSERT_TRUE(named.read_until("\"refusal\":\"zoé a déjà 1 chanson en attente\"", 10s)) << named.received();
  // Without the token: no stream.
  EXPECT_EQ(exchange(server_->port(), 1, "GET", "/api/events?t=wrong").status, 403);
}

// A crowd: 60 phones, each from its own address, half on a stream and half
// polling; every one sees the host's change and searches are answered.
TEST_F(GuestServerTest, SixtyPhonesAreAllServed) {
  constexpr int PHONES = 60;
  const int port = server_->port();
  std::vector<std::unique_ptr<RawConnection>> streams;
  // Streams take addresses 1 to 30 and pollers 31 to 60, so no address carries the load of two
  // phones.
  for (int i = 1; i <= PHONES / 2; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port, i));
    ASSERT_TRUE(
        streams.back()->send("GET " + with_token("/api/events") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  }
  // All streams must have had their first event before the host adds the song, and then forget it.
  // "Léa" can then only come from the pushed change.
  for (auto& s : streams) ASSERT_TRUE(s->read_until("event: queue", 20s));
  for (auto& s : streams) s->forget();
  ASSERT_TRUE(queue_->add("Léa", first_song(), {}).ok());
  std::atomic<int> polled_ok = 0;
  std::atomic<int> searched_ok = 0;
  std::vector<std::thread> pollers;
  for (int i = PHONES / 2 + 1; i <= PHONES; ++i)
    pollers.emplace_back([&, i] {
      // The song was added before the pollers start, so their first answer must already contain
      // it.
      if (exchange(port, i, "GET", with_token("/api/queue")).body.find("Léa") != std::string::npos)
        ++polled_ok;
      for (int k = 0; k < 5; ++k)
        if (exchange(port, i, "GET", with_token("/api/search", "&q=amour")).status == 200) ++searched_ok;
    });
  for (auto& t : pollers) t.join();
  for (auto& s : streams) EXPECT_TRUE(s->read_until("\"singer\":\"Léa\"", 20s));
  EXPECT_EQ(polled_ok, PHONES / 2);
  EXPECT_EQ(searched_ok, PHONES / 2 * 5);
  // Phones on a stream are counted like those that poll: 30 + 30.
  EXPECT_EQ(server_->api().phones_seen(), PHONES);
}

// 200 addresses holding 8 unfinished requests each: far beyond the total
// of connections. A phone still gets in and is answered.
TEST_F(GuestServerTest, SlowCrowdsFromManyAddressesLeaveRoomForPhones) {
  constexpr int ADDRESSES = 200;
  constexpr int EACH = 8;
  const int port = server_->port();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int a = 1; a <= ADDRESSES; ++a)
    for (int k = 0; k < EACH; ++k) {
      // Addresses 101 to 300, so the phone at address 1 below has none of these connections to its
      // name. The vector keeps all 1,600 client ends open during the searches.
      slow.push_back(std::make_unique<RawConnection>(port, 100 + a));
      // The headers never end, so the server cannot answer. The result is ignored because the
      // server may turn such connections away.
      slow.back()->send("GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
  int served = 0;
  for (int i = 0; i < 20; ++i)
    served += exchange(port, 1, "GET", with_token("/api/search", "&q=amour")).status == 200;
  // All twenty must succeed, each on a new connection made while the crowd still holds its own.
  EXPECT_EQ(served, 20);
}

TEST(GuestQuery, DecodesAsBrowsersEncode) {
  // '+' is a space and %XX a byte, so %C3%A9 is "é". The first of two equal names counts. A name
  // without '=' has an empty value, an empty name is kept and an empty piece is dropped. Broken
  // escapes such as "%zz%4" stay as they are. "%00" gives one zero byte, which needs the counted
  // constructor because a plain literal would end there.
  const std::pair<std::string, std::map<std::string, std::string>> cases[] = {
      {"t=abc&q=Zo%C3%A9+et+L%C3%A9o", {{"t", "abc"}, {"q", "Zoé et Léo"}}},
      {"q=100%25&q=second", {{"q", "100%"}}},
      {"a&=x&&b=", {{"a", ""}, {"", "x"}, {"b", ""}}},
      {"q=%zz%4", {{"q", "%zz%4"}}},
      {"q=%00", {{"q", std::string(1, '\0')}}},
      {"", {}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(GuestApi::parse_query(query), expected) << query;
}

}  // namespace
