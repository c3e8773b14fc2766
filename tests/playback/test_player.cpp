// The player page on real libVLC, real clips made with ffmpeg, under Xvfb
// with the xcb platform so the video really embeds. Most tests build the
// page alone on a test context whose launches play in it; the last ones
// build the whole program, for the launches that come from elsewhere and
// for the end of the window.
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/app.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "core/sound_mgr.h"
#include "members/data_mgr.h"
#include "party/queue.h"
#include "playback/audio_math.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/player_math.h"
#include "playback/player_page.h"
#include "playback/video_library.h"
#include "room/room.h"
#include "tests/support/media_wait.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_context.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_media.h"
#include "tests/support/vlc_plugins.h"

using namespace pal;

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

// Receives what the program hands to the desktop's default application.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

constexpr Version ORIG_LYRICS{Voice::original, Lyrics::shown};

void library_ready() {
  if (!lib) {
    ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start";
    lib = new Library;
    if (!lib->make()) FAIL() << lib->error.toStdString();
  }
}

struct Start {
  std::vector<std::string> vlc_options{"--aout=alsa", "--quiet"};
  Dialogs* dialogs = nullptr;  // null: the context's scripted dialogs
  std::optional<TestContext::Member> member;
};

// The page alone on a test context whose launches play in it (and are
// recorded), in a shown window, with the clips' folder as video folder.
struct Player : ::testing::Test {
  std::unique_ptr<TestContext> tc;
  std::unique_ptr<Room> room;
  std::unique_ptr<PlayerPage> page;
  ScriptedDialogs* dialogs = nullptr;

  static void SetUpTestSuite() { library_ready(); }

  void start(Start setup = {}) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "these tests embed real video: run them under Xvfb";
    ASSERT_TRUE(lib && lib->error.isEmpty()) << (lib ? lib->error.toStdString() : "");
    stop();
    tc = std::make_unique<TestContext>(setup.member, [&](AppOptions& o) {
      o.vlc_options = setup.vlc_options;
      if (setup.dialogs) o.dialogs = setup.dialogs;
      // Real effects on the dummy audio driver, from the sources.
      o.sound_ok = true;
      o.sound_dir = fs::path(VOXARIA_SOURCE_DIR) / "sound";
    });
    dialogs = &tc->dialogs;
    ctx().videos().folder.set(lib->root);
    room = std::make_unique<Room>(Room::Services::of(ctx()));
    page = std::make_unique<PlayerPage>(PlayerPage::Services::of(ctx(), *room), &tc->window);
    auto* lay = new QVBoxLayout(&tc->window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(page.get());
    ctx().party().set_player(
        {.find = [this](const Song& s, Version v) { return page->find_video(s, v); },
         .play =
             [this](const Song& s, Version v, const std::optional<QString>& file, bool quiet) {
               tc->launches.emplace_back(s, v);
               return page->play(s, v, file, quiet);
             }});
    QObject::connect(page.get(), &PlayerPage::song_started, &tc->ctx->party(), &Party::song_started);
    QObject::connect(page.get(), &PlayerPage::song_failed, &tc->ctx->party(), &Party::song_failed);
    QObject::connect(page.get(), &PlayerPage::song_ended, &tc->ctx->party(), &Party::song_ended,
                     Qt::DirectConnection);
    tc->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tc->window));
  }
  void stop() {
    if (tc && tc->ctx->sounds().mixer_open()) Mix_HaltChannel(-1);
    page.reset();  // before the context it observes
    room.reset();
    tc.reset();
  }
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  AppContext& ctx() { return **tc; }
  Playback& pb() { return ctx().playback(); }
  VlcPlayer* vlc() { return pb().player(); }
  QWidget* window() { return &tc->window; }

  template <typename T = QWidget>
  T* find(const QString& name) {
    auto* w = page->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  QPushButton* button(const QString& name) { return find<QPushButton>(name); }
  QLabel* label(const QString& name) { return find<QLabel>(name); }
  QTreeWidget* tree() { return find<QTreeWidget>("pl_tree"); }
  QLineEdit* search_field() { return find<QLineEdit>("pl_search"); }
  ItemCanvas* bar() { return find<ItemCanvas>("progress_canvas"); }
  QTimer* poll() { return find<QTimer>("pl_poll"); }
  QString play_text() { return button("play_pause_btn")->text(); }
  QString time_text() { return label("pl_time_lbl")->text(); }
  // The full-screen window while it is open (a closed one may wait for
  // its deletion), a window of the main window.
  QWidget* fs_win() {
    for (auto* w : window()->findChildren<QWidget*>("pl_fs_win"))
      if (w->isVisible()) return w;
    return nullptr;
  }

  // Typed into the search field as a user does; an empty text erases it.
  void search(const QString& text) {
    QLineEdit* f = search_field();
    f->selectAll();
    if (text.isEmpty())
      QTest::keyClick(f, Qt::Key_Delete);
    else
      QTest::keyClicks(f, text);
    ASSERT_EQ(f->text(), text);
  }
  void select(const Song& s) {
    QTreeWidget* t = tree();
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
      if (t->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(s.sid)) {
        t->setCurrentItem(t->topLevelItem(i));
        return;
      }
    }
    ADD_FAILURE() << "no row for " << s.sid;
  }
  QString selected_id() {
    const auto sel = tree()->selectedItems();
    return sel.isEmpty() ? QString() : sel.first()->data(0, Qt::UserRole).toString();
  }
  // The version button's click, then libVLC playing.
  bool play(const Song& s, const char* version = "pl_version_normal_mp4") {
    select(s);
    QTest::mouseClick(button(QString::fromLatin1(version)), Qt::LeftButton);
    return wait_for_playing();
  }
  bool wait_for_playing() {
    return wait_until([&] { return vlc() && vlc()->state() == VlcState::Playing; });
  }
  int64_t vlc_time() { return vlc()->time(); }
  const CanvasItem* knob() {
    const auto k = bar()->with_tag("knob");
    return k.size() == 1 ? k[0] : nullptr;
  }
  // The progress the bar shows, in percent: its filled part over its width.
  double shown_progress() {
    const auto fill = bar()->with_tag("fill");
    return fill.empty() ? 0.0 : fill[0]->points[1].x() / bar()->width() * 100.0;
  }
  // One pixel of the bar, in percent.
  double pixel() { return 100.0 / bar()->width(); }
};

}  // namespace

