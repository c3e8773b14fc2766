#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "app/app.h"
#include "catalogue/song_table_model.h"
#include "members/data_mgr.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// A real App on the songs page. With `member`, the data file holds a
// logged-in member "ana" whose favourites are `favs`.
struct SongsPage : ::testing::Test {
  ScriptedDialogs dialogs;
  QWidget root;
  QTemporaryDir dir{test_home() + "/songs-XXXXXX"};
  fs::path file;
  std::unique_ptr<App> app;

  void start(bool member = true, std::vector<int> favs = {}) {
    file = fs::path(dir.path().toStdString()) / "voxaria_data.json";
    if (member) {
      DataMgr seed(file, 1);
      seed.create("ana", "pw");
      seed.login("ana", "pw");
      for (int sid : favs) seed.fav_toggle(sid);
    }
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 11;
    o.data_file = file;
    app = std::make_unique<App>(&root, o);
    root.show();
    app->_tab("songs");
    QApplication::processEvents();
  }

  SongTableModel* model() { return app->_songs_model; }
  std::vector<int> shown_ids() {
    std::vector<int> out;
    for (int r = 0; r < model()->rowCount(); ++r) out.push_back(model()->song_at(r)->sid);
    return out;
  }
  QString cell(int row, int col, int role = Qt::DisplayRole) {
    return model()->index(row, col).data(role).toString();
  }
  int row_of(int sid) {
    for (int r = 0; r < model()->rowCount(); ++r)
      if (model()->song_at(r)->sid == sid) return r;
    return -1;
  }
  QPoint row_point(int row, int col = 0) { return app->_tree->visualRect(model()->index(row, col)).center(); }
  void click_heading(int section) {
    QHeaderView* h = app->_tree->horizontalHeader();
    const int x = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
  }
  QPushButton* button(QWidget* in, const QString& text, int nth = 0) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
      if (b->text() == text && nth-- == 0) return b;
    return nullptr;
  }
  QPushButton* action(const QString& text, int nth = 0) { return button(app->_frames["songs"], text, nth); }
  std::vector<DataMgr::HistoryEntry> history() {
    const auto me = app->dm->me();
    return me.second ? DataMgr::history_of(*me.second) : std::vector<DataMgr::HistoryEntry>{};
  }
  std::vector<int> catalogue_ids(const SongQuery& q) {
    std::vector<int> out;
    for (const Song& s : app->cat.songs()) {
      const QString n = q.search.toLower();
      if (!q.album.isEmpty() && q.album != ALL_ALBUMS && s.album != q.album) continue;
      if (!q.artist.isEmpty() && q.artist != ALL_ARTISTS && s.artist != q.artist) continue;
      if (!n.isEmpty() && !s.title.toLower().contains(n) && !s.artist.toLower().contains(n)) continue;
      out.push_back(s.sid);
    }
    return out;
  }
};

