// The main paths as a user walks them, through the real widgets of a real
// App: real libVLC on ffmpeg clips embedded under Xvfb, real sound effects
// on the dummy audio driver, the real member data file in the home folder.
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "app/app.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "catalogue/song_filter.h"
#include "core/resources.h"
#include "core/sound_mgr.h"
#include "members/favorite_rows.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "tests/support/app_run.h"
#include "tests/support/media_wait.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "tests/support/video_folder.h"
#include "tests/support/vlc_media.h"
#include "tests/support/vlc_plugins.h"
#include "wheel/wheel.h"

using namespace pal;

namespace {

// Typed key by key, accented letters included.
void type_text(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    // "Chloé" goes out as four keyClick calls and one hand-made pair: keyClick takes a char and
    // works out the key from it, which is good for codes below 128 but not for é, whose code is
    // 233.
    if (c.unicode() < 128) {
      QTest::keyClick(w, char(c.unicode()));
      continue;
    }
    // A line edit inserts the text an event carries, so Key_unknown is enough as long as the
    // character is in the event. sendEvent returns once the event is handled, which lets it live
    // on the stack.
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &e);
    }
  }
}

// Widgets are found by object name, so renaming one in the app breaks the lookup here. The ASSERT
// macros need functions that return void and leave just the helper they stand in: after a failure
// inside bar or click the test body carries on.
struct EndToEnd : AppRun {
  // A bottom bar button, clicked on its icon as a user does.
  void bar(const QString& key) {
    // The key is the middle part of the canvas name: "compte" looks up "bar_compte_cv".
    auto* cv = find<ItemCanvas>(QStringLiteral("bar_%1_cv").arg(key));
    ASSERT_NE(cv, nullptr);
    QTest::mouseClick(cv, Qt::LeftButton);
    QApplication::processEvents();
  }
  // A button of `page` by its text; `color` picks one of several alike.
  QPushButton* button_in(const QString& page, const QString& text, const char* color = nullptr) {
    // The colour is matched as plain text inside the style sheet, and the first button that fits
    // both conditions wins.
    for (auto* b : find<QWidget>("page_" + page)->findChildren<QPushButton*>())
      if (b->text() == text && (!color || b->styleSheet().contains(QLatin1String(color)))) return b;
    // ASSERT cannot be used in a function that returns a value. The failure is recorded here, and
    // the null result then makes click stop at its own check instead of using it.
    ADD_FAILURE() << "no button " << text.toStdString() << " on " << page.toStdString();
    return nullptr;
  }
  // The visibility check keeps the test to what a user could reach: a button found by name may
  // well sit on a page that is not shown.
  void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton);
  }
  bool wait_for_playing() {
    return wait_until(
        [&] {
          // Read again at each poll, and tested before use, since the pointer may be null. The
          // wait gives up after 20 seconds and returns false, so callers must assert the result.
          const auto& p = app->ctx().playback().player();
          return p && p->state() == VlcState::Playing;
        },
        20000);
  }
  QStringList labels_named(QWidget* in, const QString& name) {
    QStringList out;
    for (auto* l : in->findChildren<QLabel*>(name)) out << l->text();
    return out;
  }
  // Titles of the history rows, top to bottom.
  QStringList history_titles() {
    // The title and mode labels are joined by one space, and the mode text brings two more of its
    // own. That is why the expected strings have three spaces before "[avec paroles]".
    QStringList out;
    for (auto* row : find<QFrame>("hist_f")->findChildren<QFrame*>("hist_row"))
      out << row->findChild<QLabel*>("hist_title")->text() + " " +
                 row->findChild<QLabel*>("hist_mode")->text();
    return out;
  }
  // What a list area shows instead of rows.
  static QString shown_text(QWidget* area) {
    // isVisibleTo leaves out labels hidden inside the area but does not ask whether the area
    // itself is on screen. The text goes into the failure message when the favourite rows are not
    // found.
    QStringList out;
    for (auto* l : area->findChildren<QLabel*>())
      if (l->isVisibleTo(area)) out << l->text();
    return out.join(" | ");
  }
};

}  // namespace

