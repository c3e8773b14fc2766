// The player page and _launch on real libVLC, real clips made with ffmpeg,
// under Xvfb with the xcb platform so the video really embeds.
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/app.h"
#include "app/item_canvas.h"
#include "playback/audio_math.h"
#include "playback/player_math.h"
#include "tests/support/media_wait.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_plugins.h"
#include "wheel/sound_mgr.h"

namespace fs = std::filesystem;

// --- pure helpers ---------------------------------------------------------

TEST(PlayerMath, ClockText) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {{0, "0:00"},     {999, "0:00"},      {1000, "0:01"}, {59999, "0:59"}, {60000, "1:00"},
               {83999, "1:23"}, {3725000, "62:05"}, {-1, "0:00"},   {2000, "0:02"}};
  for (const auto& c : cases) EXPECT_EQ(player::clock_text(c.ms), QString::fromLatin1(c.text)) << c.ms;
  EXPECT_EQ(player::time_text(1500, 2000), "0:01 / 0:02");
}

TEST(PlayerMath, SeekPercentClampsToTheBar) {
  const struct {
    double x, w, p;
  } cases[] = {{-30, 200, 0}, {0, 200, 0}, {50, 200, 25}, {200, 200, 100}, {900, 200, 100}, {1, 2, 50}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(player::seek_percent(c.x, c.w), c.p) << c.x << "/" << c.w;
  EXPECT_EQ(player::seek_time(2000, 37.5), 750);
  EXPECT_EQ(player::seek_time(2001, 50), 1000);  // truncated
}

TEST(PlayerMath, ProgressGeometry) {
  const struct {
    int w;
    double p;
    int fill, knob;
  } cases[] = {{400, 0, 0, 8}, {400, 100, 400, 392},  {400, 50, 200, 200},
               {400, 1, 4, 8}, {400, 99.9, 399, 392}, {10, 50, 5, 8}};
  for (const auto& c : cases) {
    const auto g = player::progress_geometry(c.w, c.p);
    EXPECT_EQ(g.fill_x, c.fill) << c.w << " " << c.p;
    EXPECT_EQ(g.knob_x, c.knob) << c.w << " " << c.p;
  }
}

// --- the page on real clips ------------------------------------------------

namespace {

// Two-second clips laid out as in a disc collection, made once per run.
struct Library {
  QTemporaryDir dir;
  QString root;               // the video folder
  QString bad_root;           // a video folder whose file is random bytes
  QString odd_root;           // a folder name a shell would misread
  const Song* s1 = nullptr;   // mp4 + avi, original and sung voice
  const Song* s2 = nullptr;   // mp4, another album
  const Song* bad = nullptr;  // track 1, random bytes; tracks 2 and 3 of its album empty and cut short
  QString error;

  bool make() {
    const Catalogue& cat = Catalogue::builtin();
    s1 = &cat.songs()[0];
    for (const Song& s : cat.songs()) {
      if (!s2 && s.album != s1->album) s2 = &s;
      if (!bad && s.piste == 1 && s.album != s1->album && (!s2 || s.album != s2->album)) bad = &s;
    }
    if (!s2 || !bad) return (error = "catalogue too small", false);
    // Real ALSA output into its null device: the sound goes nowhere, and
    // volume and timing work as on a desktop.
    {
      QFile conf(dir.path() + "/asound.conf");
      if (!conf.open(QIODevice::WriteOnly)) return (error = "cannot write asound.conf", false);
      conf.write("pcm.!default { type null }\n");
    }
    qputenv("ALSA_CONFIG_PATH", (dir.path() + "/asound.conf").toUtf8());
    const QString src = dir.path() + "/src";
    QDir().mkpath(src);
    const QStringList input{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    if (!ffmpeg(input + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                    src + "/clip.mp4"},
                &error))
      return false;
    if (!ffmpeg(input + QStringList{"-c:v", "mpeg4", "-c:a", "libmp3lame", "-shortest", src + "/clip.avi"},
                &error))
      return false;

    root = dir.path() + "/videos";
    auto put = [&](const QString& base, const QString& folder, int piste, const QString& ext) {
      QDir().mkpath(base + "/" + folder);
      return QFile::copy(src + "/clip." + ext,
                         base + "/" + folder + QStringLiteral("/VIDEO_TS_%1.%2").arg(piste).arg(ext));
    };
    const QString f1 = *cat.folder_for(s1->album), f2 = *cat.folder_for(s2->album);
    const QString sung = QStringLiteral(" chanté");
    bool ok = put(root, f1, s1->piste, "mp4") && put(root, f1, s1->piste, "avi") &&
              put(root, f1 + sung, s1->piste, "mp4") && put(root, f2, s2->piste, "mp4") &&
              put(root, "album inconnu", 99, "mp4");
    // Random bytes under the right name.
    bad_root = dir.path() + "/bad";
    const QString bad_dir = bad_root + "/" + *cat.folder_for(bad->album);
    QDir().mkpath(bad_dir);
    std::mt19937 rng(7);
    std::ofstream out((bad_dir + "/VIDEO_TS_1.mp4").toStdString(), std::ios::binary);
    for (int i = 0; i < 200000; ++i) out.put(char(rng() & 0xff));
    out.close();
    // An empty file, and a clip cut short after its first bytes.
    QFile empty(bad_dir + "/VIDEO_TS_2.mp4");
    ok = ok && empty.open(QIODevice::WriteOnly);
    empty.close();
    QFile clip(src + "/clip.mp4"), head(bad_dir + "/VIDEO_TS_3.mp4");
    ok = ok && clip.open(QIODevice::ReadOnly) && head.open(QIODevice::WriteOnly) &&
         head.write(clip.read(600)) == 600;
    head.close();
    odd_root = dir.path() + "/Vidéos $(touch pwned) 'x' ; y";
    ok = ok && put(odd_root, f1, s1->piste, "mp4");
    if (!ok) error = "copying the clips failed";
    return ok;
  }
};

Library* lib = nullptr;

// Children of an X window, through the X server itself.
int x_children(WId window) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), {"-children", "-id", QString::number(window)});
  if (!p.waitForFinished(5000)) return -1;
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  if (out.contains(QStringLiteral("\n  0 children."))) return 0;
  const auto m = QRegularExpression(QStringLiteral("\\n\\s+(\\d+) child(ren)?[:.]")).match(out);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString media_path(const VlcPlayer& p) {
  libvlc_media_t* m = libvlc_media_player_get_media(p.get());
  if (!m) return {};
  char* mrl = libvlc_media_get_mrl(m);
  const QString path = QUrl(QString::fromUtf8(mrl)).toLocalFile();
  libvlc_free(mrl);
  libvlc_media_release(m);
  return path;
}

