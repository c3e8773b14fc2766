// Searching a big collection for a video file that is not where it should
// be, against find(1) on the same tree.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "playback/resolve_progress.h"
#include "playback/video_resolve.h"
#include "tests/support/scripted_dialogs.h"

extern char** environ;

namespace {

const QString TARGET = QStringLiteral("VIDEO_TS_21.mp4");

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void make_dir(const std::string& path) { ::mkdir(path.c_str(), 0755); }

// The last sub-folder of `path` in listing order, or "" for a leaf.
std::string last_subfolder(const std::string& path) {
  std::string last;
  DIR* d = opendir(path.c_str());
  if (!d) return last;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (e->d_type == DT_DIR && n != "." && n != "..") last = n;
  }
  closedir(d);
  return last;
}

// Runs find(1) on the tree; its output goes to `out_fd`.
int run_find(const std::string& root, int out_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  const std::string name = TARGET.toStdString();
  std::vector<std::string> args = {"find", root, "-name", name, "-print", "-quit"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 80 album folders and their 80 " chanté" siblings of 20 files each, beside
// 100 000 unrelated files in nested folders. The wanted file is in no
// expected folder: it lies in a copy of its album folder inside the folder
// a top-down walk reaches last.
struct Collection {
  QTemporaryDir dir;
  std::string root = QFile::encodeName(dir.path()).toStdString();
  QString expected;
  bool ok = false;

  Collection() {
    for (int a = 1; a <= 80; ++a) {
      for (const char* suffix : {"", " chant\xc3\xa9"}) {
        const std::string album = root + "/karaok\xc3\xa9 academy volume " + std::to_string(a) + suffix;
        make_dir(album);
        for (int t = 1; t <= 10; ++t)
          for (const char* ext : {".mp4", ".avi"}) touch(album + "/VIDEO_TS_" + std::to_string(t) + ext);
      }
    }
    make_dir(root + "/divers");
    for (int d = 0; d < 20; ++d) {
      const std::string level1 = root + "/divers/lot " + std::to_string(d);
      make_dir(level1);
      for (int e = 0; e < 50; ++e) {
        const std::string level2 = level1 + "/s\xc3\xa9rie " + std::to_string(e);
        make_dir(level2);
        for (int f = 0; f < 100; ++f) touch(level2 + "/photo_" + std::to_string(f) + ".jpg");
      }
    }
    std::string last = root;
    for (std::string sub; !(sub = last_subfolder(last)).empty();) last += "/" + sub;
    last += "/karaok\xc3\xa9 academy volume 1 chant\xc3\xa9";
    make_dir(last);
    touch(last + "/" + TARGET.toStdString());
    expected = QFile::decodeName(QByteArray::fromStdString(last + "/" + TARGET.toStdString()));

    // Warm the cache for both, and check both find the file.
    const auto found = find_in_tree(QFile::decodeName(root.c_str()), TARGET).path;
    char name[] = "/tmp/bench_resolve_XXXXXX";
    const int out = mkstemp(name);
    ::unlink(name);
    const int rc = run_find(root, out);
    std::string printed(4096, '\0');
    printed.resize(std::size_t(std::max<ssize_t>(0, pread(out, printed.data(), printed.size(), 0))));
    ::close(out);
    ok = found == expected && rc == 0 && printed == last + "/" + TARGET.toStdString() + "\n";
    if (!ok) std::fprintf(stderr, "bench_resolve: the tree was not searched as expected\n");
  }
};

Collection& collection() {
  static Collection c;
  return c;
}

// The whole resolution as the program runs it: two expected folders, then
// the search with its progress window armed.
void BM_ResolveSearch_Voxaria(benchmark::State& state) {
  Collection& c = collection();
  if (!c.ok) return state.SkipWithError("tree not searched as expected");
  ScriptedDialogs dialogs;
  const Catalogue& cat = Catalogue::builtin();
  const TreeSearch search = [](const QString& folder, const QString& filename, const FolderFilter& accept) {
    ResolveProgress progress(nullptr, filename);
    return find_in_tree(folder, filename, progress.callback(), accept);
  };
  const QString root = QFile::decodeName(c.root.c_str());
  for (auto _ : state) {
    const auto path = resolve_video_path(cat, dialogs, root,
                                         {21, "T", "KARAOKE ACADEMY VOLUME 1", "chante", "mp4"}, search);
    if (path != c.expected) return state.SkipWithError("wrong file");
  }
}
BENCHMARK(BM_ResolveSearch_Voxaria)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResolveSearch_FindCommand(benchmark::State& state) {
  Collection& c = collection();
  if (!c.ok) return state.SkipWithError("tree not searched as expected");
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (auto _ : state) {
    if (run_find(c.root, null_fd) != 0) {
      state.SkipWithError("find failed");
      break;
    }
  }
  ::close(null_fd);
}
BENCHMARK(BM_ResolveSearch_FindCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
