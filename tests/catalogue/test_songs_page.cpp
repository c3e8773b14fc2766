/*
 * Drives the songs page with mouse clicks, key events and shared values, then compares what the
 * widgets, the history and the test context show with what the catalogue predicts. Each fixture
 * test calls start() first, which builds a context and a page in a visible window; the helpers
 * then look widgets up by object name or button text. Expected rows come from catalogue_ids(), a
 * plain filter written apart from the page's own search. Launches, message boxes and page changes
 * are read back from the lists kept in the test context. The last test builds the whole
 * application instead, to check that two search fields share one text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <set>

#include "app/app.h"
#include "app/palette.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "catalogue/song_filter.h"
#include "catalogue/song_table_model.h"
#include "catalogue/songs_page.h"
#include "members/data_mgr.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/test_context.h"

using namespace pal;

namespace {

// The songs page alone on a test context, filling its window. With
// `member`, "ana" is logged in with the favourites `favs`.
struct SongsPageTest : ::testing::Test {
  // Owns the window, and through Qt parentage the page too: `page` is a plain pointer that dies
  // with the context and is null until start() has run.
  std::unique_ptr<TestContext> tc;
  SongsPage* page = nullptr;

  // `favs` counts only when `member` is true. The window is shown and events are processed before
  // returning, because the tests read row rectangles, column widths and pixels, which need a
  // finished layout.
  void start(bool member = true, std::vector<int> favs = {}) {
    std::optional<TestContext::Member> m;
    if (member) m = TestContext::Member{"ana", std::move(favs)};
    tc = std::make_unique<TestContext>(m);
    page = new SongsPage(SongsPage::Services::of(**tc), &tc->window);
    auto* lay = new QVBoxLayout(&tc->window);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(page);
    tc->window.show();
    QApplication::processEvents();
  }

  AppContext& ctx() { return **tc; }
  const Catalogue& cat() { return ctx().catalogue(); }
  template <typename W>
  W* find(const char* name) {
    // A missing widget is reported by name but does not stop the test: null comes back, and most
    // callers dereference it at once.
    W* w = page->findChild<W*>(name);
    EXPECT_TRUE(w) << name;
    return w;
  }
  QTableView* tree() { return find<QTableView>("songs_tree"); }
  // Fetched from the view on each call, so a replaced model would be picked up; a model of another
  // type gives null.
  SongTableModel* model() { return qobject_cast<SongTableModel*>(tree()->model()); }
  QLabel* count() { return find<QLabel>("songs_count"); }
  QLineEdit* entry() { return find<QLineEdit>("songs_search"); }
  QComboBox* album_cb() { return find<QComboBox>("songs_album"); }
  QComboBox* artist_cb() { return find<QComboBox>("songs_artist"); }

  // Ids in row order, so comparing this list with another checks the order as well as the content.
  std::vector<int> shown_ids() {
    std::vector<int> out;
    for (int r = 0; r < model()->rowCount(); ++r) out.push_back(model()->song_at(r)->sid);
    return out;
  }
  QString cell(int row, int col, int role = Qt::DisplayRole) {
    return model()->index(row, col).data(role).toString();
  }
  // Gives -1 when the song is filtered out. Row numbers change with each sort or redraw, so ask
  // again after one instead of keeping the result.
  int row_of(int sid) {
    for (int r = 0; r < model()->rowCount(); ++r)
      if (model()->song_at(r)->sid == sid) return r;
    return -1;
  }
  bool has_selection() { return tree()->selectionModel()->hasSelection(); }
  // The point is in viewport coordinates, so mouse events must go to the table's viewport, not to
  // the table, and the row must be scrolled into view.
  QPoint row_point(int row, int col = 0) { return tree()->visualRect(model()->index(row, col)).center(); }
  // Aims at the middle of the heading, away from the edges, where a press could start a column
  // resize instead of a sort.
  void click_heading(int section) {
    QHeaderView* h = tree()->horizontalHeader();
    const int x = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
  }
  // `nth` counts only buttons whose text matches, as the decrement runs after the text test. With
  // nth = 1 the first match compares 1 and leaves 0, and the second match is returned. Null when
  // there are too few.
  static QPushButton* button(QWidget* in, const QString& text, int nth = 0) {
    for (QPushButton* b : in->findChildren<QPushButton*>())
      if (b->text() == text && nth-- == 0) return b;
    return nullptr;
  }
  // Searches everything below the page, so the buttons of a dialog parented to it count as well.
  // On the page itself, nth 0 is the original voice and nth 1 the sung one.
  QPushButton* action(const QString& text, int nth = 0) { return button(page, text, nth); }
  // The launch dialog on screen, or null.
  QDialog* open_dialog() {
    // A closed dialog can remain a child of the page until Qt deletes it, so being found is not
    // enough: it must also be visible.
    for (QDialog* d : page->findChildren<QDialog*>("dlg_play"))
      if (d->isVisible()) return d;
    return nullptr;
  }
  std::vector<DataMgr::HistoryEntry> history() { return ctx().members().history(); }
  // The search as first described: the text as typed, in the lower-cased title or performer.
  std::vector<int> catalogue_ids(const SongQuery& q) {
    // The typed text is matched as one piece, not word by word, so the page may rightly find more
    // songs than this does. An empty album or performer, or the "all" entry, sets no condition.
    // Results keep catalogue order.
    std::vector<int> out;
    for (const Song& s : cat().songs()) {
      const QString n = q.search.toLower();
      if (!q.album.isEmpty() && q.album != ALL_ALBUMS && s.album != q.album) continue;
      if (!q.artist.isEmpty() && q.artist != ALL_ARTISTS && s.artist != q.artist) continue;
      if (!n.isEmpty() && !s.title.toLower().contains(n) && !s.artist.toLower().contains(n)) continue;
      out.push_back(s.sid);
    }
    return out;
  }
};

// Every song of `expected` is among `shown`.
bool holds_all(const std::vector<int>& shown, const std::vector<int>& expected) {
  // Order and extra songs are ignored. An empty `expected` passes at once, so callers first assert
  // that it has entries.
  for (int sid : expected)
    if (std::find(shown.begin(), shown.end(), sid) == shown.end()) return false;
  return true;
}

TEST_F(SongsPageTest, StartsWithTheWholeCatalogueInOrder) {
  start();
  EXPECT_EQ(page->objectName(), "page_songs");
  const int n = cat().size();
  ASSERT_EQ(model()->rowCount(), n);
  for (int r = 0; r < n; ++r) ASSERT_EQ(model()->song_at(r)->sid, cat().songs()[size_t(r)].sid);
  EXPECT_EQ(count()->text(), QString("%1 chanson(s)").arg(n));
  EXPECT_EQ(find<QLabel>("songs_subtitle")->text(), QString("  ✦  %1 titres disponibles").arg(n));
  EXPECT_EQ(album_cb()->currentText(), "Tous les albums");
  // One more than the albums, for the "Tous les albums" entry at index 0; the first real album is
  // therefore item 1.
  EXPECT_EQ(album_cb()->count(), cat().albums().size() + 1);
  EXPECT_EQ(album_cb()->itemText(1), cat().albums().first());
  EXPECT_EQ(artist_cb()->currentText(), "Tous les artistes");
  EXPECT_EQ(artist_cb()->itemText(artist_cb()->count() - 1), cat().artists().last());

  // Cells, headings, row look.
  const Song& s0 = cat().songs()[0];
  EXPECT_EQ(cell(0, 0), s0.title);
  EXPECT_EQ(cell(0, 1), s0.artist);
  EXPECT_EQ(cell(0, 2), s0.album);
  EXPECT_EQ(cell(0, 3), QString::number(s0.piste));
  EXPECT_EQ(cell(0, 0, SongTableModel::RowIdRole), QString::number(s0.sid));
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(model()->headerData(c, Qt::Horizontal).toString(), SONG_HEADINGS[size_t(c)]);
  EXPECT_EQ(model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
  EXPECT_EQ(model()->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
  // Even rows use BG and odd rows BG_CARD; checking three rows shows that the colours alternate
  // instead of changing once.
  EXPECT_EQ(model()->index(0, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(BG));
  EXPECT_EQ(model()->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(BG_CARD));
  EXPECT_EQ(model()->index(2, 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(BG));
  EXPECT_EQ(tree()->rowHeight(0), 32);
  EXPECT_EQ(tree()->selectionMode(), QAbstractItemView::SingleSelection);
  // Columns: base widths, the table's spare width shared out evenly.
  const auto widths = song_column_widths(tree()->viewport()->width());
  int sum = 0;
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(tree()->columnWidth(c), widths[size_t(c)]);
    EXPECT_GE(tree()->columnWidth(c), SONG_COLUMN_WIDTHS[size_t(c)]);
    sum += tree()->columnWidth(c);
  }
  // 850 is the floor. A viewport of 1000 gives columns adding up to 1000 with no pixel lost in the
  // sharing, while one of 700 still gives 850.
  EXPECT_EQ(sum, std::max(850, tree()->viewport()->width()));
}

TEST_F(SongsPageTest, SearchFieldAndSharedTextAreOneFilter) {
  start();
  // Another writer of the text (the header's field): the page filters and
  // its field shows the text.
  ctx().search().text.set("Lou");
  EXPECT_EQ(entry()->text(), "Lou");
  const auto lou = catalogue_ids({"lou", "", ""});
  // Without at least one match, the comparisons below would pass on an empty table.
  ASSERT_FALSE(lou.empty());
  EXPECT_EQ(shown_ids(), lou);
  EXPECT_EQ(count()->text(), QString("%1 chanson(s)").arg(lou.size()));

  // Typing in the page's field writes the text; a space only separates
  // words, so the songs found stay.
  entry()->setFocus();
  // Puts the cursor after the last letter without selecting anything, so the space is appended and
  // "Lou" becomes "Lou " instead of being replaced.
  entry()->end(false);
  QTest::keyClick(entry(), Qt::Key_Space);
  EXPECT_EQ(ctx().search().text.get(), "Lou ");
  EXPECT_TRUE(holds_all(shown_ids(), lou));

  // The text is now "Lou zzzq". "Lou" alone has matches, so an empty table shows that every word
  // must be found, not just one.
  QTest::keyClicks(entry(), "zzzq");
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_EQ(count()->text(), "0 chanson(s)");

  // A capital accented letter is found by its lower case form, and by its
  // plain letter.
  for (const char* typed : {"é", "e"}) {
    ctx().search().text.set(QString::fromUtf8(typed));
    // The expected songs are those containing "é" in both rounds. Typing "e" may show many more,
    // which is why the check asks for inclusion and not equality.
    const auto accented = catalogue_ids({"é", "", ""});
    ASSERT_FALSE(accented.empty());
    EXPECT_TRUE(holds_all(shown_ids(), accented)) << typed;
  }
}

// What a French host types finds the song: accents, case and punctuation
// aside, each word in the title or the performer.
TEST_F(SongsPageTest, SearchAsPeopleType) {
  start();
  struct Case {
    const char* typed;
    QString title, artist;
  };
  // The cases cover different needs: "Dion Céline" reverses the word order, and "sil" and "daimer"
  // match only if an apostrophe is dropped, since turning it into a space would split "S'IL" into
  // two words.
  const Case cases[] = {
      {"celine dion", "POUR QUE TU M'AIMES ENCORE", "CÉLINE DION"},
      {"paroles paroles", "PAROLES, PAROLES", "DALIDA ET ALAIN DELON"},
      {"besoin de rien envie de toi", "BESOIN DE RIEN, ENVIE DE TOI", "PETER ET SLOANE"},
      {"Dion Céline", "MY HEART WILL GO ON", "CÉLINE DION"},
      {"sil suffisait daimer", "S'IL SUFFISAIT D'AIMER", "CÉLINE DION"},
  };
  for (const Case& c : cases) {
    entry()->setFocus();
    // Empties the field left by the previous case; otherwise the new characters would be added to
    // the old text.
    entry()->clear();
    // One key event per character, accented letters included.
    for (const QChar ch : QString::fromUtf8(c.typed)) {
      // The field inserts the text carried by the event, so the key code can stay unknown. This
      // lets "é" arrive as one typed character.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(entry(), &press);
    }
    EXPECT_EQ(ctx().search().text.get(), QString::fromUtf8(c.typed));
    // Other songs may be listed too; the case asks only that the wanted title and performer are
    // among them.
    bool found = false;
    for (int r = 0; r < model()->rowCount(); ++r) {
      const Song* s = model()->song_at(r);
      if (s->title == c.title && s->artist == c.artist) found = true;
      // Every word is there, in the title or the performer.
      for (const QString& w : search_fold(QString::fromUtf8(c.typed)).split(' '))
        EXPECT_TRUE(search_fold(s->title).contains(w) || search_fold(s->artist).contains(w))
            << c.typed << ": " << s->title.toStdString();
    }
    EXPECT_TRUE(found) << c.typed;
    EXPECT_EQ(count()->text(), QString("%1 chanson(s)").arg(model()->rowCount()));
  }
}

TEST_F(SongsPageTest, AlbumAndPerformerListsFilterAndCombine) {
  start();
  const QString album = cat().albums()[3];
  // The program sets the value: the list follows and the table is filtered.
  ctx().search().album.set(album);
  EXPECT_EQ(album_cb()->currentText(), album);
  EXPECT_EQ(shown_ids(), catalogue_ids({"", album, ""}));
  // Taking the performer from the second filtered row guarantees that album and performer together
  // match at least one song. The album therefore needs two songs or more.
  const QString artist = cat().by_id(shown_ids()[1])->artist;

  // The user picks from the list: the value follows. Keys move a closed list.
  artist_cb()->setFocus();
  const int target = artist_cb()->findText(artist);
  // Index 0 is the "all" entry and -1 means not found. Both are refused, because the next step
  // selects the entry just above the target.
  ASSERT_GT(target, 0);
  // Starts one entry higher so that a single Down key lands on the target. The last move is then
  // made by the user's key, not by the program.
  artist_cb()->setCurrentIndex(target - 1);
  QTest::keyClick(artist_cb(), Qt::Key_Down);
  EXPECT_EQ(ctx().search().artist.get(), artist);
  const auto both = catalogue_ids({"", album, artist});
  EXPECT_EQ(shown_ids(), both);
  // Strictly fewer songs than for the performer alone, which proves that the album condition is
  // still at work.
  EXPECT_LT(both.size(), catalogue_ids({"", "", artist}).size());

  // Resetting one list lifts only its own condition: the performer filter still holds until it is
  // reset as well.
  ctx().search().album.set("Tous les albums");
  EXPECT_EQ(shown_ids(), catalogue_ids({"", "", artist}));
  ctx().search().artist.set("Tous les artistes");
  EXPECT_EQ(model()->rowCount(), cat().size());
}

// Any write redraws, even one that keeps the text: a selection goes.
TEST_F(SongsPageTest, AWriteOfTheSameTextStillRedraws) {
  start();
  tree()->selectRow(3);
  ASSERT_TRUE(has_selection());
  // Writes the performer's current value back unchanged. Were equal values ignored, row 3 would
  // stay selected and the next check would fail.
  ctx().search().artist.set(ctx().search().artist.get());
  EXPECT_FALSE(has_selection());
  EXPECT_EQ(model()->rowCount(), cat().size());
}

TEST_F(SongsPageTest, HeadingClicksSortStablyAndTheRuleSurvivesFilters) {
  start();
  // Checks neighbouring rows by the performer's code points, not by language rules. Equal
  // performers must keep rising song ids in both directions, so a descending sort may not simply
  // reverse the ascending one.
  auto artists_sorted = [&](bool descending) {
    for (int r = 1; r < model()->rowCount(); ++r) {
      const Song* a = model()->song_at(r - 1);
      const Song* b = model()->song_at(r);
      const auto ka = a->artist.toStdU32String(), kb = b->artist.toStdU32String();
      if (ka == kb) {
        if (a->sid > b->sid)
          return ::testing::AssertionFailure() << "tie out of catalogue order at row " << r;
      } else if ((ka < kb) == descending) {
        // Reached when a pair goes the wrong way: for an ascending check "B" before "A" fails, for
        // a descending one "A" before "B" does.
        return ::testing::AssertionFailure() << "out of order at row " << r;
      }
    }
    return ::testing::AssertionSuccess();
  };
  // The first click on a heading sorts ascending, and a second click on the same one turns it to
  // descending.
  click_heading(1);
  EXPECT_EQ(model()->rowCount(), cat().size());
  EXPECT_TRUE(artists_sorted(false));
  click_heading(1);
  EXPECT_TRUE(artists_sorted(true));

  // A filter change shows catalogue order and keeps the sort state...
  ctx().search().text.set("a");
  EXPECT_EQ(shown_ids(), catalogue_ids({"a", "", ""}));
  // ...so the same heading flips the earlier direction (descending), over
  // the filtered rows.
  click_heading(1);
  // Sorting must neither bring back filtered songs nor drop any. The direction was descending
  // before the filter, so this click gives ascending.
  EXPECT_EQ(model()->rowCount(), int(catalogue_ids({"a", "", ""}).size()));
  EXPECT_TRUE(artists_sorted(false));

  // "N°" is numeric: 2 before 10; another heading starts ascending.
  ctx().search().text.set("");
  click_heading(3);
  int last = 0;
  for (int r = 0; r < model()->rowCount(); ++r) {
    const int piste = cell(r, 3).toInt();
    ASSERT_GE(piste, last) << r;
    last = piste;
  }
  // The numeric check needs a track number of two digits: sorted as text, 10 would come before 2,
  // but a list of single digits would look right either way.
  EXPECT_GE(last, 10);
  EXPECT_EQ(tree()->horizontalHeader()->isSortIndicatorShown(), false);
}

TEST_F(SongsPageTest, DoubleClickOpensTheLaunchDialogAndCancelRecordsNothing) {
  start();
  // Without a selection a double-click does nothing.
  emit tree()->doubleClicked(model()->index(0, 0));
  QApplication::processEvents();
  EXPECT_EQ(open_dialog(), nullptr);

  const int row = 5;
  // A copy, so the later checks on the dialog do not depend on what the model holds by then.
  const Song song = *model()->song_at(row);
  // A real double-click: press and release, then the second press.
  QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, row_point(row, 1));
  QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, row_point(row, 1));
  QApplication::processEvents();
  // The dialog is modal, yet control is back in the test while it is open. It must not be run with
  // a blocking call, or this line would wait for it to close.
  QDialog* dlg = open_dialog();
  ASSERT_TRUE(dlg);
  EXPECT_EQ(dlg->windowTitle(), "Lancer");
  EXPECT_EQ(dlg->size(), QSize(400, 400));
  // Equal minimum and maximum sizes are what make the dialog impossible to resize.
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
  // Finding a second button with the same text shows that both voices offer the choice; the first
  // match alone would prove only one.
  ASSERT_TRUE(button(dlg, "🎵 Avec paroles", 1));
  ASSERT_TRUE(button(dlg, "🎼 Sans paroles", 1));

  QTest::mouseClick(button(dlg, "Annuler"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(open_dialog(), nullptr);
  EXPECT_TRUE(tc->launches.empty());
  EXPECT_TRUE(history().empty());
}

TEST_F(SongsPageTest, DialogVersionLaunchesRecordsTheSongAndCloses) {
  start();
  struct Case {
    const char* text;
    int nth;
    Version version;
    const char* mode;
  };
  // The same two captions appear under each voice, so text and position together name the version:
  // position 0 is the original voice, 1 the sung one.
  const Case cases[] = {{"🎵 Avec paroles", 0, {Voice::original, Lyrics::shown}, "avec paroles"},
                        {"🎼 Sans paroles", 0, {Voice::original, Lyrics::hidden}, "sans paroles"},
                        {"🎵 Avec paroles", 1, {Voice::sung, Lyrics::shown}, "chante avec paroles"},
                        {"🎼 Sans paroles", 1, {Voice::sung, Lyrics::hidden}, "chante sans paroles"}};
  // Moves down one row per case, so each launch has its own song and a stale history entry cannot
  // pass for the new one.
  int row = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const Song song = *model()->song_at(row);
    // The row advances here, so the signal below uses row - 1: in the first case row 10 is
    // selected and row 10 is double-clicked.
    tree()->selectRow(row++);
    emit tree()->doubleClicked(model()->index(row - 1, 0));
    // A guarded pointer, because closing may delete the dialog; it then turns null and can still
    // be tested after the click.
    QPointer<QDialog> dlg = open_dialog();
    ASSERT_TRUE(dlg);
    QTest::mouseClick(button(dlg, c.text, c.nth), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isNull() || !dlg->isVisible());
    ASSERT_FALSE(tc->launches.empty());
    EXPECT_EQ(tc->launches.back().first.sid, song.sid);
    EXPECT_EQ(tc->launches.back().second, c.version);
    const auto h = history();
    ASSERT_FALSE(h.empty());
    // The newest entry comes first in the history, so index 0 is the launch just made.
    EXPECT_EQ(h[0].id, song.sid);
    EXPECT_EQ(h[0].title, song.title);
    EXPECT_EQ(h[0].artist, song.artist);
    EXPECT_EQ(h[0].mode, c.mode);
  }
  // Four cases give exactly four launches and four entries, so no click launches or records twice.
  EXPECT_EQ(tc->launches.size(), 4u);
  EXPECT_EQ(history().size(), 4u);
}

TEST_F(SongsPageTest, ActionBarVersionsNeedASelectionAndRecordTheSong) {
  start();
  // Looked up once, before any dialog exists, and used both without and with a selection.
  QPushButton* chante_sans = action("🎼 Sans paroles", 1);
  ASSERT_TRUE(chante_sans);
  QTest::mouseClick(chante_sans, Qt::LeftButton);
  ASSERT_EQ(tc->dialogs.calls.size(), 1u);
  EXPECT_EQ(tc->dialogs.calls[0].kind, "information");
  EXPECT_EQ(tc->dialogs.calls[0].title, "Info");
  EXPECT_EQ(tc->dialogs.calls[0].text, "Sélectionnez une chanson.");
  EXPECT_TRUE(tc->launches.empty());
  EXPECT_TRUE(history().empty());

  const int row = 3;
  QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, row_point(row));
  const Song song = *model()->song_at(row);
  // The click hit a single cell, but the whole row has to be selected.
  ASSERT_TRUE(tree()->selectionModel()->isRowSelected(row, {}));
  QTest::mouseClick(chante_sans, Qt::LeftButton);
  ASSERT_EQ(tc->launches.size(), 1u);
  EXPECT_EQ(tc->launches[0].first.sid, song.sid);
  EXPECT_EQ(tc->launches[0].second, (Version{Voice::sung, Lyrics::hidden}));
  const auto h = history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].id, song.sid);
  EXPECT_EQ(h[0].mode, "chante sans paroles");
  QTest::mouseClick(action("🎵 Avec paroles", 0), Qt::LeftButton);
  EXPECT_EQ(tc->launches.back().second, (Version{Voice::original, Lyrics::shown}));
  EXPECT_EQ(history()[0].mode, "avec paroles");
}

TEST_F(SongsPageTest, FavouriteTogglesTheStarAndRedrawsInCatalogueOrder) {
  start(true, {7});
  DataMgr& dm = ctx().members();
  EXPECT_EQ(cell(row_of(7), 0), "★ " + cat().by_id(7)->title);
  QPushButton* fav = action("⭐ Favori");
  ASSERT_TRUE(fav);
  // Nothing selected: nothing happens.
  QTest::mouseClick(fav, Qt::LeftButton);
  EXPECT_TRUE(dm.is_fav(7));

  click_heading(0);  // sorted by title
  // Guards the checks below: the title sort must put another song than number 1 on top, or going
  // back to catalogue order would be harder to see.
  ASSERT_NE(shown_ids()[0], 1);
  const int sid = shown_ids()[0];
  tree()->selectRow(0);
  QTest::mouseClick(fav, Qt::LeftButton);
  EXPECT_TRUE(dm.is_fav(sid));
  // An empty query sets no condition, so this is the whole catalogue in its own order.
  EXPECT_EQ(shown_ids(), catalogue_ids({}));  // catalogue order again
  EXPECT_EQ(cell(row_of(sid), 0), "★ " + cat().by_id(sid)->title);
  EXPECT_FALSE(has_selection());

  // The redraw moved the rows and cleared the selection, so the row of song 7 is looked up anew.
  tree()->selectRow(row_of(7));
  QTest::mouseClick(fav, Qt::LeftButton);
  EXPECT_FALSE(dm.is_fav(7));
  EXPECT_EQ(cell(row_of(7), 0), cat().by_id(7)->title);
  EXPECT_TRUE(tc->dialogs.calls.empty());

  // The sort state stayed: the same heading now sorts by title descending.
  click_heading(0);
  const auto title = [&](int r) { return model()->song_at(r)->title.toStdU32String(); };
  // Comparing the two ends is enough to tell the directions apart: the earlier click on this
  // heading sorted ascending, so this one must put the greatest title first.
  EXPECT_GT(title(0), title(model()->rowCount() - 1));
}

TEST_F(SongsPageTest, StarsFollowTheMemberOnlyAtTheNextRedraw) {
  // Song 2 sits in row 1 and song 5 in row 4, as catalogue order starts at id 1; the cells below
  // rely on that.
  start(true, {2});
  ctx().members().logout();
  EXPECT_EQ(cell(1, 0), "★ " + cat().by_id(2)->title);  // not redrawn yet
  tree()->selectRow(4);
  QTest::mouseClick(action("⭐ Favori"), Qt::LeftButton);  // nobody logged in: no change, redrawn
  EXPECT_EQ(cell(1, 0), cat().by_id(2)->title);
  EXPECT_EQ(cell(4, 0), cat().by_id(5)->title);
  EXPECT_FALSE(has_selection());
}

TEST_F(SongsPageTest, ToWheelAppendsKeepsTwelveAndShowsTheWheel) {
  start(false);
  // A copy, needed because the list is compared after the wheel has changed.
  const std::vector<Song> before = ctx().now_playing().wheel_songs().get();
  ASSERT_EQ(before.size(), 12u);
  QPushButton* to_wheel = action("🎡 Vers la roue");
  ASSERT_TRUE(to_wheel);

  QTest::mouseClick(to_wheel, Qt::LeftButton);  // nothing selected
  EXPECT_TRUE(tc->pages.isEmpty());

  // A song already on the wheel: nothing happens, the page stays.
  tree()->selectRow(row_of(before[4].sid));
  QTest::mouseClick(to_wheel, Qt::LeftButton);
  EXPECT_TRUE(tc->pages.isEmpty());
  EXPECT_EQ(ctx().now_playing().wheel_songs().get(), before);

  std::set<int> on_wheel;
  for (const Song& s : before) on_wheel.insert(s.sid);
  // Finds the smallest id not on the wheel: with 1, 2 and 4 taken it stops at 3. With twelve songs
  // on the wheel it can go no further than 13.
  int fresh = 1;
  while (on_wheel.count(fresh)) ++fresh;
  tree()->selectRow(row_of(fresh));
  QTest::mouseClick(to_wheel, Qt::LeftButton);
  EXPECT_EQ(tc->pages, QStringList{"wheel"});
  const std::vector<Song>& after = ctx().now_playing().wheel_songs().get();
  ASSERT_EQ(after.size(), 12u);
  // The list moves up by one: the first song drops out, the old entry 1 becomes entry 0, and the
  // new song takes the last of the twelve places.
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(after[i].sid, before[i + 1].sid);
  EXPECT_EQ(after.back().sid, fresh);
  EXPECT_EQ(after.back().title, cat().by_id(fresh)->title);
}

TEST_F(SongsPageTest, FailedSaveShowsOneErrorBoxAndEndsTheAction) {
  start(true);
  ReadOnlyDir ro(tc->dir.path().toStdString());
  // Some accounts can write despite the folder's permissions. Saves would then succeed and the
  // error checks below would fail for an unrelated reason.
  ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";

  // Favourite: the toggle stays in memory, the redraw is not reached.
  tree()->selectRow(2);
  const int sid = model()->song_at(2)->sid;
  QTest::mouseClick(action("⭐ Favori"), Qt::LeftButton);
  ASSERT_EQ(tc->dialogs.calls.size(), 1u);
  EXPECT_EQ(tc->dialogs.calls[0].kind, "error");
  EXPECT_EQ(tc->dialogs.calls[0].title, "Erreur");
  EXPECT_TRUE(ctx().members().is_fav(sid));
  // A redraw clears the selection, so the row still being selected shows that the action stopped
  // at the failed save.
  EXPECT_TRUE(tree()->selectionModel()->isRowSelected(2, {}));

  // Launch dialog: the recording fails, the dialog stays open.
  emit tree()->doubleClicked(model()->index(2, 0));
  QPointer<QDialog> dlg = open_dialog();
  ASSERT_TRUE(dlg);
  QTest::mouseClick(button(dlg, "🎵 Avec paroles"), Qt::LeftButton);
  QApplication::processEvents();
  // The list of boxes is never emptied here: one error comes from the favourite and one from this
  // launch, which makes two.
  ASSERT_EQ(tc->dialogs.of_kind("error").size(), 2u);
  // The launch was made although recording it failed, so launching comes before saving, and
  // closing the dialog comes after both.
  EXPECT_EQ(tc->launches.size(), 1u);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->isVisible());
  dlg->close();
}

// What the screen shows, not what the model says: the page's own background,
// and the rows alternate BG and BG_CARD in a grab of the table (a spot
// between the columns' texts).
TEST_F(SongsPageTest, PageAndRowsShowTheirBackgroundsOnScreen) {
  start(false);
  QApplication::processEvents();
  // Through the window: a grab of the page alone would fill in its palette.
  const QImage window_shot = tc->window.grab().toImage();
  // Samples 3 pixels in from the page's top right corner, translated to window coordinates.
  EXPECT_EQ(window_shot.pixelColor(page->mapTo(&tc->window, QPoint(page->width() - 3, 3))).name(),
            QColor(BG).name());
  const QImage shot = tree()->viewport()->grab().toImage();
  const int x = tree()->columnViewportPosition(3) + 2;  // left edge of the centred track column
  for (int row = 0; row < 4; ++row) {
    const QRect r = tree()->visualRect(model()->index(row, 3));
    ASSERT_TRUE(r.isValid());
    const QColor seen = shot.pixelColor(x, r.top() + 2);
    // Names are compared as "#rrggbb", which leaves transparency out of the comparison.
    EXPECT_EQ(seen.name(), QColor(row % 2 ? BG_CARD : BG).name()) << "row " << row;
  }
}

// The album and performer lists open as about 20 rows with a scroll bar, not
// as a list the height of the screen.
TEST_F(SongsPageTest, DropDownsShowAboutTwentyRows) {
  start(false);
  for (QComboBox* cb : {album_cb(), artist_cb()}) {
    cb->showPopup();
    QApplication::processEvents();
    QAbstractItemView* view = cb->view();
    ASSERT_TRUE(view->isVisible());
    // The height of one row turns pixels into a count: a 500 pixel viewport with 25 pixel rows
    // shows 20. It must be above zero, as it is the divisor.
    const int row = view->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    const int rows_seen = view->viewport()->height() / row;
    EXPECT_GE(rows_seen, 18) << cb->objectName().toStdString();
    EXPECT_LE(rows_seen, 22) << cb->objectName().toStdString();
    EXPECT_TRUE(view->verticalScrollBar()->isVisible()) << cb->objectName().toStdString();
    // Closes this list before the other one opens, so the two popups are never on screen together.
    cb->hidePopup();
    QApplication::processEvents();
  }
}

// In the program the header's search field and this page's field show one
// text, and either one filters the table.
TEST(SongsPageInApp, HeaderSearchAndPageSearchAreOneFilter) {
  // The dialogs, window and folder are declared before the application, so they are destroyed
  // after it and outlive the pointers and path it was given.
  ScriptedDialogs dialogs;
  QWidget root;
  QTemporaryDir dir{test_home() + "/songs-XXXXXX"};
  AppOptions o;
  o.dialogs = &dialogs;
  o.seed = 11;
  o.data_file = std::filesystem::path(dir.path().toStdString()) / "voxaria_data.json";
  App app(&root, o);
  root.show();
  app.show_page("songs");
  QApplication::processEvents();
  auto* header = root.findChild<QLineEdit*>("search_entry");
  auto* field = root.findChild<QLineEdit*>("songs_search");
  auto* table = root.findChild<QTableView*>("songs_tree");
  ASSERT_TRUE(header && field && table);
  // Counts plain matches as the fixture's filter does, but expects `text` already in lower case.
  auto filtered = [&](const QString& text) {
    int n = 0;
    for (const Song& s : app.ctx().catalogue().songs())
      if (s.title.toLower().contains(text) || s.artist.toLower().contains(text)) ++n;
    return n;
  };

  header->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  QTest::keyClicks(header, "Lou");
  EXPECT_EQ(field->text(), "Lou");
  // Makes sure that the row counts compared next are not both zero.
  ASSERT_GT(filtered("lou"), 0);
  EXPECT_EQ(table->model()->rowCount(), filtered("lou"));

  field->setFocus();
  field->end(false);
  QTest::keyClick(field, Qt::Key_Space);
  EXPECT_EQ(header->text(), "Lou ");
  // A space only separates words.
  EXPECT_EQ(table->model()->rowCount(), filtered("lou"));
  // Typed in the page's field, yet also checked in the header: the text has to travel both ways.
  QTest::keyClicks(field, "zzq");
  EXPECT_EQ(header->text(), "Lou zzq");
  EXPECT_EQ(table->model()->rowCount(), 0);
}

}  // namespace