// Receives what the program hands to the desktop's default application.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

struct Player : ::testing::Test {
  ScriptedDialogs dialogs;
  // One window per App: an App builds its widgets into its window for good.
  std::unique_ptr<QWidget> window;
  std::unique_ptr<App> app;

  static void SetUpTestSuite() {
    if (!lib) {
      ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start";
      lib = new Library;
      if (!lib->make()) FAIL() << lib->error.toStdString();
    }
  }

  void start(std::vector<std::string> vlc_options = {"--aout=alsa", "--quiet"}) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "these tests embed real video: run them under Xvfb";
    ASSERT_TRUE(lib && lib->error.isEmpty()) << (lib ? lib->error.toStdString() : "");
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 5;
    o.data_file = (test_home() + "/player_data.json").toStdString();
    QFile::remove(QString::fromStdString(o.data_file.string()));
    o.vlc_options = std::move(vlc_options);
    o.pw_iterations = 1000;
    // Real effects on the dummy audio driver, from the sources.
    o.sound_ok = true;
    o.sound_dir = fs::path(VOXARIA_SOURCE_DIR) / "sound";
    new_window();
    app = std::make_unique<App>(window.get(), o);
    app->video_folder.set(lib->root);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void new_window() {
    app.reset();
    window = std::make_unique<QWidget>();
  }
  void SetUp() override { start(); }
  void TearDown() override {
    if (app && app->sm && app->sm->mixer_open()) Mix_HaltChannel(-1);
    app.reset();
    window.reset();
  }

  QPushButton* button(const QString& name) {
    auto* b = window->findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name.toStdString();
    return b;
  }
  void select(const Song& s) {
    for (int i = 0; i < app->_pl_tree->topLevelItemCount(); ++i) {
      if (app->_pl_tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(s.sid)) {
        app->_pl_tree->setCurrentItem(app->_pl_tree->topLevelItem(i));
        return;
      }
    }
    ADD_FAILURE() << "no row for " << s.sid;
  }
  QString selected_id() const {
    const auto sel = app->_pl_tree->selectedItems();
    return sel.isEmpty() ? QString() : sel.first()->data(0, Qt::UserRole).toString();
  }
  // The version button's click, then libVLC playing.
  bool play(const Song& s, const char* version = "pl_version_normal_mp4") {
    select(s);
    QTest::mouseClick(button(QString::fromLatin1(version)), Qt::LeftButton);
    return wait_for_playing();
  }
  bool wait_for_playing() {
    return wait_until(
        [&] { return app->_pl_vlc_player && app->_pl_vlc_player->state() == VlcState::Playing; });
  }
  int64_t vlc_time() const { return app->_pl_vlc_player->time(); }
  const CanvasItem* knob() const {
    const auto k = app->_progress_canvas->with_tag("knob");
    return k.size() == 1 ? k[0] : nullptr;
  }
};

}  // namespace

