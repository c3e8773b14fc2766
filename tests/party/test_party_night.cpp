// A night with the singer queue, through the real window: songs queued from
// the songs page, the wheel and the favourites, reordered and removed on
// the Soirée page, real clips played to their end with the countdown
// launching the next singer, "Suivant" with and without singers waiting,
// the queue found again after a restart, and the rows' waiting times
// learning the songs' lengths.
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <memory>

#include "app/app.h"
#include "app/item_canvas.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/now_playing.h"
#include "core/break_music.h"
#include "core/sound_mgr.h"
#include "members/data_mgr.h"
#include "members/favorite_rows.h"
#include "party/queue.h"
#include "party/queue_model.h"
#include "party/soiree_page.h"
#include "playback/audio_math.h"
#include "playback/audio_path.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/player_page.h"
#include "playback/video_library.h"
#include "tests/support/app_run.h"
#include "tests/support/media_wait.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "tests/support/video_folder.h"
#include "tests/support/vlc_plugins.h"

namespace fs = std::filesystem;

namespace {

struct PartyNight : AppRun {
  // A run of the program on the home folder's member file and queue.
  void start_app() {
    AppRun::start_app([](AppOptions& o) { o.pw_iterations = 1; });
  }
  AppContext& ctx() { return app->ctx(); }
  void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton);
    QApplication::processEvents();
  }
  void bar(const char* key) { click(find<ItemCanvas>(QStringLiteral("bar_%1_cv").arg(key))); }
  // The singer dialog now open: who sings, then the version button.
  void answer_singer(const QString& expected_name, const QString& name, const char* version) {
    QPointer<QWidget> dlg;  // it deletes itself once closed
    ASSERT_TRUE(wait_until([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "dlg_singer" && w->isVisible()) dlg = w;
      return !dlg.isNull();
    }));
    auto* field = dlg->findChild<QLineEdit*>("singer_name");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), expected_name);
    if (name != expected_name) {
      QTest::mouseClick(field, Qt::LeftButton);
      field->selectAll();
      field->insert(name);  // (QTest types ASCII only)
    }
    click(dlg->findChild<QPushButton*>(version));
    EXPECT_TRUE(wait_until([&] { return dlg.isNull() || !dlg->isVisible(); }, 1000));
  }
  QTableView* table() { return find<QTableView>("soiree_table"); }
  QStringList rows() {
    QStringList out;
    auto* m = table()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      out << m->index(r, QueueTableModel::Singer).data().toString() + "/" +
                 m->index(r, QueueTableModel::Title).data().toString();
    return out;
  }
  void row_button(int row, SoireePage::RowAction action) {
    const QRect cell = table()->visualRect(table()->model()->index(row, QueueTableModel::Actions));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                      SoireePage::action_rect(cell, action).center());
    QApplication::processEvents();
  }
  // The clip the video folder's songs are copies of.
  void make_clip() {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test embeds real video: run it under Xvfb";
    const QString error = videos.make_clip();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  VideoFolder videos;
  const Catalogue& cat = Catalogue::builtin();
  const Song a = cat.songs()[0], b = cat.songs()[1], c = cat.songs()[2], d = cat.songs()[3];

  std::optional<int> playing_sid() {
    const auto s = ctx().now_playing().current_song().get();
    const auto& p = ctx().playback().player();
    if (!s || !p || p->state() != VlcState::Playing) return std::nullopt;
    return s->sid;
  }
};

}  // namespace