TEST_F(Player, PageAsBuilt) {
  wait_ms(50);
  EXPECT_EQ(page->objectName(), "page_player");
  EXPECT_EQ(page->grab().toImage().pixelColor(2, 2), QColor(BG));
  EXPECT_EQ(label("pl_title_lbl")->text(), "Aucune chanson sélectionnée");
  EXPECT_EQ(label("pl_artist_lbl")->text(), "");
  EXPECT_EQ(label("pl_hint")->text(), "Sélectionnez une chanson et cliquez sur Lire");
  EXPECT_TRUE(label("pl_hint")->isVisible());
  EXPECT_TRUE(label("pl_icon")->isVisible());
  EXPECT_EQ(time_text(), "0:00 / 0:00");
  EXPECT_EQ(play_text(), "▶  LIRE");
  EXPECT_EQ(button("fs_btn")->text(), "⛶  Plein écran");
  QStringList texts;
  for (auto* b : page->findChildren<QPushButton*>()) texts << b->text();
  for (const char* t : {"⏹  STOP", "Orig + paroles", "Orig sans", "Chanté + paroles", "Chanté sans",
                        "🎬  Ouvrir dans VLC (plein écran)", "📂  Autre lecteur (défaut du système)"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
  EXPECT_TRUE(find("video_frame")->testAttribute(Qt::WA_NativeWindow));
  EXPECT_EQ(bar()->height(), 18);
  EXPECT_EQ(bar()->width(), bar()->parentWidget()->width() - 28);
  ASSERT_NE(knob(), nullptr);  // drawn at 0 once laid out
  EXPECT_EQ(knob()->points[0].x(), 0);

  // The whole catalogue, in order, keyed by sid.
  const auto& songs = ctx().catalogue().songs();
  ASSERT_EQ(tree()->topLevelItemCount(), int(songs.size()));
  for (int i : {0, 1, 400, int(songs.size()) - 1}) {
    QTreeWidgetItem* it = tree()->topLevelItem(i);
    EXPECT_EQ(it->data(0, Qt::UserRole).toString(), QString::number(songs[size_t(i)].sid));
    EXPECT_EQ(it->text(0), songs[size_t(i)].title);
    EXPECT_EQ(it->text(1), songs[size_t(i)].artist);
  }
  EXPECT_EQ(tree()->headerItem()->text(0), "Titre");
  EXPECT_EQ(tree()->headerItem()->text(1), "Artiste");
  EXPECT_EQ(tree()->selectionMode(), QAbstractItemView::SingleSelection);

  // Selecting shows the song and plays nothing.
  select(songs[3]);
  ASSERT_TRUE(ctx().now_playing().current_song().get());
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, songs[3].sid);
  EXPECT_EQ(label("pl_title_lbl")->text(), songs[3].title);
  EXPECT_EQ(label("pl_artist_lbl")->text(), songs[3].artist);
  EXPECT_FALSE(vlc());
  EXPECT_TRUE(tc->launches.empty());
  EXPECT_TRUE(tc->pages.empty());

  // The volume slider follows vol_general both ways.
  auto* slider = find<QSlider>("pl_vol_slider");
  ctx().audio().volume.set(33);
  EXPECT_EQ(slider->value(), 33);
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(ctx().audio().volume.get(), 34);
}

TEST_F(Player, SearchFiltersWithoutChangingTheChosenSong) {
  const auto& songs = ctx().catalogue().songs();
  auto rows = [&] { return tree()->topLevelItemCount(); };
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
  search_field()->setFocus();
  {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"));
    QApplication::sendEvent(search_field(), &press);
  }
  EXPECT_EQ(search_field()->text(), QString::fromUtf8("é"));
  EXPECT_EQ(rows(), expected(QString::fromUtf8("é")));
  bool has_accented = false;
  for (int i = 0; i < rows(); ++i)
    has_accented |=
        tree()->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(accented->sid);
  EXPECT_TRUE(has_accented);

  // Not trimmed: a leading space needs a space before the text.
  const QString word = songs[0].title.section(' ', 1, 1).toLower();
  ASSERT_FALSE(word.isEmpty());
  search(" " + word);
  EXPECT_EQ(rows(), expected(" " + word));
  EXPECT_LT(rows(), expected(word) + 1);

  // A search that hides everything keeps the chosen song.
  search("zzzzqqqq");
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, lib->s1->sid);
  // ...and the version buttons still play it.
  QTest::mouseClick(button("pl_version_normal_mp4"), Qt::LeftButton);
  EXPECT_TRUE(wait_for_playing());
  EXPECT_EQ(media_path(*vlc()), QStringLiteral("%1/%2/VIDEO_TS_%3.mp4")
                                    .arg(lib->root, *ctx().catalogue().folder_for(lib->s1->album))
                                    .arg(lib->s1->piste));
  EXPECT_EQ(selected_id(), "");

  search("");
  EXPECT_EQ(rows(), int(songs.size()));
  EXPECT_EQ(tree()->topLevelItem(0)->data(0, Qt::UserRole).toString(), QString::number(songs[0].sid));
}