TEST_F(Player, PageAsBuilt) {
  app->_tab("player");
  wait_ms(50);
  EXPECT_EQ(app->_pl_title_lbl->text(), QString::fromUtf8("Aucune chanson sélectionnée"));
  EXPECT_EQ(app->_pl_artist_lbl->text(), "");
  EXPECT_EQ(app->_pl_hint->text(), QString::fromUtf8("Sélectionnez une chanson et cliquez sur Lire"));
  EXPECT_TRUE(app->_pl_hint->isVisible());
  EXPECT_EQ(app->_pl_time_lbl->text(), "0:00 / 0:00");
  EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("▶  LIRE"));
  EXPECT_EQ(app->_fs_btn->text(), QString::fromUtf8("⛶  Plein écran"));
  QStringList texts;
  for (auto* b : window->findChildren<QPushButton*>()) texts << b->text();
  for (const char* t : {"⏹  STOP", "Orig + paroles", "Orig sans", "Chanté + paroles", "Chanté sans",
                        "🎬  Ouvrir dans VLC (plein écran)", "📂  Autre lecteur (défaut Windows)"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
  EXPECT_TRUE(app->_video_frame->testAttribute(Qt::WA_NativeWindow));
  EXPECT_EQ(app->_progress_canvas->height(), 18);
  EXPECT_EQ(app->_progress_canvas->width(), app->_progress_canvas->parentWidget()->width() - 28);
  ASSERT_NE(knob(), nullptr);  // drawn at 0 once laid out
  EXPECT_EQ(knob()->points[0].x(), 0);

  // The whole catalogue, in order, keyed by sid.
  const auto& songs = app->cat.songs();
  ASSERT_EQ(app->_pl_tree->topLevelItemCount(), int(songs.size()));
  for (int i : {0, 1, 400, int(songs.size()) - 1}) {
    QTreeWidgetItem* it = app->_pl_tree->topLevelItem(i);
    EXPECT_EQ(it->data(0, Qt::UserRole).toString(), QString::number(songs[size_t(i)].sid));
    EXPECT_EQ(it->text(0), songs[size_t(i)].title);
    EXPECT_EQ(it->text(1), songs[size_t(i)].artist);
  }
  EXPECT_EQ(app->_pl_tree->headerItem()->text(0), "Titre");
  EXPECT_EQ(app->_pl_tree->headerItem()->text(1), "Artiste");
  EXPECT_EQ(app->_pl_tree->selectionMode(), QAbstractItemView::SingleSelection);

  // Selecting shows the song and plays nothing.
  select(songs[3]);
  EXPECT_EQ(app->_pl_current_song.get()->sid, songs[3].sid);
  EXPECT_EQ(app->_pl_title_lbl->text(), songs[3].title);
  EXPECT_EQ(app->_pl_artist_lbl->text(), songs[3].artist);
  EXPECT_FALSE(app->_pl_vlc_player);

  // The volume slider follows vol_general both ways.
  app->vol_general.set(33);
  EXPECT_EQ(app->_pl_vol_slider->value(), 33);
  QTest::keyClick(app->_pl_vol_slider, Qt::Key_Right);
  EXPECT_EQ(app->vol_general.get(), 34);
}

TEST_F(Player, SearchFiltersWithoutChangingTheChosenSong) {
  const auto& songs = app->cat.songs();
  auto rows = [&] { return app->_pl_tree->topLevelItemCount(); };
  auto expected = [&](const QString& needle) {
    int n = 0;
    for (const Song& s : songs)
      n += s.title.toLower().contains(needle) || s.artist.toLower().contains(needle);
    return n;
  };
  select(*lib->s1);
  // An accented capital is found by its small letter.
  const Song* accented = nullptr;
  for (const Song& s : songs)
    if (s.title.contains(QChar(0x00C9)) || s.artist.contains(QChar(0x00C9))) accented = &s;
  ASSERT_NE(accented, nullptr) << "the data set has no É";
  app->_pl_search_entry->setFocus();
  {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
    QApplication::sendEvent(app->_pl_search_entry, &press);
  }
  EXPECT_EQ(app->_pl_search.get(), QString::fromUtf8("é"));
  EXPECT_EQ(rows(), expected(QString::fromUtf8("é")));
  bool has_accented = false;
  for (int i = 0; i < rows(); ++i)
    has_accented |=
        app->_pl_tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(accented->sid);
  EXPECT_TRUE(has_accented);

  // Not trimmed: a leading space needs a space before the text.
  const QString word = songs[0].title.section(' ', 1, 1).toLower();
  ASSERT_FALSE(word.isEmpty());
  app->_pl_search.set(" " + word);
  EXPECT_EQ(rows(), expected(" " + word));
  EXPECT_LT(rows(), expected(word) + 1);

  // A search that hides everything keeps the chosen song.
  app->_pl_search.set("zzzzqqqq");
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(app->_pl_current_song.get()->sid, lib->s1->sid);
  // ...and the version buttons still play it.
  QTest::mouseClick(button("pl_version_normal_mp4"), Qt::LeftButton);
  EXPECT_TRUE(wait_for_playing());
  EXPECT_EQ(media_path(*app->_pl_vlc_player), app->_pl_current_file);
  EXPECT_EQ(selected_id(), "");

  app->_pl_search.set("");
  EXPECT_EQ(rows(), int(songs.size()));
  EXPECT_EQ(app->_pl_tree->topLevelItem(0)->data(0, Qt::UserRole).toString(), QString::number(songs[0].sid));
}

TEST_F(Player, SearchShowsItsFirstMatches) {
  app->_tab("player");
  QTreeWidget* tree = app->_pl_tree;
  ASSERT_TRUE(wait_until([&] { return tree->viewport()->height() > 100; }, 1000));
  // Down the list, then a search with more matches than the list shows.
  tree->scrollToBottom();
  wait_ms(50);
  ASSERT_GT(tree->verticalScrollBar()->value(), 0);
  QTest::keyClicks(app->_pl_search_entry, "e");
  wait_ms(50);
  ASSERT_GT(tree->topLevelItemCount(), 100);
  const QRect first = tree->visualItemRect(tree->topLevelItem(0));
  EXPECT_EQ(tree->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(tree->viewport()->rect().contains(first)) << first.y();
}

TEST_F(Player, InformationWithoutASongOrAFile) {
  // The history would show a recorded entry: log a member in.
  ASSERT_TRUE(app->dm->create("ana", "pw").first);
  ASSERT_TRUE(app->dm->login("ana", "pw").first);
  for (const char* v :
       {"pl_version_normal_mp4", "pl_version_normal_avi", "pl_version_chante_mp4", "pl_version_chante_avi"})
    QTest::mouseClick(button(v), Qt::LeftButton);
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
  QTest::mouseClick(app->_fs_btn, Qt::LeftButton);
  QTest::mouseClick(button("pl_vlc_btn"), Qt::LeftButton);
  QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
  const QString pick = QString::fromUtf8("Sélectionnez d'abord une chanson dans la liste.");
  const QString load = QStringLiteral("Chargez d'abord une chanson avec les boutons de version.");
  const QString file = QStringLiteral("Chargez d'abord une chanson.");
  const QStringList want{pick, pick, pick, pick, load, file, file, file};
  ASSERT_EQ(dialogs.calls.size(), size_t(want.size()));
  for (size_t i = 0; i < dialogs.calls.size(); ++i) {
    EXPECT_EQ(dialogs.calls[i].kind, "information");
    EXPECT_EQ(dialogs.calls[i].title, "Info");
    EXPECT_EQ(dialogs.calls[i].text, want[qsizetype(i)]);
  }
  EXPECT_TRUE(DataMgr::history_of(*app->dm->me().second).empty());
  EXPECT_FALSE(app->_pl_fullscreen);
  EXPECT_FALSE(app->_pl_vlc_player);
}

namespace {
// Reads the member's history at the moment the resolution asks its question.
struct HistoryAtWarning : ScriptedDialogs {
  App* app = nullptr;
  std::vector<DataMgr::HistoryEntry> seen;
  QByteArray file;
  void warning(const QString& t, const QString& x) override {
    ScriptedDialogs::warning(t, x);
    seen = DataMgr::history_of(*app->dm->me().second);
    QFile f(QString::fromStdString(app->dm->path().string()));
    if (f.open(QIODevice::ReadOnly)) file = f.readAll();
  }
};
}  // namespace

TEST_F(Player, VersionButtonRecordsHistoryBeforeLaunching) {
  HistoryAtWarning d;
  new_window();
  AppOptions o;
  o.dialogs = &d;
  o.data_file = (test_home() + "/hist_data.json").toStdString();
  o.pw_iterations = 1000;
  app = std::make_unique<App>(window.get(), o);
  d.app = app.get();
  ASSERT_TRUE(app->dm->create("bob", "pw").first);
  ASSERT_TRUE(app->dm->login("bob", "pw").first);
  // No video folder: the launch stops at its warning.
  select(*lib->s1);
  QTest::mouseClick(button("pl_version_chante_avi"), Qt::LeftButton);
  ASSERT_EQ(d.of_kind("warning").size(), 1u);
  EXPECT_EQ(d.of_kind("warning")[0].title, "Dossier manquant");
  ASSERT_EQ(d.seen.size(), 1u);
  EXPECT_EQ(d.seen[0].id, lib->s1->sid);
  EXPECT_EQ(d.seen[0].title, lib->s1->title);
  EXPECT_EQ(d.seen[0].artist, lib->s1->artist);
  EXPECT_EQ(d.seen[0].mode, "chante sans paroles");
  EXPECT_TRUE(d.file.contains("chante sans paroles"));
  EXPECT_FALSE(app->_pl_vlc_player);
  EXPECT_FALSE(app->_pl_current_file);
  app.reset();  // before the dialogs it was given
}

TEST_F(Player, LaunchPlaysEachVersionEmbedded) {
  const Song& s = *lib->s1;
  const QString folder = *app->cat.folder_for(s.album);
  const struct {
    const char* button;
    QString file;
  } cases[] = {
      {"pl_version_normal_mp4", QStringLiteral("%1/%2/VIDEO_TS_%3.mp4").arg(lib->root, folder).arg(s.piste)},
      {"pl_version_normal_avi", QStringLiteral("%1/%2/VIDEO_TS_%3.avi").arg(lib->root, folder).arg(s.piste)},
      {"pl_version_chante_mp4",
       QStringLiteral("%1/%2 chanté/VIDEO_TS_%3.mp4").arg(lib->root, folder).arg(s.piste)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    app->_tab("home");
    ASSERT_TRUE(play(s, c.button));
    EXPECT_EQ(app->ctx().current_tab(), "player");
    EXPECT_EQ(app->_pl_current_file, c.file);
    EXPECT_EQ(media_path(*app->_pl_vlc_player), c.file);
    EXPECT_TRUE(app->_pl_playing);
    EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("⏸  PAUSE"));
    EXPECT_TRUE(app->_play_pause_btn->styleSheet().contains("#e65100"));
    EXPECT_FALSE(app->_pl_hint->isVisible());
    EXPECT_EQ(app->_pl_title_lbl->text(), s.title);
    EXPECT_EQ(app->_pl_artist_lbl->text(), s.artist);
    EXPECT_EQ(selected_id(), QString::number(s.sid));
    EXPECT_EQ(app->_pl_vlc_player->volume(), app->vol_general.get());
    // The audio panel knows the player plays.
    EXPECT_EQ(window->findChild<QLabel*>("eq_status")->text(),
              "Pitch: " + audio::pitch_text(app->pitch_var.get()) + "\nVLC actif");

    // Time runs, the length is the clip's, the poll fills the label.
    const int64_t t0 = vlc_time();
    ASSERT_TRUE(wait_until([&] { return vlc_time() > t0 + 300; }, 3000));
    EXPECT_NEAR(double(app->_pl_vlc_player->length()), 2000.0, 150.0);
    ASSERT_TRUE(wait_until(
        [&] { return app->_pl_time_lbl->text().endsWith(" / 0:02") && app->_progress_var > 0; }, 1500))
        << app->_pl_time_lbl->text().toStdString();
    EXPECT_FALSE(app->_progress_canvas->with_tag("fill").empty());

    // The video is drawn in the page: libVLC's window is a child of ours.
    EXPECT_GE(x_children(app->_video_frame->winId()), 1);
  }
  // The toast names the song.
  QStringList toasts;
  for (auto* l : window->findChildren<QLabel*>("toast_label")) toasts << l->text();
  EXPECT_TRUE(toasts.contains(QString::fromUtf8("▶  ") + s.title));
}

TEST_F(Player, EndOfMediaStopsDrawsZeroAndApplaudsOnce) {
  ASSERT_NE(app->sm->end_song_snd(), nullptr) << "sound/applaud.wav did not load";
  ASSERT_TRUE(play(*lib->s1));
  ASSERT_TRUE(wait_until([&] { return !app->_pl_playing; }, 5000));
  EXPECT_EQ(app->_pl_vlc_player->state(), VlcState::Stopped);
  EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("▶  LIRE"));
  EXPECT_EQ(app->_pl_time_lbl->text(), "0:00 / 0:00");
  EXPECT_EQ(app->_progress_var, 0.0);
  EXPECT_TRUE(app->_progress_canvas->with_tag("fill").empty());
  ASSERT_NE(knob(), nullptr);
  EXPECT_EQ((knob()->points[0].x() + knob()->points[1].x()) / 2, 8);
  EXPECT_EQ(playing(app->sm->end_song_snd()), 1);
  EXPECT_FALSE(app->_pl_poll->isActive());
  wait_ms(1200);  // no second applause, no tick
  EXPECT_EQ(playing(app->sm->end_song_snd()), 1);
  EXPECT_FALSE(app->_pl_poll->isActive());

  // The player stays: play starts the media again from the beginning.
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_LT(vlc_time(), 1000);
  EXPECT_TRUE(app->_pl_poll->isActive());
}

TEST_F(Player, LaunchDuringPlaybackReplacesThePlayer) {
  ASSERT_TRUE(play(*lib->s1));
  const VlcPlayer* first = app->_pl_vlc_player.get();
  libvlc_media_player_t* first_handle = first->get();
  libvlc_media_player_retain(first_handle);  // so we may still ask it after the App let go
  ASSERT_TRUE(play(*lib->s2));
  EXPECT_NE(app->_pl_vlc_player->get(), first_handle);
  EXPECT_EQ(libvlc_media_player_get_state(first_handle), libvlc_Stopped);
  libvlc_media_player_release(first_handle);
  EXPECT_EQ(media_path(*app->_pl_vlc_player), QStringLiteral("%1/%2/VIDEO_TS_%3.mp4")
                                                  .arg(lib->root, *app->cat.folder_for(lib->s2->album))
                                                  .arg(lib->s2->piste));
  EXPECT_EQ(app->_pl_current_song.get()->sid, lib->s2->sid);
  EXPECT_EQ(selected_id(), QString::number(lib->s2->sid));
  EXPECT_TRUE(app->_pl_playing);
  EXPECT_EQ(app->_pl_title_lbl->text(), lib->s2->title);
}

TEST_F(Player, PauseAndPlayKeepOnePollLoop) {
  ASSERT_TRUE(play(*lib->s1));
  int ticks = 0;
  QObject::connect(app->_pl_poll, &QTimer::timeout, [&] { ++ticks; });
  // Pause then play within 500 ms, several times.
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
    EXPECT_FALSE(app->_pl_playing);
    EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("▶  LIRE"));
    wait_ms(60);
    QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
    EXPECT_TRUE(app->_pl_playing);
    EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("⏸  PAUSE"));
    wait_ms(60);
  }
  ticks = 0;
  const double before = app->_progress_var;
  wait_ms(1100);
  EXPECT_LE(ticks, 3);  // one loop: two ticks a second
  EXPECT_GE(ticks, 1);
  EXPECT_GT(app->_progress_var, before);  // the display keeps running

  // A long pause ends the poll; time and progress stand still.
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
  wait_ms(700);
  EXPECT_FALSE(app->_pl_poll->isActive());
  const QString paused = app->_pl_time_lbl->text();
  const double progress = app->_progress_var;
  wait_ms(300);
  EXPECT_EQ(app->_pl_time_lbl->text(), paused);
  EXPECT_EQ(app->_progress_var, progress);
  // Resume: the end is still found, once.
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
  EXPECT_TRUE(app->_pl_poll->isActive());
  ASSERT_TRUE(wait_until([&] { return !app->_pl_playing; }, 4000));
  EXPECT_EQ(playing(app->sm->end_song_snd()), 1);
}

