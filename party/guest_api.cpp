/*
 * Answers guests' requests as plain values, with no socket code. handle() splits and decodes the
 * target, checks the token, notes the sender's address and passes the call to one private method,
 * which reads the catalogue or works on the queue and returns a status, a type and a body. Queue
 * replies start from a view cached per queue revision, to which queue_json() adds each phone's own
 * part. Server threads share this object: `mutex_` guards the token and the addresses seen,
 * `view_mutex_` the cached view, while the callbacks and the countdown have no lock and must be
 * set before serving.
 */
#include "party/guest_api.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "app/version_look.h"
#include "catalogue/catalogue.h"
#include "party/queue.h"

using Json = nlohmann::json;

namespace {

// The size at which heard_from() starts to drop addresses.
constexpr std::size_t SEEN_MAX = 1000;
constexpr std::size_t PHONE_MIN_CHARS = 16;
constexpr std::size_t PHONE_MAX_CHARS = 64;
// Far more than any name the queue takes, which says so.
constexpr std::size_t SINGER_MAX_BYTES = 1024;

const char* const JSON_TYPE = "application/json; charset=utf-8";

// Bytes that are not valid UTF-8 are written as the replacement character; with the library's
// default handler dump() would throw on them.
GuestReply json_reply(int status, const Json& body) {
  return {status, JSON_TYPE, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

GuestReply error_reply(int status, const QString& message) {
  return json_reply(status, Json{{"error", message.toStdString()}});
}

// A phone's own id: made by its page from random bytes.
bool phone_ok(std::string_view phone) {
  return phone.size() >= PHONE_MIN_CHARS && phone.size() <= PHONE_MAX_CHARS &&
         std::all_of(phone.begin(), phone.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                  c == '_';
         });
}

// Returns -1 for anything but a hex digit, which percent_decode() takes as the sign to leave the
// text alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A missing parameter and an empty one look the same to the caller.
std::string param(const std::map<std::string, std::string>& params, const char* name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The compiled-in page, read once.
struct WebFile {
  const char* path;
  const char* resource;
  const char* type;
};
constexpr std::array<WebFile, 3> WEB_FILES = {{
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/web/app.css", "text/css; charset=utf-8"},
}};

// `f` must be an element of WEB_FILES itself, not a copy, because its index comes from its
// address. The contents are loaded on the first call, and the language makes other threads wait
// for that. A resource that does not open stays an empty string, which file() answers with 404.
const std::string& web_file(const WebFile& f) {
  static const std::array<std::string, WEB_FILES.size()> contents = [] {
    std::array<std::string, WEB_FILES.size()> all;
    for (std::size_t i = 0; i < WEB_FILES.size(); ++i) {
      QFile file(QString::fromLatin1(WEB_FILES[i].resource));
      if (file.open(QIODevice::ReadOnly)) all[i] = file.readAll().toStdString();
    }
    return all;
  }();
  return contents[std::size_t(&f - WEB_FILES.data())];
}

// Shown instead of the page when the link has no token or an old one.
// The style sheet is the page's own: the policy forbids inline styles.
const char* const EXPIRED_PAGE =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>VOXARIA</title><link rel=\"stylesheet\" href=\"/app.css\"></head><body>"
    "<header><h1>🎤 VOXARIA</h1></header><section class=\"blocked\">"
    "<p>Ce lien n’est pas (ou plus) valable.</p><p>Scanne le code affiché sur l’écran de la soirée.</p>"
    "</section></body></html>";

}  // namespace

// The queue and the catalogue are kept by reference and must outlive this object. The filter is
// built here once, from the songs the catalogue holds at this moment.
GuestApi::GuestApi(SingerQueue& queue, const Catalogue& catalogue)
    : queue_(queue), catalogue_(catalogue), filter_(catalogue.songs()) {}

std::string GuestApi::new_token() {
  // Four 32-bit words make the 16 bytes. Base64 turns them into 24 characters, the last two of
  // them padding, which is left out.
  std::array<quint32, TOKEN_BYTES / 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  QByteArray bytes;
  // Shifting takes the high byte first whatever the machine's byte order: 0x01020304 gives 01 02
  // 03 04.
  for (quint32 w : words)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((w >> shift) & 0xFF));
  // base64url: 22 characters that need no escaping in a link.
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// Replacing the token shuts out links that carry the old one from their next call.
void GuestApi::set_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  token_ = token;
}

std::string GuestApi::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

// The test for an empty stored token comes first: without it an empty `given` would have the same
// length, show no difference and pass.
bool GuestApi::token_ok(std::string_view given) const {
  std::lock_guard lock(mutex_);
  // The length of a token is no secret; its characters are compared all
  // the way, whatever the first difference.
  if (token_.empty() || given.size() != token_.size()) return false;
  unsigned char diff = 0;
  // Each differing pair of characters sets at least one bit, and OR never clears it, so `diff`
  // ends at 0 only when all are equal.
  for (std::size_t i = 0; i < token_.size(); ++i) diff |= static_cast<unsigned char>(token_[i] ^ given[i]);
  return diff == 0;
}

// Counts what `seen_` still holds. heard_from() may already have dropped addresses silent for more
// than 60 s, so a longer window can miss some.
int GuestApi::phones_seen(std::chrono::seconds window) const {
  const auto since = std::chrono::steady_clock::now() - window;
  std::lock_guard lock(mutex_);
  return int(std::count_if(seen_.begin(), seen_.end(), [&](const auto& kv) { return kv.second >= since; }));
}

// Counted by address: a phone id is whatever the sender says it is.
void GuestApi::heard_from(const std::string& client) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Keeps the map at 1000 addresses at most. A full map first loses those silent for over 60 s; if
  // that frees nothing it is emptied, and phones still open come back with their next poll.
  if (seen_.size() >= SEEN_MAX) {
    std::erase_if(seen_, [&](const auto& kv) { return kv.second < now - std::chrono::seconds(60); });
    if (seen_.size() >= SEEN_MAX) seen_.clear();
  }
  seen_[client] = now;
}