TEST_F(PartyNight, QueueFromThreePagesPlaysThroughTheCountdownAndSurvivesARestart) {
  ASSERT_NO_FATAL_FAILURE(make_clip());
  for (const Song& s : {a, b, c, d}) ASSERT_FALSE(videos.put(cat, s).isEmpty());
  {
    // Léa is a member with one favourite, logged in since her last visit.
    DataMgr seed(DataMgr::DATA_FILE(), 1);
    seed.create("Léa", "pw");
    seed.login("Léa", "pw");
    seed.fav_toggle(c.sid);
  }
  start_app();
  ASSERT_EQ(ctx().party().queue().path(), SingerQueue::default_path());
  ctx().videos().folder.set(videos.root);

  // From the songs page: the first row, for the member herself.
  bar("songs");
  auto* songs = find<QTableView>("songs_tree");
  const QModelIndex first = songs->model()->index(0, 0);
  ASSERT_EQ(first.data().toString(), a.title);
  QTest::mouseClick(songs->viewport(), Qt::LeftButton, {}, songs->visualRect(first).center());
  click(find<QPushButton>("songs_queue"));
  answer_singer("Léa", "Léa", "singer_add_orig_paroles");
  // From the wheel: its selection, for Max.
  bar("wheel");
  ctx().now_playing().select_on_wheel(b);
  click(find<QPushButton>("wheel_queue"));
  answer_singer("Léa", "Max", "singer_add_chante_paroles");
  // From the favourites: the row's "➕ File".
  bar("favorites");
  auto* favs = find<FavoriteRows>("fav_rows");
  std::optional<QPoint> queue_at;
  for (const auto& cell : favs->cells(0))
    if (cell.kind == FavoriteRows::Cell::Queue) queue_at = cell.rect.center();
  ASSERT_TRUE(queue_at);
  QTest::mouseClick(favs, Qt::LeftButton, {}, *queue_at);
  answer_singer("Max", "Léa", "singer_add_orig_sans");  // the name given last

  // The Soirée page, from the header: arrival order, then the host's changes.
  click(find<QPushButton>("hdr_mobile"));
  EXPECT_EQ(ctx().shell().current_page(), "soiree");
  EXPECT_EQ(rows(), (QStringList{"Léa/" + a.title, "Max/" + b.title, "Léa/" + c.title}));
  row_button(2, SoireePage::RowAction::up);
  EXPECT_EQ(rows(), (QStringList{"Léa/" + a.title, "Léa/" + c.title, "Max/" + b.title}));
  row_button(1, SoireePage::RowAction::remove);
  EXPECT_EQ(rows(), (QStringList{"Léa/" + a.title, "Max/" + b.title}));
  ASSERT_TRUE(ctx().party().queue().add("Zoé", d.sid, {Voice::original, Lyrics::shown}).ok());
  EXPECT_EQ(rows().size(), 3);

  // The head plays; at its end the countdown announces and launches Max.
  click(find<QPushButton>("soiree_next"));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == a.sid; }, 5000));
  EXPECT_EQ(ctx().party().queue().size(), 2);
  auto* next_bar = find<QWidget>("pl_next_bar");
  ASSERT_TRUE(wait_until([&] { return next_bar->isVisible(); }, 6000)) << "the clip never ended";
  EXPECT_EQ(find<QLabel>("pl_next_lbl")->text(), "À suivre : Max — " + b.title);
  EXPECT_EQ(find<QLabel>("pl_next_count")->text(), "10 s");
  ASSERT_TRUE(wait_until([&] { return find<QLabel>("pl_next_count")->text() == "8 s"; }, 3500));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == b.sid; }, 10000));
  EXPECT_FALSE(next_bar->isVisible());
  EXPECT_EQ(ctx().party().queue().size(), 1);

  // At the end of Max's song the host waits: nothing more launches.
  ASSERT_TRUE(wait_until([&] { return next_bar->isVisible(); }, 6000));
  EXPECT_EQ(find<QLabel>("pl_next_lbl")->text(), "À suivre : Zoé — " + d.title);
  click(find<QPushButton>("pl_next_wait"));
  EXPECT_FALSE(next_bar->isVisible());
  wait_ms(1500);
  EXPECT_FALSE(playing_sid());
  EXPECT_EQ(ctx().party().queue().size(), 1);

  // "Suivant" plays the head while someone waits, and steps through the
  // catalogue once nobody does.
  bar("suivant");
  ASSERT_TRUE(wait_until([&] { return playing_sid() == d.sid; }, 5000));
  EXPECT_EQ(ctx().party().queue().size(), 0);
  // (a click later than a double click's second)
  wait_ms(QApplication::doubleClickInterval() + 100);
  ctx().now_playing().select_on_wheel(a);
  bar("suivant");
  EXPECT_EQ(ctx().now_playing().wheel_selection().get()->sid, b.sid);
  // No launch (the history below has three songs): Zoé's song goes on.
  EXPECT_EQ(ctx().playback().player()->state(), VlcState::Playing);

  // Léa's history has Léa's song, not Max's or Zoé's.
  QStringList sung;
  for (const auto& h : ctx().members().history()) sung << h.title;
  EXPECT_EQ(sung, (QStringList{a.title}));

  // A restart finds the night's queue, in its order.
  ASSERT_TRUE(ctx().party().queue().add("Max", c.sid, {Voice::sung, Lyrics::hidden}).ok());
  ASSERT_TRUE(ctx().party().queue().add("Zoé", a.sid, {Voice::original, Lyrics::shown}).ok());
  start_app();
  click(find<QPushButton>("hdr_mobile"));
  // Zoé's song was being sung: it is back at the head.
  EXPECT_EQ(rows(), (QStringList{"Zoé/" + d.title, "Max/" + c.title, "Zoé/" + a.title}));
}

