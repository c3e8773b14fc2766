/*
 * Keeps the members' accounts, histories and favourites in one JSON document in memory and writes
 * it out whole on each change. Construction starts from an empty document and loads the file over
 * it, hashing some clear-text passwords on the way. The operations then edit that document in
 * place and end in save, through save_and_announce for all but create. Reads find the current
 * member through Doc::current_user and go through tolerant readers, because the file may hold
 * values of the wrong type. The flag unreadable_on_disk_ carries a failed load over to the first
 * save, which moves the old file aside before writing.
 */
#include "members/data_mgr.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/json_reader.h"
#include "core/safe_file.h"
#include "core/save_error.h"
#include "members/member_doc.h"

namespace fs = std::filesystem;
using Json = DataMgr::Doc::Json;
using safe_file::Bytes;
using safe_file::FileState;
using safe_file::move_aside;
using safe_file::read_data_file;
using safe_file::remove_stale_temporaries;
using safe_file::write_atomically;

namespace {

// Used for new salts only: a stored salt of another length still verifies, since pbkdf2 takes its
// length from the decoded bytes.
constexpr int SALT_BYTES = 16;
// Both the length pbkdf2 writes and the length password_matches demands, so another value here
// would make the hashes already stored fail at login.
constexpr int HASH_BYTES = 32;

std::string to_hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Reads upper and lower case digits, while to_hex writes lower case only. An odd length, a foreign
// character or a value that is not a string gives nothing, never a partial result. "7f" becomes 7
// << 4 | 15, which is 127.
std::optional<std::vector<unsigned char>> from_hex(const Json& j) {
  if (!j.is_string()) return std::nullopt;
  const std::string& s = j.get_ref<const std::string&>();
  if (s.size() % 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out(s.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return out;
}

// False when OpenSSL refuses the parameters.
bool pbkdf2(const std::string& pw, const std::vector<unsigned char>& salt, int iterations,
            unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(pw.data(), int(pw.size()), salt.data(), int(salt.size()), iterations, EVP_sha256(),
                           HASH_BYTES, out) == 1;
}

// A "pw_hash" settles the matter alone: when it, the salt or the count is malformed the login
// fails, and the clear-text "password" is not tried instead. Clear text counts only for an entry
// that has no hash yet.
bool password_matches(const Json& user, const std::string& pw) {
  if (!user.is_object()) return false;
  if (auto h = user.find("pw_hash"); h != user.end()) {
    const auto expected = from_hex(*h);
    // contains comes first because the operator[] of a const JSON object must not be given an
    // absent key.
    const auto salt = user.contains("pw_salt") ? from_hex(user["pw_salt"]) : std::nullopt;
    const auto count = user.contains("pw_iterations") ? integer_of(user["pw_iterations"]) : std::nullopt;
    // The range check precedes the cast to int below, so a huge stored count is refused here and
    // cannot wrap into a small or negative one.
    if (!expected || expected->size() != HASH_BYTES || !salt || !count || *count < 1 ||
        *count > DataMgr::MAX_ITERATIONS)
      return false;
    unsigned char got[HASH_BYTES];
    if (!pbkdf2(pw, *salt, int(*count), got)) return false;
    // Compares in a time that does not depend on where the bytes differ, which memcmp does not
    // promise.
    return CRYPTO_memcmp(got, expected->data(), HASH_BYTES) == 0;
  }
  if (auto p = user.find("password"); p != user.end() && p->is_string()) {
    const std::string& stored = p->get_ref<const std::string&>();
    // The sizes must match first, as the comparison reads pw.size() bytes from both strings.
    return stored.size() == pw.size() && CRYPTO_memcmp(stored.data(), pw.data(), pw.size()) == 0;
  }
  return false;
}

// Sets `key` in place when present, else appends it.
void put(Json& obj, const char* key, Json value) { obj[key] = std::move(value); }

// Local time as day, month, hour and minute, without the year: 5 March at 21:07 reads "05/03
// 21:07". The text is for display and cannot be used to sort entries across years.
QString now_text() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m %H:%M", &local);
  return QString::fromLatin1(buf);
}

Json empty_document() {
  Json doc = Json::object();
  doc["users"] = Json::object();
  doc["current_user"] = nullptr;
  return doc;
}

// Whatever can fail by design, the random salt and the hash, comes before the first change to
// `user`. When it throws, the entry still has its old password and its member can still log in.
void set_password(Json& user, const std::string& pw, int iterations) {
  std::vector<unsigned char> salt(SALT_BYTES);
  if (RAND_bytes(salt.data(), SALT_BYTES) != 1) throw std::runtime_error("no random bytes for the salt");
  unsigned char hash[HASH_BYTES];
  if (!pbkdf2(pw, salt, iterations, hash)) throw std::runtime_error("password hashing failed");
  user.erase("password");
  put(user, "pw_salt", to_hex(salt.data(), salt.size()));
  put(user, "pw_iterations", iterations);
  put(user, "pw_hash", to_hex(hash, HASH_BYTES));
}

}  // namespace

std::optional<Json> DataMgr::Doc::parse(std::string_view bytes) { return read_json(bytes); }

fs::path DataMgr::DATA_FILE() {
  return fs::path(QFile::encodeName(QDir::homePath()).toStdString()) / "voxaria_data.json";
}

// The empty document is in place before load runs, so each early return there leaves a store that
// works.
DataMgr::DataMgr(fs::path file, int iterations)
    : doc_(std::make_unique<Doc>(Doc{empty_document()})), file_(std::move(file)), iterations_(iterations) {
  load();
}

// Defined here, where Doc is complete: the header only declares it, and unique_ptr needs the full
// type to delete it.
DataMgr::~DataMgr() = default;

void DataMgr::load() {
  remove_stale_temporaries(file_);
  Bytes bytes;
  switch (read_data_file(file_, bytes, MAX_FILE_BYTES)) {
    // Nothing to preserve: the empty document stands and the flag stays false, so save will not
    // try to move a file aside.
    case FileState::Missing:
    case FileState::Folder:
      return;
    case FileState::Unreadable:
      unreadable_on_disk_ = true;
      return;
    case FileState::Read:
      break;
  }
  std::optional<Json> doc = Doc::parse(bytes.view());
  bytes = {};
  // The rest of the store relies on "users" being an object, as create and login index it without
  // checking. A file such as {"users": []} is therefore refused whole, and kept for save to move
  // aside.
  const bool ours = doc && doc->is_object() && [&] {
    const auto users = doc->find("users");
    return users != doc->end() && users->is_object();
  }();
  if (!ours) {
    unreadable_on_disk_ = true;
    return;
  }
  doc_->json = std::move(*doc);
  convert_legacy_passwords();
}

// Files from the earlier version kept passwords in clear text. They are
// hashed as soon as they are read and written back at once, a few at each
// start: every hash holds the UI thread a moment, and a file with thousands
// of them would freeze the start. The others follow at later starts, or at
// their member's login.
void DataMgr::convert_legacy_passwords() {
  bool changed = false;
  int hashed = 0;
  for (auto& [name, user] : doc_->json["users"].items()) {
    if (!user.is_object() || !user.contains("password")) continue;
    // A copy, because set_password erases "password" from the entry while the text is still
    // needed.
    const Json pw = user["password"];
    // A hash already present is what counts at login: the text only leaks.
    const bool to_hash = pw.is_string() && !user.contains("pw_hash");
    // Only entries that need a hash count towards the limit. With six of them, four are hashed at
    // this start and two wait, while an entry that already has a hash just loses its clear text.
    if (to_hash && hashed == LEGACY_HASHES_PER_START) continue;
    try {
      if (to_hash) {
        set_password(user, pw.get<std::string>(), iterations_);
        ++hashed;
      }
      user.erase("password");
      changed = true;
    } catch (const std::runtime_error&) {
      // No random bytes: keep the entry as it was; login converts it later.
    }
  }
  if (!changed) return;
  try {
    save();
  } catch (const SaveError&) {
    // Written by the next change, whose failure the caller then learns of.
  }
}

std::string DataMgr::serialize() const {
  // Indents by two and leaves non-ASCII text as it is. The strict handler throws on invalid UTF-8
  // instead of replacing it.
  return doc_->json.dump(2, ' ', false, Json::error_handler_t::strict);
}

void DataMgr::save() {
  // Serialized before the disk is touched: if this throws, the old file is still in its place.
  const std::string bytes = serialize();
  if (unreadable_on_disk_) {
    move_aside(file_);
    // Cleared only once move_aside has returned, so if it throws the next save tries again before
    // writing.
    unreadable_on_disk_ = false;
  }
  write_atomically(file_, bytes);
}

// Control characters break the line a name is shown on; bidirectional
// controls and marks reorder whatever follows it ("  |  12 chansons").
void DataMgr::save_and_announce() {
  // Rethrows the same exception after the signal, so the slots connected directly have run by the
  // time the caller handles the failure.
  try {
    save();
  } catch (...) {
    emit member_changed();
    throw;
  }
  emit member_changed();
}

bool DataMgr::forbidden_in_name(uint c) {
  // The C0 controls, DEL with the C1 controls, and the Unicode line and paragraph separators.
  const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
  // Embeddings and overrides, isolates, then the left-to-right, right-to-left and Arabic letter
  // marks. The zero-width joiner U+200D is left out on purpose of the ranges: joined emoji need
  // it.
  const bool bidi = (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
                    c == 0x200f || c == 0x061c;
  return control || bidi;
}

QString DataMgr::name_refusal(const QString& name) {
  // Lone surrogates are no text at all.
  const QList<uint> code_points = name.toUcs4();
  // isValidUtf16 is needed beside the scan, since toUcs4 turns a lone surrogate into a replacement
  // character that the scan would accept.
  if (!name.isValidUtf16() || std::any_of(code_points.begin(), code_points.end(), forbidden_in_name))
    return QStringLiteral("Caractères non autorisés dans le nom");
  // Counted as the eye counts them: "👩‍🎤" or "é" written with a combining
  // accent is one. Stacked combining marks still count, four to a character,
  // so that no "character" grows without bound.
  int chars = 0;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
  while (graphemes.toNextBoundary() != -1) ++chars;
  // The second limit is 120 code points. Thirty letters with three combining accents each make
  // exactly 120 and pass; with four accents each they make 150 and are refused, though still
  // thirty characters to the eye.
  if (chars > NAME_MAX_CHARS || code_points.size() > 4 * NAME_MAX_CHARS)
    return QStringLiteral("Nom trop long (%1 caractères maximum)").arg(NAME_MAX_CHARS);
  return {};
}

DataMgr::Result DataMgr::create(const QString& user, const QString& pw, const QString& av) {
  if (const QString refusal = name_refusal(user); !refusal.isEmpty()) return {false, refusal};
  Json& users = doc_->json["users"];
  const std::string name = user.toStdString();
  if (users.contains(name)) return {false, QStringLiteral("Nom déjà utilisé")};
  // Built apart and moved into "users" when complete, so a throw from set_password leaves no
  // half-made member.
  Json u = Json::object();
  set_password(u, pw.toStdString(), iterations_);
  u["avatar"] = av.toStdString();
  u["history"] = Json::array();
  u["favorites"] = Json::array();
  u["songs_sung"] = 0;
  users[name] = std::move(u);
  // No signal here: creating an account does not log it in, so the current member is unchanged.
  save();
  return {true, QStringLiteral("Compte créé !")};
}

DataMgr::Result DataMgr::login(const QString& user, const QString& pw) {
  Json& users = doc_->json["users"];
  // An exact match, case and accents included, unlike add_history_for.
  const auto it = users.find(user.toStdString());
  if (it == users.end()) return {false, QStringLiteral("Utilisateur introuvable")};
  const std::string secret = pw.toStdString();
  if (!password_matches(*it, secret)) return {false, QStringLiteral("Mot de passe incorrect")};
  // The clear text has just been verified, so this is where a member not reached by
  // convert_legacy_passwords gets a hash. It is stored by the save below.
  if (!it->contains("pw_hash")) set_password(*it, secret, iterations_);
  put(doc_->json, "current_user", it.key());
  save_and_announce();
  return {true, QStringLiteral("Bienvenue !")};
}

void DataMgr::logout() {
  put(doc_->json, "current_user", nullptr);
  save_and_announce();
}

// A user value that is not an object cannot hold a history or favourites:
// it counts as nobody, like a name missing from "users".
const Json* DataMgr::Doc::current_user() const {
  const auto cur = json.find("current_user");
  // Null after a logout and an empty name both mean nobody.
  if (cur == json.end() || !cur->is_string() || cur->get_ref<const std::string&>().empty()) return nullptr;
  const auto users = json.find("users");
  if (users == json.end() || !users->is_object()) return nullptr;
  const auto it = users->find(cur->get_ref<const std::string&>());
  if (it == users->end() || !it->is_object()) return nullptr;
  // Points into the document itself, so what callers change through it is what the next save
  // writes.
  return &*it;
}

// The cast is sound because this overload runs only on a Doc that is not const.
Json* DataMgr::Doc::current_user() { return const_cast<Json*>(std::as_const(*this).current_user()); }

QString DataMgr::me() const {
  // A non-null current_user has already proved that the key exists and holds a string, so at and
  // get_ref cannot throw.
  return doc_->current_user()
             ? QString::fromStdString(doc_->json.at("current_user").get_ref<const std::string&>())
             : QString();
}

std::vector<DataMgr::HistoryEntry> DataMgr::history() const {
  const Json* u = doc_->current_user();
  return u ? Doc::history_of(*u) : std::vector<HistoryEntry>{};
}

std::vector<int> DataMgr::favorites() const {
  const Json* u = doc_->current_user();
  return u ? Doc::favorites_of(*u) : std::vector<int>{};
}

long long DataMgr::songs_sung() const {
  const Json* u = doc_->current_user();
  return u ? Doc::songs_sung_of(*u) : 0;
}

namespace {
// Puts one entry at the top of `user`'s history and counts it.
void record(Json& user, int sid, const QString& title, const QString& artist, const QString& mode);
}  // namespace

void DataMgr::add_history(int sid, const QString& title, const QString& artist, const QString& mode) {
  Json* u = doc_->current_user();
  // With nobody logged in nothing is recorded, saved or announced.
  if (!u) return;
  record(*u, sid, title, artist, mode);
  save_and_announce();
}

QString DataMgr::name_key(const QString& name) {
  // Compatibility decomposition splits "é" into "e" and a combining accent, which the loop then
  // drops as a non-spacing mark. Spaces at the ends go, those inside the name count.
  const QString decomposed = name.trimmed().normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out.append(c);
  return out.toCaseFolded();
}

bool DataMgr::add_history_for(const QString& name, int sid, const QString& title, const QString& artist,
                              const QString& mode) {
  const QString wanted = name_key(name);
  // A name of spaces alone has an empty key, which must not match a stored name that also reduces
  // to nothing.
  if (wanted.isEmpty()) return false;
  const auto users = doc_->json.find("users");
  if (users == doc_->json.end() || !users->is_object()) return false;
  // The exact name first, then the one that only differs by case or accents.
  Json* found = nullptr;
  for (auto it = users->begin(); it != users->end(); ++it) {
    if (!it->is_object() || name_key(QString::fromStdString(it.key())) != wanted) continue;
    // The first loose match is held until an exact one replaces it. With "Zoé" and "Zoe" stored,
    // "Zoe" finds the second in either order, while "ZOE" finds whichever comes first in the
    // document.
    if (!found || QString::fromStdString(it.key()) == name.trimmed()) found = &*it;
  }
  if (!found) return false;
  record(*found, sid, title, artist, mode);
  save_and_announce();
  return true;
}

namespace {
// Changes memory only; both callers save and announce afterwards.
void record(Json& user, int sid, const QString& title, const QString& artist, const QString& mode) {
  Json* u = &user;
  Json entry = Json::object();
  entry["id"] = sid;
  entry["title"] = title.toStdString();
  entry["artist"] = artist.toStdString();
  entry["mode"] = mode.toStdString();
  entry["date"] = now_text().toStdString();

  // operator[] adds a null when the key is missing, so a missing history and one of the wrong type
  // are both replaced by an empty array.
  Json& history = (*u)["history"];
  if (!history.is_array()) history = Json::array();
  // Newest first, so the trimming below takes the oldest from the end. It loops because a loaded
  // file may hold more than HISTORY_MAX entries.
  history.insert(history.begin(), std::move(entry));
  while (history.size() > DataMgr::HISTORY_MAX) history.erase(history.size() - 1);

  Json& sung = (*u)["songs_sung"];
  // Tested first because is_number_integer is also true for unsigned values, and one above
  // INT64_MAX would not survive the signed read. Either kind stops at its maximum instead of
  // wrapping; anything else, a missing count included, restarts at 1.
  if (sung.is_number_unsigned()) {
    const auto v = sung.get<std::uint64_t>();
    if (v < UINT64_MAX) sung = v + 1;
  } else if (sung.is_number_integer()) {
    const auto v = sung.get<std::int64_t>();
    if (v < INT64_MAX) sung = v + 1;
  } else {
    sung = 1;
  }
}
}  // namespace

bool DataMgr::fav_toggle(int sid) {
  Json* u = doc_->current_user();
  if (!u) return false;
  Json& favs = (*u)["favorites"];
  if (!favs.is_array()) favs = Json::array();
  // Ids of another type are kept as they are; a duplicated id goes entirely,
  // in one pass (erasing them one by one was quadratic in a long list).
  auto& items = favs.get_ref<Json::array_t&>();
  // An entry that integer_of cannot read gives an empty optional, which never equals `sid`, so it
  // survives. With 7 stored twice, one toggle removes both and returns false.
  const auto gone =
      std::remove_if(items.begin(), items.end(), [sid](const Json& f) { return integer_of(f) == sid; });
  const bool was_fav = gone != items.end();
  items.erase(gone, items.end());
  if (!was_fav) favs.push_back(sid);
  save_and_announce();
  return !was_fav;
}

bool DataMgr::is_fav(int sid) const {
  const Json* u = doc_->current_user();
  if (!u) return false;
  const auto favs = u->find("favorites");
  if (favs == u->end() || !favs->is_array()) return false;
  for (const Json& f : *favs)
    if (integer_of(f) == sid) return true;
  return false;
}

std::vector<DataMgr::HistoryEntry> DataMgr::Doc::history_of(const Json& user) {
  std::vector<HistoryEntry> out;
  if (!user.is_object()) return out;
  const auto h = user.find("history");
  if (h == user.end() || !h->is_array()) return out;
  auto text = [](const Json& e, const char* key) {
    const auto v = e.find(key);
    return v != e.end() && v->is_string() ? QString::fromStdString(v->get_ref<const std::string&>())
                                          : QString();
  };
  for (const Json& e : *h) {
    if (!e.is_object()) continue;
    HistoryEntry entry;
    if (const auto id = e.find("id"); id != e.end()) {
      const auto v = integer_of(*id);
      // An id outside int leaves entry.id at 0 and keeps the entry, so its title and date still
      // show.
      if (v && *v >= INT_MIN && *v <= INT_MAX) entry.id = int(*v);
    }
    entry.title = text(e, "title");
    entry.artist = text(e, "artist");
    entry.mode = text(e, "mode");
    entry.date = text(e, "date");
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<int> DataMgr::Doc::favorites_of(const Json& user) {
  std::vector<int> out;
  if (!user.is_object()) return out;
  const auto f = user.find("favorites");
  if (f == user.end() || !f->is_array()) return out;
  for (const Json& id : *f) {
    const auto v = integer_of(id);
    // Here an id that does not fit is skipped, since a favourite is nothing but its id.
    if (v && *v >= INT_MIN && *v <= INT_MAX) out.push_back(int(*v));
  }
  return out;
}

long long DataMgr::Doc::songs_sung_of(const Json& user) {
  if (!user.is_object()) return 0;
  const auto s = user.find("songs_sung");
  if (s == user.end()) return 0;
  // Clamped before the cast, so a stored count above LLONG_MAX does not come out negative.
  if (s->is_number_unsigned()) return (long long)std::min<std::uint64_t>(s->get<std::uint64_t>(), LLONG_MAX);
  return integer_of(*s).value_or(0);
}
