#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <set>

#include "app/qt_dialogs.h"
#include "playback/player_page.h"
#include "playback/resolve_progress.h"
#include "playback/video_library.h"
#include "playback/video_resolve.h"
#include "room/room.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_context.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_plugins.h"

namespace {

struct Tree {
  QTemporaryDir dir;
  QString root = dir.path();
  QString path(const QString& rel) const { return root + u'/' + rel; }
  void file(const QString& rel) const {
    QDir().mkpath(QFileInfo(path(rel)).path());
    QFile f(path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
};

// Twice `folders` folders to walk through.
void fill(const Tree& t, int folders) {
  for (int i = 0; i < folders; ++i) QDir().mkpath(t.path(QStringLiteral("lot %1/sous-dossier").arg(i)));
}

// Stands for a slow network share: each folder takes a moment to read.
SearchProgress slowly(ResolveProgress& p, int ms) {
  return [&p, ms](std::string_view folder) {
    QThread::msleep(ms);
    return p.step(folder);
  };
}

}  // namespace

TEST(ResolveProgressWindow, FastSearchShowsNothing) {
  Tree t;
  fill(t, 20);
  t.file("zzz/VIDEO_TS_1.mp4");
  ResolveProgress p(nullptr, "VIDEO_TS_1.mp4");
  EXPECT_EQ(find_in_tree(t.root, "VIDEO_TS_1.mp4", p.callback()).path, t.path("zzz/VIDEO_TS_1.mp4"));
  EXPECT_FALSE(p.was_shown());
  EXPECT_FALSE(p.isVisible());
}

TEST(ResolveProgressWindow, LongSearchShowsAfterAMomentAndFollowsTheFolders) {
  Tree t;
  fill(t, 100);  // the file is nowhere: the whole tree is walked
  ResolveProgress p(nullptr, "VIDEO_TS_3.avi");
  QElapsedTimer clock;
  qint64 first_seen = -1;
  QString title, button;
  std::set<QString> folders_seen;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!p.isVisible()) return;
    if (first_seen < 0) {
      first_seen = clock.elapsed();
      title = p.title_label()->text();
      button = p.cancel_button()->text();
      EXPECT_TRUE(p.isModal());
    }
    folders_seen.insert(p.folder_label()->toolTip());
  });
  watch.start();
  clock.start();
  // 3 ms a folder, 201 folders: the search lasts about 600 ms.
  const SearchResult r = find_in_tree(t.root, "VIDEO_TS_3.avi", slowly(p, 3));
  watch.stop();
  EXPECT_FALSE(r.path.has_value());
  EXPECT_FALSE(r.cancelled);
  EXPECT_TRUE(p.was_shown());
  EXPECT_GE(first_seen, ResolveProgress::SHOW_AFTER_MS);
  EXPECT_EQ(title, QString::fromUtf8("Recherche de VIDEO_TS_3.avi…"));
  EXPECT_EQ(button, "Annuler");
  // The window kept repainting while the walk moved on.
  EXPECT_GE(folders_seen.size(), 2u);
  for (const QString& f : folders_seen) EXPECT_TRUE(f.startsWith(t.root)) << f.toStdString();
}

TEST(ResolveProgressWindow, AnnulerOrEscapeEndsTheResolutionWithNoQuestion) {
  Tree t;
  fill(t, 40);  // nothing to find: without the cancel, a question would follow
  const Catalogue& cat = Catalogue::builtin();
  for (const bool escape : {false, true}) {
    ScriptedDialogs dialogs;
    ResolveProgress* shown = nullptr;
    const TreeSearch search = [&](const QString& folder, const QString& filename,
                                  const FolderFilter& accept) {
      ResolveProgress p(nullptr, filename, 0);
      shown = &p;
      const SearchResult r = find_in_tree(folder, filename, slowly(p, 2), accept);
      shown = nullptr;
      return r;
    };
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (!shown || !shown->isVisible()) return;
      if (escape)
        QTest::keyClick(shown, Qt::Key_Escape);
      else
        QTest::mouseClick(shown->cancel_button(), Qt::LeftButton);
    });
    user.start();
    const auto path = resolve_video_path(cat, dialogs, t.root, {8, "T", "ABSENT", "normal", "mp4"}, search);
    user.stop();
    EXPECT_EQ(path, std::nullopt) << escape;
    EXPECT_TRUE(dialogs.calls.empty()) << escape;
  }
}