TEST_F(Player, SearchShowsItsFirstMatches) {
  QTreeWidget* t = tree();
  ASSERT_TRUE(wait_until([&] { return t->viewport()->height() > 100; }, 1000));
  // Down the list, then a search with more matches than the list shows.
  t->scrollToBottom();
  wait_ms(50);
  ASSERT_GT(t->verticalScrollBar()->value(), 0);
  QTest::keyClicks(search_field(), "e");
  wait_ms(50);
  ASSERT_GT(t->topLevelItemCount(), 100);
  const QRect first = t->visualItemRect(t->topLevelItem(0));
  EXPECT_EQ(t->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(t->viewport()->rect().contains(first)) << first.y();
}

TEST_F(Player, FollowsTheChosenSongWhoeverChoosesIt) {
  // The wheel or the bottom bar choose: the labels follow, and the row is
  // selected and scrolled into view.
  const auto& songs = ctx().catalogue().songs();
  QTreeWidget* t = tree();
  ASSERT_TRUE(wait_until([&] { return t->viewport()->height() > 100; }, 1000));
  ctx().now_playing().show_in_player(songs[600]);
  EXPECT_EQ(label("pl_title_lbl")->text(), songs[600].title);
  EXPECT_EQ(label("pl_artist_lbl")->text(), songs[600].artist);
  EXPECT_EQ(selected_id(), QString::number(songs[600].sid));
  ASSERT_NE(t->currentItem(), nullptr);
  EXPECT_EQ(t->currentItem()->data(0, Qt::UserRole).toString(), QString::number(songs[600].sid));
  wait_ms(50);
  EXPECT_TRUE(t->viewport()->rect().contains(t->visualItemRect(t->currentItem())));

  // ...even while the search hides the song: no row then.
  search("zzzz-no-such-song");
  ASSERT_EQ(t->topLevelItemCount(), 0);
  ctx().now_playing().show_in_player(songs[2]);
  EXPECT_EQ(label("pl_title_lbl")->text(), songs[2].title);
  EXPECT_EQ(label("pl_artist_lbl")->text(), songs[2].artist);
  EXPECT_TRUE(t->selectedItems().isEmpty());
  EXPECT_TRUE(tc->launches.empty());
}

TEST_F(Player, InformationWithoutASongOrAFile) {
  // The history would show a recorded entry: a member is logged in.
  start({.member = TestContext::Member{}});
  for (const char* v :
       {"pl_version_normal_mp4", "pl_version_normal_avi", "pl_version_chante_mp4", "pl_version_chante_avi"})
    QTest::mouseClick(button(v), Qt::LeftButton);
  QTest::mouseClick(button("play_pause_btn"), Qt::LeftButton);
  QTest::mouseClick(button("fs_btn"), Qt::LeftButton);
  QTest::mouseClick(button("pl_vlc_btn"), Qt::LeftButton);
  QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
  const QString pick = QString::fromUtf8("Sélectionnez d'abord une chanson dans la liste.");
  const QString load = QStringLiteral("Chargez d'abord une chanson avec les boutons de version.");
  const QString file = QStringLiteral("Chargez d'abord une chanson.");
  const QStringList want{pick, pick, pick, pick, load, file, file, file};
  ASSERT_EQ(dialogs->calls.size(), size_t(want.size()));
  for (size_t i = 0; i < dialogs->calls.size(); ++i) {
    EXPECT_EQ(dialogs->calls[i].kind, "information");
    EXPECT_EQ(dialogs->calls[i].title, "Info");
    EXPECT_EQ(dialogs->calls[i].text, want[qsizetype(i)]);
  }
  EXPECT_TRUE(ctx().members().history().empty());
  EXPECT_TRUE(tc->launches.empty());
  EXPECT_EQ(fs_win(), nullptr);
  EXPECT_FALSE(vlc());
}

namespace {
// Reads the member's history at the moment the resolution asks its question.
struct HistoryAtWarning : ScriptedDialogs {
  DataMgr* dm = nullptr;
  std::vector<DataMgr::HistoryEntry> seen;
  QByteArray file;
  void warning(const QString& t, const QString& x) override {
    ScriptedDialogs::warning(t, x);
    seen = dm->history();
    QFile f(QString::fromStdString(dm->path().string()));
    if (f.open(QIODevice::ReadOnly)) file = f.readAll();
  }
};
}  // namespace

TEST_F(Player, VersionButtonRecordsHistoryBeforeLaunching) {
  HistoryAtWarning d;
  start({.dialogs = &d, .member = TestContext::Member{.name = "bob"}});
  d.dm = &ctx().members();
  // No video folder: the launch stops at its warning.
  ctx().videos().folder.set(QString());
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
  ASSERT_EQ(tc->launches.size(), 1u);
  EXPECT_EQ(tc->launches[0].first.sid, lib->s1->sid);
  EXPECT_EQ(tc->launches[0].second, (Version{Voice::sung, Lyrics::hidden}));
  // Nothing resolved: no player, no file for the external players, same page.
  EXPECT_FALSE(vlc());
  EXPECT_TRUE(tc->pages.empty());
  QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
  EXPECT_EQ(d.calls.back().text, "Chargez d'abord une chanson.");
  stop();  // before the dialogs it was given
}

TEST_F(Player, LaunchPlaysEachVersionEmbedded) {
  const Song& s = *lib->s1;
  const QString folder = *ctx().catalogue().folder_for(s.album);
  const struct {
    const char* button;
    Version version;
    QString file;
  } cases[] = {
      {"pl_version_normal_mp4",
       {Voice::original, Lyrics::shown},
       QStringLiteral("%1/%2/VIDEO_TS_%3.mp4").arg(lib->root, folder).arg(s.piste)},
      {"pl_version_normal_avi",
       {Voice::original, Lyrics::hidden},
       QStringLiteral("%1/%2/VIDEO_TS_%3.avi").arg(lib->root, folder).arg(s.piste)},
      {"pl_version_chante_mp4",
       {Voice::sung, Lyrics::shown},
       QStringLiteral("%1/%2 chanté/VIDEO_TS_%3.mp4").arg(lib->root, folder).arg(s.piste)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    tc->pages.clear();
    ASSERT_TRUE(play(s, c.button));
    EXPECT_EQ(tc->launches.back().second, c.version);
    EXPECT_EQ(tc->pages, QStringList{"player"});
    EXPECT_EQ(media_path(*vlc()), c.file);
    EXPECT_TRUE(pb().playing());
    EXPECT_EQ(play_text(), "⏸  PAUSE");
    EXPECT_TRUE(button("play_pause_btn")->styleSheet().contains("#e65100"));
    EXPECT_FALSE(label("pl_hint")->isVisible());
    EXPECT_EQ(label("pl_title_lbl")->text(), s.title);
    EXPECT_EQ(label("pl_artist_lbl")->text(), s.artist);
    EXPECT_EQ(selected_id(), QString::number(s.sid));
    EXPECT_EQ(vlc()->volume(), ctx().audio().volume.get());
    // The audio panel knows the player plays, and the key keeps the tempo:
    // SDL's dummy driver has a single device, which the sound effects hold
    // here, so the sound goes out through their mixer.
    EXPECT_TRUE(pb().keeps_tempo());
    EXPECT_EQ(ctx().audio().status.get(), "Pitch: ± 0\nVLC actif");

    // Time runs, the length is the clip's, the poll fills the label.
    const int64_t t0 = vlc_time();
    ASSERT_TRUE(wait_until([&] { return vlc_time() > t0 + 300; }, 3000));
    EXPECT_NEAR(double(vlc()->length()), 2000.0, 150.0);
    ASSERT_TRUE(wait_until([&] { return time_text().endsWith(" / 0:02") && shown_progress() > 0; }, 1500))
        << time_text().toStdString();

    // The video is drawn in the page: libVLC's window is a child of ours.
    EXPECT_GE(x_children(find("video_frame")->winId()), 1);
  }
  // The toast names the song.
  EXPECT_TRUE(tc->toasts.contains("▶  " + s.title));
}

TEST_F(Player, EndOfMediaStopsDrawsZeroAndApplaudsOnce) {
  SoundMgr& sm = ctx().sounds();
  ASSERT_NE(sm.end_song_snd(), nullptr) << "sound/applaud.wav did not load";
  QSignalSpy ended(page.get(), &PlayerPage::song_ended);
  ASSERT_TRUE(play(*lib->s1));
  EXPECT_EQ(ended.count(), 0);
  ASSERT_TRUE(wait_until([&] { return !pb().playing(); }, 5000));
  EXPECT_EQ(vlc()->state(), VlcState::Stopped);
  EXPECT_EQ(play_text(), "▶  LIRE");
  EXPECT_EQ(time_text(), "0:00 / 0:00");
  EXPECT_TRUE(bar()->with_tag("fill").empty());
  ASSERT_NE(knob(), nullptr);
  EXPECT_EQ((knob()->points[0].x() + knob()->points[1].x()) / 2, 8);
  EXPECT_EQ(playing(sm.end_song_snd()), 1);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(poll()->isActive());
  wait_ms(1200);  // no second applause, no tick
  EXPECT_EQ(playing(sm.end_song_snd()), 1);
  EXPECT_EQ(ended.count(), 1);
  EXPECT_FALSE(poll()->isActive());

  // The player stays: play starts the media again from the beginning.
  QTest::mouseClick(button("play_pause_btn"), Qt::LeftButton);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_LT(vlc_time(), 1000);
  EXPECT_TRUE(poll()->isActive());
  // A stop is no end of the song.
  QTest::mouseClick(button("stop_btn"), Qt::LeftButton);
  wait_ms(600);
  EXPECT_EQ(ended.count(), 1);
}

TEST_F(Player, LaunchDuringPlaybackReplacesThePlayer) {
  ASSERT_TRUE(play(*lib->s1));
  libvlc_media_player_t* first_handle = vlc()->get();
  libvlc_media_player_retain(first_handle);  // so we may still ask it after the page let go
  ASSERT_TRUE(play(*lib->s2));
  EXPECT_NE(vlc()->get(), first_handle);
  EXPECT_EQ(libvlc_media_player_get_state(first_handle), libvlc_Stopped);
  libvlc_media_player_release(first_handle);
  EXPECT_EQ(media_path(*vlc()), QStringLiteral("%1/%2/VIDEO_TS_%3.mp4")
                                    .arg(lib->root, *ctx().catalogue().folder_for(lib->s2->album))
                                    .arg(lib->s2->piste));
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, lib->s2->sid);
  EXPECT_EQ(selected_id(), QString::number(lib->s2->sid));
  EXPECT_TRUE(pb().playing());
  EXPECT_EQ(label("pl_title_lbl")->text(), lib->s2->title);
}

TEST_F(Player, PauseAndPlayKeepOnePollLoop) {
  ASSERT_TRUE(play(*lib->s1));
  QPushButton* play_pause = button("play_pause_btn");
  int ticks = 0;
  QObject::connect(poll(), &QTimer::timeout, [&] { ++ticks; });
  // Pause then play within 500 ms, several times.
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(play_pause, Qt::LeftButton);
    EXPECT_FALSE(pb().playing());
    EXPECT_EQ(play_text(), "▶  LIRE");
    wait_ms(60);
    QTest::mouseClick(play_pause, Qt::LeftButton);
    EXPECT_TRUE(pb().playing());
    EXPECT_EQ(play_text(), "⏸  PAUSE");
    wait_ms(60);
  }
  ticks = 0;
  const double before = shown_progress();
  wait_ms(1100);
  EXPECT_LE(ticks, 3);  // one loop: two ticks a second
  EXPECT_GE(ticks, 1);
  EXPECT_GT(shown_progress(), before);  // the display keeps running

  // A long pause ends the poll; time and progress stand still.
  QTest::mouseClick(play_pause, Qt::LeftButton);
  wait_ms(700);
  EXPECT_FALSE(poll()->isActive());
  const QString paused = time_text();
  const double progress = shown_progress();
  wait_ms(300);
  EXPECT_EQ(time_text(), paused);
  EXPECT_EQ(shown_progress(), progress);
  // Resume: the end is still found, once.
  QTest::mouseClick(play_pause, Qt::LeftButton);
  EXPECT_TRUE(poll()->isActive());
  ASSERT_TRUE(wait_until([&] { return !pb().playing(); }, 4000));
  EXPECT_EQ(playing(ctx().sounds().end_song_snd()), 1);
}

