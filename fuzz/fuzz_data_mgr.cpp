// Feeds arbitrary bytes as the member data file, then runs a short sequence
// of operations and checks what must always hold: no crash, no exception,
// the file on disk is exactly the document in memory, owner-only, and an
// unreadable file is kept byte for byte. The store's own JSON reader must
// read the bytes exactly as the JSON library does.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "members/data_mgr.h"
#include "members/member_doc.h"
#include "tests/support/same_json.h"

namespace fs = std::filesystem;
using Json = DataMgr::Doc::Json;

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string tmpl =
        (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
        "/voxaria-fuzz-XXXXXX";
    check(::mkdtemp(tmpl.data()) != nullptr, "temporary folder");
    return fs::path(tmpl);
  }();
  return dir;
}

// After a save: the file is the document, in our form, owner-only.
void check_file(const DataMgr& dm) {
  const std::string bytes = read_bytes(dm.path());
  check(bytes == dm.serialize(), "file differs from the document");
  check(Json::parse(bytes) == dm.doc().json, "file does not parse back to the document");
  check(Json::parse(bytes).dump(2, ' ', false) == bytes, "format is not a fixed point");
  struct stat st {};
  check(::stat(dm.path().c_str(), &st) == 0 && (st.st_mode & 07777) == 0600, "mode is not 0600");
}

// Logging in runs PBKDF2 with the member's own count: keep it cheap here.
bool cheap_to_verify(const Json& user) {
  if (!user.is_object()) return true;
  const auto it = user.find("pw_iterations");
  return it == user.end() || !it->is_number() || !(it->is_number_unsigned() || it->is_number_integer()) ||
         it->get<long long>() <= 1000;
}

// Open objects and arrays at the deepest point, without recursion.
size_t depth_of(const Json& root) {
  size_t deepest = 0;
  std::vector<std::pair<const Json*, size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    const auto [j, d] = todo.back();
    todo.pop_back();
    if (!j->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const Json& child : *j) todo.push_back({&child, d + 1});
  }
  return deepest;
}

void check_reader(const std::string& input) {
  const std::optional<Json> mine = DataMgr::Doc::parse(input);
  const Json ref = Json::parse(input, nullptr, false);
  if (ref.is_discarded()) {
    check(!mine, "reader accepts what the library refuses");
  } else if (!mine) {
    check(depth_of(ref) > size_t(JsonLimits().max_depth), "reader refuses what the library reads");
  } else {
    check(same_json(*mine, ref), "reader builds another document");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dir = work_dir();
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  const fs::path file = dir / "voxaria_data.json";
  const std::string input(reinterpret_cast<const char*>(data), size);
  check_reader(input);
  {
    std::ofstream out(file, std::ios::binary);
    out << input;
  }

  DataMgr dm(file, 1);
  check(dm.doc().json.is_object() && dm.doc().json["users"].is_object(), "document shape");

  std::vector<std::string> names;
  for (const auto& [k, v] : dm.doc().json["users"].items()) {
    if (names.size() == 4) break;
    names.push_back(k);
  }
  const int sids[] = {1, 826, 0, -1, INT_MAX};
  int round = 0;
  for (const std::string& name : names) {
    const QString qname = QString::fromStdString(name);
    check(!dm.create(qname, "x").first, "create over an existing member");
    if (cheap_to_verify(dm.doc().json["users"][name]))
      check(dm.login(qname, "x").second != QStringLiteral("Utilisateur introuvable"),
            "member not found by name");
    if (const Json* user = dm.doc().current_user()) {
      (void)DataMgr::Doc::history_of(*user);
      (void)DataMgr::Doc::favorites_of(*user);
      (void)DataMgr::Doc::songs_sung_of(*user);
      (void)dm.favorites();
      (void)dm.songs_sung();
      const int sid = sids[round++ % 5];
      const bool was = dm.is_fav(sid);
      check(dm.fav_toggle(sid) == !was, "toggle result");
      check_file(dm);
      check(dm.fav_toggle(sid) == was, "toggle back");
      check(dm.is_fav(sid) == was, "toggle twice is no change");
      dm.add_history(sid, "Titre", "Artiste", "avec paroles");
      check_file(dm);
      const auto history = dm.history();
      check(!history.empty() && history[0].id == sid, "new history entry first");
      check(dm.doc().current_user()->at("history").size() <= DataMgr::HISTORY_MAX, "history bounded");
    }
  }
  const QString fresh = QStringLiteral("fuzz nouveau membre");
  if (!dm.doc().json["users"].contains(fresh.toStdString())) {
    check(dm.create(fresh, "pw").first, "create");
    check_file(dm);
    check(dm.login(fresh, "pw").first, "login to a new member");
    check(dm.me() == fresh, "new member is current");
    check(dm.fav_toggle(7), "first favourite");
    check_file(dm);
  }
  dm.logout();
  check(dm.me().isEmpty() && !dm.doc().current_user(), "nobody after logout");
  check_file(dm);

  // Every save went through; an unreadable input is kept aside unchanged.
  int others = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "voxaria_data.json") continue;
    ++others;
    check(name.rfind("voxaria_data.json.corrupt-", 0) == 0, "stray file left in the folder");
    check(read_bytes(e.path()) == input, "unreadable file not kept byte for byte");
  }
  if (others == 0) {
    // The input was read: parsing it ourselves must give a document of the
    // right shape (clear-text passwords aside, which are hashed on load).
    const Json parsed = Json::parse(input, nullptr, false);
    check(parsed.is_object() && parsed.contains("users") && parsed["users"].is_object(),
          "bad input accepted");
  }
  return 0;
}
