/*
 * Exercises the member store through real files: a `Store` test gets its own temporary folder,
 * prepares the data file, builds one or more DataMgr objects on that path and compares their
 * answers, their document in memory and the bytes on disk. A DataMgr reads the file in its
 * constructor, so the file must be in place before the object is made. Saves go to a temporary
 * file that is renamed over the old one, which lets the tests recognise a save by a changed inode.
 * Cases that may hang, eat memory or be killed run in forked children that report over a pipe. The
 * last test compares the store's JSON reader with the library's own parser.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "core/json_reader.h"
#include "core/save_error.h"
#include "members/data_mgr.h"
#include "members/member_doc.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/killed_save.h"
#include "tests/support/same_json.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using Json = DataMgr::Doc::Json;
using Result = DataMgr::Result;

namespace {

// Hashing cost is not what most tests look at.
constexpr int FAST = 1;

// A missing file reads as an empty string, which the "no file" case of
// NobodyLoggedInWritesNothingButLogoutDoes relies on.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rewrites an existing file in place, so its inode and mode stay; the stream is flushed and closed
// on return, before a DataMgr can read the file.
void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string fixture_bytes(const char* name) {
  return read_bytes(fs::path(VOXARIA_FIXTURES) / "members" / name);
}

// Keys come in document order, so comparing the result checks the layout as well as the set of
// keys.
std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> out;
  for (const auto& [k, v] : obj.items()) out.push_back(k);
  return out;
}

// Returns a reference into the store's own document. The member must exist, and the reference
// should be taken after the last create, because adding a member may move the stored values.
const Json& user_of(const DataMgr& dm, const std::string& name) { return dm.doc().json["users"][name]; }

// Anchored at both ends: "[0-9a-f]{32}" must cover the entire text, not just occur in it.
bool matches(const std::string& text, const QString& pattern) {
  return QRegularExpression(QRegularExpression::anchoredPattern(pattern))
      .match(QString::fromStdString(text))
      .hasMatch();
}

// gtest builds a new fixture for each test, so tests share no folder; QTemporaryDir deletes it
// with its contents at the end.
struct Store : ::testing::Test {
  QTemporaryDir tmp{test_home() + "/store-XXXXXX"};
  fs::path dir() const { return tmp.path().toStdString(); }
  fs::path file() const { return dir() / "voxaria_data.json"; }
  void put_file(const std::string& bytes) const { write_bytes(file(), bytes); }
  // Tells whether a save took place. The temporary file exists beside the old one until the
  // rename, so a single save gives a different number; an equal number means no save. 0 stands for
  // no file.
  ino_t inode() const {
    struct stat st {};
    return ::stat(file().c_str(), &st) == 0 ? st.st_ino : 0;
  }
  unsigned mode() const {
    struct stat st {};
    ::stat(file().c_str(), &st);
    // The mask drops the file type bits and keeps the permissions, so the result can be compared
    // with 0600.
    return st.st_mode & 07777;
  }
  // Includes dot files, so leftover temporaries show up. Sorting is needed because directory order
  // is unspecified; it also puts "voxaria_data.json" ahead of its ".corrupt-" copies.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Throws on text that is not complete JSON, which fails the calling test.
  Json file_json() const { return Json::parse(read_bytes(file())); }
  // A member "Léa" (password "pw") logged in.
  void seed_member() const {
    // This store is gone when the function returns, so the login reaches later stores through the
    // file.
    DataMgr dm(file(), FAST);
    dm.create("Léa", "pw");
    dm.login("Léa", "pw");
  }
};

TEST_F(Store, AccountsMessagesAndTheFile) {
  DataMgr dm(file(), FAST);
  EXPECT_FALSE(fs::exists(file()));  // no file: empty, nothing written yet
  EXPECT_EQ(dm.serialize(), "{\n  \"users\": {},\n  \"current_user\": null\n}");

  EXPECT_EQ(dm.create("Léa", "pw"), Result(true, "Compte créé !"));
  EXPECT_EQ(dm.me(), "");  // creating does not log in
  // A refused create must leave the file alone: the inode is noted here and compared after the
  // duplicate name.
  const ino_t after_create = inode();
  EXPECT_EQ(dm.create("Léa", "other"), Result(false, "Nom déjà utilisé"));
  EXPECT_EQ(inode(), after_create);                                   // not rewritten
  EXPECT_EQ(dm.create("léa", "pw2"), Result(true, "Compte créé !"));  // case matters

  EXPECT_EQ(dm.login("Lea", "pw"), Result(false, "Utilisateur introuvable"));
  EXPECT_EQ(dm.login("Léa", "PW"), Result(false, "Mot de passe incorrect"));
  EXPECT_EQ(dm.login("Léa", "pw"), Result(true, "Bienvenue !"));
  EXPECT_EQ(dm.me(), "Léa");
  const ino_t after_login = inode();
  // "léa" exists but has the password "pw2". The refusal must change neither the session nor the
  // file.
  EXPECT_EQ(dm.login("léa", "pw"), Result(false, "Mot de passe incorrect"));
  EXPECT_EQ(dm.me(), "Léa");  // a failed login keeps the member
  EXPECT_EQ(inode(), after_login);
  EXPECT_EQ(dm.login("léa", "pw2"), Result(true, "Bienvenue !"));
  EXPECT_EQ(dm.me(), "léa");

  // The login survives a restart, and the file holds what memory holds.
  DataMgr next_run(file(), FAST);
  // Both stores are alive on one path; the second has read what the first saved last.
  EXPECT_EQ(next_run.doc().json, dm.doc().json);
  EXPECT_EQ(next_run.me(), "léa");
  next_run.logout();
  EXPECT_EQ(next_run.me(), "");
  EXPECT_TRUE(file_json()["current_user"].is_null());
}

TEST_F(Store, NewAccountLayoutAndSalts) {
  DataMgr dm(file(), FAST);
  dm.create("A", "même mot");
  dm.create("B", "même mot");
  dm.create("C", "x", "🦄");
  // Taken after the third create, so that no later insertion can move the member it refers to.
  const Json& a = user_of(dm, "A");
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"pw_salt", "pw_iterations", "pw_hash", "avatar", "history",
                                                  "favorites", "songs_sung"}));
  // Two hexadecimal digits per byte: a 16-byte salt and a 32-byte hash.
  EXPECT_TRUE(matches(a["pw_salt"].get<std::string>(), "[0-9a-f]{32}"));
  EXPECT_TRUE(matches(a["pw_hash"].get<std::string>(), "[0-9a-f]{64}"));
  EXPECT_EQ(a["pw_iterations"], FAST);
  EXPECT_EQ(a["avatar"], "🎤");
  EXPECT_EQ(a["history"], Json::array());
  EXPECT_EQ(a["favorites"], Json::array());
  EXPECT_EQ(a["songs_sung"], 0);
  EXPECT_EQ(user_of(dm, "C")["avatar"], "🦄");
  // Same password, fresh salt, different hash.
  EXPECT_NE(a["pw_salt"], user_of(dm, "B")["pw_salt"]);
  // With the same password and iteration count, the salt is what makes the hashes differ.
  EXPECT_NE(a["pw_hash"], user_of(dm, "B")["pw_hash"]);
  EXPECT_EQ(file_json()["users"]["A"], a);
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(Store, DefaultIterationCountIsStoredAndVerifies) {
  // No iteration count is passed, so the create and the login each pay for 600000 rounds.
  DataMgr dm(file());
  dm.create("Lou", "pw");
  EXPECT_EQ(user_of(dm, "Lou")["pw_iterations"], 600000);
  EXPECT_EQ(dm.login("Lou", "pw"), Result(true, "Bienvenue !"));
}

TEST_F(Store, HashesMadeByAnotherProgramVerify) {
  // roundtrip.json: 1000 iterations; other_program.json: 1 iteration.
  put_file(fixture_bytes("roundtrip.json"));
  // The store would hash new accounts with one round, yet it must verify a hash made with 1000:
  // the count comes from the member's own record.
  DataMgr dm(file(), FAST);
  // Differs from the right password on the next line by a single accent.
  EXPECT_EQ(dm.login("Zoé", "Mot d'passe e🎤").second, "Mot de passe incorrect");
  EXPECT_EQ(dm.login("Zoé", "Mot d'passe é🎤").second, "Bienvenue !");
  put_file(fixture_bytes("other_program.json"));
  // A new object is needed, as `dm` keeps the document it loaded from the previous file.
  DataMgr other(file(), FAST);
  EXPECT_EQ(other.login("Amélie", "x").second, "Bienvenue !");
}

TEST_F(Store, EmptyNameCanLogInButIsNobody) {
  DataMgr dm(file(), FAST);
  EXPECT_EQ(dm.create("", ""), Result(true, "Compte créé !"));
  EXPECT_EQ(dm.login("", ""), Result(true, "Bienvenue !"));
  EXPECT_EQ(file_json()["current_user"], "");
  // me() returns "" both for nobody and for the member with the empty name, so operations on the
  // current member treat this login as nobody and do nothing.
  EXPECT_EQ(dm.me(), "");
  const ino_t before = inode();
  dm.add_history(1, "t", "a", "avec paroles");
  EXPECT_FALSE(dm.fav_toggle(1));
  EXPECT_FALSE(dm.is_fav(1));
  EXPECT_EQ(user_of(dm, "")["history"], Json::array());
  EXPECT_EQ(inode(), before);
}

TEST_F(Store, NobodyLoggedInWritesNothingButLogoutDoes) {
  struct Case {
    const char* label;
    // Also the bytes expected after the operations that must not write.
    std::string file;  // empty: no file
  } cases[] = {
      {"no file", ""},
      {"current_user null", R"({"users": {"A": {}}, "current_user": null})"},
      {"current_user not a member", R"({"users": {"A": {}}, "current_user": "Ghost"})"},
      {"current_user not text", R"({"users": {"A": {}}, "current_user": ["A"]})"},
      {"current_user missing", R"({"users": {"A": {}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(file());
    if (!c.file.empty()) put_file(c.file);
    DataMgr dm(file(), FAST);
    // 0 in the "no file" case, so the comparison below also proves that no file appeared.
    const ino_t before = inode();
    EXPECT_EQ(dm.me(), "");
    dm.add_history(1, "t", "a", "avec paroles");
    EXPECT_FALSE(dm.fav_toggle(1));
    EXPECT_FALSE(dm.is_fav(1));
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(read_bytes(file()), c.file);
    dm.logout();
    // Logging out saves even when nobody was logged in; in the "no file" case this creates the
    // file.
    EXPECT_NE(inode(), before);
    EXPECT_TRUE(file_json()["current_user"].is_null());
  }
}

TEST_F(Store, HistoryKeepsTheFiftyNewestAndCountsEverySong) {
  seed_member();
  DataMgr dm(file(), FAST);
  // The entry's date has minute precision and the minute may change during the loop, so the clock
  // is read before and after and either text is accepted.
  const QString before = QDateTime::currentDateTime().toString("dd/MM HH:mm");
  for (int i = 1; i <= 51; ++i)
    dm.add_history(i, QString("Titre %1").arg(i), "Artiste", "chante sans paroles");
  const QString after = QDateTime::currentDateTime().toString("dd/MM HH:mm");

  const Json& u = user_of(dm, "Léa");
  ASSERT_EQ(u["history"].size(), 50u);
  // Newest first: after 51 songs, place 0 holds id 51 and place 49 holds id 2. Id 1 has dropped
  // out, but songs_sung still counts it.
  EXPECT_EQ(u["history"][0]["id"], 51);
  EXPECT_EQ(u["history"][49]["id"], 2);
  EXPECT_EQ(u["songs_sung"], 51);
  const Json& e = u["history"][0];
  EXPECT_EQ(keys_of(e), (std::vector<std::string>{"id", "title", "artist", "mode", "date"}));
  EXPECT_EQ(e["title"], "Titre 51");
  EXPECT_EQ(e["mode"], "chante sans paroles");
  const QString date = QString::fromStdString(e["date"].get<std::string>());
  EXPECT_TRUE(date == before || date == after) << date.toStdString();
  EXPECT_EQ(file_json()["users"]["Léa"], u);

  // The typed readers must give the same picture as the raw JSON checked above.
  const auto read = DataMgr::Doc::history_of(u);
  ASSERT_EQ(read.size(), 50u);
  EXPECT_EQ(read[0].id, 51);
  EXPECT_EQ(read[0].title, "Titre 51");
  EXPECT_EQ(DataMgr::Doc::songs_sung_of(u), 51);
}

TEST_F(Store, FavouritesToggleInOrder) {
  seed_member();
  DataMgr dm(file(), FAST);
  // The result is the new state: true when the song is now a favourite. The list goes [5], [5,9],
  // [5,9,7], [5,9], [9] and finally [9,5].
  EXPECT_TRUE(dm.fav_toggle(5));
  EXPECT_TRUE(dm.fav_toggle(9));
  EXPECT_TRUE(dm.is_fav(5));
  EXPECT_FALSE(dm.is_fav(7));
  EXPECT_TRUE(dm.fav_toggle(7));
  EXPECT_FALSE(dm.fav_toggle(7));  // twice: as before
  EXPECT_FALSE(dm.fav_toggle(5));
  EXPECT_FALSE(dm.is_fav(5));
  EXPECT_TRUE(dm.fav_toggle(5));  // added again: at the end
  EXPECT_EQ(user_of(dm, "Léa")["favorites"], Json::parse("[9, 5]"));
  EXPECT_EQ(file_json()["users"]["Léa"]["favorites"], Json::parse("[9, 5]"));
  EXPECT_EQ(dm.favorites(), (std::vector<int>{9, 5}));
}

TEST_F(Store, FileWeWroteRoundTripsByteForByte) {
  // Accents, emoji, an apostrophe and escaped quotes, in our own form.
  const std::string original = fixture_bytes("roundtrip.json");
  put_file(original);
  DataMgr dm(file(), FAST);
  EXPECT_EQ(dm.serialize(), original);
  // Two toggles bring the document back to its old content but save it twice, so the bytes
  // compared below come from the serializer and not from the fixture.
  EXPECT_TRUE(dm.fav_toggle(1));
  EXPECT_FALSE(dm.fav_toggle(1));
  const std::string written = read_bytes(file());
  EXPECT_EQ(written, original);
  EXPECT_EQ(written.back(), '}');  // no line break after the brace
  EXPECT_NE(written.find("L'été indien"), std::string::npos);
  EXPECT_EQ(written.find("\\u"), std::string::npos);

  // Our own writes, read back by a new store and saved unchanged.
  fs::remove(file());
  {
    // The inner scope ends this store before its file is read back; the tab, quotes and emoji
    // exercise escaping.
    DataMgr w(file(), FAST);
    w.create("Ætienne 🎤 l'ami", "p", "🐙");
    w.login("Ætienne 🎤 l'ami", "p");
    w.add_history(3, "C'est « bon » \"ok\"", "Zazie\t", "avec paroles");
    w.fav_toggle(3);
  }
  const std::string ours = read_bytes(file());
  // The file must not begin with a UTF-8 byte-order mark.
  EXPECT_NE(ours.substr(0, 3), "\xEF\xBB\xBF");
  DataMgr again(file(), FAST);
  again.fav_toggle(4);
  again.fav_toggle(4);
  EXPECT_EQ(read_bytes(file()), ours);
}

TEST_F(Store, AnotherProgramsFileKeepsItsKeysInPlace) {
  put_file(fixture_bytes("other_program.json"));
  DataMgr dm(file(), FAST);
  EXPECT_EQ(dm.me(), "Amélie");
  EXPECT_TRUE(dm.is_fav(5));
  dm.add_history(7, "Sept", "Artiste", "avec paroles");
  EXPECT_FALSE(dm.fav_toggle(5));

  const Json doc = file_json();
  // The foreign order stays, with current_user ahead of users, and the unknown keys survive.
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"version", "current_user", "users", "settings"}));
  const Json& u = doc["users"]["Amélie"];
  EXPECT_EQ(keys_of(u), (std::vector<std::string>{"songs_sung", "email", "favorites", "pw_hash", "pw_salt",
                                                  "pw_iterations", "history", "avatar", "theme"}));
  // The new entry went in at the front, so the foreign one, with its additional rating, is now at
  // place 1.
  EXPECT_EQ(keys_of(u["history"][1]),
            (std::vector<std::string>{"date", "id", "rating", "title", "artist", "mode"}));
  EXPECT_EQ(u["history"][1]["rating"], 4);
  EXPECT_EQ(u["theme"], Json::parse(R"({"dark": true})"));
  EXPECT_EQ(doc["settings"]["volume"], 0.75);
  EXPECT_EQ(doc["version"], 3);
  EXPECT_EQ(u["songs_sung"], 3);
  EXPECT_EQ(u["favorites"], Json::parse("[9]"));
  // Rewritten in our form.
  const std::string text = read_bytes(file());
  // The order is theirs but the layout is ours: two spaces of indent per level.
  EXPECT_NE(text.find("\n  \"users\": {\n    \"Amélie\": {"), std::string::npos);
  EXPECT_NE(text.find("\"avatar\": \"🦊\""), std::string::npos);
}

TEST_F(Store, ClearTextPasswordsAreHashedAsSoonAsRead) {
  put_file(fixture_bytes("legacy.json"));
  ::chmod(file().c_str(), 0644);
  // Constructing the store is enough to rewrite the file; the checks below run before any
  // operation.
  DataMgr dm(file(), FAST);
  // Written back at load, before any operation.
  const std::string text = read_bytes(file());
  EXPECT_EQ(text.find("\"password\""), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(file_json(), dm.doc().json);
  // The clear-text key is gone and the three hash keys stand at the end, behind the keys that were
  // there before.
  EXPECT_EQ(keys_of(user_of(dm, "Mémé")),
            (std::vector<std::string>{"avatar", "history", "favorites", "songs_sung", "pw_salt",
                                      "pw_iterations", "pw_hash"}));
  EXPECT_EQ(dm.me(), "Bob");

  // A copy, not a reference, so that it can show the failed login left the member unchanged.
  const Json meme = user_of(dm, "Mémé");
  // One trailing space too many: passwords are not trimmed before hashing.
  EXPECT_EQ(dm.login("Mémé", "l'été 🎤 ").second, "Mot de passe incorrect");
  EXPECT_EQ(user_of(dm, "Mémé"), meme);
  EXPECT_EQ(dm.me(), "Bob");
  EXPECT_EQ(dm.login("Mémé", "l'été 🎤").second, "Bienvenue !");
  EXPECT_EQ(dm.login("Bob", "secret").second, "Bienvenue !");
  // The stored hash decides; the stale text beside it was only dropped.
  EXPECT_EQ(dm.login("Both", "old").second, "Mot de passe incorrect");
  // The member's other password works, so loading did not replace the existing hash by one of the
  // old text.
  EXPECT_EQ(dm.login("Both", "x").second, "Bienvenue !");
}

TEST_F(Store, UnreadableFileIsMovedAsideBeforeTheFirstSave) {
  const std::string valid = fixture_bytes("roundtrip.json");
  const std::string legacy = fixture_bytes("legacy.json");
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"clear-text passwords, cut short", legacy.substr(0, legacy.size() - 20)},
      {"not UTF-8",
       "{\"users\": {\"L\xe9"
       "a\": {}}, \"current_user\": null}"},
      {"not JSON", "users = Léa"},
      {"cut short", valid.substr(0, valid.size() / 2)},
      {"empty", ""},
      {"top-level array", "[{\"users\": {}}]"},
      {"users not an object", "{\"users\": [], \"current_user\": null}"},
      {"no users", "{\"current_user\": \"Zoé\"}"},
      {"nested far too deep",
       "{\"users\": {}, \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
  };
  // Date and time, then a number when that name is already taken, as in "-20240131-120000-1".
  const QString aside_name = R"(voxaria_data\.json\.corrupt-\d{8}-\d{6}(-\d+)?)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Empties the folder between cases, so that the count of two files below holds for each.
    for (const auto& name : listing()) fs::remove_all(dir() / name);
    put_file(c.bytes);
    ::chmod(file().c_str(), 0644);  // as the old version wrote it
    DataMgr dm(file(), FAST);
    EXPECT_EQ(dm.serialize(), "{\n  \"users\": {},\n  \"current_user\": null\n}");
    // Compared inside EXPECT_TRUE so that a failure does not print the 200 000 brackets of the
    // deepest case.
    EXPECT_TRUE(read_bytes(file()) == c.bytes);  // untouched while nothing changes
    dm.create("Léa", "pw");
    const auto names = listing();
    // The first save keeps the damaged bytes under the new name and writes a fresh file under the
    // old one.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "voxaria_data.json");
    EXPECT_TRUE(matches(names[1], aside_name)) << names[1];
    EXPECT_TRUE(read_bytes(dir() / names[1]) == c.bytes);
    struct stat aside {};
    ASSERT_EQ(::stat((dir() / names[1]).c_str(), &aside), 0);
    EXPECT_EQ(aside.st_mode & 07777, 0600u);  // whatever mode the damaged file had
    // The new file starts from the empty document: nothing is salvaged from the damaged one.
    EXPECT_EQ(keys_of(file_json()["users"]), std::vector<std::string>{"Léa"});
  }
  // A second damaged file within the same second does not replace the first.
  put_file("garbage 1");
  // Each store must be built after its garbage is in place, since it finds out at load that the
  // file has to be kept. The logout is merely the cheapest way to force a save.
  DataMgr one(file(), FAST);
  one.logout();
  put_file("garbage 2");
  DataMgr two(file(), FAST);
  two.logout();
  int kept = 0;
  for (const auto& name : listing()) {
    // Recognised by content, because the folder still holds the copy from the last case of the
    // table.
    const std::string bytes = read_bytes(dir() / name);
    kept += bytes == "garbage 1" || bytes == "garbage 2";
  }
  EXPECT_EQ(kept, 2);
}

TEST_F(Store, FileIsOwnerOnlyOnEveryWrite) {
  // With no mask the system removes no bits by itself, so 0600 has to come from the store. The
  // mask belongs to the whole process and is put back below.
  const mode_t old_mask = ::umask(0);
  {
    DataMgr dm(file(), FAST);
    dm.create("Léa", "pw");
    EXPECT_EQ(mode(), 0600u);
  }
  ::chmod(file().c_str(), 0664);
  DataMgr dm(file(), FAST);
  dm.login("Léa", "pw");
  // The login replaced the 0664 file by a new one, so the wider mode does not carry over.
  EXPECT_EQ(mode(), 0600u);
  ::umask(old_mask);
  EXPECT_EQ(listing(), std::vector<std::string>{"voxaria_data.json"});  // no temporary files left
}

TEST_F(Store, MembersOfTheWrongTypeReadAsDefaults) {
  const Json original = Json::parse(fixture_bytes("bad_types.json"));
  // Expected results per damaged member. For "history_text" toggling 4 removes it and toggling 100
  // appends it, while the odd elements stay in the list; favorites_read then has just the true
  // integers, {1, 100}.
  struct Case {
    const char* name;
    bool fav4_before;      // is_fav(4) as loaded
    Json favorites_after;  // after fav_toggle(4) and fav_toggle(100)
    // 1 means the new entry is alone, in a fresh array where needed; 5 means four older entries
    // were kept.
    size_t history_after;  // entries after one add_history
    Json songs_sung_after;
    std::vector<int> favorites_read;  // favorites_of after the toggles
  } cases[] = {
      {"history_text", true, Json::parse(R"([1, "2", 3.0, null, {"x": 1}, 100])"), 1, 1, {1, 100}},
      {"entries_odd", false, Json::parse("[4, 100]"), 5, Json(UINT64_MAX), {4, 100}},
      {"zero_count", false, Json::parse("[4, 100]"), 1, 1, {4, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json doc = original;
    // Each case starts from the same fixture, with just the logged-in member changed.
    doc["current_user"] = c.name;
    put_file(doc.dump(2));
    DataMgr dm(file(), FAST);
    ASSERT_EQ(dm.me(), c.name);
    (void)dm.history();
    EXPECT_EQ(dm.is_fav(4), c.fav4_before);
    EXPECT_FALSE(dm.is_fav(3));  // 3.0 is not an id
    dm.add_history(100, "Cent", "A", "avec paroles");
    dm.fav_toggle(4);
    EXPECT_TRUE(dm.fav_toggle(100));
    // A broken hash never matches.
    EXPECT_EQ(dm.login(c.name, "x").second, "Mot de passe incorrect");

    const Json& u = user_of(dm, c.name);
    EXPECT_EQ(u["favorites"], c.favorites_after);
    ASSERT_TRUE(u["history"].is_array());
    EXPECT_EQ(u["history"].size(), c.history_after);
    EXPECT_EQ(u["history"][0]["id"], 100);
    EXPECT_EQ(u["songs_sung"], c.songs_sung_after);
    EXPECT_EQ(DataMgr::Doc::favorites_of(u), c.favorites_read);
    EXPECT_EQ(DataMgr::Doc::history_of(u).front().title, "Cent");
    // Everything else as it was, on disk too.
    Json expected = original;
    expected["current_user"] = c.name;
    // The member's own changes were checked above, so they are copied in; what remains is a check
    // that the other members and keys are untouched.
    expected["users"][c.name] = u;
    EXPECT_EQ(dm.doc().json, expected);
    EXPECT_EQ(file_json(), expected);
  }
  // Entries that are not objects are skipped by the reader, odd fields read empty.
  const auto odd = DataMgr::Doc::history_of(original["users"]["entries_odd"]);
  // Of the four entries in the fixture two are objects, and just those are returned.
  ASSERT_EQ(odd.size(), 2u);
  EXPECT_EQ(odd[0].id, 0);
  EXPECT_EQ(odd[0].title, "");
  EXPECT_EQ(odd[1].title, "ok");
  EXPECT_EQ(DataMgr::Doc::songs_sung_of(original["users"]["history_text"]), 0);
  EXPECT_TRUE(DataMgr::Doc::favorites_of(original["users"]["number"]).empty());

  // A member that is not an object cannot log in or act; the others can.
  Json doc = original;
  // Here the member's value is a bare number instead of an object, so naming it as current_user
  // counts as nobody.
  doc["current_user"] = "number";
  put_file(doc.dump(2));
  DataMgr dm(file(), FAST);
  EXPECT_EQ(dm.me(), "");
  EXPECT_EQ(dm.login("number", "42").second, "Mot de passe incorrect");
  EXPECT_EQ(dm.login("Bob", "x").second, "Bienvenue !");
  EXPECT_TRUE(dm.is_fav(7));
}

TEST_F(Store, FailedSaveThrowsAndKeepsTheChange) {
  seed_member();
  DataMgr dm(file(), FAST);
  const std::string before = read_bytes(file());
  {
    ReadOnlyDir ro(dir());
    // Permissions do not bind root by themselves, so without this check the saves below could
    // succeed and the test would prove nothing.
    ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";
    // Caught by hand instead of with EXPECT_THROW because the path and the reason inside the error
    // are checked too.
    try {
      dm.add_history(12, "Titre", "Artiste", "avec paroles");
      ADD_FAILURE() << "no SaveError";
    } catch (const SaveError& e) {
      EXPECT_EQ(e.path(), QString::fromStdString(file().string()));
      EXPECT_EQ(e.reason(), "Permission refusée");
    }
    // The change is made in memory before the save, and a failed save does not take it back. The
    // same goes for "Max" below.
    EXPECT_EQ(user_of(dm, "Léa")["history"].size(), 1u);
    EXPECT_THROW(dm.create("Max", "pw"), SaveError);
    EXPECT_TRUE(dm.doc().json["users"].contains("Max"));
    EXPECT_EQ(read_bytes(file()), before);
    EXPECT_EQ(listing(), std::vector<std::string>{"voxaria_data.json"});
  }
  // A save writes the whole document, so this toggle also brings the earlier history entry and
  // "Max" to disk.
  dm.fav_toggle(3);  // the next save that succeeds writes everything
  const Json doc = file_json();
  EXPECT_EQ(doc["users"]["Léa"]["history"].size(), 1u);
  EXPECT_TRUE(doc["users"].contains("Max"));

  // Loading never throws: clear-text passwords are hashed in memory even
  // when they cannot be written back yet.
  put_file(fixture_bytes("legacy.json"));
  {
    // The hashed passwords cannot be written back here; the constructor must swallow that failure.
    ReadOnlyDir ro(dir());
    DataMgr legacy(file(), FAST);
    EXPECT_FALSE(legacy.doc().json["users"]["Bob"].contains("password"));
  }
}

TEST_F(Store, UnreadableFileInReadOnlyFolderIsNeverOverwritten) {
  put_file("not json");
  DataMgr dm(file(), FAST);
  {
    ReadOnlyDir ro(dir());
    ASSERT_TRUE(ro.holds());
    // The damaged file must be moved aside before a new one may take its name. The folder forbids
    // the move, so the save has to fail as a whole.
    EXPECT_THROW(dm.create("Léa", "pw"), SaveError);
    EXPECT_EQ(read_bytes(file()), "not json");
  }
  // The next save tries the move again. It succeeds now and also writes "Léa", who was still in
  // memory.
  dm.logout();
  EXPECT_TRUE(file_json()["users"].contains("Léa"));
  int aside = 0;
  for (const auto& name : listing()) aside += read_bytes(dir() / name) == "not json";
  EXPECT_EQ(aside, 1);
}

TEST_F(Store, KilledBetweenWriteAndRenameLeavesTheOldFile) {
  seed_member();
  const std::string old_bytes = read_bytes(file());
  // The child opens its own store and is stopped inside the save, before the rename; the parent
  // goes on with the files it leaves.
  ASSERT_TRUE(kill_child_at(Stop::BeforeRename, [&] {
    DataMgr dm(file(), FAST);
    dm.add_history(7, "Sept", "A", "avec paroles");
  }));
  EXPECT_EQ(read_bytes(file()), old_bytes);
  // The new content was complete in the temporary file when the kill came.
  std::vector<std::string> temps;
  for (const auto& name : listing())
    if (name != "voxaria_data.json") temps.push_back(name);
  // Exactly one leftover: the temporary file that was about to be renamed.
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(Json::parse(read_bytes(dir() / temps[0]))["users"]["Léa"]["history"][0]["id"], 7);

  // The next start removes what the killed save left: a whole copy of the
  // document, hashes included.
  DataMgr after(file(), FAST);
  // The leftover is ignored as a source of data; the old file still counts.
  EXPECT_EQ(after.serialize(), old_bytes);
  EXPECT_EQ(listing(), std::vector<std::string>{"voxaria_data.json"});
  after.add_history(8, "Huit", "A", "avec paroles");
  EXPECT_EQ(file_json()["users"]["Léa"]["history"][0]["id"], 8);
}

TEST_F(Store, KilledRightAfterRenameLeavesTheNewFile) {
  seed_member();
  ASSERT_TRUE(kill_child_at(Stop::AfterRename, [&] {
    DataMgr dm(file(), FAST);
    dm.add_history(7, "Sept", "A", "avec paroles");
  }));
  // Once the rename is done the save holds, even though the process never returned from it.
  DataMgr after(file(), FAST);
  EXPECT_EQ(DataMgr::Doc::history_of(user_of(after, "Léa")).at(0).id, 7);
}

TEST_F(Store, KilledAtRandomMomentsWhileSavingLeavesALoadableFile) {
  seed_member();
  // A fixed seed repeats the same delays, though where the child stands when the signal comes
  // still varies.
  std::mt19937 rng(12345);
  size_t last_count = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // The pipe tells the parent that the child has loaded its store, so the random delay falls
    // into the saving loop and not into the start.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      // An exception must not leave this block, or the child would go on running the parent's test
      // code.
      try {
        DataMgr dm(file(), FAST);
        const char c = 's';
        (void)!::write(pipe_fds[1], &c, 1);
        // Saves without end; the kill is what stops it.
        for (int i = 0;; ++i) dm.add_history(i, "Titre", "A", "avec paroles");
      } catch (...) {
      }
      ::_exit(1);
    }
    ::close(pipe_fds[1]);
    char c;
    // The parent has closed its own writing end, so a child that died early gives end of file here
    // instead of blocking.
    ASSERT_EQ(::read(pipe_fds[0], &c, 1), 1);
    ::close(pipe_fds[0]);
    ::usleep(std::uniform_int_distribution<int>(500, 25000)(rng));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const Json doc = Json::parse(read_bytes(file()));  // complete JSON, old or new
    const Json& u = doc["users"]["Léa"];
    ASSERT_TRUE(u.is_object());
    // Each round continues from the file the last one left, so the count may stay but not fall; a
    // fall would mean a lost save.
    EXPECT_GE(u["songs_sung"].get<size_t>(), last_count);
    last_count = u["songs_sung"].get<size_t>();
    // Loading again also clears away a temporary file the kill may have left, before the next
    // round.
    DataMgr dm(file(), FAST);
    EXPECT_EQ(dm.me(), "Léa");
  }
  // Guards against an empty success: at least one save must have completed over the twelve rounds.
  EXPECT_GT(last_count, 0u);
}

// --- hostile files ---

TEST_F(Store, IterationCountsOutOfRangeFailWithoutHashing) {
  // A true hash of "pw" made with one iteration more than a login computes:
  // it must be refused, not checked (near 2^31 the check would take half an
  // hour on the UI thread).
  put_file(R"({"users": {"Lent": {"pw_salt": "00112233445566778899aabbccddeeff",
    "pw_iterations": 10000001,
    "pw_hash": "b6e8b0d7e5c84ae3d9069c0cdaedf4aa6699f166f7c294bf7f3c9ab2dccdf987"}},
    "current_user": null})");
  DataMgr slow(file(), FAST);
  // The hash is right for this password, so acceptance would show that the count was used. The
  // refusal looks the same to the caller as a wrong password.
  ASSERT_EQ(slow.login("Lent", "pw"), Result(false, "Mot de passe incorrect"));
  EXPECT_EQ(slow.me(), "");

  seed_member();  // "Léa" logged in
  // The limits of 32 and 64 bits, where a narrowing conversion goes wrong: 4294967296 cut to 32
  // bits is 0, and 2147483648 turns negative. "1e3" is a floating-point number in JSON and "1000"
  // is text, so neither is an integer count.
  for (const char* count : {"2147483647", "2147483648", "4294967296", "9223372036854775807",
                            "18446744073709551615", "0", "-1", "-2147483648", "1e3", "\"1000\"", "null"}) {
    SCOPED_TRACE(count);
    Json doc = file_json();
    // Built as text so that the count reaches the parser exactly as written in the list.
    doc["users"]["Bob"] =
        Json::parse(std::string(R"({"pw_salt": "00112233445566778899aabbccddeeff",)") +
                    R"("pw_iterations": )" + count + R"(, "pw_hash": ")" + std::string(64, '0') + "\"}");
    put_file(doc.dump(2));
    DataMgr dm(file(), FAST);
    // Read after loading, so that the comparison covers the login alone.
    const std::string before = read_bytes(file());
    EXPECT_EQ(dm.login("Bob", "pw"), Result(false, "Mot de passe incorrect"));
    EXPECT_EQ(dm.me(), "Léa");
    EXPECT_EQ(read_bytes(file()), before);
  }
}

// Runs `body` in a child process, killed after `deadline_s` seconds, with
// 1 GiB more address space than this process has: a load that hangs or
// reads without end fails the test instead of stalling or exhausting it.
struct ChildRun {
  bool finished = false;  // the body returned in time
  long grown_kb = 0;      // peak resident size beyond this process's own peak
};
// The child writes one byte when `body` is done and the parent waits for it up to the deadline. An
// exception in `body` also counts as finished, so running into the memory limit shows in grown_kb,
// not in `finished`.
ChildRun run_in_child(const std::function<void()>& body, int deadline_s) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // Measured before the fork, as the child begins with the parent's pages and just the growth is
  // of interest.
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    long pages = 0;
    // The first number in statm is the total address space in pages.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit lim{};
    // For example, 50 000 pages of 4096 bytes give about 195 MiB, plus 1 GiB of room for the body.
    lim.rlim_cur = lim.rlim_max = rlim_t(pages) * ::getpagesize() + (rlim_t(1) << 30);
    ::setrlimit(RLIMIT_AS, &lim);
    try {
      body();
    } catch (...) {
    }
    const char c = 'd';
    (void)!::write(fds[1], &c, 1);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRun run;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  // poll also returns when the child dies and its end of the pipe closes; read then gives 0 bytes,
  // so that does not pass for finished.
  run.finished = ::poll(&p, 1, deadline_s * 1000) == 1 && ::read(fds[0], &c, 1) == 1;
  ::close(fds[0]);
  // Must come before wait4, which would otherwise wait for a hung child without limit.
  if (!run.finished) ::kill(pid, SIGKILL);
  int status = 0;
  rusage child{};
  ::wait4(pid, &status, 0, &child);
  // Linux gives ru_maxrss in kilobytes. wait4 reports on this one child, not on the children of
  // earlier calls.
  run.grown_kb = child.ru_maxrss - self.ru_maxrss;
  return run;
}

TEST_F(Store, OnlyARegularFileIsRead) {
  struct stat zero_before {};
  // The device's mode is noted because setting 0600 on the file moved aside must not follow the
  // link and change /dev/zero itself; it is compared at the end.
  ASSERT_EQ(::stat("/dev/zero", &zero_before), 0);
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
    mode_t type;  // of what is moved aside
  } cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, S_IFIFO},
      {"symlink to a FIFO",
       [](const fs::path& p) {
         // The link target is relative, so it is looked up in the link's own folder.
         ASSERT_EQ(::mkfifo((p.parent_path() / "pipe").c_str(), 0600), 0);
         ASSERT_EQ(::symlink("pipe", p.c_str()), 0);
       },
       S_IFLNK},
      {"symlink to /dev/zero", [](const fs::path& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
       S_IFLNK},
      {"socket",
       [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         // The address structure holds a short path and its closing NUL; a longer path would
         // overrun the copy below.
         ASSERT_LT(p.native().size(), sizeof addr.sun_path);
         std::strcpy(addr.sun_path, p.c_str());
         // Binding creates the socket file, which stays in the folder after the descriptor is
         // closed.
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       S_IFSOCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& name : listing()) fs::remove_all(dir() / name);
    c.make(file());
    // Loaded in a child first, as a FIFO without a writer could block the load and /dev/zero has
    // no end.
    const ChildRun run = run_in_child([&] { DataMgr dm(file(), FAST); }, 20);
    EXPECT_TRUE(run.finished) << "the load hung";
    EXPECT_LT(run.grown_kb, 256 * 1024) << "the load read far more than any member file";
    // A load that failed in the child would hang or exhaust the test program itself, so the case
    // ends here.
    if (!run.finished || run.grown_kb >= 256 * 1024) continue;  // not again in this process

    // Unreadable: empty, then moved aside (the link, not its target) at the
    // first save.
    DataMgr dm(file(), FAST);
    EXPECT_EQ(dm.serialize(), "{\n  \"users\": {},\n  \"current_user\": null\n}");
    dm.create("Léa", "pw");
    struct stat st {};
    // lstat looks at the name itself: the save must have put a regular file there, not written
    // through the link.
    ASSERT_EQ(::lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    int aside = 0;
    for (const auto& name : listing()) {
      // Tests for the prefix at position 0; this also passes over the "pipe" helper, which is not
      // a moved file.
      if (name.rfind("voxaria_data.json.corrupt-", 0) != 0) continue;
      ++aside;
      ASSERT_EQ(::lstat((dir() / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    EXPECT_EQ(aside, 1);
  }
  struct stat zero_after {};
  ASSERT_EQ(::stat("/dev/zero", &zero_after), 0);
  EXPECT_EQ(zero_after.st_mode, zero_before.st_mode);
}

TEST_F(Store, StartRemovesOnlyOurOwnStaleTemporaries) {
  seed_member();
  const std::string prefix = ".voxaria_data.json.";
  for (const char* name : {"AbC123", "zz09ZZ", "Busy01", "abc12", "abc1234", "ab-123", "nobody"})
    write_bytes(dir() / (prefix + name), "{}");
  write_bytes(dir() / "voxaria_data.json.abc123", "{}");  // no leading dot
  write_bytes(dir() / ".other.json.abc123", "{}");        // another file's
  fs::create_directory(dir() / (prefix + "dir123"));
  write_bytes(dir() / "target", "kept");
  ASSERT_EQ(::symlink("target", (dir() / (prefix + "lnk123")).c_str()), 0);
  // Another user's file, even under our name, is not ours to remove.
  ASSERT_EQ(::chown((dir() / (prefix + "nobody")).c_str(), 65534, 65534), 0) << "needs root";
  // A save under way in another copy of the program holds its lock.
  const int busy = ::open((dir() / (prefix + "Busy01")).c_str(), O_RDONLY);
  // The lock belongs to this open descriptor, so a store in the same process that opens the file
  // again still finds it locked. It must be held until the constructor has returned.
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  DataMgr dm(file(), FAST);
  ::close(busy);
  EXPECT_EQ(dm.me(), "Léa");
  // Just AbC123 and zz09ZZ are gone. A removable name ends in exactly six letters or digits, which
  // spares abc12, abc1234 and ab-123; the folder, the link, the locked file and the other user's
  // file match by name and stay for what they are.
  EXPECT_EQ(listing(), (std::vector<std::string>{".other.json.abc123", prefix + "Busy01", prefix + "ab-123",
                                                 prefix + "abc12", prefix + "abc1234", prefix + "dir123",
                                                 prefix + "lnk123", prefix + "nobody", "target",
                                                 "voxaria_data.json", "voxaria_data.json.abc123"}));
  EXPECT_EQ(read_bytes(dir() / "target"), "kept");
  // The pattern follows the data file's own name.
  DataMgr other(dir() / "other.json", FAST);
  // This file survived the first store and goes when a store for other.json starts.
  EXPECT_FALSE(fs::exists(dir() / ".other.json.abc123"));
}

TEST_F(Store, OversizedOrOverfullFilesAreUnreadable) {
  const std::string doc = R"({"users": {"Léa": {}}, "current_user": "Léa"})";
  // Spaces after the closing brace are valid JSON, so they bring the file to exactly the limit
  // without changing its content.
  const std::string at_limit = doc + std::string(DataMgr::MAX_FILE_BYTES - doc.size(), ' ');
  // Values and keys: 5 around the array, then its elements.
  const auto array_doc = [](std::size_t elements) {
    // The 5 are the outer object, the key "users", its empty object, the key "x" and the array;
    // array_doc(3) adds three zeros and comes to 8.
    std::string s = R"({"users": {}, "x": [0)";
    for (std::size_t i = 1; i < elements; ++i) s += ",0";
    return s + "]}";
  };
  const std::size_t budget = JsonLimits().max_values;
  struct Case {
    const char* label;
    std::string bytes;
    bool read;
  } cases[] = {
      {"64 MiB", at_limit, true},
      {"one byte more", at_limit + " ", false},
      {"as many values as allowed", array_doc(budget - 5), true},
      {"one value more", array_doc(budget - 4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& name : listing()) fs::remove_all(dir() / name);
    put_file(c.bytes);
    DataMgr dm(file(), FAST);
    // "x" shows that an array case was read, the logged-in member that a padded one was; an
    // unreadable file gives neither.
    EXPECT_EQ(dm.doc().json.contains("x") || dm.me() == "Léa", c.read);
    // Forces a save, which moves an unreadable file aside and so makes the folder hold two files.
    dm.logout();
    EXPECT_EQ(listing().size(), c.read ? 1u : 2u);  // an unreadable file is kept aside
  }
}

TEST_F(Store, ThousandsOfClearTextPasswordsDoNotFreezeTheStart) {
  // Each costs a hash at the count for new accounts.
  Json doc = Json::object();
  doc["users"] = Json::object();
  for (int i = 0; i < 2000; ++i)
    doc["users"]["m" + std::to_string(i)] = {{"password", "pw" + std::to_string(i)}};
  doc["current_user"] = nullptr;
  put_file(doc.dump());
  // No iteration count is passed, so the full 600000 rounds apply to each password hashed; 2000 of
  // them would overrun the minute.
  const ChildRun run = run_in_child([&] { DataMgr dm(file()); }, 60);
  ASSERT_TRUE(run.finished) << "the start hung hashing passwords";

  // A few are hashed at each start, the rest at their login.
  const auto hashed = [&] {
    const Json doc = file_json();
    int n = 0;
    for (const auto& [name, user] : doc["users"].items()) n += user.contains("pw_hash");
    return n;
  };
  EXPECT_EQ(hashed(), DataMgr::LEGACY_HASHES_PER_START);
  DataMgr dm(file(), FAST);
  // The second start continues with the next batch of members instead of stopping after the first.
  EXPECT_EQ(hashed(), 2 * DataMgr::LEGACY_HASHES_PER_START);
  // The last member was in neither batch. Its clear text is compared, then replaced by a hash and
  // saved, which makes the count rise by one.
  EXPECT_EQ(dm.login("m1999", "pw1999"), Result(true, "Bienvenue !"));
  EXPECT_FALSE(user_of(dm, "m1999").contains("password"));
  EXPECT_EQ(hashed(), 2 * DataMgr::LEGACY_HASHES_PER_START + 1);
}

TEST_F(Store, ToggleOffALongRunOfDuplicatesInOnePass) {
  // 450 000 copies of one id between 450 000 others, within the value limit.
  Json doc = Json::object();
  doc["users"] = {{"Léa", {{"favorites", Json::array()}}}};
  Json& favs = doc["users"]["Léa"]["favorites"];
  for (int i = 0; i < 450000; ++i) {
    favs.push_back(5);
    favs.push_back(i % 2 ? 6 : 7);
  }
  doc["current_user"] = "Léa";
  put_file(doc.dump());
  // 900 000 elements: erasing the copies one at a time would shift the rest of the array 450 000
  // times and miss the deadline.
  const ChildRun run = run_in_child(
      [&] {
        DataMgr dm(file(), FAST);
        dm.fav_toggle(5);
      },
      60);
  ASSERT_TRUE(run.finished) << "the toggle hung";
  const Json after = file_json()["users"]["Léa"]["favorites"];
  ASSERT_EQ(after.size(), 450000u);
  // The others keep their order: i = 0 added 7 and i = 1 added 6.
  EXPECT_EQ(after[0], 7);
  EXPECT_EQ(after[1], 6);
  EXPECT_EQ(std::count(after.begin(), after.end(), Json(5)), 0);
}

// Length goes by what a reader sees as one character: the joined emoji takes five UTF-16 units and
// thirty of them still pass. A letter under 200 combining marks is nonetheless too long, so
// stacking does not get round the limit.
TEST_F(Store, NewNamesRefuseControlAndBidiCharactersAndLength) {
  const QString bad = "Caractères non autorisés dans le nom";
  const QString too_long = "Nom trop long (30 caractères maximum)";
  const auto times = [](const QString& s, int n) { return s.repeated(n); };
  struct Case {
    const char* label;
    QString name;
    QString refusal;  // empty: accepted
  } cases[] = {
      {"accents", "Léa-Zoé d'Arc", ""},
      {"empty", "", ""},
      {"30 letters", QString(30, 'a'), ""},
      {"31 letters", QString(31, 'a'), too_long},
      {"30 emoji", times("🎤", 30), ""},
      {"31 emoji", times("🎤", 31), too_long},
      {"30 joined emoji", times("👩‍🎤", 30), ""},
      {"30 combined accents", times(QStringLiteral(u"e\u0301"), 30), ""},
      {"stacked combining marks", "a" + QString(200, QChar(0x0301)), too_long},
      {"Hebrew", QStringLiteral(u"\u05e9\u05e8\u05d4"), ""},
      {"zero-width joiner", QStringLiteral(u"a\u200db"), ""},
      {"tab", "a\tb", bad},
      {"line feed", "a\nb", bad},
      {"NUL", QString("a") + QChar(0), bad},
      {"DEL", "a\x7f", bad},
      {"C1 control", QStringLiteral(u"a\u0085"), bad},
      {"line separator", QStringLiteral(u"a\u2028b"), bad},
      {"LRE", QStringLiteral(u"a\u202ab"), bad},
      {"RLO", QStringLiteral(u"a\u202eb"), bad},
      {"LRI", QStringLiteral(u"a\u2066b"), bad},
      {"PDI", QStringLiteral(u"a\u2069b"), bad},
      {"RLM", QStringLiteral(u"a\u200fb"), bad},
      {"ALM", QStringLiteral(u"a\u061cb"), bad},
      {"lone surrogate", QString("a") + QChar(0xD800), bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(file());
    DataMgr dm(file(), FAST);
    // The check can be called without a store, and create must refuse with the same text.
    EXPECT_EQ(DataMgr::name_refusal(c.name), c.refusal);
    if (c.refusal.isEmpty()) {
      EXPECT_EQ(dm.create(c.name, "pw"), Result(true, "Compte créé !"));
    } else {
      EXPECT_EQ(dm.create(c.name, "pw"), Result(false, c.refusal));
      // A refused name leaves no trace in memory or on disk.
      EXPECT_TRUE(dm.doc().json["users"].empty());
      EXPECT_FALSE(fs::exists(file()));
    }
  }

  // Names stored before the rule still log in.
  const std::string old_name = "Jean\u202e\n" + std::string(100, 'x');
  {
    DataMgr dm(file(), FAST);
    // A throwaway account supplies a valid salt and hash. They do not depend on the name, so
    // copied to old_name they still fit "pw".
    dm.create("tmp", "pw");
    Json doc = dm.doc().json;
    doc["users"][old_name] = doc["users"]["tmp"];
    put_file(doc.dump(2));
  }
  DataMgr dm(file(), FAST);
  // The name rule applies to creation, not to login; otherwise this member would be locked out.
  EXPECT_EQ(dm.login(QString::fromStdString(old_name), "pw"), Result(true, "Bienvenue !"));
  EXPECT_EQ(dm.me().toStdString(), old_name);
}

// The reader in front of the store: whatever the JSON library accepts, it
// builds the same document, members in the same order, numbers of the same
// type; whatever the library refuses, it refuses.
TEST(Reader, ReadsWhatTheJsonLibraryReads) {
  std::vector<std::string> cases = {
      "",
      " ",
      "{}",
      "[]",
      "null",
      "true",
      "false",
      "nul",
      "truex",
      "[tru]",
      "0",
      "-0",
      "-0.0",
      "00",
      "01",
      "-",
      "-a",
      "1.",
      ".5",
      "1e",
      "1e+",
      "1e-5",
      "1E5",
      "1.5E+3",
      "1e400",
      "-1e400",
      "1e-400",
      "2.5e-310",
      "0.1",
      "18446744073709551615",
      "18446744073709551616",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "[1,2,]",
      "[,1]",
      "[1 2]",
      "1 2",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{\"a\":}",
      "{a:1}",
      "{\"a\":1 \"b\":2}",
      "{\"\":0}",
      "[[[[]]]]",
      "{\"a\":1,\"b\":2,\"a\":3}",
      "{\"a\":{\"x\":1},\"b\":0,\"a\":[3]}",
      "[\"a\" , 1 , {\"b\" : [ ] } ]",
      "\n\r\t {}\n",
      "{}\f",
      "{} x",
      "{}{}",
      // Strings: escapes, surrogates, control characters, UTF-8.
      "\"\\u0000\"",
      "\"\\ud83c\\udfa4\"",
      "\"\\ud83c\"",
      "\"\\udfa4\"",
      "\"\\ud83cx\"",
      "\"\\ud83c\\u0041\"",
      "\"\\uZZZZ\"",
      "\"\\u12\"",
      "\"\\x\"",
      "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
      "\"\x01\"",
      "\"\x7f\"",
      "\"\t\"",
      "\"a",
      "\"\xc3\xa9\"",
      "\"\xc3\"",
      "\"\xc0\x80\"",
      "\"\xe0\x80\x80\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf0\x9f\x8e\xa4\"",
      "\"\xff\"",
      "\"\x80\"",
      // A byte-order mark opens the text or nothing; a NUL byte ends it.
      "\xef\xbb\xbf{}",
      "\xef\xbb{}",
      "\xef\xbb\xbf",
      " \xef\xbb\xbf{}",
      std::string("{}\0xyz", 6),
      std::string("1 \0 x", 5),
      std::string("[\0]", 3),
      std::string("\0", 1),
      std::string("\"a\0\"", 4),
  };
  // Objects past the first few keys are indexed: repeated keys there too.
  std::string keys = "{";
  // 60 pairs over 25 names: "k0" comes at 0, 25 and 50, so repeats also occur once the object has
  // grown large.
  for (int i = 0; i < 60; ++i)
    keys += (i ? ",\"k" : "\"k") + std::to_string(i % 25) + "\":" + std::to_string(i);
  cases.push_back(keys + "}");
  cases.push_back(fixture_bytes("other_program.json"));
  cases.push_back(fixture_bytes("bad_types.json"));
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The last argument turns exceptions off: bad text gives a discarded value, matched by an
    // empty optional from our reader.
    const Json expected = Json::parse(text, nullptr, false);
    const std::optional<Json> got = DataMgr::Doc::parse(text);
    if (expected.is_discarded()) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      // The library's own == holds 1 and 1.0 to be equal, which would hide a number read as the
      // wrong type.
      EXPECT_TRUE(same_json(*got, expected)) << got->dump() << " / " << expected.dump();
    }
  }
}

}  // namespace