TEST_F(Player, SeekByPressAndDragClampsToTheBar) {
  ItemCanvas* b = bar();
  // No player: only the bar moves.
  wait_ms(50);
  const int w = b->width();
  ASSERT_GT(w, 100);
  QTest::mousePress(b, Qt::LeftButton, {}, QPoint(w / 4, 9));
  EXPECT_NEAR(shown_progress(), 25.0, pixel());
  EXPECT_EQ(b->with_tag("fill").size(), 1u);
  QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(w / 4, 9));

  ASSERT_TRUE(play(*lib->s1));
  QTest::mouseClick(button("play_pause_btn"), Qt::LeftButton);  // paused: seeking still works
  const int64_t length = vlc()->length();
  ASSERT_GT(length, 0);
  auto seek_lands = [&](int64_t want) {
    return wait_until([&] { return std::abs(vlc_time() - want) < 200; }, 3000);
  };
  auto mouse = [&](QEvent::Type type, double x, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(x, 9), b->mapToGlobal(QPointF(x, 9)), Qt::LeftButton, held, {});
    QApplication::sendEvent(b, &e);
  };
  mouse(QEvent::MouseButtonPress, -40, Qt::LeftButton);  // left of the bar
  EXPECT_EQ(shown_progress(), 0.0);
  EXPECT_TRUE(seek_lands(0)) << vlc_time();
  mouse(QEvent::MouseMove, w / 2.0, Qt::LeftButton);  // dragging
  EXPECT_NEAR(shown_progress(), 50.0, pixel());
  EXPECT_EQ(knob()->points[0].x(), w / 2 - 8);
  EXPECT_TRUE(seek_lands(length / 2)) << vlc_time();
  mouse(QEvent::MouseMove, w + 300, Qt::LeftButton);  // past the right end
  EXPECT_EQ(shown_progress(), 100.0);
  EXPECT_EQ(knob()->points[1].x(), w);
  ASSERT_EQ(b->with_tag("fill").size(), 1u);
  EXPECT_EQ(b->with_tag("fill")[0]->points[1].x(), w);
  mouse(QEvent::MouseButtonRelease, w + 300, Qt::NoButton);
  // A motion without the button held does not seek.
  mouse(QEvent::MouseMove, w / 4.0, Qt::NoButton);
  EXPECT_EQ(shown_progress(), 100.0);
}