TEST_F(SongsPage, StartsWithTheWholeCatalogueInOrder) {
  start();
  const int n = app->cat.size();
  ASSERT_EQ(model()->rowCount(), n);
  for (int r = 0; r < n; ++r) ASSERT_EQ(model()->song_at(r)->sid, app->cat.songs()[size_t(r)].sid);
  EXPECT_EQ(app->_count->text(), QString("%1 chanson(s)").arg(n));
  auto* subtitle = app->_frames["songs"]->findChild<QLabel*>("songs_subtitle");
  ASSERT_TRUE(subtitle);
  EXPECT_EQ(subtitle->text(), QString("  ✦  %1 titres disponibles").arg(n));
  EXPECT_EQ(app->_album_cb->currentText(), "Tous les albums");
  EXPECT_EQ(app->_album_cb->count(), app->cat.albums().size() + 1);
  EXPECT_EQ(app->_album_cb->itemText(1), app->cat.albums().first());
  EXPECT_EQ(app->_artist_cb->currentText(), "Tous les artistes");
  EXPECT_EQ(app->_artist_cb->itemText(app->_artist_cb->count() - 1), app->cat.artists().last());

  // Cells, headings, row look.
  const Song& s0 = app->cat.songs()[0];
  EXPECT_EQ(cell(0, 0), s0.title);
  EXPECT_EQ(cell(0, 1), s0.artist);
  EXPECT_EQ(cell(0, 2), s0.album);
  EXPECT_EQ(cell(0, 3), QString::number(s0.piste));
  EXPECT_EQ(cell(0, 0, SongTableModel::RowIdRole), QString::number(s0.sid));
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(model()->headerData(c, Qt::Horizontal).toString(), SONG_HEADINGS[size_t(c)]);
  EXPECT_EQ(model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
  EXPECT_EQ(model()->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_EQ(model()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(BG));
  EXPECT_EQ(model()->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(BG_CARD));
  EXPECT_EQ(model()->index(2, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(BG));
  EXPECT_EQ(app->_tree->rowHeight(0), 32);
  EXPECT_EQ(app->_tree->selectionMode(), QAbstractItemView::SingleSelection);
  // Columns: base widths, the table's spare width shared out evenly.
  const auto widths = song_column_widths(app->_tree->viewport()->width());
  int sum = 0;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(app->_tree->columnWidth(c), widths[size_t(c)]);
    EXPECT_GE(app->_tree->columnWidth(c), SONG_COLUMN_WIDTHS[size_t(c)]);
    sum += app->_tree->columnWidth(c);
  }
  EXPECT_EQ(sum, std::max(850, app->_tree->viewport()->width()));
}

TEST_F(SongsPage, HeaderSearchAndPageSearchAreOneFilter) {
  start();
  // Typing in the header field filters this page and shows in its field.
  app->_search_entry->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  QTest::keyClicks(app->_search_entry, "Lou");
  EXPECT_EQ(app->_s_entry->text(), "Lou");
  const auto lou = catalogue_ids({"lou", "", ""});
  ASSERT_FALSE(lou.empty());
  EXPECT_EQ(shown_ids(), lou);
  EXPECT_EQ(app->_count->text(), QString("%1 chanson(s)").arg(lou.size()));

  // And the other way round; a trailing space is part of the search.
  app->_s_entry->setFocus();
  QTest::keyClick(app->_s_entry, Qt::Key_Space);
  EXPECT_EQ(app->_search_entry->text(), "Lou ");
  EXPECT_EQ(shown_ids(), catalogue_ids({"lou ", "", ""}));
  EXPECT_LT(shown_ids().size(), lou.size());

  QTest::keyClicks(app->_s_entry, "zzzq");
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_EQ(app->_count->text(), "0 chanson(s)");

  // A capital accented letter is found by its lower case form.
  app->search_var.set("é");
  const auto accented = catalogue_ids({"é", "", ""});
  ASSERT_FALSE(accented.empty());
  EXPECT_EQ(shown_ids(), accented);
  for (int sid : accented) {
    const Song* s = app->cat.by_id(sid);
    EXPECT_TRUE(s->title.contains(u'É') || s->artist.contains(u'É')) << sid;
  }
}

TEST_F(SongsPage, AlbumAndPerformerListsFilterAndCombine) {
  start();
  const QString album = app->cat.albums()[3];
  // The program sets the value: the list follows and the table is filtered.
  app->album_var.set(album);
  EXPECT_EQ(app->_album_cb->currentText(), album);
  EXPECT_EQ(shown_ids(), catalogue_ids({"", album, ""}));
  const QString artist = app->cat.by_id(shown_ids()[1])->artist;

  // The user picks from the list: the value follows. Keys move a closed list.
  app->_artist_cb->setFocus();
  const int target = app->_artist_cb->findText(artist);
  ASSERT_GT(target, 0);
  app->_artist_cb->setCurrentIndex(target - 1);
  QTest::keyClick(app->_artist_cb, Qt::Key_Down);
  EXPECT_EQ(app->artist_var.get(), artist);
  const auto both = catalogue_ids({"", album, artist});
  EXPECT_EQ(shown_ids(), both);
  EXPECT_LT(both.size(), catalogue_ids({"", "", artist}).size());

  app->album_var.set("Tous les albums");
  EXPECT_EQ(shown_ids(), catalogue_ids({"", "", artist}));
  app->artist_var.set("Tous les artistes");
  EXPECT_EQ(model()->rowCount(), app->cat.size());
}

TEST_F(SongsPage, HeadingClicksSortStablyAndTheRuleSurvivesFilters) {
  start();
  auto artists_sorted = [&](bool descending) {
    for (int r = 1; r < model()->rowCount(); ++r) {
      const Song* a = model()->song_at(r - 1);
      const Song* b = model()->song_at(r);
      const auto ka = a->artist.toStdU32String(), kb = b->artist.toStdU32String();
      if (ka == kb) {
        if (a->sid > b->sid)
          return ::testing::AssertionFailure() << "tie out of catalogue order at row " << r;
      } else if ((ka < kb) == descending) {
        return ::testing::AssertionFailure() << "out of order at row " << r;
      }
    }
    return ::testing::AssertionSuccess();
  };
  click_heading(1);
  EXPECT_EQ(app->_sort_col, "Artiste");
  EXPECT_FALSE(app->_sort_rev);
  EXPECT_EQ(model()->rowCount(), app->cat.size());
  EXPECT_TRUE(artists_sorted(false));
  click_heading(1);
  EXPECT_TRUE(app->_sort_rev);
  EXPECT_TRUE(artists_sorted(true));

  // A filter change shows catalogue order and keeps the sort state...
  app->search_var.set("a");
  EXPECT_EQ(shown_ids(), catalogue_ids({"a", "", ""}));
  EXPECT_EQ(app->_sort_col, "Artiste");
  EXPECT_TRUE(app->_sort_rev);
  // ...so the same heading flips the earlier direction, over the filtered rows.
  click_heading(1);
  EXPECT_FALSE(app->_sort_rev);
  EXPECT_EQ(model()->rowCount(), int(catalogue_ids({"a", "", ""}).size()));
  EXPECT_TRUE(artists_sorted(false));

  // "N°" is numeric: 2 before 10; another heading starts ascending.
  app->search_var.set("");
  click_heading(3);
  EXPECT_EQ(app->_sort_col, "N°");
  EXPECT_FALSE(app->_sort_rev);
  int last = 0;
  for (int r = 0; r < model()->rowCount(); ++r) {
    const int piste = cell(r, 3).toInt();
    ASSERT_GE(piste, last) << r;
    last = piste;
  }
  EXPECT_GE(last, 10);
  EXPECT_EQ(app->_tree->horizontalHeader()->isSortIndicatorShown(), false);
}

TEST_F(SongsPage, DoubleClickOpensTheLaunchDialogAndCancelRecordsNothing) {
  start();
  // Without a selection a double-click does nothing.
  app->_tree_dbl();
  EXPECT_TRUE(app->_play_dlg.isNull());

  const int row = 5;
  const Song song = *model()->song_at(row);
  // A real double-click: press and release, then the second press.
  QTest::mouseClick(app->_tree->viewport(), Qt::LeftButton, {}, row_point(row, 1));
  QTest::mouseDClick(app->_tree->viewport(), Qt::LeftButton, {}, row_point(row, 1));
  QApplication::processEvents();
  QDialog* dlg = app->_play_dlg;
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->windowTitle(), "Lancer");
  EXPECT_EQ(dlg->size(), QSize(400, 400));
  EXPECT_EQ(dlg->minimumSize(), QSize(400, 400));
  EXPECT_EQ(dlg->maximumSize(), QSize(400, 400));
  EXPECT_TRUE(dlg->isModal());
  EXPECT_EQ(dlg->findChild<QLabel*>("dlg_title")->text(), song.title);
  EXPECT_EQ(dlg->findChild<QLabel*>("dlg_artist")->text(), "par  " + song.artist);
  EXPECT_EQ(dlg->findChild<QLabel*>("dlg_album")->text(), song.album);
  QStringList captions;
  for (QLabel* l : dlg->findChildren<QLabel*>()) captions << l->text();
  EXPECT_TRUE(captions.contains("LANCER LA CHANSON"));
  EXPECT_TRUE(captions.contains("VOIX ORIGINALE"));
  EXPECT_TRUE(captions.contains("VOIX DIFFÉRENTE"));
  ASSERT_TRUE(button(dlg, "🎵 Avec paroles", 1));
  ASSERT_TRUE(button(dlg, "🎼 Sans paroles", 1));

  QTest::mouseClick(button(dlg, "Annuler"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(app->_play_dlg.isNull() || !app->_play_dlg->isVisible());
  EXPECT_TRUE(history().empty());
}

TEST_F(SongsPage, DialogVersionRecordsTheSongAndCloses) {
  start();
  struct Case {
    const char* text;
    int nth;
    const char* mode;
  };
  const Case cases[] = {{"🎵 Avec paroles", 0, "avec paroles"},
                        {"🎼 Sans paroles", 0, "sans paroles"},
                        {"🎵 Avec paroles", 1, "chante avec paroles"},
                        {"🎼 Sans paroles", 1, "chante sans paroles"}};
  int row = 10;
  for (const Case& c : cases) {
    const Song song = *model()->song_at(row);
    app->_tree->selectRow(row++);
    app->_tree_dbl();
    QPointer<QDialog> dlg = app->_play_dlg;
    ASSERT_TRUE(dlg);
    // No video folder: the launch gives up, the song is recorded all the same.
    QTest::mouseClick(button(dlg, c.text, c.nth), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isNull() || !dlg->isVisible()) << c.mode;
    const auto h = history();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0].id, song.sid);
    EXPECT_EQ(h[0].title, song.title);
    EXPECT_EQ(h[0].artist, song.artist);
    EXPECT_EQ(h[0].mode, c.mode);
  }
  EXPECT_EQ(history().size(), 4u);
}

TEST_F(SongsPage, ActionBarVersionsNeedASelectionAndRecordTheSong) {
  start();
  QPushButton* chante_sans = action("🎼 Sans paroles", 1);
  ASSERT_TRUE(chante_sans);
  QTest::mouseClick(chante_sans, Qt::LeftButton);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "information");
  EXPECT_EQ(dialogs.calls[0].title, "Info");
  EXPECT_EQ(dialogs.calls[0].text, "Sélectionnez une chanson.");
  EXPECT_TRUE(history().empty());

  const int row = 3;
  QTest::mouseClick(app->_tree->viewport(), Qt::LeftButton, {}, row_point(row));
  const Song song = *model()->song_at(row);
  EXPECT_EQ(app->_tree_selected()->sid, song.sid);
  QTest::mouseClick(chante_sans, Qt::LeftButton);
  const auto h = history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].id, song.sid);
  EXPECT_EQ(h[0].mode, "chante sans paroles");
  QTest::mouseClick(action("🎵 Avec paroles", 0), Qt::LeftButton);
  EXPECT_EQ(history()[0].mode, "avec paroles");
}

