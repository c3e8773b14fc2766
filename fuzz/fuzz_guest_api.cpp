// Feeds arbitrary bytes to the guests' request handling as a phone (or a LAN
// stranger) could send them: a method and path, a query string, a JSON body,
// its content type and the sender's address.
// What must always hold: no crash, no exception, a known status, JSON
// answers that parse, nothing served without the token, and the queue
// within its limits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "party/guest_api.h"
#include "party/queue.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* TOKEN = "fuzzfuzzfuzzfuzzfuzzfu";

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

QByteArray read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return QByteArray::fromStdString(s.str());
}

struct World {
  fs::path dir;
  Catalogue catalogue;
  std::unique_ptr<SingerQueue> queue;
  std::unique_ptr<GuestApi> api;
};

World& world() {
  static World* w = [] {
    auto* made = new World;
    made->dir = fs::temp_directory_path() / ("voxaria_fuzz_guest_" + std::to_string(::getpid()));
    fs::create_directories(made->dir);
    const fs::path data = fs::path(VOXARIA_ROOT) / "data";
    QString error;
    auto cat =
        Catalogue::parse(read_bytes(data / "songs.tsv"), read_bytes(data / "album_folders.tsv"), &error);
    check(cat.has_value(), "the catalogue loads");
    made->catalogue = std::move(*cat);
    made->queue = std::make_unique<SingerQueue>(made->dir / "queue.json");
    made->api = std::make_unique<GuestApi>(*made->queue, made->catalogue);
    made->api->set_token(TOKEN);
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  if (size == 0) return 0;
  // First byte: the route and whether the token comes first; then the
  // query string up to the first newline, the body after it.
  const std::uint8_t head = data[0];
  static const char* const PATHS[] = {"/",          "/app.js",   "/app.css", "/api/search",
                                      "/api/queue", "/api/info", "/api/add", "/api/cancel"};
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nl = input.find('\n');
  const std::string query = input.substr(0, nl);
  const std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);
  const bool with_token = head & 0x08;
  const bool raw_path = (head & 0x70) == 0x70;  // the whole query line is the target
  GuestRequest req;
  req.method = (head & 0x80) ? "POST" : "GET";
  req.target = raw_path ? query
                        : std::string(PATHS[head & 0x07]) + "?" +
                              (with_token ? "t=" + std::string(TOKEN) + "&" : "") + query;
  req.body = body;
  static const char* const CLIENTS[] = {"192.0.2.1", "192.0.2.2", "2001:db8::1"};
  req.client = CLIENTS[size % 3];
  static const char* const TYPES[] = {"application/json", "text/plain", "",
                                      "Application/JSON; charset=utf-8"};
  req.content_type = TYPES[(size / 3) % 4];

  const GuestReply reply = w.api->handle(req);
  check(reply.status == 200 || reply.status == 400 || reply.status == 403 || reply.status == 404 ||
            reply.status == 405 || reply.status == 415 || reply.status == 422,
        "a known status");
  check(!reply.type.empty(), "a content type");
  if (reply.type.rfind("application/json", 0) == 0)
    check(!nlohmann::json::parse(reply.body, nullptr, false).is_discarded(), "JSON answers parse");
  const std::size_t question = req.target.find('?');
  const auto params = GuestApi::parse_query(
      question == std::string::npos ? std::string_view() : std::string_view(req.target).substr(question + 1));
  const auto t = params.find("t");
  const bool token_given = t != params.end() && w.api->token_ok(t->second);
  if (req.target.rfind("/api/", 0) == 0 && !token_given)
    check(reply.status == 403 && reply.body.empty(), "no token, nothing");
  check(w.queue->size() <= SingerQueue::MAX_ENTRIES, "the queue's cap");

  // The query parser on its own, and the name rules on any text.
  GuestApi::parse_query(input);
  GuestApi::json_type(query);
  const QString name = QString::fromUtf8(body);
  SingerQueue::name_refusal(name);
  check(SingerQueue::clean_name(SingerQueue::clean_name(name)) == SingerQueue::clean_name(name),
        "a clean name stays as it is");
  if (w.queue->size() > 150) w.queue->clear();
  return 0;
}
