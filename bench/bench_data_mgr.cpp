#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "members/data_mgr.h"
#include "members/member_doc.h"

namespace fs = std::filesystem;

namespace {

// 100 members, each with a full history of 50 entries and 100 favourites,
// written the ordinary way once so the benchmarks start from a real file.
struct BigStore {
  QTemporaryDir dir;
  fs::path file = fs::path(dir.path().toStdString()) / "voxaria_data.json";
  std::unique_ptr<DataMgr> dm;
  BigStore() {
    {
      DataMgr::Doc::Json doc = DataMgr::Doc::Json::object();
      DataMgr::Doc::Json& users = doc["users"] = DataMgr::Doc::Json::object();
      for (int m = 0; m < 100; ++m) {
        DataMgr::Doc::Json u = DataMgr::Doc::Json::object();
        u["pw_salt"] = "000102030405060708090a0b0c0d0e0f";
        u["pw_iterations"] = DataMgr::PBKDF2_ITERATIONS;
        u["pw_hash"] = std::string(64, 'a');
        u["avatar"] = "🎤";
        u["history"] = DataMgr::Doc::Json::array();
        for (int h = 0; h < DataMgr::HISTORY_MAX; ++h)
          u["history"].push_back({{"id", h + 1},
                                  {"title", "L'été indien n°" + std::to_string(h)},
                                  {"artist", "Joe Dassin"},
                                  {"mode", "chante avec paroles"},
                                  {"date", "14/07 23:05"}});
        u["favorites"] = DataMgr::Doc::Json::array();
        for (int f = 0; f < 100; ++f) u["favorites"].push_back(f * 7 + 1);
        u["songs_sung"] = 1234;
        users["Chanteuse " + std::to_string(m) + " 🎶"] = std::move(u);
      }
      doc["current_user"] = nullptr;
      const std::string bytes = doc.dump(2, ' ', false);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
      ::close(fd);
    }
    dm = std::make_unique<DataMgr>(file);
  }
};

BigStore& store() {
  static BigStore s;
  return s;
}

// Serialising the document and writing the bytes, without the flush to disk.
void BM_DataMgrSerializeAndWrite(benchmark::State& state) {
  DataMgr& dm = *store().dm;
  const fs::path out = store().file.parent_path() / "plain_write.json";
  for (auto _ : state) {
    const std::string bytes = dm.serialize();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dm.serialize().size()));
}
BENCHMARK(BM_DataMgrSerializeAndWrite)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// A whole save as every change makes it: temporary file, fsync, rename.
// logout() saves the document unchanged.
void BM_DataMgrSave(benchmark::State& state) {
  DataMgr& dm = *store().dm;
  for (auto _ : state) dm.logout();
}
BENCHMARK(BM_DataMgrSave)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// One password hash at the count used for new accounts: the pause a login
// costs on the UI thread (a refused login writes nothing, so it is all hash).
void BM_DataMgrPasswordHash(benchmark::State& state) {
  QTemporaryDir dir;
  DataMgr dm(fs::path(dir.path().toStdString()) / "voxaria_data.json");
  dm.create("Léa", "mot de passe");
  for (auto _ : state) benchmark::DoNotOptimize(dm.login("Léa", "faux"));
}
BENCHMARK(BM_DataMgrPasswordHash)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Loading a member file whose "users" object has 100 000 members: the
// pause before the window shows. The JSON library's own parser looks each
// key up linearly, which made this quadratic.
struct KeysFile {
  QTemporaryDir dir;
  fs::path file = fs::path(dir.path().toStdString()) / "voxaria_data.json";
  explicit KeysFile(const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    ::close(fd);
  }
};

std::string members_text(int count) {
  std::string text = "{\n  \"users\": {";
  for (int i = 0; i < count; ++i)
    text += (i ? ",\n    \"membre " : "\n    \"membre ") + std::to_string(i) +
            "\": {\"avatar\": \"🎤\", \"songs_sung\": 3}";
  return text + "\n  },\n  \"current_user\": \"membre 99999\"\n}";
}

void BM_DataMgrLoad100kKeys(benchmark::State& state) {
  static const KeysFile f(members_text(100000));
  for (auto _ : state) {
    DataMgr dm(f.file);
    if (dm.me() != "membre 99999") state.SkipWithError("not loaded");
  }
}
BENCHMARK(BM_DataMgrLoad100kKeys)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The largest file still read, in the shapes that cost most: one object of
// keys (refused once it holds more values than any member file), and one
// string (read whole).
void BM_DataMgrLoad64MiB(benchmark::State& state) {
  static const KeysFile keys([] {
    std::string t = "{\"users\": {}, \"x\": {\"0\": 0";
    for (int i = 1; t.size() < DataMgr::MAX_FILE_BYTES - 32; ++i) t += ", \"" + std::to_string(i) + "\": 0";
    return t + "}}";
  }());
  static const KeysFile text("{\"users\": {}, \"x\": \"" + std::string(DataMgr::MAX_FILE_BYTES - 32, 'a') +
                             "\"}");
  const fs::path& file = state.range(0) == 0 ? keys.file : text.file;
  for (auto _ : state) {
    DataMgr dm(file);
    benchmark::DoNotOptimize(dm.doc().json);
  }
  state.SetLabel(state.range(0) == 0 ? "keys" : "string");
}
BENCHMARK(BM_DataMgrLoad64MiB)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