TEST_F(Player, SeekByPressAndDragClampsToTheBar) {
  ItemCanvas* bar = app->_progress_canvas;
  // No player: only the bar moves.
  app->_tab("player");
  wait_ms(50);
  const int w = bar->width();
  ASSERT_GT(w, 100);
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(w / 4, 9));
  EXPECT_NEAR(app->_progress_var, 25.0, 0.5);
  EXPECT_EQ(bar->with_tag("fill").size(), 1u);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(w / 4, 9));

  ASSERT_TRUE(play(*lib->s1));
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);  // paused: seeking still works
  const int64_t length = app->_pl_vlc_player->length();
  ASSERT_GT(length, 0);
  auto seek_lands = [&](int64_t want) {
    return wait_until([&] { return std::abs(vlc_time() - want) < 200; }, 3000);
  };
  auto mouse = [&](QEvent::Type type, double x, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(x, 9), bar->mapToGlobal(QPointF(x, 9)), Qt::LeftButton, held, {});
    QApplication::sendEvent(bar, &e);
  };
  mouse(QEvent::MouseButtonPress, -40, Qt::LeftButton);  // left of the bar
  EXPECT_EQ(app->_progress_var, 0.0);
  EXPECT_TRUE(seek_lands(0)) << vlc_time();
  mouse(QEvent::MouseMove, w / 2.0, Qt::LeftButton);  // dragging
  EXPECT_NEAR(app->_progress_var, 50.0, 0.1);
  EXPECT_EQ(knob()->points[0].x(), w / 2 - 8);
  EXPECT_TRUE(seek_lands(length / 2)) << vlc_time();
  mouse(QEvent::MouseMove, w + 300, Qt::LeftButton);  // past the right end
  EXPECT_EQ(app->_progress_var, 100.0);
  EXPECT_EQ(knob()->points[1].x(), w);
  ASSERT_EQ(bar->with_tag("fill").size(), 1u);
  EXPECT_EQ(bar->with_tag("fill")[0]->points[1].x(), w);
  mouse(QEvent::MouseButtonRelease, w + 300, Qt::NoButton);
  // A motion without the button held does not seek.
  mouse(QEvent::MouseMove, w / 4.0, Qt::NoButton);
  EXPECT_EQ(app->_progress_var, 100.0);
}