namespace {
// Receives what the program hands to the desktop's default application.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};
}  // namespace

TEST(ResolveProgressWindow, PlayerPageResolvesThroughTheContext) {
  // The failed start below loads libVLC's plug-ins and unloads them again.
  ASSERT_TRUE(hold_vlc_plugins());
  Tree t;
  t.file("autre/VIDEO_TS_5.mp4");  // another album's
  t.file("autre/ailleurs/VIDEO_TS_5.mp4");
  // Without libVLC the page still keeps the file it resolved, for the
  // external players: the default one tells which.
  TestContext tc(std::nullopt, [](AppOptions& o) { o.vlc_options = {"--this-option-does-not-exist"}; });
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  {
    Room room(Room::Services::of(*tc));
    PlayerPage page(PlayerPage::Services::of(*tc, room), &tc.window);
    auto resolved = [&] {
      catcher.urls.clear();
      QTest::mouseClick(page.findChild<QPushButton*>("pl_default_btn"), Qt::LeftButton);
      return catcher.urls.size() == 1 ? catcher.urls[0].toLocalFile() : QString();
    };

    page.play({.title = "T", .album = QString::fromUtf8("ÉTÉ 85"), .piste = 4}, {});
    ASSERT_EQ(tc.dialogs.calls.size(), 1u);
    EXPECT_EQ(tc.dialogs.calls[0].title, "Dossier manquant");
    EXPECT_TRUE(tc.pages.empty());

    // Spaces around the folder do not count; an album outside the folder
    // table has its name in lower case.
    tc->videos().folder.set(" " + t.root + " ");
    t.file(QString::fromUtf8("été 85/VIDEO_TS_4.mp4"));
    page.play({.title = "T", .album = QString::fromUtf8("ÉTÉ 85"), .piste = 4}, {});
    EXPECT_EQ(resolved(), t.path(QString::fromUtf8("été 85/VIDEO_TS_4.mp4")));
    EXPECT_EQ(tc.pages, QStringList{"player"});
    // The sung voice, found by the search of the whole folder.
    page.play({.title = "T", .album = "AILLEURS", .piste = 5}, {Voice::sung, Lyrics::shown});
    EXPECT_EQ(resolved(), t.path("autre/ailleurs/VIDEO_TS_5.mp4"));
    EXPECT_EQ(tc.dialogs.calls.size(), 1u);
  }
  QDesktopServices::unsetUrlHandler("file");
}

TEST(ResolveProgressWindow, ManualPickOpensInTheVideoFolder) {
  // The program's own dialogs, answered as a user would: "Yes" to the
  // question, then the chooser is looked at and cancelled.
  Tree t;
  QDir().mkpath(t.path("vidéos"));
  const QString folder = t.path("vidéos");
  QWidget parent;
  QtDialogs dialogs(&parent);
  QString chooser_dir;
  bool asked = false;
  QTimer user;
  user.setInterval(20);
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      asked = true;
      box->button(QMessageBox::Yes)->click();
    } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
      chooser_dir = chooser->directory().absolutePath();
      chooser->reject();
    }
  });
  user.start();
  const QString before = QDir::currentPath();
  ASSERT_NE(QDir(before).canonicalPath(), QDir(folder).canonicalPath());
  const auto path = resolve_video_path(Catalogue::builtin(), dialogs, " " + folder + " ",
                                       {4, "T", "ABSENT", "normal", "mp4"});
  user.stop();
  EXPECT_EQ(path, std::nullopt);
  EXPECT_TRUE(asked);
  EXPECT_EQ(chooser_dir, folder);
}

#include "test_resolve_progress.moc"