// Three singers, one absent, one not there yet: what plays is what the table
// shows, each song in its singer's remembered key (the audio panel and the
// player's own pitch say so), and the absent singer's song waits in place.
TEST_F(PartyNight, AbsentAndPassedSingersPlayInTheOrderShownInTheirKeys) {
  ASSERT_NO_FATAL_FAILURE(make_clip());
  for (const Song& s : {a, b, c}) ASSERT_FALSE(videos.put(cat, s).isEmpty());
  fs::remove(SingerQueue::default_path());
  start_app();
  ctx().videos().folder.set(videos.root);
  SingerQueue& q = ctx().party().queue();
  q.set_order(SingerQueue::Order::rotation);
  ASSERT_TRUE(q.add("Léa", a.sid, {}).ok());
  ASSERT_TRUE(q.add("Max", b.sid, {}).ok());
  ASSERT_TRUE(q.add("Zoé", c.sid, {}).ok());
  q.remember_key("zoé", c.sid, 2);
  q.remember_key("Léa", a.sid, -1);
  ctx().audio().key.set(4);  // the host's own key of the moment

  click(find<QPushButton>("hdr_mobile"));
  row_button(1, SoireePage::RowAction::absent);  // Max stepped out
  row_button(0, SoireePage::RowAction::pass);    // Léa is not there yet
  const QStringList shown = rows();
  EXPECT_EQ(shown, (QStringList{"Max  · absent/" + b.title, "Zoé/" + c.title, "Léa/" + a.title}));

  click(find<QPushButton>("soiree_next"));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == c.sid; }, 5000));
  EXPECT_EQ(ctx().audio().key.get(), 2);
  EXPECT_EQ(find<QLabel>("pitch_lbl")->text(), "+ 2");
  // The player's own pitch: the audio path's shift, or the rate without one.
  const auto player_key_is = [&](int key) {
    Playback& p = ctx().playback();
    if (p.keeps_tempo()) return p.audio_path()->shifter().semitones() == key;
    return p.player() && std::abs(p.player()->rate() - float(audio::pitch_rate(key))) < 1e-4f;
  };
  EXPECT_TRUE(player_key_is(2));
  // The countdown takes Léa next, in her key; Max's song stays.
  ASSERT_TRUE(wait_until([&] { return playing_sid() == a.sid; }, 30000));
  EXPECT_EQ(ctx().audio().key.get(), -1);
  EXPECT_EQ(find<QLabel>("pitch_lbl")->text(), "− 1");
  EXPECT_TRUE(player_key_is(-1));
  ASSERT_TRUE(wait_until([&] { return !q.playing(); }, 8000)) << "Léa's song never ended";
  EXPECT_FALSE(q.next_waiting());
  EXPECT_FALSE(ctx().party().countdown().get());
  click(find<QPushButton>("hdr_mobile"));
  EXPECT_EQ(rows(), QStringList{"Max  · absent/" + b.title});
  row_button(0, SoireePage::RowAction::absent);  // "De retour"
  click(find<QPushButton>("soiree_next"));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == b.sid; }, 5000));
  EXPECT_EQ(ctx().audio().key.get(), 0);
}

