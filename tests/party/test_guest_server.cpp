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

#include "catalogue/catalogue.h"
#include "catalogue/song_filter.h"
#include "party/guest_server.h"
#include "party/queue.h"

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* PHONE_A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* PHONE_B = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// A raw TCP connection to the server, for what a well-behaved client never sends.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; }
  // Everything until the server closes, or `wait` passes.
  std::string read_all(std::chrono::milliseconds wait) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (::poll(&p, 1, int(std::max<long long>(1, left.count()))) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, std::size_t(n));
    }
    return out;
  }
  // Whether the server has closed the connection within `wait`.
  bool closed_within(std::chrono::milliseconds wait) {
    read_all(wait);
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

class GuestServerTest : public ::testing::Test {
 protected:
  static GuestServer::Options loopback() {
    GuestServer::Options o;
    o.host = "127.0.0.1";
    o.first_port = 18800;
    return o;
  }

  void SetUp() override { start(loopback()); }

  void start(const GuestServer::Options& options) {
    server_.reset();
    queue_ = std::make_unique<SingerQueue>(std::filesystem::path(tmp_.path().toStdString()) / "queue.json");
    server_ = std::make_unique<GuestServer>(*queue_, Catalogue::builtin(), options);
    ASSERT_TRUE(server_->start());
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  std::string with_token(const std::string& path, const std::string& more = {}) const {
    return path + "?t=" + server_->token() + more;
  }
  httplib::Result get(const std::string& target) const { return client().Get(target); }
  httplib::Result post(const std::string& path, const std::string& body) const {
    return client().Post(with_token(path), body, "application/json");
  }
  httplib::Result add(int song, int version, const std::string& singer,
                      const std::string& phone = PHONE_A) const {
    return post("/api/add",
                Json{{"song", song}, {"version", version}, {"singer", singer}, {"phone", phone}}.dump());
  }
  Json queue_seen_by(const std::string& phone) const {
    auto r = get(with_token("/api/queue", "&p=" + phone));
    EXPECT_TRUE(r && r->status == 200);
    return r ? Json::parse(r->body) : Json();
  }
  int first_song() const { return Catalogue::builtin().songs().front().sid; }

  QTemporaryDir tmp_;
  std::unique_ptr<SingerQueue> queue_;
  std::unique_ptr<GuestServer> server_;
};

TEST_F(GuestServerTest, EveryCallNeedsTheNightsToken) {
  const std::string right = server_->token();
  ASSERT_EQ(right.size(), 22u);  // 128 bits, base64url
  std::string off_by_one = right;
  off_by_one.back() = off_by_one.back() == 'A' ? 'B' : 'A';
  const std::string targets[] = {"/api/search", "/api/queue", "/api/info"};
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
  ASSERT_TRUE(held.send("GET /api/info?t=" + first + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(held.read_all(500ms).find("200 OK"), std::string::npos);

  server_->stop();
  EXPECT_FALSE(server_->running());
  EXPECT_TRUE(held.closed_within(2000ms));
  EXPECT_FALSE(RawConnection(port).connected());

  ASSERT_TRUE(server_->start());
  EXPECT_NE(server_->token(), first);
  auto old = get("/api/info?t=" + first);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 403);
}

TEST_F(GuestServerTest, TakesTheNextPortWhenItsOwnIsBusy) {
  const int taken = server_->port();
  QTemporaryDir other;
  SingerQueue q2(std::filesystem::path(other.path().toStdString()) / "q.json");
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
  auto r = post("/api/add", big.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(queue_->size(), 0);

  RawConnection conn(server_->port());
  ASSERT_TRUE(conn.send("GET /api/info?t=" + server_->token() +
                        " HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(9 * 1024, 'a') + "\r\n\r\n"));
  const std::string answer = conn.read_all(3000ms);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer.substr(0, 80);
  EXPECT_TRUE(conn.closed_within(100ms));
}

TEST_F(GuestServerTest, ASlowClientIsCutOffAtTheDeadline) {
  GuestServer::Options o = loopback();
  o.request_deadline = 1000ms;
  start(o);
  RawConnection slow(server_->port());
  ASSERT_TRUE(slow.connected());
  const auto began = std::chrono::steady_clock::now();
  // A byte every 200 ms: each read is quick, the request never ends.
  const std::string request = "GET /api/info?t=" + server_->token() + " HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  bool cut = false;
  for (char c : request + std::string(200, 'a')) {
    if (!slow.send(std::string(1, c)) || slow.closed_within(std::chrono::milliseconds(c == 'a' ? 200 : 1))) {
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
    ASSERT_TRUE(held.back()->send("GET /api/info?t=" + server_->token() + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(held.back()->read_all(500ms).find("200 OK"), std::string::npos);
  }
  RawConnection extra(server_->port());
  extra.send("GET /api/info?t=" + server_->token() + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(extra.read_all(1000ms).find("200 OK"), std::string::npos);
  // One let go: a new one is served.
  held.pop_back();
  std::this_thread::sleep_for(100ms);
  auto r = get(with_token("/api/info"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(GuestServerTest, AFloodGetsTooManyRequests) {
  int ok = 0;
  int refused = 0;
  int other = 0;
  httplib::Client c = client();
  c.set_keep_alive(true);
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    auto r = c.Get(with_token("/api/search", "&q=amour"));
    const int status = r ? r->status : 0;
    (status == 200 ? ok : status == 429 ? refused : other) += 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(other, 0);
  EXPECT_GT(refused, 0);
  // The burst, then the steady flow while the flood lasted.
  const GuestServer::Options& o = server_->options();
  EXPECT_LE(ok, o.request_burst + int(seconds * o.requests_per_minute / 60.0) + 2);
  EXPECT_GE(ok, o.request_burst);
  auto r = c.Get(with_token("/api/info"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 429);
  EXPECT_EQ(r->get_header_value("Retry-After"), "5");
}

TEST_F(GuestServerTest, MalformedChangesAreRefusedAndChangeNothing) {
  const int song = first_song();
  auto body = [&](const Json& singer, const Json& s = Json(), const Json& v = 0,
                  const Json& phone = PHONE_A) {
    return Json{{"song", s.is_null() ? Json(song) : s}, {"version", v}, {"singer", singer}, {"phone", phone}}
        .dump();
  };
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
  EXPECT_EQ(e.source, SingerQueue::Source::guest);
}

TEST_F(GuestServerTest, TheQueuesOwnLimitsHoldForGuests) {
  const auto& songs = Catalogue::builtin().songs();
  for (int i = 0; i < SingerQueue::MAX_PER_SINGER; ++i) ASSERT_EQ(add(songs[i].sid, 0, "Zoé")->status, 200);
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
  EXPECT_EQ(seen_a["mine"], Json::array({1}));
  EXPECT_EQ(seen_a["entries"][0]["singer"], "Zoé");
  EXPECT_EQ(seen_a["entries"][0]["title"], songs[0].title.toStdString());
  EXPECT_EQ(seen_a["entries"][0]["version"], 2);
  EXPECT_EQ(seen_a["entries"][0]["guest"], true);
  EXPECT_EQ(seen_a["entries"][1]["guest"], false);
  EXPECT_EQ(seen_a["entries"][2]["mine"], false);
  // No phone learns another's id.
  const std::string raw = get(with_token("/api/queue", std::string("&p=") + PHONE_A))->body;
  EXPECT_EQ(raw.find(PHONE_B), std::string::npos);
  EXPECT_EQ(queue_seen_by(PHONE_B)["mine"], Json::array({3}));

  // Unchanged since the revision a phone holds: a short answer.
  const Json again =
      queue_seen_by(PHONE_A + std::string("&v=") + std::to_string(seen_a["v"].get<std::uint64_t>()));
  EXPECT_FALSE(again.contains("entries"));

  const auto host_id = queue_->entries()[1].id;
  const auto a_id = seen_a["entries"][0]["id"].get<std::uint64_t>();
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
  EXPECT_NE(queue_seen_by(PHONE_A)["v"], seen_a["v"]);
}

TEST_F(GuestServerTest, SearchMatchesAsTheSongsPage) {
  const Catalogue& cat = Catalogue::builtin();
  SongFilter filter(cat.songs());
  for (const char* q : {"amour", "AMOUR", "", "zzzz-nothing", "é", "celine dion", "karaoke academy"}) {
    auto r = get(with_token(
        "/api/search", std::string("&q=") + QUrl::toPercentEncoding(QString::fromUtf8(q)).toStdString()));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const Json got = Json::parse(r->body);
    const auto expected = filter.filter(SongQuery{QString::fromUtf8(q), {}, {}, /*words_in_album=*/true});
    EXPECT_EQ(got["total"], expected.size()) << q;
    ASSERT_EQ(got["songs"].size(), std::min<std::size_t>(expected.size(), GuestApi::SEARCH_MAX_RESULTS)) << q;
    for (std::size_t i = 0; i < got["songs"].size(); ++i) EXPECT_EQ(got["songs"][i]["id"], expected[i]->sid);
  }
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
    EXPECT_EQ(r->get_header_value("Content-Type").rfind(type, 0), 0u) << target;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "default-src 'self'") << target;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << target;
  }
  for (const std::string target :
       {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/app.js/../../etc/passwd", "/web/index.html",
        "/CMakeLists.txt", "//etc/passwd"}) {
    auto r = get(target + "?t=" + server_->token());
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 404) << target;
    EXPECT_EQ(r->body.find("root:"), std::string::npos);
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << target;
  }
  auto denied = get("/api/info");
  EXPECT_EQ(denied->get_header_value("Content-Security-Policy"), "default-src 'self'");
  auto wrong_method = client().Delete(with_token("/api/add"));
  ASSERT_TRUE(wrong_method);
  EXPECT_EQ(wrong_method->status, 405);
}

TEST(GuestQuery, DecodesAsBrowsersEncode) {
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