TEST_F(Player, FullScreenInAndOutResumesAtTheSameTime) {
  ASSERT_TRUE(play(*lib->s1));
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= 300; }, 3000));

  // Playing: it plays on in the full-screen window, from the same time.
  const int64_t t0 = vlc_time();
  QTest::mouseClick(app->_fs_btn, Qt::LeftButton);
  ASSERT_TRUE(app->_pl_fullscreen);
  ASSERT_TRUE(app->_pl_fs_win);
  QWidget* win = app->_pl_fs_win;
  EXPECT_TRUE(win->isWindow());
  EXPECT_TRUE(win->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(win->isFullScreen());
  EXPECT_EQ(win->geometry(), window->screen()->geometry());
  EXPECT_EQ(app->_fs_btn->text(), QString::fromUtf8("⊡  Mini-player"));
  ASSERT_TRUE(wait_for_playing());
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= t0; }, 2000));
  EXPECT_LT(vlc_time(), t0 + 500);
  EXPECT_TRUE(wait_until([&] { return x_children(app->_pl_fs_area->winId()) >= 1; }, 2000));
  EXPECT_TRUE(app->_pl_playing);
  EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("⏸  PAUSE"));
  EXPECT_TRUE(app->_pl_poll->isActive());

  // Escape leaves, and playback goes on from where it was.
  const int64_t t1 = vlc_time();
  QTest::keyClick(win, Qt::Key_Escape);
  ASSERT_TRUE(wait_until([&] { return !app->_pl_fullscreen; }, 1000));
  EXPECT_FALSE(app->_pl_fs_win);
  EXPECT_EQ(app->_fs_btn->text(), QString::fromUtf8("⛶  Plein écran"));
  ASSERT_TRUE(wait_for_playing());
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= t1; }, 2000));
  EXPECT_LT(vlc_time(), t1 + 500);
  EXPECT_TRUE(wait_until([&] { return x_children(app->_video_frame->winId()) >= 1; }, 2000));
  EXPECT_TRUE(app->_pl_playing);

  // A double click leaves too.
  QTest::mouseClick(app->_fs_btn, Qt::LeftButton);
  ASSERT_TRUE(app->_pl_fullscreen);
  ASSERT_TRUE(wait_for_playing());
  QTest::mouseDClick(app->_pl_fs_area, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !app->_pl_fullscreen; }, 1000));
  EXPECT_TRUE(wait_for_playing());
  QApplication::processEvents();
  EXPECT_TRUE(app->_pl_fs_win.isNull());
}