// A night through the queue with one video missing and one damaged between
// good ones: nothing stops and no box waits for the host, the two entries
// stay in the queue marked, the night goes on, and each member's history has
// what they sang and nothing that did not play.
TEST_F(PartyNight, MissingAndDamagedVideosArePassedOverAndKept) {
  ASSERT_NO_FATAL_FAILURE(make_clip());
  ASSERT_FALSE(videos.put(cat, a).isEmpty());
  ASSERT_FALSE(videos.put(cat, d).isEmpty());
  const QString damaged = videos.put(cat, c);
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray noise(64 * 1024, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    f.write(noise);
  }
  fs::remove(DataMgr::DATA_FILE());
  fs::remove(SingerQueue::default_path());
  {
    DataMgr seed(DataMgr::DATA_FILE(), 1);
    seed.create("Max", "pw");
    seed.create("Léa", "pw");
    seed.login("Léa", "pw");
  }
  start_app();
  ctx().videos().folder.set(videos.root);
  SingerQueue& q = ctx().party().queue();
  ASSERT_TRUE(q.add("lea", a.sid, {}).ok());  // the member "Léa", however typed
  ASSERT_TRUE(q.add("Max", b.sid, {}).ok());  // no video in the folder
  ASSERT_TRUE(q.add("Zoé", c.sid, {}).ok());  // random bytes
  ASSERT_TRUE(q.add("MAX", d.sid, {}).ok());
  click(find<QPushButton>("hdr_mobile"));
  click(find<QPushButton>("soiree_next"));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == a.sid; }, 5000));
  // Léa's song ends; the countdown passes over Max's missing video, Zoé's
  // damaged one, and plays Max's second song.
  click(find<QPushButton>("hdr_mobile"));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == d.sid; }, 30000));
  ASSERT_TRUE(wait_until([&] { return !ctx().party().queue().playing(); }, 8000)) << "Max's song never ended";
  EXPECT_TRUE(dialogs.calls.empty()) << dialogs.calls.front().title.toStdString();

  click(find<QPushButton>("hdr_mobile"));
  EXPECT_EQ(rows(), (QStringList{"Max/" + b.title, "Zoé/" + c.title}));
  auto* m = table()->model();
  EXPECT_EQ(m->index(0, QueueTableModel::VersionCol).data().toString(), "⚠ vidéo introuvable");
  EXPECT_EQ(m->index(1, QueueTableModel::VersionCol).data().toString(), "⚠ illisible");
  EXPECT_FALSE(q.next_waiting());

  // Histories: each singer's own, only what played.
  QStringList lea;
  for (const auto& h : ctx().members().history()) lea << h.title;
  EXPECT_EQ(lea, (QStringList{a.title}));
  EXPECT_EQ(ctx().members().songs_sung(), 1);
  {
    DataMgr reread(DataMgr::DATA_FILE(), 1);
    ASSERT_TRUE(reread.login("Max", "pw").first);
    QStringList max;
    for (const auto& h : reread.history()) max << h.title;
    EXPECT_EQ(max, (QStringList{d.title}));
  }

  // The host picks Max's file by hand from its row: it plays next.
  dialogs.file_answers.push_back(videos.clip);
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                    table()->visualRect(m->index(0, QueueTableModel::VersionCol)).center());
  ASSERT_EQ(dialogs.of_kind("file").size(), 1u);
  EXPECT_EQ(dialogs.of_kind("file")[0].title, "Vidéo : " + b.title);
  ASSERT_TRUE(q.next_waiting());
  EXPECT_EQ(q.next_waiting()->song, b.sid);

  // The folder goes away mid-night: nothing is marked or taken.
  const QString moved = videos.root + " (débranché)";
  ASSERT_TRUE(QDir().rename(videos.root, moved));
  ctx().videos().folder.set(videos.root);
  const auto before = q.entries();
  click(find<QPushButton>("soiree_next"));
  EXPECT_EQ(q.entries(), before);
  EXPECT_FALSE(q.playing());
  ASSERT_TRUE(QDir().rename(moved, videos.root));
  click(find<QPushButton>("soiree_next"));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == b.sid; }, 5000));
  EXPECT_TRUE(dialogs.calls.size() == 1u);
}