// Compares only the media type, without parameters, outer blanks or case: "Application/JSON;
// charset=utf-8" passes, "text/plain" and an empty header do not.
bool GuestApi::json_type(std::string_view content_type) {
  const std::string_view media = content_type.substr(0, content_type.find(';'));
  const std::size_t first = media.find_first_not_of(" \t");
  const std::size_t last = media.find_last_not_of(" \t");
  if (first == std::string_view::npos) return false;
  const std::string_view word = media.substr(first, last - first + 1);
  static constexpr std::string_view JSON = "application/json";
  return word.size() == JSON.size() && std::equal(word.begin(), word.end(), JSON.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
         });
}

std::string GuestApi::percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands, and so is
    // "%zz".
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The decoded character goes straight to the output and is not looked at again: with
        // `plus_is_space`, "a%2Bb+c" becomes "a+b c".
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (c == '+' && plus_is_space) ? ' ' : c;
  }
  return out;
}

// Splits at "&" and "=" before decoding, so that an encoded "%26" or "%3D" stays part of its
// value. "a=1&b&a=2" gives a = "1" and b = "".
std::map<std::string, std::string> GuestApi::parse_query(std::string_view query) {
  std::map<std::string, std::string> params;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string name = percent_decode(pair.substr(0, eq), true);
    const std::string value =
        eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
    // try_emplace() leaves an existing entry alone, which is what makes the first of a repeated
    // name win.
    params.try_emplace(name, value);
  }
  return params;
}