TEST_F(Player, FullScreenInAndOutResumesAtTheSameTime) {
  ASSERT_TRUE(play(*lib->s1));
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= 300; }, 3000));
  QPushButton* fs = button("fs_btn");

  // Playing: it plays on in the full-screen window, from the same time.
  const int64_t t0 = vlc_time();
  QTest::mouseClick(fs, Qt::LeftButton);
  QWidget* win = fs_win();
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->isWindow());
  EXPECT_EQ(win->parentWidget(), window());  // a window of the main window
  EXPECT_TRUE(win->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(win->isFullScreen());
  EXPECT_EQ(win->geometry(), window()->screen()->geometry());
  EXPECT_EQ(fs->text(), "⊡  Mini-player");
  ASSERT_TRUE(wait_for_playing());
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= t0; }, 2000));
  EXPECT_LT(vlc_time(), t0 + 500);
  auto* area = win->findChild<QWidget*>("pl_fs_area");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(wait_until([&] { return x_children(area->winId()) >= 1; }, 10000));
  EXPECT_TRUE(pb().playing());
  EXPECT_EQ(play_text(), "⏸  PAUSE");
  EXPECT_TRUE(poll()->isActive());

  // Escape leaves, and playback goes on from where it was.
  const int64_t t1 = vlc_time();
  QTest::keyClick(win, Qt::Key_Escape);
  ASSERT_TRUE(wait_until([&] { return !fs_win(); }, 1000));
  EXPECT_EQ(fs->text(), "⛶  Plein écran");
  ASSERT_TRUE(wait_for_playing());
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= t1; }, 2000));
  EXPECT_LT(vlc_time(), t1 + 500);
  EXPECT_TRUE(wait_until([&] { return x_children(find("video_frame")->winId()) >= 1; }, 10000));
  EXPECT_TRUE(pb().playing());

  // A double click leaves too.
  QTest::mouseClick(fs, Qt::LeftButton);
  win = fs_win();
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(wait_for_playing());
  QPointer<QWidget> gone(win);
  QTest::mouseDClick(win->findChild<QWidget*>("pl_fs_area"), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !fs_win(); }, 1000));
  EXPECT_TRUE(wait_for_playing());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

TEST_F(Player, ALaunchInFullScreenPlaysThere) {
  ASSERT_TRUE(play(*lib->s1));
  QTest::mouseClick(button("fs_btn"), Qt::LeftButton);
  QWidget* win = fs_win();
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(wait_for_playing());
  // The next song comes (as the queue's countdown launches it): the picture
  // stays in the full-screen window, not behind it.
  ctx().party().launch(*lib->s2, {Voice::original, Lyrics::shown});
  ASSERT_TRUE(wait_for_playing());
  EXPECT_EQ(fs_win(), win);
  auto* area = win->findChild<QWidget*>("pl_fs_area");
  EXPECT_TRUE(wait_until([&] { return x_children(area->winId()) >= 1; }, 10000));
  EXPECT_EQ(x_children(find("video_frame")->winId()), 0);
  // The key moves there too (+ and −); the next singer of the queue starts
  // in the song's own key whatever the last one sang in.
  QTest::keyClick(win, Qt::Key_Plus, Qt::ShiftModifier);
  QTest::keyClick(win, Qt::Key_Plus);
  QTest::keyClick(win, Qt::Key_Plus);
  QTest::keyClick(win, Qt::Key_Minus);
  EXPECT_EQ(ctx().audio().key.get(), 2);
  ASSERT_TRUE(ctx().party().queue().add("Léa", lib->s1->sid, {Voice::original, Lyrics::shown}).ok());
  ASSERT_TRUE(ctx().party().play_next());
  EXPECT_EQ(ctx().audio().key.get(), 0);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_EQ(fs_win(), win);
  QTest::keyClick(win, Qt::Key_Escape);
  ASSERT_TRUE(wait_until([&] { return !fs_win(); }, 1000));
  ASSERT_TRUE(wait_for_playing());
  EXPECT_TRUE(wait_until([&] { return x_children(find("video_frame")->winId()) >= 1; }, 10000));
}

