// The pass that checks which songs have their videos in the folder, after a
// folder is chosen: over a demo-sized collection (three albums in their four
// versions) and over a 10 000-file tree (every album, plus unrelated files).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "catalogue/catalogue.h"
#include "playback/video_availability.h"

namespace {

// Creates an empty file; one that already exists keeps its content, since there is no O_TRUNC.
void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// `dir` must stay declared before `root`, which is initialised from its path; its destructor
// deletes the whole tree.
struct Tree {
  QTemporaryDir dir;
  std::string root = QFile::encodeName(dir.path()).toStdString();
  int files = 0;

  explicit Tree(bool whole) {
    const Catalogue& cat = Catalogue::builtin();
    QStringList albums;
    for (const Song& s : cat.songs())
      if (!albums.contains(s.album)) albums << s.album;
    // Keeps the first three albums in catalogue order.
    if (!whole) albums = albums.mid(0, 3);
    for (const Song& s : cat.songs()) {
      if (!albums.contains(s.album)) continue;
      const std::string folder =
          QFile::encodeName(cat.folder_for(s.album).value_or(s.album.toLower())).toStdString();
      // Two folders times two extensions: each song adds four to `files`. Later songs of an album
      // find the folder already there, and mkdir's failure is ignored.
      for (const char* voice : {"", " chant\xc3\xa9"}) {
        const std::string d = root + "/" + folder + voice;
        ::mkdir(d.c_str(), 0755);
        for (const char* ext : {".mp4", ".avi"}) {
          touch(d + "/VIDEO_TS_" + std::to_string(s.piste) + ext);
          ++files;
        }
      }
    }
    // Tops the big tree up to 10 000: from 250 files, 97 full folders and a last one of 50.
    for (int d = 0; whole && files < 10000; ++d) {
      const std::string other = root + "/divers " + std::to_string(d);
      ::mkdir(other.c_str(), 0755);
      for (int f = 0; f < 100 && files < 10000; ++f, ++files)
        touch(other + "/photo_" + std::to_string(f) + ".jpg");
    }
  }
};

void BM_VideoAvailabilityPass(benchmark::State& state) {
  // Static, because the library may call this function several times while choosing an iteration
  // count; the first call builds both trees.
  static Tree demo(false), big(true);
  Tree& tree = state.range(0) ? big : demo;
  VideoAvailability videos(Catalogue::builtin());
  const QString root = QFile::decodeName(tree.root.c_str());
  for (auto _ : state) {
    videos.scan(root);
    videos.wait();
  }
  state.counters["files"] = tree.files;
}
// Real time also counts what the calling thread spends blocked in wait(), which its CPU time would
// miss.
BENCHMARK(BM_VideoAvailabilityPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