TEST_F(Player, FullScreenKeepsAPausedOrStoppedPlayerSo) {
  ASSERT_TRUE(play(*lib->s1));
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= 300; }, 3000));
  // What the page shows and what libVLC does agree, and stay so.
  auto paused_at = [&](int64_t t, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(wait_until([&] { return app->_pl_vlc_player->state() == VlcState::Paused; }, 3000))
        << int(app->_pl_vlc_player->state());
    EXPECT_TRUE(wait_until([&] { return std::abs(vlc_time() - t) < 200; }, 2000)) << vlc_time() << " " << t;
    wait_ms(600);
    EXPECT_EQ(app->_pl_vlc_player->state(), VlcState::Paused);
    EXPECT_LT(std::abs(vlc_time() - t), 200) << vlc_time() << " " << t;
    EXPECT_FALSE(app->_pl_playing);
    EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("▶  LIRE"));
    EXPECT_FALSE(app->_pl_poll->isActive());
    EXPECT_EQ(app->_pl_vlc_player->mute(), false);
  };

  // Paused, in and out: paused at the same time.
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
  wait_ms(100);
  const int64_t t0 = vlc_time();
  QTest::mouseClick(app->_fs_btn, Qt::LeftButton);
  ASSERT_TRUE(app->_pl_fullscreen);
  paused_at(t0, "entering");
  EXPECT_GE(x_children(app->_pl_fs_area->winId()), 1);  // the paused picture shows there
  QTest::keyClick(app->_pl_fs_win, Qt::Key_Escape);
  ASSERT_TRUE(wait_until([&] { return !app->_pl_fullscreen; }, 1000));
  paused_at(t0, "leaving");
  EXPECT_GE(x_children(app->_video_frame->winId()), 1);

  // Play then goes on from there, and the end of the song is seen.
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_TRUE(app->_pl_playing);
  EXPECT_TRUE(app->_pl_poll->isActive());
  EXPECT_TRUE(wait_until([&] { return vlc_time() > t0 + 100; }, 2000));
  EXPECT_LT(vlc_time(), t0 + 1000);
  ASSERT_TRUE(wait_until([&] { return !app->_pl_playing; }, 5000));
  EXPECT_EQ(app->_pl_time_lbl->text(), "0:00 / 0:00");
  EXPECT_EQ(playing(app->sm->end_song_snd()), 1);

  // Stopped, in and out: nothing starts.
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(app->_fs_btn, Qt::LeftButton);
    wait_ms(700);
    EXPECT_EQ(app->_pl_fullscreen, i == 0);
    EXPECT_EQ(app->_pl_vlc_player->state(), VlcState::Stopped);
    EXPECT_FALSE(app->_pl_playing);
    EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("▶  LIRE"));
  }
  // ...and play starts the song again, in the page.
  QTest::mouseClick(app->_play_pause_btn, Qt::LeftButton);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_LT(vlc_time(), 1000);
  EXPECT_TRUE(wait_until([&] { return x_children(app->_video_frame->winId()) >= 1; }, 2000));
}