TEST_F(Player, FullScreenKeepsAPausedOrStoppedPlayerSo) {
  ASSERT_TRUE(play(*lib->s1));
  ASSERT_TRUE(wait_until([&] { return vlc_time() >= 300; }, 3000));
  QPushButton* play_pause = button("play_pause_btn");
  QPushButton* fs = button("fs_btn");
  QWidget* video = find("video_frame");
  // What the page shows and what libVLC does agree, and stay so.
  auto paused_at = [&](int64_t t, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(wait_until([&] { return vlc()->state() == VlcState::Paused; }, 3000)) << int(vlc()->state());
    EXPECT_TRUE(wait_until([&] { return std::abs(vlc_time() - t) < 200; }, 2000)) << vlc_time() << " " << t;
    wait_ms(600);
    EXPECT_EQ(vlc()->state(), VlcState::Paused);
    EXPECT_LT(std::abs(vlc_time() - t), 200) << vlc_time() << " " << t;
    EXPECT_FALSE(pb().playing());
    EXPECT_EQ(play_text(), "▶  LIRE");
    EXPECT_FALSE(poll()->isActive());
    EXPECT_EQ(vlc()->mute(), false);
  };

  // Paused, in and out: paused at the same time.
  QTest::mouseClick(play_pause, Qt::LeftButton);
  wait_ms(100);
  const int64_t t0 = vlc_time();
  QTest::mouseClick(fs, Qt::LeftButton);
  QWidget* win = fs_win();
  ASSERT_NE(win, nullptr);
  paused_at(t0, "entering");
  EXPECT_GE(x_children(win->findChild<QWidget*>("pl_fs_area")->winId()),
            1);  // the paused picture shows there
  QTest::keyClick(win, Qt::Key_Escape);
  ASSERT_TRUE(wait_until([&] { return !fs_win(); }, 1000));
  paused_at(t0, "leaving");
  EXPECT_GE(x_children(video->winId()), 1);

  // Play then goes on from there, and the end of the song is seen.
  QTest::mouseClick(play_pause, Qt::LeftButton);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_TRUE(pb().playing());
  EXPECT_TRUE(poll()->isActive());
  EXPECT_TRUE(wait_until([&] { return vlc_time() > t0 + 100; }, 2000));
  EXPECT_LT(vlc_time(), t0 + 1000);
  ASSERT_TRUE(wait_until([&] { return !pb().playing(); }, 5000));
  EXPECT_EQ(time_text(), "0:00 / 0:00");
  EXPECT_EQ(playing(ctx().sounds().end_song_snd()), 1);

  // Stopped, in and out: nothing starts.
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(fs, Qt::LeftButton);
    wait_ms(700);
    EXPECT_EQ(fs_win() != nullptr, i == 0);
    EXPECT_EQ(vlc()->state(), VlcState::Stopped);
    EXPECT_FALSE(pb().playing());
    EXPECT_EQ(play_text(), "▶  LIRE");
  }
  // ...and play starts the song again, in the page.
  QTest::mouseClick(play_pause, Qt::LeftButton);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_LT(vlc_time(), 1000);
  EXPECT_TRUE(wait_until([&] { return x_children(video->winId()) >= 1; }, 10000));
}

TEST_F(Player, LaunchOutsideTheCatalogueStillPlays) {
  select(*lib->s2);
  const QString selected = selected_id();
  page->play(
      {.sid = 0, .title = "Titre libre", .artist = "Artiste libre", .album = "ALBUM INCONNU", .piste = 99},
      ORIG_LYRICS);
  ASSERT_TRUE(wait_for_playing());
  EXPECT_EQ(media_path(*vlc()), lib->root + "/album inconnu/VIDEO_TS_99.mp4");
  EXPECT_EQ(ctx().now_playing().current_song().get()->sid, lib->s2->sid);
  EXPECT_EQ(selected_id(), selected);
  EXPECT_EQ(label("pl_title_lbl")->text(), "Titre libre");
  EXPECT_EQ(label("pl_artist_lbl")->text(), "Artiste libre");
}

TEST_F(Player, UnreadableFileIsToldNeitherCrashesNorHangs) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  QSignalSpy ended(page.get(), &PlayerPage::song_ended);
  ctx().videos().folder.set(lib->bad_root);
  const QString folder = lib->bad_root + "/" + *ctx().catalogue().folder_for(lib->bad->album);
  for (int piste : {1, 2, 3}) {
    SCOPED_TRACE(piste);
    dialogs->calls.clear();
    catcher.urls.clear();
    if (piste == 1) {
      select(*lib->bad);
      QTest::mouseClick(button("pl_version_normal_mp4"), Qt::LeftButton);
    } else {
      page->play({.title = "Titre", .artist = "Artiste", .album = lib->bad->album, .piste = piste},
                 ORIG_LYRICS);
    }
    ASSERT_TRUE(vlc());
    const QString file = folder + QStringLiteral("/VIDEO_TS_%1.mp4").arg(piste);
    ASSERT_EQ(media_path(*vlc()), file);
    // The window keeps answering while libVLC gives up, and the user is told
    // once, in French, which file it is.
    int fired = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++fired; });
    beat.start(100);
    ASSERT_TRUE(wait_until([&] { return !dialogs->of_kind("error").empty(); }, 5000))
        << "nothing said; libVLC state " << int(vlc()->state());
    wait_ms(1000);
    EXPECT_GE(fired, 8);
    const auto errors = dialogs->of_kind("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Fichier illisible");
    EXPECT_TRUE(
        errors[0].text.startsWith(QString::fromUtf8("Impossible de lire cette vidéo :\n") + file + "\n"))
        << errors[0].text.toStdString();
    // Seen as stopped, not as a song that plays forever, with no applause.
    EXPECT_FALSE(pb().playing());
    EXPECT_EQ(play_text(), "▶  LIRE");
    EXPECT_FALSE(poll()->isActive());
    EXPECT_EQ(playing(ctx().sounds().end_song_snd()), 0);
    EXPECT_EQ(ended.count(), 0);
    // The external players still have the file.
    QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), QFileInfo(file).absoluteFilePath());
  }
  QDesktopServices::unsetUrlHandler("file");
  // A good file plays afterwards, and says nothing.
  dialogs->calls.clear();
  ctx().videos().folder.set(lib->root);
  ASSERT_TRUE(play(*lib->s1));
  wait_ms(300);
  EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(Player, ExternalPlayersGetTheFile) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  // Without VLC on the PATH, both buttons hand the file to the desktop.
  const QByteArray path_before = qgetenv("PATH");
  QTemporaryDir bin;
  qputenv("PATH", bin.path().toUtf8());
  ctx().videos().folder.set(lib->odd_root);
  ASSERT_TRUE(play(*lib->s1));
  const QString file = QStringLiteral("%1/%2/VIDEO_TS_%3.mp4")
                           .arg(lib->odd_root, *ctx().catalogue().folder_for(lib->s1->album))
                           .arg(lib->s1->piste);
  EXPECT_EQ(media_path(*vlc()), file);
  QTest::mouseClick(button("pl_vlc_btn"), Qt::LeftButton);
  QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
  ASSERT_EQ(catcher.urls.size(), 2);
  for (const QUrl& u : catcher.urls) EXPECT_EQ(u.toLocalFile(), QFileInfo(file).absoluteFilePath());
  EXPECT_TRUE(pb().playing());  // the embedded player goes on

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
  EXPECT_TRUE(dialogs->of_kind("error").empty());
  QDesktopServices::unsetUrlHandler("file");
}