GuestReply GuestApi::handle(const GuestRequest& request) {
  const std::string_view target = request.target;
  const std::size_t question = target.find('?');
  // The path is cut at "?" before it is decoded, so an encoded "%3F" stays in the path. A "+" is a
  // plain character here, unlike in the query.
  const std::string path = percent_decode(target.substr(0, question), false);
  const auto params =
      parse_query(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
  const bool token_given = token_ok(param(params, "t"));
  // HEAD takes the same branches as GET and gets the same reply, body included.
  const bool get = request.method == "GET" || request.method == "HEAD";

  if (path.rfind("/api/", 0) != 0) {
    if (!get) return {405, "text/plain; charset=utf-8", "Méthode non permise"};
    return file(path, token_given);
  }
  // Comes before any routing: without the token an unknown /api/ path gives 403 like a known one,
  // not 404.
  if (!token_given) return {403, "text/plain; charset=utf-8", {}};

  // Noted only once the token has matched, so requests without it do not count in phones_seen().
  heard_from(request.client);
  const bool post = request.method == "POST";
  if (post && (path == "/api/add" || path == "/api/cancel") && !json_type(request.content_type))
    return error_reply(415, QStringLiteral("Requête illisible"));
  if (path == "/api/search" && get) return search(params);
  if (path == "/api/queue" && get) return queue_state(params, request.client);
  if (path == "/api/info" && get) return info();
  if (path == "/api/add" && post) return add(request.body, request.client);
  if (path == "/api/cancel" && post) return cancel(request.body);
  // Reached when no route matched: a known path means the method was wrong, so 405; any other path
  // falls through to 404.
  if (path == "/api/search" || path == "/api/queue" || path == "/api/info" || path == "/api/add" ||
      path == "/api/cancel")
    return {405, "text/plain; charset=utf-8", "Méthode non permise"};
  return {404, "text/plain; charset=utf-8", "Introuvable"};
}

// Serves only exact matches from WEB_FILES, so a request's path never reaches the file system. An
// empty body means the resource did not load and ends in 404.
GuestReply GuestApi::file(const std::string& path, bool token_given) const {
  for (const WebFile& f : WEB_FILES) {
    if (path != f.path) continue;
    // The page itself is the door: without the night's token it says so and
    // shows nothing else. Its script and style hold no data.
    if (path == "/" && !token_given) return {403, "text/html; charset=utf-8", EXPIRED_PAGE};
    const std::string& body = web_file(f);
    if (body.empty()) break;
    return {200, f.type, body};
  }
  return {404, "text/plain; charset=utf-8", "Introuvable"};
}

GuestReply GuestApi::search(const std::map<std::string, std::string>& params) const {
  SongQuery query;
  // Cut after decoding, so the limit counts QString characters rather than the bytes sent.
  query.search = QString::fromUtf8(param(params, "q")).left(SEARCH_MAX_CHARS);
  query.words_in_album = true;  // a guest may remember the disc rather than the title
  const std::vector<const Song*> rows = filter_.filter(query);
  Json songs = Json::array();
  std::size_t total = 0;
  // Only the songs the host has a video of, with the versions they have.
  for (const Song* s : rows) {
    // Bit n stands for version n, and the mask keeps versions 0 to 3: 0x12 becomes 0x2, version 1
    // alone. Without a callback all four bits are set.
    const unsigned versions = versions_ ? versions_(s->sid) & 0xfu : 0xfu;
    if (!versions) continue;
    // Keeps counting past the limit so that the page learns the real total: 73 matches give
    // "total" 73 with 50 songs.
    if (++total > std::size_t(SEARCH_MAX_RESULTS)) continue;
    songs.push_back({{"id", s->sid},
                     {"title", s->title.toStdString()},
                     {"artist", s->artist.toStdString()},
                     {"album", s->album.toStdString()},
                     {"versions", versions}});
  }
  return json_reply(200, Json{{"total", total}, {"songs", std::move(songs)}});
}

std::shared_ptr<const GuestApi::QueueView> GuestApi::queue_view() const {
  // Read before the entries: a change in between shows up as one more change.
  const std::uint64_t revision = queue_.revision();
  // Held while the view is built, so phones that poll during a rebuild wait and share one result.
  // The view is const once stored and handed out by shared_ptr: a caller can go on reading its own
  // while another thread replaces `view_`.
  std::lock_guard lock(view_mutex_);
  if (view_ && view_->revision == revision) return view_;
  auto view = std::make_shared<QueueView>();
  view->revision = revision;
  view->made = std::chrono::steady_clock::now();
  const SingerQueue::Timed timed = queue_.entries_with_waits(countdown_);
  const std::optional<SingerQueue::Entry> playing = queue_.playing();
  // Makes the "turn" object for a guest's entry and nothing for one from another source. A song
  // the catalogue does not have gets an empty title and artist.
  const auto turn = [&](const SingerQueue::Entry& e, const char* state) -> std::optional<QueueView::Turn> {
    if (e.source != SingerQueue::Source::guest) return std::nullopt;
    const Song* song = catalogue_.by_id(e.song);
    const Json json{{"state", state},
                    {"id", e.id},
                    {"singer", e.singer.toStdString()},
                    {"title", song ? song->title.toStdString() : std::string()},
                    {"artist", song ? song->artist.toStdString() : std::string()}};
    return QueueView::Turn{e.guest, json.dump(-1, ' ', false, Json::error_handler_t::replace)};
  };
  if (playing) view->playing = turn(*playing, "playing");
  Json entries = Json::array();
  // Set by the first entry that has a time, even if it is not a guest's. turn() then gives
  // nothing, and no later guest is told by mistake that their song is next.
  bool next_found = false;
  for (std::size_t i = 0; i < timed.entries.size(); ++i) {
    const SingerQueue::Entry& e = timed.entries[i];
    const int position = int(i) + 1;
    const Song* song = catalogue_.by_id(e.song);
    const bool guest = e.source == SingerQueue::Source::guest;
    if (guest) view->owned.push_back({e.id, position, e.guest});
    // The first entry with a time is the one a launch takes next.
    if (timed.wait_ms[i] && !std::exchange(next_found, true)) view->next = turn(e, "next");
    entries.push_back({{"id", e.id},
                       {"pos", position},
                       {"singer", e.singer.toStdString()},
                       {"title", song ? song->title.toStdString() : std::string()},
                       {"artist", song ? song->artist.toStdString() : std::string()},
                       {"version", e.version.index()},
                       {"guest", guest}});
    if (timed.wait_ms[i]) entries.back()["wait"] = *timed.wait_ms[i];
  }
  Json head{{"v", revision},
            {"order", queue_.order() == SingerQueue::Order::rotation ? "rotation" : "arrival"},
            {"entries", std::move(entries)}};
  // While a song is sung the waits go down with it, for what is left of it.
  if (playing && timed.playing_left_ms) head["left"] = *timed.playing_left_ms;
  view->head = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  view->head.pop_back();  // the closing brace: each phone's own part follows
  view_ = std::move(view);
  return view_;
}

// Joins ready-made JSON text instead of building a document for each phone. With songs 14 and 19
// at places 2 and 5, the head is followed by "mine":[2,5],"mine_ids":[14,19]. Phone ids are
// compared here but never written out.
std::string GuestApi::queue_json(const std::string& phone, const std::string& singer,
                                 const std::string& address, std::uint64_t* revision) const {
  const std::shared_ptr<const QueueView> view = queue_view();
  if (revision) *revision = view->revision;
  // Which songs are this phone's, by their ids and their places.
  std::string ids;
  std::string places;
  std::string turn;
  // A missing or malformed id gets the common part of the queue and no songs of its own, not an
  // error.
  if (phone_ok(phone)) {
    const QString me = QString::fromStdString(phone);
    for (const QueueView::Owned& o : view->owned) {
      if (o.phone != me) continue;
      if (!ids.empty()) {
        ids += ',';
        places += ',';
      }
      ids += std::to_string(o.id);
      places += std::to_string(o.position);
    }
    // Singing now says more than being next.
    if (view->playing && view->playing->phone == me)
      turn = view->playing->json;
    else if (view->next && view->next->phone == me)
      turn = view->next->json;
  }
  // The view is reused until the revision changes, so its waits can be old. "age" lets the page
  // correct them: a wait of 60000 with an age of 2000 has 58000 ms left.
  const auto age =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - view->made);
  std::string out = view->head + ",\"mine\":[" + places + "],\"mine_ids\":[" + ids +
                    "],\"age\":" + std::to_string(age.count());
  if (!turn.empty()) out += ",\"turn\":" + turn;
  // Asked on each call and kept out of the shared view, because it depends on this phone's name
  // and address.
  const QString refusal = queue_.add_refusal(QString::fromUtf8(singer.substr(0, SINGER_MAX_BYTES)),
                                             QString::fromStdString(address));
  if (!refusal.isEmpty())
    out += ",\"refusal\":" + Json(refusal.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
  return out + "}";
}

// A page sends the revision it already shows as `v`. If that is still the current one, say 42, the
// answer is only {"v":42}. The two are compared as text, so a missing or odd `v` simply gets the
// full queue.
GuestReply GuestApi::queue_state(const std::map<std::string, std::string>& params,
                                 const std::string& client) const {
  const std::uint64_t revision = queue_.revision();
  if (param(params, "v") == std::to_string(revision)) return json_reply(200, Json{{"v", revision}});
  return {200, JSON_TYPE, queue_json(param(params, "p"), param(params, "s"), client)};
}

GuestReply GuestApi::info() const {
  Json versions = Json::array();
  // The page gets the versions in the order of ALL_VERSIONS, the array that add() indexes: a
  // label's place in this list is the number to send back as "version".
  for (Version v : ALL_VERSIONS) {
    const VersionLook look = version_look(VersionPlace::queue, v);
    versions.push_back({{"label", look.text}, {"color", look.color}});
  }
  return json_reply(200, Json{{"versions", std::move(versions)},
                              {"poll_ms", POLL_MS},
                              {"name_max", SingerQueue::NAME_MAX_CHARS},
                              {"per_singer", queue_.max_per_singer()},
                              {"per_phone", queue_.max_per_phone()},
                              {"key_min", SingerQueue::KEY_MIN},
                              {"key_max", SingerQueue::KEY_MAX}});
}

namespace {

// The body of a change: a JSON object, or nothing.
std::optional<Json> object_of(const std::string& body) {
  // With exceptions turned off, a syntax error gives a discarded value instead of throwing. Valid
  // JSON that is not an object, such as [1], is refused as well.
  Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// A field of the wrong kind counts as missing: neither 3.0 nor "3" is an integer here. The range
// is left to the caller.
std::optional<std::int64_t> int_field(const Json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

std::optional<std::string> string_field(const Json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Checks run from form to content: 400 for a body that lacks a field or has one of the wrong kind,
// 422 for a well-formed wish that cannot be met. The queue has the last word and is touched only
// after all of them pass.
GuestReply GuestApi::add(const std::string& body, const std::string& client) {
  const std::optional<Json> doc = object_of(body);
  if (!doc) return error_reply(400, QStringLiteral("Requête illisible"));
  const auto song = int_field(*doc, "song");
  const auto version = int_field(*doc, "version");
  const auto singer = string_field(*doc, "singer");
  const auto phone = string_field(*doc, "phone");
  // The version must be in range before it serves below as a shift count and as an index.
  if (!song || !version || !singer || !phone || *version < 0 || *version >= int(ALL_VERSIONS.size()) ||
      !phone_ok(*phone))
    return error_reply(400, QStringLiteral("Requête incomplète"));
  // The key the singer wants the song in: optional, and within the key
  // control's range (a number of the wrong kind is no key).
  std::optional<std::int64_t> key;
  // Tells an absent key, which is fine, from one that is present but no integer: "key": null is
  // answered with 400.
  if (doc->contains("key")) {
    key = int_field(*doc, "key");
    if (!key) return error_reply(400, QStringLiteral("Requête incomplète"));
    if (*key < SingerQueue::KEY_MIN || *key > SingerQueue::KEY_MAX)
      return error_reply(422, QStringLiteral("Tonalité hors limites (−6 à +6)"));
  }
  // The range is tested before the number is narrowed to int; otherwise 4294967297 would turn into
  // song 1.
  if (*song < 0 || *song > INT32_MAX || !catalogue_.by_id(int(*song)))
    return error_reply(422, QStringLiteral("Chanson inconnue"));
  // Version 2 tests the bit of value 4: a mask of 5 has it, a mask of 3 does not.
  if (versions_ && !(versions_(int(*song)) & (1u << *version)))
    return error_reply(422, QStringLiteral("Version indisponible"));
  const SingerQueue::Added added =
      queue_.add(QString::fromUtf8(*singer), int(*song), ALL_VERSIONS[std::size_t(*version)],
                 SingerQueue::Source::guest, QString::fromStdString(*phone), QString::fromStdString(client));
  // A failed save is reported apart from a refusal: a song the queue accepted is still answered
  // with 200.
  if (added.save_error && on_save_failed_) on_save_failed_(*added.save_error);
  if (!added.ok()) return error_reply(422, added.refusal);
  // The key is remembered only once the song is in the queue, so a refused request leaves none
  // behind.
  if (key) {
    const SingerQueue::Changed kept = queue_.remember_key(QString::fromUtf8(*singer), int(*song), int(*key));
    if (kept.save_error && on_save_failed_) on_save_failed_(*kept.save_error);
  }
  return json_reply(200, Json{{"id", added.id}, {"position", added.position}});
}

// An unknown id, a song already gone and another phone's song all end in the same 404, so the
// answer does not tell which it was.
GuestReply GuestApi::cancel(const std::string& body) {
  const std::optional<Json> doc = object_of(body);
  if (!doc) return error_reply(400, QStringLiteral("Requête illisible"));
  const auto id = doc->find("id");
  const auto phone = string_field(*doc, "phone");
  // The parser stores whole numbers from 0 up as unsigned, so this test turns away -1 and 2.0 as
  // well as text.
  if (id == doc->end() || !id->is_number_unsigned() || !phone || !phone_ok(*phone))
    return error_reply(400, QStringLiteral("Requête incomplète"));
  const std::uint64_t wanted = id->get<std::uint64_t>();
  const QString me = QString::fromStdString(*phone);
  // Only a song this phone added: another phone's id is not found here.
  for (const SingerQueue::Entry& e : queue_.entries()) {
    if (e.id != wanted || e.source != SingerQueue::Source::guest || e.guest != me) continue;
    const SingerQueue::Changed changed = queue_.remove(wanted);
    if (changed.save_error && on_save_failed_) on_save_failed_(*changed.save_error);
    // If remove() reports no change, the loop stops and the phone is told the song is no longer in
    // the queue.
    if (changed.changed) return json_reply(200, Json{{"removed", wanted}});
    break;
  }
  return error_reply(404, QStringLiteral("Cette demande n’est plus dans la file"));
}

// search() and add() read this callback without a lock, so replacing it while requests run would
// be a data race.
void GuestApi::set_versions(std::function<unsigned(int sid)> versions) { versions_ = std::move(versions); }

void GuestApi::set_on_save_failed(std::function<void(const SaveError&)> on_save_failed) {
  on_save_failed_ = std::move(on_save_failed);
}