// A queued song stuck mid-play (its file cut short under the player, or its
// folder gone with the drive) is stopped with a notification and the
// countdown to the next singer starts; the stuck song had its turn. A song
// paused far longer than the limit is left alone.
TEST_F(PartyNight, AStuckSongEndsAndTheNightGoesOn) {
  ASSERT_NO_FATAL_FAILURE(make_clip());
  VideoFolder longer;
  ASSERT_TRUE(longer.make_clip(120).isEmpty());
  start_app();
  ctx().videos().folder.set(videos.root);
  auto* page = window->findChild<PlayerPage*>();
  ASSERT_NE(page, nullptr);
  // The real limit with a pause four times as long would take 32 s.
  page->set_stall_limit(std::chrono::seconds(2));
  QStringList notes;
  QObject::connect(&ctx().shell(), &Shell::notify_requested, [&](const QString& m) { notes << m; });
  SingerQueue& q = ctx().party().queue();
  auto* next_bar = find<QWidget>("pl_next_bar");

  enum class Fault { truncated, folder_gone, paused };
  for (const Fault fault : {Fault::truncated, Fault::folder_gone, Fault::paused}) {
    SCOPED_TRACE(int(fault));
    ctx().party().stop_countdown();
    q.clear();
    const QString file = videos.put(cat, a);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_TRUE(QFile::remove(file) && QFile::copy(longer.clip, file));
    ASSERT_FALSE(videos.put(cat, b).isEmpty());
    ASSERT_TRUE(q.add("Léa", a.sid, {}).ok());
    ASSERT_TRUE(q.add("Max", b.sid, {}).ok());
    notes.clear();
    click(find<QPushButton>("hdr_mobile"));
    click(find<QPushButton>("soiree_next"));
    ASSERT_TRUE(
        wait_until([&] { return playing_sid() == a.sid && ctx().playback().player()->time() > 500; }, 8000));
    switch (fault) {
      case Fault::truncated:
        ASSERT_TRUE(QFile::resize(file, QFileInfo(file).size() / 8));
        break;
      case Fault::folder_gone:
        // (An open file outlives its folder here: the drive's reads fail.)
        ASSERT_TRUE(QFile::resize(file, 0));
        ASSERT_TRUE(QDir(QFileInfo(file).path()).removeRecursively());
        break;
      case Fault::paused: {
        auto* play_pause = find<QPushButton>("play_pause_btn");
        click(play_pause);
        ASSERT_TRUE(wait_until([&] { return ctx().playback().player()->state() == VlcState::Paused; }));
        wait_ms(8000);
        EXPECT_EQ(ctx().playback().player()->state(), VlcState::Paused);
        EXPECT_TRUE(q.playing());
        EXPECT_FALSE(next_bar->isVisible());
        // Played again, it goes on past the limit.
        const int64_t at = ctx().playback().player()->time();
        click(play_pause);
        wait_ms(3000);
        EXPECT_EQ(playing_sid(), a.sid);
        EXPECT_GT(ctx().playback().player()->time(), at + 1000);
        EXPECT_TRUE(notes.filter("Lecture bloquée").isEmpty()) << notes.join(" | ").toStdString();
        continue;
      }
    }
    ASSERT_TRUE(wait_until([&] { return notes.contains("Lecture bloquée : " + a.title); }, 30000))
        << notes.join(" | ").toStdString();
    EXPECT_TRUE(next_bar->isVisible());
    EXPECT_EQ(find<QLabel>("pl_next_lbl")->text(), "À suivre : Max — " + b.title);
    EXPECT_FALSE(q.playing());
    EXPECT_EQ(q.size(), 1u);
  }
}