TEST_F(Player, WithoutTheMediaLibraryTheHintTellsAndExternalPlayersWork) {
  start({.vlc_options = {"--this-option-does-not-exist"}});
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  select(*lib->s1);
  QTest::mouseClick(button("pl_version_normal_mp4"), Qt::LeftButton);
  wait_ms(50);
  EXPECT_FALSE(vlc());
  EXPECT_FALSE(pb().instance());
  EXPECT_FALSE(pb().playing());
  EXPECT_TRUE(dialogs->of_kind("error").empty());
  QLabel* hint = label("pl_hint");
  EXPECT_TRUE(hint->isVisible());
  EXPECT_FALSE(label("pl_icon")->isVisible());
  EXPECT_TRUE(hint->styleSheet().contains(GOLD));
  const QStringList paragraphs = hint->text().split("\n\n");
  ASSERT_EQ(paragraphs.size(), 3) << hint->text().toStdString();
  EXPECT_TRUE(paragraphs[0].startsWith(QString::fromUtf8("⚠")));
  EXPECT_TRUE(paragraphs[1].contains("apt"));
  EXPECT_EQ(paragraphs[2], QString::fromUtf8("Ou utilisez → 🎬 Ouvrir dans VLC"));
  // Centred at 45 % of the video area.
  QWidget* video = find("video_frame");
  const QRect h = hint->geometry();
  EXPECT_NEAR(h.center().y(), video->height() * 0.45, 2);
  EXPECT_NEAR(h.center().x(), video->width() / 2.0, 2);
  // The file stays for the external players.
  QTest::mouseClick(button("pl_default_btn"), Qt::LeftButton);
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toLocalFile(),
            QFileInfo(QStringLiteral("%1/%2/VIDEO_TS_%3.mp4")
                          .arg(lib->root, *ctx().catalogue().folder_for(lib->s1->album))
                          .arg(lib->s1->piste))
                .absoluteFilePath());
  QDesktopServices::unsetUrlHandler("file");
}

TEST_F(Player, EveryVolumeWriteReachesThePlayer) {
  ASSERT_TRUE(play(*lib->s1));
  // The audio output takes the player's volume as it starts: change it once
  // the sound is running.
  ASSERT_TRUE(wait_until([&] { return vlc_time() > 200 && vlc()->volume() == ctx().audio().volume.get(); }));
  wait_ms(300);
  auto* slider = find<QSlider>("pl_vol_slider");
  slider->setValue(55);  // as a drag leaves it
  EXPECT_EQ(ctx().audio().volume.get(), 55);
  EXPECT_EQ(vlc()->volume(), 55);
  EXPECT_EQ(ctx().audio().status.get(), audio::status_volume(55));
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_EQ(ctx().audio().volume.get(), 54);
  EXPECT_EQ(vlc()->volume(), 54);
  // Another control's write moves the slider, and the player hears it
  // without that control applying anything.
  ctx().audio().volume.set(20);
  EXPECT_EQ(slider->value(), 20);
  EXPECT_EQ(vlc()->volume(), 20);
}

TEST_F(Player, ANewPlayerInheritsTheBarsMute) {
  ctx().audio().muted.set(true);
  ASSERT_TRUE(play(*lib->s1));
  EXPECT_TRUE(vlc()->mute());
  // Toggled once the sound runs: libVLC's audio output then reports the new
  // mute a moment later, not at once.
  ASSERT_TRUE(wait_until([&] { return vlc_time() > 200 && vlc()->volume() == ctx().audio().volume.get(); }));
  EXPECT_TRUE(vlc()->mute());
  ctx().audio().muted.set(false);
  EXPECT_TRUE(wait_until([&] { return !vlc()->mute(); }, 1000));
  ASSERT_TRUE(play(*lib->s2));
  EXPECT_FALSE(vlc()->mute());
}

TEST_F(Player, KeysDriveThePlayerOnlyOutsideTextAndList) {
  window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  ASSERT_TRUE(play(*lib->s1));
  QWidget* video = find("video_frame");
  // A launch hands the keys to the video.
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == video; }, 1000));
  auto key = [&](int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); };

  key(Qt::Key_Space);
  EXPECT_FALSE(pb().playing());
  EXPECT_EQ(play_text(), "▶  LIRE");
  // Seeking shows at once while paused, and stays within the media.
  ASSERT_TRUE(wait_until([&] { return vlc()->length() > 0; }));
  const int64_t length = vlc()->length();
  key(Qt::Key_Right);
  EXPECT_EQ(shown_progress(), 100.0);
  EXPECT_EQ(time_text(), player::time_text(length, length));
  key(Qt::Key_Left);
  EXPECT_EQ(shown_progress(), 0.0);
  EXPECT_EQ(time_text(), player::time_text(0, length));

  // Volume by 5 through the shared value, bounded.
  ctx().audio().volume.set(97);
  key(Qt::Key_Up);
  EXPECT_EQ(ctx().audio().volume.get(), 100);
  EXPECT_EQ(find<QSlider>("pl_vol_slider")->value(), 100);
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  EXPECT_EQ(ctx().audio().volume.get(), 90);

  // Typing in the search field and moving in the list keep their keys.
  search_field()->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == search_field(); }, 1000));
  for (int k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_F, Qt::Key_Space}) key(k);
  EXPECT_EQ(ctx().audio().volume.get(), 90);
  EXPECT_FALSE(pb().playing());
  EXPECT_EQ(fs_win(), nullptr);
  EXPECT_EQ(search_field()->text(), "f ");
  search("");
  tree()->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == tree(); }, 1000));
  for (int k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Space, Qt::Key_Left}) key(k);
  EXPECT_EQ(ctx().audio().volume.get(), 90);
  EXPECT_FALSE(pb().playing());

  // F in and out of full screen; the keys work there too.
  video->setFocus();
  ASSERT_TRUE(wait_until([&] { return QApplication::focusWidget() == video; }, 1000));
  key(Qt::Key_F);
  QWidget* win = fs_win();
  ASSERT_NE(win, nullptr);
  QTest::keyClick(win, Qt::Key_Up);
  EXPECT_EQ(ctx().audio().volume.get(), 95);
  QTest::keyClick(win, Qt::Key_F);
  ASSERT_TRUE(wait_until([&] { return !fs_win(); }, 1000));

  // A hidden page (another one shows) does not see the player's keys.
  page->hide();
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : window(), Qt::Key_Up);
  EXPECT_EQ(ctx().audio().volume.get(), 95);
}

