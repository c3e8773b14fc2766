/*
 * Checks how an album, a track number, a voice and an extension become the path of a video, using
 * real folder trees built in temporary directories. The tests climb in layers: names and path text
 * first, then the walk through a tree, then the whole resolution with its dialogs, and last the
 * pass that marks which versions of a song exist. They share one small catalogue, while trees and
 * scripted dialogs are built anew in each test that uses them. Many tests add or remove files
 * between two calls, so the order of their statements is part of what they check.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "playback/video_availability.h"
#include "playback/video_resolve.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

namespace {

// The leading space belongs to the suffix: a folder name + CHANTE is directly the name of its sung
// twin. The é is the single code point U+00E9.
const QString CHANTE = QStringLiteral(" chant\u00e9");

// Parsed once, at the first call, then shared by reference for the rest of the run, so a test must
// not count on a catalogue of its own.
const Catalogue& test_catalogue() {
  static const Catalogue c = [] {
    // A single song, so that songs().front() in the availability test can be nothing else than
    // track 1 of this album.
    const QByteArray songs = "sid\ttitle\tartist\talbum\tpiste\n1\tT\tA\tKARAOKE ACADEMY VOLUME 10\t1\n";
    // A hex escape takes in as many hex digits as follow it. That is why the literal is cut after
    // \xa9 in "soirées" and "comédies": the "e" or the "d" that comes next would otherwise be read
    // as part of the escape.
    const QByteArray folders =
        "album\tfolder\n"
        "KARAOKE ACADEMY VOLUME 10\tkaraok\xc3\xa9 academy volume 10\n"
        "KARAOCLIPS 2004 VOLUME 2\tKARAOCLIPS 2004 VOLUME 2\n"
        "LE MEILLEUR DES TUBES CHANSONS D'AMOUR VOLUME 2\tLE MEILLEUR DES TUBES CHANSONS D'AMOUR VOLUME 2\n"
        "HOME KARAOKE VOLUME 01\thome karaok\xc3\xa9 volume 1\n"
        "MES SOIREES KARAOKE ANNEES 70'S VOLUME 2\tmes soir\xc3\xa9"
        "es karaok\xc3\xa9 70 volume 2\n"
        "SOLO VOLUME 3\tsolo volume 3 chant\xc3\xa9\n"
        "COMEDIES MUSICALES\tcom\xc3\xa9"
        "dies musicales\n";
    QString error;
    auto parsed = Catalogue::parse(songs, folders, &error);
    // A parse error is reported here, in the test that happens to call first; the empty catalogue
    // then lets the run go on instead of dereferencing an empty optional.
    EXPECT_TRUE(parsed.has_value()) << error.toStdString();
    return parsed ? std::move(*parsed) : Catalogue();
  }();
  return c;
}

// A real folder tree in a temporary directory.
struct Tree {
  // Must stay declared before root, which is initialised from it: members are built in the order
  // of their declaration. Its destructor deletes the folder with what the test put in it.
  QTemporaryDir dir;
  QString root = dir.path();

  // An empty `rel` means the top itself, without a trailing slash, which is how listing("") reads
  // the root.
  QString path(const QString& rel) const { return rel.isEmpty() ? root : root + u'/' + rel; }
  // ASSERT_ macros need a function returning void. On failure they leave this helper, not the test
  // that called it.
  void folder(const QString& rel) const { ASSERT_TRUE(QDir().mkpath(path(rel))) << rel.toStdString(); }
  void file(const QString& rel) const {
    const QString p = path(rel);
    // Opening a file does not create its parent folders. The file itself stays empty, as the walk
    // goes by names and kinds of entries.
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << rel.toStdString();
  }
  // The target is stored as written. A relative one is resolved from the folder that holds the
  // link: ".." in a/b/up leads to a, whatever the working folder is.
  void link(const QString& target, const QString& rel) const {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(rel)).constData()), 0);
  }
  // The sub-folders of `rel` in the order the file system lists them.
  std::vector<QString> listing(const QString& rel) const {
    std::vector<QString> out;
    DIR* d = opendir(QFile::encodeName(path(rel)).constData());
    while (const dirent* e = readdir(d)) {
      // Copied at once, since the next readdir() may overwrite the entry.
      const std::string n = e->d_name;
      if (e->d_type == DT_DIR && n != "." && n != "..") out.push_back(QFile::decodeName(n.c_str()));
    }
    closedir(d);
    return out;
  }
};

// The title is fixed because the dialog tests compare whole sentences that quote « Mon titre ».
VideoRequest req(const QString& album, int piste = 1, const QString& voix = "normal",
                 const QString& ext = "mp4") {
  return {piste, QStringLiteral("Mon titre"), album, voix, ext};
}

}  // namespace

TEST(FolderName, TableRowsElseLowerCase) {
  // "HOME KARAOKE VOLUME 01" proves that the table was used: lowering alone would give "volume 01"
  // and no accent. The album typed in lower case is not a key of the table, so it stays as it is,
  // without the accent that its capital form gets.
  const std::vector<std::pair<QString, QString>> cases = {
      {"KARAOCLIPS 2004 VOLUME 2", "KARAOCLIPS 2004 VOLUME 2"},
      {"LE MEILLEUR DES TUBES CHANSONS D'AMOUR VOLUME 2", "LE MEILLEUR DES TUBES CHANSONS D'AMOUR VOLUME 2"},
      {"KARAOKE ACADEMY VOLUME 10", QString::fromUtf8("karaoké academy volume 10")},
      {"HOME KARAOKE VOLUME 01", QString::fromUtf8("home karaoké volume 1")},
      {"SOLO VOLUME 3", QString::fromUtf8("solo volume 3 chanté")},
      {"COMEDIES MUSICALES", QString::fromUtf8("comédies musicales")},
      // Not in the table: every letter lowered, accented capitals too.
      {QString::fromUtf8("ÉTÉ D'AMOUR VOLUME 1"), QString::fromUtf8("été d'amour volume 1")},
      {"karaoke academy volume 10", "karaoke academy volume 10"},
      {"", ""},
  };
  for (const auto& [album, folder] : cases)
    EXPECT_EQ(video_folder_name(test_catalogue(), album), folder) << album.toStdString();
}

TEST(VideoFileName, DecimalTrackWithoutLeadingZero) {
  EXPECT_EQ(video_file_name(3, "mp4"), "VIDEO_TS_3.mp4");
  EXPECT_EQ(video_file_name(3, "avi"), "VIDEO_TS_3.avi");
  EXPECT_EQ(video_file_name(12, "avi"), "VIDEO_TS_12.avi");
}

TEST(NormalizePath, Posix) {
  // A ".." removes the name before it. With none left, it is dropped under a root ("/../videos"
  // gives "/videos") but kept in a relative path: in "a/../.." the first one cancels "a", the
  // second remains. A path reduced to nothing becomes ".".
  const std::vector<std::pair<QString, QString>> cases = {
      {"/videos//album///VIDEO_TS_1.mp4", "/videos/album/VIDEO_TS_1.mp4"},
      {"/videos/./album/.", "/videos/album"},
      {"/videos/album/../other/x", "/videos/other/x"},
      {"/videos/", "/videos"},
      {"//videos", "/videos"},
      {"/../videos", "/videos"},
      {"/", "/"},
      {"videos/album", "videos/album"},
      {"./videos", "videos"},
      {"../videos/a/..", "../videos"},
      {"a/../..", ".."},
      {"a/..", "."},
      {"", "."},
      {"C:\\videos", "C:\\videos"},  // a backslash is a letter here
      {QString::fromUtf8("/Vidéos d'été/l'album chanté/../x"), QString::fromUtf8("/Vidéos d'été/x")},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(normalize_path(in, PathStyle::posix), out) << in.toStdString();
}

TEST(NormalizePath, Windows) {
  // "C:\.." stops at the root of the drive, but "C:" without a separator is relative to that
  // drive, so the extra ".." of "C:videos\..\.." survives as "C:..". For a network path, server
  // and share together are the root: ".." cannot remove "karaoke", and the bare share keeps its
  // final backslash.
  const std::vector<std::pair<QString, QString>> cases = {
      {"C:/videos/album/VIDEO_TS_1.mp4", "C:\\videos\\album\\VIDEO_TS_1.mp4"},
      {"C:\\videos\\\\.\\album\\..\\x", "C:\\videos\\x"},
      {"C:\\..\\videos", "C:\\videos"},
      {"C:videos\\..\\..", "C:.."},
      {"videos/album", "videos\\album"},
      {"//nas/karaoke/../videos/x", "\\\\nas\\karaoke\\videos\\x"},
      {"\\\\nas\\karaoke\\", "\\\\nas\\karaoke\\"},
      {"/videos/", "\\videos"},
      {"", "."},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(normalize_path(in, PathStyle::windows), out) << in.toStdString();
}

TEST(JoinPath, SeparatorOfTheStyleThenNormalised) {
  EXPECT_EQ(join_path({"/videos/", "album", "VIDEO_TS_1.mp4"}, PathStyle::posix),
            "/videos/album/VIDEO_TS_1.mp4");
  EXPECT_EQ(join_path({"D:/videos", "album", "VIDEO_TS_1.mp4"}, PathStyle::windows),
            "D:\\videos\\album\\VIDEO_TS_1.mp4");
  // An empty part adds neither a folder nor a second separator.
  EXPECT_EQ(join_path({"videos", "", "x"}, PathStyle::posix), "videos/x");
}

// ---------------------------------------------------------------- the walk

TEST(FindInTree, FolderFilesBeforeItsSubFolders) {
  // The same name lies at three depths. The top's copy wins over the one in a; once it is removed,
  // the one in a wins over the one in a/b.
  Tree t;
  t.file("a/b/VIDEO_TS_1.mp4");
  t.file("a/VIDEO_TS_1.mp4");
  t.file("VIDEO_TS_1.mp4");
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_1.mp4").path, t.path("VIDEO_TS_1.mp4"));
  QFile::remove(t.path("VIDEO_TS_1.mp4"));
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_1.mp4").path, t.path("a/VIDEO_TS_1.mp4"));
}

TEST(FindInTree, DepthFirstInListingOrder) {
  Tree t;
  for (const char* name : {"p", "q", "r", "s", "t", "u"}) t.folder(name);
  // The order is read back from the disk because a file system need not list names alphabetically
  // or as created. The files added below go inside these six folders, so the list of the top keeps
  // the same entries.
  const std::vector<QString> order = t.listing("");
  ASSERT_EQ(order.size(), 6u);
  // The first-listed folder holds the file only deep down; later ones hold
  // it right away. Depth first takes the deep one.
  t.file(order[0] + "/x/y/VIDEO_TS_2.avi");
  t.file(order[1] + "/VIDEO_TS_2.avi");
  // The last-listed folder holds the file too, so a walk that took the sub-folders backwards would
  // give itself away.
  t.file(order[5] + "/VIDEO_TS_2.avi");
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_2.avi").path, t.path(order[0] + "/x/y/VIDEO_TS_2.avi"));
  QFile::remove(t.path(order[0] + "/x/y/VIDEO_TS_2.avi"));
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_2.avi").path, t.path(order[1] + "/VIDEO_TS_2.avi"));
}

TEST(FindInTree, ExactFileNameOnly) {
  Tree t;
  t.file("a/video_ts_1.mp4");
  t.file("a/VIDEO_TS_1.MP4");
  t.file("a/VIDEO_TS_1.mp4.part");
  t.file("a/VIDEO_TS_01.mp4");
  t.folder("b/VIDEO_TS_1.mp4");  // a folder of that name is not the file
  const SearchResult none = find_in_tree(t.root, "VIDEO_TS_1.mp4");
  EXPECT_FALSE(none.path.has_value());
  EXPECT_FALSE(none.cancelled);
  // A folder that bears the file's name is not a result, but it is still walked through like
  // another.
  t.file("b/VIDEO_TS_1.mp4/c/VIDEO_TS_1.mp4");
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_1.mp4").path, t.path("b/VIDEO_TS_1.mp4/c/VIDEO_TS_1.mp4"));
}

TEST(FindInTree, LinksToFoldersAreNotFollowed) {
  Tree t;
  // Outside the walked tree: its file can be reached from t only through a link, so an empty
  // result proves that links to folders were not entered.
  Tree elsewhere;
  elsewhere.file("album/VIDEO_TS_4.mp4");
  t.folder("a/b");
  t.link(t.root, "loop");  // back to the top
  t.link("..", "a/b/up");  // relative, to its parent
  t.link(elsewhere.path("album"), "album");
  t.folder("c");
  t.link(elsewhere.path("album"), "c/VIDEO_TS_4.mp4");            // a link to a folder is no file either
  const SearchResult r = find_in_tree(t.root, "VIDEO_TS_4.mp4");  // ends despite the loops
  EXPECT_FALSE(r.path.has_value());
  EXPECT_FALSE(r.cancelled);
  // A link to a file is a file of its folder.
  t.link(elsewhere.path("album/VIDEO_TS_4.mp4"), "a/VIDEO_TS_4.mp4");
  // The result is the path of the link in the walked tree, not that of its target.
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_4.mp4").path, t.path("a/VIDEO_TS_4.mp4"));
}

TEST(FindInTree, TheTopMayBeALink) {
  Tree t;
  t.file("real/VIDEO_TS_5.mp4");
  t.link(t.path("real"), "videos");
  // Links are refused below the top, not for the top itself, and the result keeps the name
  // "videos" rather than "real".
  EXPECT_EQ(find_in_tree(t.path("videos"), "VIDEO_TS_5.mp4").path, t.path("videos/VIDEO_TS_5.mp4"));
}

TEST(FindInTree, MissingOrNonFolderTopFindsNothing) {
  Tree t;
  t.file("VIDEO_TS_1.mp4");
  // The second top is a file with the very name searched for; it is still not returned, as the
  // search looks inside folders. None of the three counts as a cancel.
  for (const QString& top : {t.path("absent"), t.path("VIDEO_TS_1.mp4"), QString()}) {
    const SearchResult r = find_in_tree(top, "VIDEO_TS_1.mp4");
    EXPECT_FALSE(r.path.has_value()) << top.toStdString();
    EXPECT_FALSE(r.cancelled);
  }
}

namespace {
// Root reads every folder, so permissions only bite without it: the search
// runs in a child process that gives up root. Returns the path found,
// "<none>" or "<cancelled>", or an error text.
std::string search_unprivileged(const QString& root, const QString& filename) {
  const auto run = [&] {
    const SearchResult r = find_in_tree(root, filename);
    return r.cancelled ? std::string("<cancelled>") : r.path ? r.path->toStdString() : std::string("<none>");
  };
  if (geteuid() != 0) return run();
  // The child has its own copy of the memory, so its answer must come back through a pipe.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The group goes first: once the user is no longer root, the process may not change its group
    // any more.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const std::string out = run();
    // A partial write counts as a failure, so that a cut path is never compared as if it were the
    // answer.
    const bool ok = write(fds[1], out.data(), out.size()) == ssize_t(out.size());
    // _exit() skips destructors and exit handlers. The child holds a copy of the test's Tree, and
    // destroying it would delete the folder the parent still uses.
    _exit(ok ? 0 : 4);
  }
  // As long as the parent keeps a writing end open, the read loop below never sees the end of the
  // data.
  close(fds[1]);
  std::string out;
  char buf[512];
  // Reads to the end before waiting for the child, which could otherwise block on a full pipe
  // while the parent waits for it.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The number is the raw wait status, not the exit code: on Linux, _exit(3) shows as 768, that is
  // 3 * 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
  return out;
}
}  // namespace

TEST(FindInTree, UnreadableFoldersAreSkipped) {
  Tree t;
  ASSERT_EQ(chmod(QFile::encodeName(t.root).constData(), 0755), 0);  // the unprivileged child walks it
  t.file("locked/VIDEO_TS_6.mp4");
  t.file("locked/inner/VIDEO_TS_6.mp4");
  t.folder("open/sub");
  t.folder("open2");
  ASSERT_EQ(chmod(QFile::encodeName(t.path("locked")).constData(), 0700), 0);
  // Mode 0 refuses even the owner of the folder; only root would still read it.
  ASSERT_EQ(chmod(QFile::encodeName(t.path("open2")).constData(), 0), 0);
  EXPECT_EQ(search_unprivileged(t.root, "VIDEO_TS_6.mp4"), "<none>");
  t.file("open/sub/VIDEO_TS_6.mp4");
  EXPECT_EQ(search_unprivileged(t.root, "VIDEO_TS_6.mp4"), t.path("open/sub/VIDEO_TS_6.mp4").toStdString());
  // An unreadable top: nothing, quietly.
  EXPECT_EQ(search_unprivileged(t.path("locked"), "VIDEO_TS_6.mp4"), "<none>");
}

TEST(FindInTree, FoldersTheFilterRefusesAreWalkedThrough) {
  Tree t;
  t.file("a/VIDEO_TS_1.mp4");
  t.file("a/b/VIDEO_TS_1.mp4");
  t.file("c/VIDEO_TS_1.mp4");
  t.folder("e/f");
  std::vector<QString> asked;
  // Builds a filter that accepts one name and records each name it is asked about. `wanted` is
  // copied into the inner lambda, which outlives this call; `asked` is shared by reference so that
  // the test can read it.
  const auto only = [&](const QString& wanted) {
    return [&asked, wanted](const QString& name) {
      asked.push_back(name);
      return name == wanted;
    };
  };
  // Refused folders neither end the walk nor hide their sub-folders.
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_1.mp4", {}, only("b")).path, t.path("a/b/VIDEO_TS_1.mp4"));
  // Asked only of the folders that hold the file ("c" when listed before "a").
  std::sort(asked.begin(), asked.end());
  // "c" also holds the file, but the walk ends at a/b, so whether it was asked about depends on
  // the listing order.
  asked.erase(std::remove(asked.begin(), asked.end(), "c"), asked.end());
  EXPECT_EQ(asked, (std::vector<QString>{"a", "b"}));
  asked.clear();
  const SearchResult none = find_in_tree(t.root, "VIDEO_TS_1.mp4", {}, only("e"));
  EXPECT_FALSE(none.path.has_value());
  EXPECT_FALSE(none.cancelled);
  // Folders a, a/b and c hold the file and are each asked about. "e", the one name that would be
  // accepted, has no such file and is never asked about.
  EXPECT_EQ(asked.size(), 3u);
  // The top goes by its name as typed.
  t.file("videos/VIDEO_TS_2.mp4");
  asked.clear();
  EXPECT_EQ(find_in_tree(t.root + "//videos/./", "VIDEO_TS_2.mp4", {}, only("videos")).path,
            t.path("videos/VIDEO_TS_2.mp4"));
  // "//videos/./" reaches the filter as "videos", neither as "." nor as an empty name.
  EXPECT_EQ(asked, (std::vector<QString>{"videos"}));
}

TEST(AlbumFolder, NameOrSungTwinWhateverFormAndCase) {
  const QString base = QString::fromUtf8("karaoké academy volume 10");
  // Looks the same as `base` but differs in its code points, so a plain comparison of the two
  // strings would fail.
  const QString decomposed = QString::fromUtf8("karaoke\xcc\x81 academy volume 10");  // e + U+0301
  // "volume 1" and "volume 100" around the right "volume 10" show that the whole name counts, not
  // its beginning. The suffix needs its accent and may appear once.
  const struct {
    QString name;
    bool accepted;
  } cases[] = {
      {base, true},
      {base + CHANTE, true},
      {QString::fromUtf8("KARAOKÉ Academy VOLUME 10"), true},
      {decomposed, true},
      {decomposed + QString::fromUtf8(" CHANTE\xcc\x81"), true},
      {QString::fromUtf8("karaoke academy volume 10"), false},  // no accent is another name
      {QString::fromUtf8("karaoké academy volume 1"), false},
      {QString::fromUtf8("karaoké academy volume 100"), false},
      {base + " chante", false},
      {base + CHANTE + CHANTE, false},
      {"copie de " + base, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_album_folder(c.name, base), c.accepted) << c.name.toStdString();
}

TEST(FindInTree, ProgressSeesEachFolderAndCanCancel) {
  Tree t;
  t.folder("a");
  t.folder("b/c");
  // 1100 files and the sub-folder c make one report on entering b, then one at 512 entries and one
  // at 1024; 1536 is not reached. Hence the 3 expected below.
  for (int i = 0; i < 1100; ++i) t.file(QStringLiteral("b/f%1").arg(i));
  t.file("z/VIDEO_TS_1.mp4");

  std::vector<QString> seen;
  const SearchResult all = find_in_tree(t.root, "VIDEO_TS_1.mp4", [&](std::string_view folder) {
    seen.push_back(search_folder_text(folder));
    return true;
  });
  EXPECT_EQ(all.path, t.path("z/VIDEO_TS_1.mp4"));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), t.root);
  // Entered once, and again every 512 entries of its 1100 and more.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), t.path("b")), 3);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), t.path("b/c")), 1);

  int calls = 0;
  // The first call returns true (1 < 2), the second false (2 < 2). A count still at 2 afterwards
  // shows that the walk stopped there without asking again.
  const SearchResult stopped =
      find_in_tree(t.root, "VIDEO_TS_1.mp4", [&](std::string_view) { return ++calls < 2; });
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_FALSE(stopped.path.has_value());
  EXPECT_EQ(calls, 2);
}

// ---------------------------------------------------------- the resolution

namespace {
// Each test gets a new tree and new dialogs. Within a test the calls pile up, so one check at the
// end that they are empty covers the resolutions before it.
struct Resolve : ::testing::Test {
  Tree t;
  ScriptedDialogs dialogs;
  std::optional<QString> resolve(const VideoRequest& r, const QString& folder) {
    return resolve_video_path(test_catalogue(), dialogs, folder, r);
  }
  std::optional<QString> resolve(const VideoRequest& r) { return resolve(r, t.root); }
};
}  // namespace

TEST_F(Resolve, BlankVideoFolderWarnsAndStops) {
  // The calls are cleared for each blank folder, so a size of 1 means one warning and no question
  // after it.
  for (const QString& folder : {QString(), QString("   "), QString("\t \n")}) {
    dialogs.calls.clear();
    EXPECT_EQ(resolve(req("KARAOKE ACADEMY VOLUME 10"), folder), std::nullopt);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "warning");
    EXPECT_EQ(dialogs.calls[0].title, "Dossier manquant");
    EXPECT_EQ(dialogs.calls[0].text,
              QString::fromUtf8("Choisissez le dossier des vidéos avec « 📁 Dossier » en haut."));
  }
}

TEST_F(Resolve, ExpectedFolderThenOriginalVoice) {
  const QString academy = QString::fromUtf8("karaoké academy volume 10");
  // A decoy the search would take first, so a result elsewhere proves the
  // expected folders were tried before it.
  t.file("0/" + academy + "/VIDEO_TS_7.mp4");
  t.file("0/" + academy + "/VIDEO_TS_7.avi");
  t.file(academy + "/VIDEO_TS_7.mp4");
  t.file(academy + CHANTE + "/VIDEO_TS_7.mp4");
  t.file(academy + "/VIDEO_TS_7.avi");  // only the original voice without lyrics

  struct Case {
    const char* voix;
    const char* ext;
    QString expected;
  };
  // The voice chooses the folder and the extension chooses the file in it. For "chante" with
  // "avi", the sung folder exists but has no such file, and the original folder is then tried.
  const std::vector<Case> cases = {
      {"normal", "mp4", t.path(academy + "/VIDEO_TS_7.mp4")},
      {"chante", "mp4", t.path(academy + CHANTE + "/VIDEO_TS_7.mp4")},
      {"chante", "avi", t.path(academy + "/VIDEO_TS_7.avi")},  // sung voice missing: the original, silently
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve(req("KARAOKE ACADEMY VOLUME 10", 7, c.voix, c.ext)), c.expected) << c.voix << c.ext;
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Resolve, FolderAlreadyEndingInChante) {
  const QString solo = QString::fromUtf8("solo volume 3 chanté");
  t.file("0/" + solo + "/VIDEO_TS_2.mp4");  // decoy, see above
  t.file(solo + "/VIDEO_TS_2.mp4");
  // The doubled folder does not exist: both voices resolve in the same one.
  EXPECT_EQ(resolve(req("SOLO VOLUME 3", 2, "normal")), t.path(solo + "/VIDEO_TS_2.mp4"));
  EXPECT_EQ(resolve(req("SOLO VOLUME 3", 2, "chante")), t.path(solo + "/VIDEO_TS_2.mp4"));
  t.file(solo + CHANTE + "/VIDEO_TS_2.mp4");
  // The suffix is added even to a name that already ends in it. Once "solo volume 3 chanté chanté"
  // holds the file, it comes before the plain folder for the sung voice.
  EXPECT_EQ(resolve(req("SOLO VOLUME 3", 2, "chante")), t.path(solo + CHANTE + "/VIDEO_TS_2.mp4"));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Resolve, AlbumOutsideTheTableUsesItsLowerCaseName) {
  // Accents and apostrophes in the video folder and in the album folder.
  t.file(QString::fromUtf8("Vidéos d'été/0/l'été chanté d'amour/VIDEO_TS_9.mp4"));  // decoy
  t.file(QString::fromUtf8("Vidéos d'été/l'été chanté d'amour/VIDEO_TS_9.mp4"));
  // This album has no row in the table, so its folder name comes from lowering it, É to é
  // included.
  EXPECT_EQ(
      resolve(req(QString::fromUtf8("L'ÉTÉ CHANTÉ D'AMOUR"), 9), t.path(QString::fromUtf8("Vidéos d'été"))),
      t.path(QString::fromUtf8("Vidéos d'été/l'été chanté d'amour/VIDEO_TS_9.mp4")));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Resolve, MissingAlbumFolderNeverGivesAnotherAlbumsSong) {
  // Every album holds a VIDEO_TS_7.mp4: the other album's is not this song.
  t.file("home karaoké volume 1/VIDEO_TS_7.mp4");
  t.file(QString::fromUtf8("Mes vidéos/l'autre album chanté/VIDEO_TS_7.mp4"));
  // Both files have the right name, but their folders are neither the album's name nor its sung
  // twin. The search passes them over and the question follows.
  EXPECT_EQ(resolve(req("KARAOKE ACADEMY VOLUME 10", 7)), std::nullopt);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "yes_no");
  EXPECT_EQ(dialogs.calls[0].text,
            "'VIDEO_TS_7.mp4' introuvable pour « Mon titre ». Rechercher manuellement ?");
}

TEST_F(Resolve, SearchFindsTheAlbumsFolderWhereverItLies) {
  const QString academy = QString::fromUtf8("karaoké academy volume 10");
  const QString decomposed = QString::fromUtf8("KARAOKE\xcc\x81 ACADEMY VOLUME 10");  // another system's copy
  struct Case {
    const char* voix;
    QString file;  // the one file of that name under the video folder, besides other albums'
  };
  const std::vector<Case> cases = {
      {"normal", "disque 2/" + academy + "/VIDEO_TS_5.avi"},
      {"chante", "disque 2/" + academy + "/VIDEO_TS_5.avi"},
      {"normal", "a/b/" + academy + CHANTE + "/VIDEO_TS_5.avi"},  // the twin serves either voice
      {"normal", "z/" + decomposed + "/VIDEO_TS_5.avi"},
      {"chante", "z/" + decomposed + " chante\u0301/VIDEO_TS_5.avi"},
  };
  for (const Case& c : cases) {
    // A new tree for each case, or the file of an earlier case could answer a later one.
    Tree tree;
    tree.file("0 autre album/VIDEO_TS_5.avi");
    tree.file("a/" + academy + " bis/VIDEO_TS_5.avi");
    tree.file(c.file);
    EXPECT_EQ(resolve(req("KARAOKE ACADEMY VOLUME 10", 5, c.voix, "avi"), tree.root), tree.path(c.file))
        << c.file.toStdString();
  }
  // The video folder may be the album folder itself.
  t.file(academy + "/VIDEO_TS_6.mp4");
  // The direct look goes to academy/academy, which does not exist. The search then starts at the
  // top, whose own name is the album's, and accepts it.
  EXPECT_EQ(resolve(req("KARAOKE ACADEMY VOLUME 10", 6), t.path(academy)),
            t.path(academy + "/VIDEO_TS_6.mp4"));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Resolve, FolderIsTrimmedAndPathsNormalised) {
  t.file("videos/KARAOCLIPS 2004 VOLUME 2/VIDEO_TS_1.mp4");
  t.file("videos/autre/karaoclips 2004 volume 2/VIDEO_TS_2.mp4");
  // Trimmed and normalised, this is t.root + "/videos". Track 1 is then found in the expected
  // folder, track 2 by the search, in a folder whose case differs from the table's.
  const QString typed = "  " + t.root + "//./videos/  ";
  EXPECT_EQ(resolve(req("KARAOCLIPS 2004 VOLUME 2", 1), typed),
            t.path("videos/KARAOCLIPS 2004 VOLUME 2/VIDEO_TS_1.mp4"));
  EXPECT_EQ(resolve(req("KARAOCLIPS 2004 VOLUME 2", 2), typed),
            t.path("videos/autre/karaoclips 2004 volume 2/VIDEO_TS_2.mp4"));
}

TEST_F(Resolve, RelativeFolderStaysRelative) {
  t.file("videos/KARAOCLIPS 2004 VOLUME 2/VIDEO_TS_1.mp4");
  t.file("videos/autre/KARAOCLIPS 2004 VOLUME 2/VIDEO_TS_2.mp4");
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(t.root));
  const auto expected = resolve(req("KARAOCLIPS 2004 VOLUME 2", 1), "./videos");
  const auto searched = resolve(req("KARAOCLIPS 2004 VOLUME 2", 2), "videos/");
  // The working folder belongs to the whole process, so it is put back before the checks and
  // before the temporary folder is deleted.
  QDir::setCurrent(before);
  EXPECT_EQ(expected, "videos/KARAOCLIPS 2004 VOLUME 2/VIDEO_TS_1.mp4");
  EXPECT_EQ(searched, "videos/autre/KARAOCLIPS 2004 VOLUME 2/VIDEO_TS_2.mp4");
}

TEST_F(Resolve, NotFoundAsksThenDeclined) {
  t.file("HOME/VIDEO_TS_03.avi");  // never the zero-padded name
  EXPECT_EQ(resolve(req("HOME KARAOKE VOLUME 01", 3, "normal", "avi")), std::nullopt);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "yes_no");
  EXPECT_EQ(dialogs.calls[0].title, "Introuvable");
  EXPECT_EQ(dialogs.calls[0].text,
            "'VIDEO_TS_3.avi' introuvable pour « Mon titre ». Rechercher manuellement ?");
}

TEST_F(Resolve, MissingVideoFolderAsksToo) {
  // A folder that was typed but does not exist is not treated as a blank one: it leads to the
  // question, not to the warning.
  EXPECT_EQ(resolve(req("HOME KARAOKE VOLUME 01", 3), t.path("absent")), std::nullopt);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "yes_no");
}

TEST_F(Resolve, ManualPickReturnedNormalisedWhateverItsName) {
  // Two resolutions share these answers in order: yes and a file for the first, yes and an empty
  // name for the second.
  dialogs.yes_no_answers = {true, true};
  dialogs.file_answers = {"/media/clés//./karaoké/../clip d'été.webm", ""};
  // "//./" shrinks to one slash and "karaoké/.." cancels out. The pick is taken although its
  // extension is not the requested mp4 and the test never creates that file.
  EXPECT_EQ(resolve(req("HOME KARAOKE VOLUME 01", 4)), QString::fromUtf8("/media/clés/clip d'été.webm"));
  EXPECT_EQ(resolve(req("HOME KARAOKE VOLUME 01", 4)), std::nullopt);  // chooser cancelled
  const auto files = dialogs.of_kind("file");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].title, QString::fromUtf8("Vidéo : Mon titre"));
  EXPECT_EQ(files[0].text, QString::fromUtf8("Vidéo (*.mp4 *.avi *.mkv);;Tous (*.*)"));
  EXPECT_EQ(files[0].start, t.root);    // the video folder, not the working folder
  EXPECT_EQ(dialogs.calls.size(), 4u);  // two questions, two choosers, nothing else
}

TEST_F(Resolve, CancelledSearchEndsWithoutQuestion) {
  t.file("deep/er/VIDEO_TS_8.mp4");
  // Refuses at the first progress report, so the walk is cancelled before it gets down to deep/er.
  const TreeSearch give_up = [](const QString& root, const QString& filename, const FolderFilter& accept) {
    return find_in_tree(
        root, filename, [](std::string_view) { return false; }, accept);
  };
  // Album "X" gives the folder "x", which is absent here. The direct look therefore fails and the
  // resolution goes on to the search given to it.
  EXPECT_EQ(resolve_video_path(test_catalogue(), dialogs, t.root, req("X", 8), give_up), std::nullopt);
  EXPECT_TRUE(dialogs.calls.empty());
}

// Which versions have their file where a launch looks first: the album
// folder, the sung-voice twin, the original-voice folder for a sung version;
// never a file elsewhere in the tree (the pass does not search). A new
// folder replaces the results of the one before.
TEST(VideoAvailabilityPass, MarksTheVersionsFoundWhereALaunchLooksFirst) {
  const Catalogue& cat = test_catalogue();
  const int sid = cat.songs().front().sid;  // track 1 of KARAOKE ACADEMY VOLUME 10
  const QString album = QString::fromUtf8("karaok\xc3\xa9 academy volume 10");
  Tree with, elsewhere;
  with.file(album + "/VIDEO_TS_1.mp4");                      // original, lyrics
  with.file(album + CHANTE + "/VIDEO_TS_1.avi");             // sung, no lyrics
  elsewhere.file("rangement/" + album + "/VIDEO_TS_1.mp4");  // only a tree search finds it
  VideoAvailability videos(cat);
  EXPECT_FALSE(videos.known());
  EXPECT_EQ(videos.versions_of(sid), VideoAvailability::ALL);  // no folder yet: everything offered

  // Atomic, so that the count holds even when the callback runs on another thread than the test's.
  std::atomic<int> done{0};
  videos.scan(elsewhere.root, [&] { ++done; });
  videos.scan(with.root, [&] { ++done; });  // cancels the pass before
  // Has to come before the results are read, and before `done`, which the callbacks hold by
  // reference, goes out of scope.
  videos.wait();
  ASSERT_TRUE(videos.known());
  EXPECT_EQ(videos.folder(), with.root);
  // The hidden-lyrics versions look for the avi. The original voice does not borrow the one in the
  // sung folder, while the sung voice does borrow the original's mp4.
  const struct {
    Version version;
    bool found;
  } cases[] = {
      {{Voice::original, Lyrics::shown}, true},
      {{Voice::original, Lyrics::hidden}, false},
      {{Voice::sung, Lyrics::shown}, true},  // falls back to the original voice, as a launch does
      {{Voice::sung, Lyrics::hidden}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(videos.has(sid, c.version), c.found) << c.version.index();
  // At least one, not exactly two: the first pass was replaced by the second and may or may not
  // have reported its end.
  EXPECT_GE(done.load(), 1);

  videos.scan(elsewhere.root);
  videos.wait();
  // The album folder lies under "rangement", one level deeper than the pass looks, so no version
  // is marked. The marks of the folder before are gone as well.
  EXPECT_EQ(videos.versions_of(sid), 0);
  // An empty folder brings back the state where nothing is known, visible at once without a
  // wait().
  videos.scan(QString());
  EXPECT_FALSE(videos.known());
}