TEST_F(SongsPage, FavouriteTogglesTheStarAndRedrawsInCatalogueOrder) {
  start(true, {7});
  EXPECT_EQ(cell(row_of(7), 0), "★ " + app->cat.by_id(7)->title);
  QPushButton* fav = action("⭐ Favori");
  ASSERT_TRUE(fav);
  // Nothing selected: nothing happens.
  QTest::mouseClick(fav, Qt::LeftButton);
  EXPECT_TRUE(app->dm->is_fav(7));

  click_heading(0);  // sorted by title
  ASSERT_NE(shown_ids()[0], 1);
  const int sid = shown_ids()[0];
  app->_tree->selectRow(0);
  QTest::mouseClick(fav, Qt::LeftButton);
  EXPECT_TRUE(app->dm->is_fav(sid));
  EXPECT_EQ(shown_ids(), catalogue_ids({}));  // catalogue order again
  EXPECT_EQ(cell(row_of(sid), 0), "★ " + app->cat.by_id(sid)->title);
  EXPECT_EQ(app->_tree_selected(), nullptr);
  EXPECT_EQ(app->_sort_col, "Titre");  // the sort state stays

  app->_tree->selectRow(row_of(7));
  QTest::mouseClick(fav, Qt::LeftButton);
  EXPECT_FALSE(app->dm->is_fav(7));
  EXPECT_EQ(cell(row_of(7), 0), app->cat.by_id(7)->title);
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(SongsPage, StarsFollowTheMemberOnlyAtTheNextRedraw) {
  start(true, {2});
  app->dm->logout();
  EXPECT_EQ(cell(1, 0), "★ " + app->cat.by_id(2)->title);  // not redrawn yet
  app->_tree->selectRow(4);
  QTest::mouseClick(action("⭐ Favori"), Qt::LeftButton);  // nobody logged in: no change, redrawn
  EXPECT_EQ(cell(1, 0), app->cat.by_id(2)->title);
  EXPECT_EQ(cell(4, 0), app->cat.by_id(5)->title);
  EXPECT_EQ(app->_tree_selected(), nullptr);
}

TEST_F(SongsPage, ToWheelAppendsKeepsTwelveAndShowsTheWheel) {
  start(false);
  const std::vector<Song> before = app->wheel_songs.get();
  ASSERT_EQ(before.size(), 12u);
  QPushButton* to_wheel = action("🎡 Vers la roue");
  ASSERT_TRUE(to_wheel);

  QTest::mouseClick(to_wheel, Qt::LeftButton);  // nothing selected
  EXPECT_EQ(app->ctx().current_tab(), "songs");

  // A song already on the wheel: nothing happens, the page stays.
  app->_tree->selectRow(row_of(before[4].sid));
  QTest::mouseClick(to_wheel, Qt::LeftButton);
  EXPECT_EQ(app->ctx().current_tab(), "songs");
  EXPECT_EQ(app->wheel_songs.get(), before);

  std::set<int> on_wheel;
  for (const Song& s : before) on_wheel.insert(s.sid);
  int fresh = 1;
  while (on_wheel.count(fresh)) ++fresh;
  app->_tree->selectRow(row_of(fresh));
  QTest::mouseClick(to_wheel, Qt::LeftButton);
  EXPECT_EQ(app->ctx().current_tab(), "wheel");
  ASSERT_EQ(app->wheel_songs.get().size(), 12u);
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(app->wheel_songs.get()[i].sid, before[i + 1].sid);
  EXPECT_EQ(app->wheel_songs.get().back().sid, fresh);
  EXPECT_EQ(app->wheel_songs.get().back().title, app->cat.by_id(fresh)->title);
}

TEST_F(SongsPage, FailedSaveShowsOneErrorBoxAndEndsTheAction) {
  start(true);
  ReadOnlyDir ro(dir.path().toStdString());
  ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";

  // Favourite: the toggle stays in memory, the redraw is not reached.
  app->_tree->selectRow(2);
  const int sid = model()->song_at(2)->sid;
  QTest::mouseClick(action("⭐ Favori"), Qt::LeftButton);
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "error");
  EXPECT_EQ(dialogs.calls[0].title, "Erreur");
  EXPECT_TRUE(app->dm->is_fav(sid));
  EXPECT_EQ(app->_tree_selected()->sid, sid);

  // Launch dialog: the recording fails, the dialog stays open.
  app->_tree_dbl();
  QPointer<QDialog> dlg = app->_play_dlg;
  ASSERT_TRUE(dlg);
  QTest::mouseClick(button(dlg, "🎵 Avec paroles"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(dialogs.of_kind("error").size(), 2u);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->isVisible());
  dlg->close();
}

// What the screen shows, not what the model says: the rows alternate BG and
// BG_CARD in a grab of the table (a spot between the columns' texts).
TEST_F(SongsPage, RowsAlternateTheirBackgroundOnScreen) {
  start(false);
  root.resize(1440, 900);
  QApplication::processEvents();
  const QImage shot = app->_tree->viewport()->grab().toImage();
  const int x = app->_tree->columnViewportPosition(3) + 2;  // left edge of the centred track column
  for (int row = 0; row < 4; ++row) {
    const QRect r = app->_tree->visualRect(model()->index(row, 3));
    ASSERT_TRUE(r.isValid());
    const QColor seen = shot.pixelColor(x, r.top() + 2);
    EXPECT_EQ(seen.name(), QColor(row % 2 ? BG_CARD : BG).name()) << "row " << row;
  }
}

// The album and performer lists open as about 20 rows with a scroll bar, not
// as a list the height of the screen.
TEST_F(SongsPage, DropDownsShowAboutTwentyRows) {
  start(false);
  for (QComboBox* cb : {app->_album_cb, app->_artist_cb}) {
    cb->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = cb->view();
    ASSERT_TRUE(view->isVisible());
    const int row = view->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    const int rows_seen = view->viewport()->height() / row;
    EXPECT_GE(rows_seen, 18) << cb->objectName().toStdString();
    EXPECT_LE(rows_seen, 22) << cb->objectName().toStdString();
    EXPECT_TRUE(view->verticalScrollBar()->isVisible()) << cb->objectName().toStdString();
    cb->hidePopup();
    QApplication::processEvents();
  }
}

}  // namespace