TEST_F(Player, LaunchOutsideTheCatalogueStillPlays) {
  select(*lib->s2);
  const QString selected = selected_id();
  app->_launch(99, "Titre libre", "Artiste libre", "ALBUM INCONNU", "normal", "mp4");
  ASSERT_TRUE(wait_for_playing());
  EXPECT_EQ(app->_pl_current_file, lib->root + "/album inconnu/VIDEO_TS_99.mp4");
  EXPECT_EQ(app->_pl_current_song.get()->sid, lib->s2->sid);
  EXPECT_EQ(selected_id(), selected);
  EXPECT_EQ(app->_pl_title_lbl->text(), "Titre libre");
  EXPECT_EQ(app->_pl_artist_lbl->text(), "Artiste libre");
}

TEST_F(Player, UnreadableFileIsToldNeitherCrashesNorHangs) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  app->video_folder.set(lib->bad_root);
  const QString folder = lib->bad_root + "/" + *app->cat.folder_for(lib->bad->album);
  for (int piste : {1, 2, 3}) {
    SCOPED_TRACE(piste);
    dialogs.calls.clear();
    catcher.urls.clear();
    if (piste == 1) {
      select(*lib->bad);
      QTest::mouseClick(button("pl_version_normal_mp4"), Qt::LeftButton);
    } else {
      app->_launch(piste, "Titre", "Artiste", lib->bad->album, "normal", "mp4");
    }
    ASSERT_TRUE(app->_pl_vlc_player);
    const QString file = folder + QStringLiteral("/VIDEO_TS_%1.mp4").arg(piste);
    ASSERT_EQ(app->_pl_current_file, file);
    // The window keeps answering while libVLC gives up, and the user is told
    // once, in French, which file it is.
    int fired = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++fired; });
    beat.start(100);
    ASSERT_TRUE(wait_until([&] { return !dialogs.of_kind("error").empty(); }, 5000))
        << "nothing said; libVLC state " << int(app->_pl_vlc_player->state());
    wait_ms(1000);
    EXPECT_GE(fired, 8);
    const auto errors = dialogs.of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Fichier illisible");
    EXPECT_TRUE(
        errors[0].text.startsWith(QString::fromUtf8("Impossible de lire cette vidéo :\n") + file + "\n"))
        << errors[0].text.toStdString();
    // Seen as stopped, not as a song that plays forever, with no applause.
    EXPECT_FALSE(app->_pl_playing);
    EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("▶  LIRE"));
    EXPECT_FALSE(app->_pl_poll->isActive());
    EXPECT_EQ(playing(app->sm->end_song_snd()), 0);
    // The external players still have the file.
    QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), QFileInfo(file).absoluteFilePath());
  }
  QDesktopServices::unsetUrlHandler("file");
  // A good file plays afterwards, and says nothing.
  dialogs.calls.clear();
  app->video_folder.set(lib->root);
  ASSERT_TRUE(play(*lib->s1));
  wait_ms(300);
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Player, ExternalPlayersGetTheFile) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  // Without VLC on the PATH, both buttons hand the file to the desktop.
  const QByteArray path_before = qgetenv("PATH");
  QTemporaryDir bin;
  qputenv("PATH", bin.path().toUtf8());
  app->video_folder.set(lib->odd_root);
  ASSERT_TRUE(play(*lib->s1));
  const QString file = *app->_pl_current_file;
  QTest::mouseClick(button("pl_vlc_btn"), Qt::LeftButton);
  QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
  ASSERT_EQ(catcher.urls.size(), 2);
  for (const QUrl& u : catcher.urls) EXPECT_EQ(u.toLocalFile(), QFileInfo(file).absoluteFilePath());
  EXPECT_TRUE(app->_pl_playing);  // the embedded player goes on

  // A VLC on the PATH gets "--fullscreen" and the path, through no shell.
  const QString args = bin.path() + "/args.txt";
  {
    QFile script(bin.path() + "/vlc");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n")
                     .arg(args)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
  QTest::mouseClick(button("pl_vlc_btn"), Qt::LeftButton);
  qputenv("PATH", path_before);
  ASSERT_TRUE(wait_until([&] { return QFileInfo(args).size() > 0; }, 5000));
  wait_ms(100);
  QFile f(args);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), "--fullscreen\n" + QFileInfo(file).absoluteFilePath() + "\n");
  EXPECT_EQ(catcher.urls.size(), 2);
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/pwned"));
  EXPECT_TRUE(dialogs.of_kind("error").empty());
  QDesktopServices::unsetUrlHandler("file");
}