TEST_F(Player, APageThatGoesTakesItsPlayerAndFullScreenAlong) {
  ASSERT_TRUE(play(*lib->s1));
  QTest::mouseClick(button("fs_btn"), Qt::LeftButton);
  QPointer<QWidget> win(fs_win());
  ASSERT_TRUE(win);
  ASSERT_TRUE(wait_for_playing());
  page.reset();
  // The player went first, then the windows it drew into.
  EXPECT_FALSE(pb().player());
  EXPECT_FALSE(pb().playing());
  EXPECT_TRUE(win.isNull());
  // What the page observed or queued finds nothing of it.
  ctx().now_playing().show_in_player(*lib->s2);
  ctx().audio().muted.set(true);
  ctx().audio().volume.set(40);
  wait_ms(300);
}

// --- the page in the whole program -----------------------------------------

struct PlayerInApp : ::testing::Test {
  static void SetUpTestSuite() { library_ready(); }
};

TEST_F(PlayerInApp, LaunchesFromElsewherePlayHereUntilTheWindowGoes) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test embeds real video: run it under Xvfb";
  ASSERT_TRUE(lib && lib->error.isEmpty());
  ScriptedDialogs dialogs;
  auto window = std::make_unique<QWidget>();
  AppOptions o;
  o.dialogs = &dialogs;
  o.data_file = (test_home() + "/player_app_data.json").toStdString();
  QFile::remove(QString::fromStdString(o.data_file.string()));
  o.pw_iterations = 1;
  o.seed = 5;
  o.sound_ok = false;
  o.images_ok = false;
  o.vlc_options = {"--aout=alsa", "--quiet"};
  auto app = std::make_unique<App>(window.get(), o);
  AppContext& ctx = app->ctx();
  ASSERT_TRUE(ctx.members().create("ana", "pw").first);
  ASSERT_TRUE(ctx.members().login("ana", "pw").first);
  ctx.videos().folder.set(lib->root);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* page = window->findChild<QWidget*>("page_player");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ctx.shell().current_page(), "home");
  EXPECT_FALSE(page->isVisible());

  // As the songs page, the wheel, the favourites and the bottom bar launch.
  ctx.party().launch(*lib->s2, ORIG_LYRICS);
  ASSERT_TRUE(wait_until(
      [&] { return ctx.playback().player() && ctx.playback().player()->state() == VlcState::Playing; }));
  EXPECT_EQ(ctx.shell().current_page(), "player");
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(media_path(*ctx.playback().player()),
            QStringLiteral("%1/%2/VIDEO_TS_%3.mp4")
                .arg(lib->root, *ctx.catalogue().folder_for(lib->s2->album))
                .arg(lib->s2->piste));
  EXPECT_EQ(page->findChild<QLabel*>("pl_title_lbl")->text(), lib->s2->title);
  const auto history = ctx.members().history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, lib->s2->sid);
  EXPECT_EQ(history[0].mode, "avec paroles");
  EXPECT_TRUE(
      wait_until([&] { return x_children(page->findChild<QWidget*>("video_frame")->winId()) >= 1; }, 10000));

  // Full screen is a window of the main window, above the whole shell.
  QTest::mouseClick(page->findChild<QPushButton*>("fs_btn"), Qt::LeftButton);
  QPointer<QWidget> fs = window->findChild<QWidget*>("pl_fs_win");
  ASSERT_TRUE(fs);
  EXPECT_EQ(fs->parentWidget(), window.get());
  EXPECT_TRUE(fs->isFullScreen());
  ASSERT_TRUE(wait_until(
      [&] { return ctx.playback().player() && ctx.playback().player()->state() == VlcState::Playing; }));

  // The program ends while the video plays full screen: the player goes
  // before the windows it draws into, and nothing of the page stays.
  app.reset();
  EXPECT_TRUE(fs.isNull());
  wait_ms(300);
  window.reset();
}

#include "test_player.moc"

// A song that never gets going (a stream whose writer stops after its first
// bytes, as a drive that stops answering): its time stands still from the
// start, and once the limit has passed it is stopped and told as stuck,
// neither started nor ended.
TEST_F(Player, ASongWhoseTimeStandsStillIsStopped) {
  QTemporaryDir dir;
  const QString stream = dir.path() + "/clip.ts", pipe = dir.path() + "/flux.ts";
  QString error;
  ASSERT_TRUE(ffmpeg({"-i",
                      lib->root + "/" + *Catalogue::builtin().folder_for(lib->s1->album) + "/VIDEO_TS_" +
                          QString::number(lib->s1->piste) + ".mp4",
                      "-c", "copy", "-f", "mpegts", stream},
                     &error))
      << error.toStdString();
  ASSERT_EQ(QProcess::execute("mkfifo", {pipe}), 0);
  QProcess writer;
  writer.start("sh", {"-c", R"(exec 3>"$1"; head -c 20000 "$2" >&3; exec sleep 600)", "sh", pipe, stream});
  const auto end_writer = qScopeGuard([&] {
    writer.kill();
    writer.waitForFinished();
  });
  page->set_stall_limit(std::chrono::seconds(2));
  QSignalSpy stalled(page.get(), &PlayerPage::song_stalled);
  QSignalSpy started(page.get(), &PlayerPage::song_started);
  QSignalSpy ended(page.get(), &PlayerPage::song_ended);
  ASSERT_TRUE(page->play(*lib->s1, ORIG_LYRICS, pipe, true));
  ASSERT_TRUE(wait_until([&] { return stalled.size() == 1; }, 30000));
  EXPECT_TRUE(tc->toasts.contains("Lecture bloquée : " + lib->s1->title))
      << tc->toasts.join(" | ").toStdString();
  EXPECT_FALSE(pb().playing());
  EXPECT_EQ(started.size(), 0);
  EXPECT_EQ(ended.size(), 0);
}