// One long test, because each step lives on what the steps before it left: the account must exist
// before songs are launched for its history and counter, and the restart at the end can find no
// more than was saved on the way. The blocks cannot be reordered or run alone.
TEST_F(EndToEnd, AccountSongWheelFavouriteHistoryAndRestart) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test embeds real video: run it under Xvfb";
  set_resource_dir(VOXARIA_SOURCE_DIR);  // the shipped sound effects
  const QString data_file = test_home() + "/voxaria_data.json";
  // A data file left in the home folder could bring back a member, and the checks for a fresh
  // start below would then fail for the wrong reason.
  ASSERT_FALSE(QFile::exists(data_file));
  VideoFolder videos;
  {
    // make_clip returns the text of an error, empty when the clip was made.
    const QString error = videos.make_clip();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }

  start_app();
  ASSERT_NE(app->ctx().sounds().end_song_snd(), nullptr) << "the end-of-song applause did not load";
  const Catalogue& cat = app->ctx().catalogue();

  // The songs of the run: the wheel's twelve (known once the App has drawn
  // them with its seed) and a song searched by its title, off the wheel,
  // that no other title or performer contains.
  std::set<int> on_wheel;
  // Kept by sid so that the searched song can be chosen off the wheel. The history then holds two
  // different songs wherever the wheel stops.
  for (const Song& s : app->ctx().now_playing().wheel_songs().get()) on_wheel.insert(s.sid);
  const Song* wanted = nullptr;
  QString search;
  for (const Song& s : cat.songs()) {
    // The album needs a folder, or there would be no place for the song's clip. Titles under six
    // characters are passed over, as a short text is more likely to turn up inside others.
    if (on_wheel.count(s.sid) || !cat.folder_for(s.album) || s.title.size() < 6) continue;
    const QString needle = s.title.toLower();
    // The song's own title contains the needle, so the count is at least 1, and exactly 1 means
    // that nothing else matches. The songs page relies on this: it must show a single row after
    // the search.
    if (std::count_if(cat.songs().begin(), cat.songs().end(), [&](const Song& o) {
          return o.title.toLower().contains(needle) || o.artist.toLower().contains(needle);
        }) == 1) {
      wanted = &s;
      search = needle;
      break;
    }
  }
  ASSERT_NE(wanted, nullptr);
  const QString wanted_file = videos.put(cat, *wanted);
  ASSERT_FALSE(wanted_file.isEmpty());
  std::map<int, QString> wheel_files;
  // Where the wheel will stop is not known yet, so each of its songs gets a file. An empty path is
  // kept for a song that could not be placed and is checked once the wheel has landed.
  for (const Song& s : app->ctx().now_playing().wheel_songs().get()) wheel_files[s.sid] = videos.put(cat, s);

  {
    SCOPED_TRACE("fresh start: home page, nobody logged in");
    EXPECT_EQ(app->ctx().shell().current_page(), "home");
    bar("reglages");
    EXPECT_EQ(app->ctx().shell().current_page(), "settings");
    EXPECT_EQ(find<QLabel>("settings_user")->text(), "Non connecté");
    EXPECT_FALSE(find<QPushButton>("settings_logout")->isVisible());
  }

  {
    SCOPED_TRACE("choose the video folder in the settings");
    // The answer is queued before the click, because the click itself asks for the directory.
    dialogs.directory_answers.push_back(videos.root);
    click(find<QPushButton>("settings_browse"));
    EXPECT_EQ(app->ctx().videos().folder.get(), videos.root);
    EXPECT_EQ(find<QLineEdit>("settings_folder")->text(), videos.root);
  }

  const QString member = QStringLiteral("Chloé");
  {
    SCOPED_TRACE("create an account in the member dialog");
    bar("compte");
    // The dialog closes by itself and may be deleted then. QPointer turns null in that case, so
    // the wait further down can test it without touching a dead object.
    QPointer<QDialog> dlg = find<QDialog>("dlg_login");
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    EXPECT_EQ(dlg->windowTitle(), "Espace Membre");
    auto* tabs = find<QTabWidget>("login_tabs", dlg);
    ASSERT_NE(tabs, nullptr);
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    QRadioButton* guitar = nullptr;
    // The avatar buttons share one object name and are told apart by their text.
    for (auto* r : dlg->findChildren<QRadioButton*>("avatar"))
      if (r->text() == "🎸") guitar = r;
    ASSERT_NE(guitar, nullptr);
    // A radio button takes clicks over its indicator and text, not over its whole width. A point 4
    // px from the left edge hits it even when the layout has stretched it, where the centre could
    // miss.
    QTest::mouseClick(guitar, Qt::LeftButton, {}, QPoint(4, guitar->height() / 2));
    EXPECT_TRUE(guitar->isChecked());
    auto* name = find<QLineEdit>("reg_name", dlg);
    auto* pw = find<QLineEdit>("reg_pw", dlg);
    ASSERT_TRUE(name && pw);
    type_text(name, "  " + member + " ");  // the name is taken without the spaces
    type_text(pw, "s3cret ");
    // Seven characters were typed, the trailing space included, so seven dots must show: the field
    // drops nothing.
    EXPECT_EQ(pw->displayText(), "●●●●●●●");
    QTest::mouseClick(find<QPushButton>("reg_btn", dlg), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("reg_msg", dlg)->text(), "Compte créé !");
    // The settings page is updated by the login while the dialog is still open, so this is checked
    // before waiting for it to close.
    EXPECT_EQ(find<QLabel>("settings_user")->text(), member + "  |  0 chansons");
    // Gone and merely hidden both count as closed; the null test has to come first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg || !dlg->isVisible(); }, 30000)) << "the dialog stays open";
    EXPECT_TRUE(find<QPushButton>("settings_logout")->isVisible());
    // Written at once, with the login.
    QFile f(data_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(doc["current_user"].toString(), member);
    EXPECT_EQ(doc["users"][member]["avatar"].toString(), "🎸");
  }

  {
    SCOPED_TRACE("search a song on the songs page and launch it");
    bar("songs");
    EXPECT_EQ(app->ctx().shell().current_page(), "songs");
    auto* count = find<QLabel>("songs_count");
    EXPECT_EQ(count->text(), QStringLiteral("%1 chanson(s)").arg(cat.size()));
    auto* entry = find<QLineEdit>("songs_search");
    QTest::mouseClick(entry, Qt::LeftButton);
    type_text(entry, search);
    EXPECT_EQ(app->ctx().search().text.get(), search);
    EXPECT_EQ(count->text(), "1 chanson(s)");
    auto* table = find<QTableView>("songs_tree");
    ASSERT_EQ(table->model()->rowCount(), 1);
    const QModelIndex first = table->model()->index(0, 0);
    EXPECT_EQ(first.data().toString(), wanted->title);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), wanted->artist);
    // An item view receives its mouse events on the viewport, and visualRect is given in the
    // viewport's coordinates. A click sent to the table itself would not select the row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
    ASSERT_TRUE(table->selectionModel()->isRowSelected(0, {}));

    click(button_in("songs", "🎵 Avec paroles", GREEN));
    ASSERT_TRUE(wait_for_playing());
    EXPECT_EQ(app->ctx().shell().current_page(), "player");
    EXPECT_EQ(media_path(*app->ctx().playback().player()), wanted_file);
    EXPECT_EQ(find<QLabel>("pl_title_lbl")->text(), wanted->title);
    EXPECT_EQ(find<QLabel>("pl_artist_lbl")->text(), wanted->artist);
    EXPECT_EQ(find<QPushButton>("play_pause_btn")->text(), "⏸  PAUSE");
    EXPECT_FALSE(find<QLabel>("pl_hint")->isVisible());
    EXPECT_TRUE(labels_named(window.get(), "toast_label").contains("▶  " + wanted->title));
    // The length is known only some time after playback has begun, so it is waited for. Matching
    // the end of the text leaves out the elapsed time, which keeps moving.
    QLabel* time = find<QLabel>("pl_time_lbl");
    ASSERT_TRUE(wait_until([&] { return time->text().endsWith(" / 0:02"); }, 20000))
        << time->text().toStdString();
  }

  {
    SCOPED_TRACE("the song ends by itself");
    // Nothing is clicked here: the clip lasts about two seconds, and the app has to notice its end
    // by itself.
    ASSERT_TRUE(wait_until([&] { return !app->ctx().playback().playing(); }, 20000))
        << "the end of the clip went unnoticed";
    EXPECT_EQ(app->ctx().playback().player()->state(), VlcState::Stopped);
    EXPECT_EQ(find<QPushButton>("play_pause_btn")->text(), "▶  LIRE");
    EXPECT_EQ(find<QLabel>("pl_time_lbl")->text(), "0:00 / 0:00");
    EXPECT_TRUE(find<ItemCanvas>("progress_canvas")->with_tag("fill").empty());
    // Exactly 1 also rules out an end that is handled twice and starts the sound again.
    EXPECT_EQ(playing(app->ctx().sounds().end_song_snd()), 1) << "no applause at the end";
  }

  const Song* landed = nullptr;
  {
    SCOPED_TRACE("spin the wheel");
    bar("wheel");
    EXPECT_EQ(app->ctx().shell().current_page(), "wheel");
    auto* wheel = find<Wheel>("wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(find<QLabel>("sel_title")->text(), "—");
    click(find<QPushButton>("spin_btn"));
    ASSERT_TRUE(wheel->spin_active);
    ASSERT_TRUE(wait_until([&] { return !wheel->spin_active; }, 60000)) << "the spin does not end";
    ASSERT_TRUE(app->ctx().now_playing().wheel_selection().get());
    landed = cat.by_id(app->ctx().now_playing().wheel_selection().get()->sid);
    ASSERT_NE(landed, nullptr);
    ASSERT_TRUE(on_wheel.count(landed->sid));
    ASSERT_FALSE(wheel_files[landed->sid].isEmpty()) << "the wheel stopped on an album without a folder";
    EXPECT_EQ(find<QLabel>("sel_title")->text(), landed->title);
    EXPECT_EQ(find<QLabel>("sel_artist")->text(), landed->artist);
    EXPECT_EQ(find<QLabel>("sel_album")->text(), landed->album);
    int applause = 0;
    // The applause after a spin may be any one of several sounds, so the counts are added up: the
    // sum is 1 whichever was picked, and 0 or 2 would be wrong.
    for (const Mix_Chunk* c : app->ctx().sounds().appl()) applause += playing(c);
    EXPECT_EQ(applause, 1);
    // The player page follows the wheel.
    EXPECT_EQ(find<QLabel>("pl_title_lbl")->text(), landed->title);
  }

  {
    SCOPED_TRACE("make the wheel's song a favourite");
    auto* fav = find<QPushButton>("fav_w");
    EXPECT_EQ(fav->text(), "☆  Favoris");
    click(fav);
    EXPECT_EQ(fav->text(), "★  Favori");
  }

  {
    SCOPED_TRACE("launch it from the favourites page");
    bar("favorites");
    EXPECT_EQ(app->ctx().shell().current_page(), "favorites");
    auto* rows = find<QFrame>("fav_f")->findChild<FavoriteRows*>("fav_rows");
    ASSERT_NE(rows, nullptr) << shown_text(find<QFrame>("fav_f")).toStdString();
    ASSERT_EQ(rows->songs().size(), 1u);
    EXPECT_EQ(rows->songs()[0].sid, landed->sid);
    std::optional<QRect> orig;
    // The rows are one widget that lists its cells with their rectangles, so there is no button to
    // look for. The click is aimed at the centre of the cell's rectangle, and orig stays empty if
    // the row has no such cell.
    for (const auto& c : rows->cells(0)) {
      if (c.kind == FavoriteRows::Cell::Title) {
        EXPECT_EQ(c.text, landed->title);
      }
      if (c.kind == FavoriteRows::Cell::Play && c.text == "🎵 Orig") orig = c.rect;
    }
    ASSERT_TRUE(orig);
    QTest::mouseClick(rows, Qt::LeftButton, {}, orig->center());
    ASSERT_TRUE(wait_for_playing());
    EXPECT_EQ(app->ctx().shell().current_page(), "player");
    EXPECT_EQ(media_path(*app->ctx().playback().player()), wheel_files[landed->sid]);
    EXPECT_EQ(find<QLabel>("pl_title_lbl")->text(), landed->title);
    EXPECT_EQ(find<QPushButton>("play_pause_btn")->text(), "⏸  PAUSE");
    click(button_in("player", "⏹  STOP"));
    EXPECT_FALSE(app->ctx().playback().playing());
    EXPECT_EQ(find<QPushButton>("play_pause_btn")->text(), "▶  LIRE");
  }

  {
    SCOPED_TRACE("both launches in the history, with the counter");
    bar("history");
    EXPECT_EQ(app->ctx().shell().current_page(), "history");
    // The latest launch comes first: the wheel's song was played second and stands on top.
    EXPECT_EQ(history_titles(),
              (QStringList{landed->title + "   [avec paroles]", wanted->title + "   [avec paroles]"}));
    EXPECT_EQ(labels_named(find<QFrame>("hist_f"), "hist_artist"),
              (QStringList{landed->artist, wanted->artist}));
    EXPECT_EQ(labels_named(find<QFrame>("hist_f"), "hist_counter"),
              QStringList{"🎤  2 chansons chantées au total"});
  }

  // Nothing went wrong on the way: the folder choice was the only question.
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "directory");

  {
    SCOPED_TRACE("a new run on the same home folder: still logged in");
    // Channel -1 means all channels, so no effect from the first run is still sounding when the
    // second App starts.
    Mix_HaltChannel(-1);
    // Nobody logs in from here on: the member, the counter of 2, the history and the favourite
    // must all come from what the first run saved. Widgets are looked up again, as those of the
    // first run belong to its own window.
    start_app();
    EXPECT_EQ(app->ctx().videos().folder.get(), videos.root);  // remembered from the last run
    bar("reglages");
    EXPECT_EQ(find<QLabel>("settings_user")->text(), member + "  |  2 chansons");
    EXPECT_TRUE(find<QPushButton>("settings_logout")->isVisible());
    bar("history");
    EXPECT_EQ(history_titles().size(), 2);
    EXPECT_EQ(labels_named(find<QFrame>("hist_f"), "hist_counter"),
              QStringList{"🎤  2 chansons chantées au total"});
    bar("favorites");
    auto* rows = find<QFrame>("fav_f")->findChild<FavoriteRows*>("fav_rows");
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->songs().size(), 1u);
    EXPECT_EQ(rows->songs()[0].sid, landed->sid);
  }
}