TEST_F(Player, WithoutTheMediaLibraryTheHintTellsAndExternalPlayersWork) {
  start({"--this-option-does-not-exist"});
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  select(*lib->s1);
  QTest::mouseClick(button("pl_version_normal_mp4"), Qt::LeftButton);
  wait_ms(50);
  EXPECT_FALSE(app->_pl_vlc_player);
  EXPECT_FALSE(app->_pl_vlc_instance);
  EXPECT_FALSE(app->_pl_playing);
  EXPECT_TRUE(dialogs.of_kind("error").empty());
  EXPECT_TRUE(app->_pl_hint->isVisible());
  EXPECT_TRUE(app->_pl_hint->styleSheet().contains(GOLD));
  const QStringList paragraphs = app->_pl_hint->text().split("\n\n");
  ASSERT_EQ(paragraphs.size(), 3) << app->_pl_hint->text().toStdString();
  EXPECT_TRUE(paragraphs[0].startsWith(QString::fromUtf8("⚠")));
  EXPECT_TRUE(paragraphs[1].contains("apt"));
  EXPECT_EQ(paragraphs[2], QString::fromUtf8("Ou utilisez → 🎬 Ouvrir dans VLC"));
  // Centred at 45 % of the video area.
  const QRect h = app->_pl_hint->geometry();
  EXPECT_NEAR(h.center().y(), app->_video_frame->height() * 0.45, 2);
  EXPECT_NEAR(h.center().x(), app->_video_frame->width() / 2.0, 2);
  EXPECT_TRUE(app->_pl_current_file);
  QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toLocalFile(), QFileInfo(*app->_pl_current_file).absoluteFilePath());
  QDesktopServices::unsetUrlHandler("file");
}

TEST_F(Player, PageVolumeSetsThePlayerAndTheSharedValue) {
  ASSERT_TRUE(play(*lib->s1));
  // The audio output takes the player's volume as it starts: change it once
  // the sound is running.
  ASSERT_TRUE(wait_until(
      [&] { return vlc_time() > 200 && app->_pl_vlc_player->volume() == app->vol_general.get(); }));
  wait_ms(300);
  QLabel* eq_status = window->findChild<QLabel*>("eq_status");
  ASSERT_NE(eq_status, nullptr);
  const QString status = eq_status->text();
  app->_pl_set_volume(55.8);
  EXPECT_EQ(app->vol_general.get(), 55);
  EXPECT_EQ(app->_pl_vlc_player->volume(), 55);
  EXPECT_EQ(app->_pl_vol_slider->value(), 55);
  EXPECT_EQ(eq_status->text(), status);  // the audio panel's line is not touched
  QTest::keyClick(app->_pl_vol_slider, Qt::Key_Left);
  EXPECT_EQ(app->vol_general.get(), 54);
  EXPECT_EQ(app->_pl_vlc_player->volume(), 54);
}

TEST_F(Player, ANewPlayerInheritsTheBarsMute) {
  QTest::mouseClick(window->findChild<QWidget*>("bar_muet_cv"), Qt::LeftButton);
  ASSERT_TRUE(play(*lib->s1));
  EXPECT_TRUE(app->_pl_vlc_player->mute());
  QTest::mouseClick(window->findChild<QWidget*>("bar_muet_cv"), Qt::LeftButton);
  EXPECT_FALSE(app->_pl_vlc_player->mute());
  ASSERT_TRUE(play(*lib->s2));
  EXPECT_FALSE(app->_pl_vlc_player->mute());
}

TEST_F(Player, KeysDriveThePlayerOnlyOutsideTextAndList) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(play(*lib->s1));
  // A launch hands the keys to the video.
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == app->_video_frame; }, 1000));
  auto key = [&](int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); };

  key(Qt::Key_Space);
  EXPECT_FALSE(app->_pl_playing);
  EXPECT_EQ(app->_play_pause_btn->text(), QString::fromUtf8("▶  LIRE"));
  // Seeking shows at once while paused, and stays within the media.
  ASSERT_TRUE(wait_until([&] { return app->_pl_vlc_player->length() > 0; }));
  const int64_t length = app->_pl_vlc_player->length();
  key(Qt::Key_Right);
  EXPECT_EQ(app->_progress_var, 100.0);
  EXPECT_EQ(app->_pl_time_lbl->text(), player::time_text(length, length));
  key(Qt::Key_Left);
  EXPECT_EQ(app->_progress_var, 0.0);
  EXPECT_EQ(app->_pl_time_lbl->text(), player::time_text(0, length));

  // Volume by 5 through the shared value, bounded.
  app->vol_general.set(97);
  key(Qt::Key_Up);
  EXPECT_EQ(app->vol_general.get(), 100);
  EXPECT_EQ(app->_pl_vol_slider->value(), 100);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(app->vol_general.get(), 90);

  // Typing in the search field and moving in the list keep their keys.
  app->_pl_search_entry->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == app->_pl_search_entry; }, 1000));
  for (int k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_F, Qt::Key_Space}) key(k);
  EXPECT_EQ(app->vol_general.get(), 90);
  EXPECT_FALSE(app->_pl_playing);
  EXPECT_FALSE(app->_pl_fullscreen);
  EXPECT_EQ(app->_pl_search.get(), "f ");
  app->_pl_search.set(QString());
  app->_pl_tree->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == app->_pl_tree; }, 1000));
  for (int k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Space, Qt::Key_Left}) key(k);
  EXPECT_EQ(app->vol_general.get(), 90);
  EXPECT_FALSE(app->_pl_playing);

  // F in and out of full screen; the keys work there too.
  app->_video_frame->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == app->_video_frame; }, 1000));
  key(Qt::Key_F);
  ASSERT_TRUE(app->_pl_fullscreen);
  QWidget* win = app->_pl_fs_win;
  QTest::keyClick(win, Qt::Key_Up);
  EXPECT_EQ(app->vol_general.get(), 95);
  QTest::keyClick(win, Qt::Key_F);
  ASSERT_TRUE(wait_until([&] { return !app->_pl_fullscreen; }, 1000));

  // Another page does not see the player's keys.
  app->_tab(QStringLiteral("home"));
  QTest::keyClick(window.get(), Qt::Key_Up);
  EXPECT_EQ(app->vol_general.get(), 95);
}

#include "test_player.moc"