// The music between singers through the whole program: it comes after a
// queued song's end, goes at the countdown's launch, and never plays with a
// song, also one launched from the player page's list.
TEST_F(PartyNight, BreakMusicPlaysBetweenSongsOnly) {
  ASSERT_NO_FATAL_FAILURE(make_clip());
  for (const Song& s : {a, b}) ASSERT_FALSE(videos.put(cat, s).isEmpty());
  QString error;
  const QString music_dir = videos.dir.path() + "/Musique";
  QDir().mkpath(music_dir);
  ASSERT_TRUE(
      ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=30", music_dir + "/ton.ogg"}, &error))
      << error.toStdString();
  start_app();
  // The music needs the mixer: a test that cannot open it fails.
  ASSERT_TRUE(ctx().sounds().mixer_open()) << "no SDL audio";
  ctx().videos().folder.set(videos.root);
  BreakMusic& music = ctx().break_music();
  music.set_folder(music_dir);
  music.set_on(true);
  ASSERT_TRUE(wait_until([&] { return !music.tracks().isEmpty(); }, 10000));
  ASSERT_TRUE(wait_until([&] { return music.playing(); }, 6000)) << "switched on between songs";

  SingerQueue& q = ctx().party().queue();
  ASSERT_TRUE(q.add("Léa", a.sid, {}).ok());
  ASSERT_TRUE(q.add("Max", b.sid, {}).ok());
  click(find<QPushButton>("hdr_mobile"));
  click(find<QPushButton>("soiree_next"));
  ASSERT_TRUE(wait_until([&] { return !Mix_PlayingMusic(); }, 3000)) << "the launch did not stop the music";
  ASSERT_TRUE(wait_until([&] { return playing_sid() == a.sid; }, 5000));
  // Léa's song ends: the music comes back before the countdown launches Max.
  ASSERT_TRUE(wait_until([&] { return !playing_sid() && music.playing(); }, 12000));
  EXPECT_TRUE(find<QWidget>("pl_next_bar")->isVisible());
  ASSERT_TRUE(wait_until([&] { return playing_sid() == b.sid; }, 12000));
  ASSERT_TRUE(wait_until([&] { return !Mix_PlayingMusic(); }, 3000));
  bool over_a_song = false;
  wait_until(
      [&] {
        over_a_song = over_a_song || (playing_sid() && Mix_PlayingMusic());
        return !playing_sid();
      },
      8000);
  EXPECT_FALSE(over_a_song);
  // Between songs again; the host plays a song from a page.
  ASSERT_TRUE(wait_until([&] { return music.playing(); }, 6000));
  ctx().party().launch(a, {Voice::original, Lyrics::shown});
  ASSERT_TRUE(wait_until([&] { return playing_sid() == a.sid; }, 5000));
  ASSERT_TRUE(wait_until([&] { return !Mix_PlayingMusic(); }, 3000));
}

// The rows' waiting times learn each song's length: from its file, where a
// launch looks first, before it plays; from the player once it plays, for
// a file that only a search of the folder finds.
TEST_F(PartyNight, WaitingTimesUseTheLengthsReadAndPlayed) {
  ASSERT_NO_FATAL_FAILURE(make_clip());
  const Version orig{Voice::original, Lyrics::shown};
  ASSERT_FALSE(videos.put(cat, b).isEmpty());
  const auto album = cat.folder_for(a.album);
  ASSERT_TRUE(album);
  const QString deep = QStringLiteral("%1/Disques/%2").arg(videos.root, *album);
  ASSERT_TRUE(QDir().mkpath(deep));
  ASSERT_TRUE(QFile::copy(videos.clip, QStringLiteral("%1/VIDEO_TS_%2.mp4").arg(deep).arg(a.piste)));
  fs::remove(SingerQueue::default_path());
  start_app();
  ctx().videos().folder.set(videos.root);
  SingerQueue& q = ctx().party().queue();
  ASSERT_TRUE(q.add("Léa", a.sid, orig).ok());
  ASSERT_TRUE(q.add("Max", a.sid, orig).ok());
  ASSERT_TRUE(q.add("Zoé", b.sid, orig).ok());
  click(find<QPushButton>("hdr_mobile"));
  const auto wait_of = [&](const QString& singer) {
    auto* m = table()->model();
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->index(r, QueueTableModel::Singer).data().toString() == singer)
        return m->index(r, QueueTableModel::Wait).data().toString();
    return QStringLiteral("(no row)");
  };

  // Zoé's file is read in the background; Léa's song is not found there.
  ASSERT_TRUE(wait_until([&] { return q.duration(b.sid, orig).has_value(); }, 30000));
  EXPECT_NEAR(double(*q.duration(b.sid, orig)), 2000.0, 300.0);
  EXPECT_FALSE(q.duration(a.sid, orig));
  // 4 min for Léa's song unknown, and a countdown after each.
  EXPECT_EQ(wait_of("Léa"), "< 1 min");
  EXPECT_EQ(wait_of("Max"), "~4 min");
  EXPECT_EQ(wait_of("Zoé"), "~8 min");

  // Léa sings: the player tells how long her song lasts, and Zoé, two
  // songs of two seconds and two countdowns away, is next to come.
  click(find<QPushButton>("soiree_next"));
  ASSERT_TRUE(wait_until([&] { return playing_sid() == a.sid; }, 10000));
  ASSERT_TRUE(wait_until([&] { return q.duration(a.sid, orig).has_value(); }, 10000));
  EXPECT_NEAR(double(*q.duration(a.sid, orig)), 2000.0, 300.0);
  click(find<QPushButton>("hdr_mobile"));
  EXPECT_EQ(wait_of("Zoé"), "< 1 min");
  // And the next night knows it from the start.
  ASSERT_FALSE(q.flush());
  start_app();
  EXPECT_TRUE(ctx().party().queue().duration(a.sid, orig));
}
