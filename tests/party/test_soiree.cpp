// The Soirée page and the singer dialog, each on a test context with its own
// queue file: rows in play order, the row buttons, the order switch,
// clearing, launching the head, and adding a song for a singer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "members/data_mgr.h"
#include "party/queue.h"
#include "party/queue_model.h"
#include "party/singer_dialog.h"
#include "party/soiree_page.h"
#include "playback/audio_settings.h"
#include "playback/video_library.h"
#include "tests/party/soiree_fixture.h"

using namespace pal;

namespace {

// Sung voice with hidden lyrics differs from ORIG in both fields, so a version lost on its way to
// a row, a launch or the history would show up in the comparisons.
const Version ORIG{Voice::original, Lyrics::shown};
const Version SUNG_BARE{Voice::sung, Lyrics::hidden};
using RowAction = SoireePage::RowAction;

struct Soiree : SoireeFixture {
  const std::vector<Song>& songs = tc->catalogue().songs();

  QString cell(int row, int column) { return table()->model()->index(row, column).data().toString(); }
  // Each row as "singer/title".
  QStringList rows() {
    QStringList out;
    for (int r = 0; r < table()->model()->rowCount(); ++r)
      out << cell(r, QueueTableModel::Singer) + "/" + cell(r, QueueTableModel::Title);
    return out;
  }
  std::uint64_t add(const char* singer, int song_index, Version v = ORIG) {
    const auto added = tc->party().queue().add(singer, songs[song_index].sid, v);
    EXPECT_TRUE(added.ok()) << added.refusal.toStdString();
    return added.id;
  }
  QString t(int i) const { return songs[i].title; }
};

}  // namespace

TEST_F(Soiree, RowsFollowTheQueueInEitherOrder) {
  EXPECT_TRUE(w<QLabel>("soiree_empty")->isVisible());
  EXPECT_FALSE(table()->isVisible());
  EXPECT_FALSE(w<QPushButton>("soiree_next")->isEnabled());
  EXPECT_TRUE(w<QPushButton>("soiree_arrival")->isChecked());

  add("Léa", 1);
  add("Léa", 2, SUNG_BARE);
  ASSERT_TRUE(
      tc->party().queue().add("<b>Max</b>", songs[3].sid, ORIG, SingerQueue::Source::guest, "phone-1").ok());
  // Every change reaches the page at once, without a show.
  EXPECT_TRUE(table()->isVisible());
  EXPECT_EQ(rows(), (QStringList{"Léa/" + t(1), "Léa/" + t(2), "<b>Max</b>/" + t(3)}));
  EXPECT_EQ(cell(2, QueueTableModel::Position), "3");
  EXPECT_EQ(cell(0, QueueTableModel::Artist), songs[1].artist);
  EXPECT_EQ(cell(1, QueueTableModel::VersionCol), "Chanté sans");
  const QModelIndex version = table()->model()->index(1, QueueTableModel::VersionCol);
  EXPECT_EQ(version.data(Qt::ForegroundRole).value<QColor>().name(), QString(PURPLE));
  EXPECT_EQ(cell(0, QueueTableModel::Source), "");
  EXPECT_EQ(cell(2, QueueTableModel::Source), "📱");
  EXPECT_EQ(w<QLabel>("soiree_count")->text(), "  ✦  3 chanson(s) en attente");
  auto* singers = w<QLabel>("soiree_singers");
  EXPECT_EQ(singers->textFormat(), Qt::PlainText);  // a guest's name is never markup
  EXPECT_EQ(singers->text(), "Léa\u00A0\u00A0·\u00A0\u00A02     <b>Max</b>\u00A0\u00A0·\u00A0\u00A01");

  QTest::mouseClick(w<QPushButton>("soiree_rotation"), Qt::LeftButton);
  EXPECT_EQ(tc->party().queue().order(), SingerQueue::Order::rotation);
  EXPECT_TRUE(w<QPushButton>("soiree_rotation")->isChecked());
  EXPECT_FALSE(w<QPushButton>("soiree_arrival")->isChecked());
  EXPECT_EQ(rows(), (QStringList{"Léa/" + t(1), "<b>Max</b>/" + t(3), "Léa/" + t(2)}));
  QTest::mouseClick(w<QPushButton>("soiree_arrival"), Qt::LeftButton);
  EXPECT_EQ(rows(), (QStringList{"Léa/" + t(1), "Léa/" + t(2), "<b>Max</b>/" + t(3)}));
}

TEST_F(Soiree, RowButtonsMoveAndRemove) {
  add("Léa", 1);
  add("Max", 2);
  add("Zoé", 3);
  click_row(2, RowAction::up);
  EXPECT_EQ(rows(), (QStringList{"Léa/" + t(1), "Zoé/" + t(3), "Max/" + t(2)}));
  click_row(0, RowAction::down);
  EXPECT_EQ(rows(), (QStringList{"Zoé/" + t(3), "Léa/" + t(1), "Max/" + t(2)}));
  click_row(0, RowAction::up);  // already first: nothing moves
  click_row(2, RowAction::down);
  EXPECT_EQ(rows(), (QStringList{"Zoé/" + t(3), "Léa/" + t(1), "Max/" + t(2)}));
  QStringList said;
  std::function<void()> undo;
  QObject::connect(&tc.ctx->shell(), &Shell::notify_action_requested,
                   [&](const QString& msg, const QString& label, const std::function<void()>& action) {
                     said << msg + " [" + label + "]";
                     undo = action;
                   });
  click_row(1, RowAction::remove);
  EXPECT_EQ(rows(), (QStringList{"Zoé/" + t(3), "Max/" + t(2)}));
  // The file holds what the page shows.
  {
    tc->party().queue().flush();
    SingerQueue reread(tc.queue_file);
    ASSERT_EQ(reread.size(), 2);
    EXPECT_EQ(reread.entries()[0].singer, "Zoé");
  }
  // The removal's notification puts the song back in its place.
  EXPECT_EQ(said, QStringList{"✕  Léa : " + t(1) + " retiré [Annuler]"});
  ASSERT_TRUE(undo);
  undo();
  EXPECT_EQ(rows(), (QStringList{"Zoé/" + t(3), "Léa/" + t(1), "Max/" + t(2)}));
  tc->party().queue().flush();
  EXPECT_EQ(SingerQueue(tc.queue_file).size(), 3);
}

TEST_F(Soiree, ChangesFromAnotherThreadArriveOnTheWindowsThread) {
  // A direct connection runs on the emitting thread (the page's own would be
  // queued to the window's thread whoever emits): it tells where the context
  // announced the change.
  std::atomic<int> heard{0};
  std::atomic<bool> elsewhere{false};
  QThread* const window_thread = tc.window.thread();
  QObject::connect(
      &tc->party(), &Party::queue_changed, &tc->party(),
      [&] {
        if (QThread::currentThread() != window_thread) elsewhere = true;
        ++heard;
      },
      Qt::DirectConnection);
  std::thread guest([this] {
    tc->party().queue().add("Invité", songs[7].sid, ORIG, SingerQueue::Source::guest, "phone-2");
  });
  guest.join();
  QTRY_VERIFY(heard > 0);
  EXPECT_FALSE(elsewhere);
  QTRY_COMPARE(table()->model()->rowCount(), 1);
  EXPECT_EQ(cell(0, QueueTableModel::Source), "📱");
}

TEST_F(Soiree, ClearingAsksFirst) {
  add("Léa", 1);
  add("Max", 2);
  QTest::mouseClick(w<QPushButton>("soiree_clear"), Qt::LeftButton);  // answered "no"
  ASSERT_EQ(tc.dialogs.of_kind("yes_no").size(), 1u);
  EXPECT_EQ(tc.dialogs.of_kind("yes_no")[0].title, "Vider la file");
  EXPECT_EQ(tc.dialogs.of_kind("yes_no")[0].text, "Retirer les 2 chansons de la file ?");
  EXPECT_EQ(tc->party().queue().size(), 2);
  tc.dialogs.yes_no_answers.push_back(true);
  QTest::mouseClick(w<QPushButton>("soiree_clear"), Qt::LeftButton);
  EXPECT_EQ(tc->party().queue().size(), 0);
  EXPECT_TRUE(w<QLabel>("soiree_empty")->isVisible());
  EXPECT_FALSE(w<QPushButton>("soiree_clear")->isEnabled());
  tc->party().queue().flush();
  EXPECT_EQ(SingerQueue(tc.queue_file).size(), 0);
}

TEST_F(Soiree, LaunchNextPlaysTheHeadAndRecordsIt) {
  ASSERT_TRUE(tc->party().queue().add("Max", 999999, ORIG).ok());  // not in the catalogue: passed over
  add("ÄNA", 4, SUNG_BARE);                                        // the member "ana"
  add("Max", 5);
  tc->videos().folder.set(tc.dir.path());
  QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  ASSERT_EQ(tc.launches.size(), 1u);
  EXPECT_EQ(tc.launches[0].first.sid, songs[4].sid);
  EXPECT_EQ(tc.launches[0].second, SUNG_BARE);
  EXPECT_EQ(rows(), QStringList{"Max/" + t(5)});
  EXPECT_EQ(tc.toasts, QStringList{"🎤  ÄNA — " + t(4)});
  // In the singer's history once it plays, and once only.
  EXPECT_TRUE(tc->members().history().empty());
  tc->party().song_started();
  tc->party().song_started();
  const auto history = tc->members().history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, songs[4].sid);
  EXPECT_EQ(history[0].mode, "chante sans paroles");
  // The song ends: it leaves the queue file.
  ASSERT_TRUE(tc->party().queue().playing());
  tc->party().song_ended();
  EXPECT_FALSE(tc->party().queue().playing());
  tc->party().queue().flush();
  EXPECT_EQ(SingerQueue(tc.queue_file).size(), 1);
}

// "Passer" and "Absent" / "De retour" on the rows: the order the page shows
// is what "Lancer le suivant" takes, in the key each singer last sang in.
TEST_F(Soiree, PassAndAbsentRowsAndTheirKeys) {
  SingerQueue& q = tc->party().queue();
  add("Léa", 1);
  add("Max", 2);
  add("Zoé", 3);
  add("Léa", 4);
  q.remember_key("Max", songs[2].sid, 2);
  q.remember_key("ZOÉ", songs[3].sid, -3);
  tc->videos().folder.set(tc.dir.path());
  EXPECT_EQ(cell(1, QueueTableModel::VersionCol), "Orig + paroles  +2");
  EXPECT_EQ(cell(2, QueueTableModel::VersionCol), "Orig + paroles  −3");
  EXPECT_EQ(cell(0, QueueTableModel::VersionCol), "Orig + paroles");

  click_row(0, RowAction::pass);  // Léa is not there yet
  EXPECT_EQ(rows(), (QStringList{"Max/" + t(2), "Léa/" + t(1), "Zoé/" + t(3), "Léa/" + t(4)}));
  click_row(1, RowAction::pass);  // still not: the end of her round
  EXPECT_EQ(rows(), (QStringList{"Max/" + t(2), "Zoé/" + t(3), "Léa/" + t(1), "Léa/" + t(4)}));
  click_row(0, RowAction::absent);  // Max stepped out: his row stays, dimmed
  EXPECT_EQ(cell(0, QueueTableModel::Singer), "Max  · absent");
  const QModelIndex dim = table()->model()->index(0, QueueTableModel::Title);
  EXPECT_EQ(dim.data(Qt::ForegroundRole).value<QColor>().name(), QString(TXT_DIM));
  EXPECT_TRUE(q.absent("max"));

  tc->audio().key.set(5);  // the last singer's key does not carry over
  QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  ASSERT_EQ(tc.launches.size(), 1u);
  EXPECT_EQ(tc.launches[0].first.sid, songs[3].sid);  // Zoé, past the absent Max
  EXPECT_EQ(tc->audio().key.get(), -3);
  // A key moved while her song plays is hers for next time.
  tc->audio().key.set(-1);
  EXPECT_EQ(q.remembered_key("Zoé", songs[3].sid), -1);
  tc->party().song_ended();
  tc->audio().key.set(4);  // nothing queued plays: nobody's
  EXPECT_EQ(q.remembered_key("Zoé", songs[3].sid), -1);

  EXPECT_EQ(rows(), (QStringList{"Max  · absent/" + t(2), "Léa/" + t(1), "Léa/" + t(4)}));
  click_row(0, RowAction::absent);  // "De retour": back at his place, first
  EXPECT_EQ(rows(), (QStringList{"Max/" + t(2), "Léa/" + t(1), "Léa/" + t(4)}));
  QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  ASSERT_EQ(tc.launches.size(), 2u);
  EXPECT_EQ(tc.launches[1].first.sid, songs[2].sid);
  EXPECT_EQ(tc->audio().key.get(), 2);
  tc->party().song_ended();
  QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  ASSERT_EQ(tc.launches.size(), 3u);
  EXPECT_EQ(tc.launches[2].first.sid, songs[1].sid);
  EXPECT_EQ(tc->audio().key.get(), 0);  // nothing remembered: the song's own key
}

// The queue waits for its folder: nothing is taken while it is gone, and the
// host hears of it once.
TEST_F(Soiree, AGoneFolderTakesNothing) {
  add("Léa", 4);
  tc->videos().folder.set(tc.dir.path() + "/débranché");
  for (int i = 0; i < 2; ++i) QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  EXPECT_TRUE(tc.launches.empty());
  EXPECT_EQ(rows(), QStringList{"Léa/" + t(4)});
  EXPECT_EQ(tc.toasts, QStringList{"⚠  Dossier vidéos introuvable : la file attend"});
  tc->videos().folder.set(tc.dir.path());
  QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  EXPECT_EQ(tc.launches.size(), 1u);
}

// "Attente": the songs before each row, each for its known length (4 min
// while unknown), and a countdown between two singers; nothing for the rows
// that play at no known time, and the rows after them not delayed by them.
TEST_F(Soiree, RowsSayWhenTheirSongShouldStart) {
  SingerQueue& q = tc->party().queue();
  tc->videos().folder.set(tc.dir.path());
  constexpr std::int64_t S = 1000, MIN = 60 * S;
  q.set_duration(songs[0].sid, ORIG, 3 * MIN);
  q.set_duration(songs[1].sid, ORIG, 5 * MIN + 20 * S);
  add("Léa", 0);
  add("Max", 1);
  const std::uint64_t marked = add("Zoé", 2);
  add("Noé", 3);
  add("Léa", 4);
  add("Max", 5);
  q.mark(marked, SingerQueue::State::missing);
  q.set_absent("Noé", true);
  const auto waits = [&] {
    QStringList out;
    for (int r = 0; r < table()->model()->rowCount(); ++r) out << cell(r, QueueTableModel::Wait);
    return out;
  };
  EXPECT_EQ(table()->model()->headerData(QueueTableModel::Wait, Qt::Horizontal).toString(), "Attente");
  // 0; 3:00 + 10 s; -; -; 3:10 + 5:20 + 10 s = 8:40; 8:40 + 4:00 + 10 s = 12:50.
  EXPECT_EQ(waits(), (QStringList{"< 1 min", "~3 min", "", "", "~9 min", "~13 min"}));

  // A length read meanwhile (a launch, or a look at the file): the rows
  // after that song move at once.
  q.set_duration(songs[4].sid, ORIG, 30 * S);
  EXPECT_EQ(waits(), (QStringList{"< 1 min", "~3 min", "", "", "~9 min", "~9 min"}));
  // The head is being sung: what is left of it, then the countdown.
  QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  ASSERT_EQ(tc.launches.size(), 1u);
  EXPECT_EQ(rows().first(), "Max/" + t(1));
  EXPECT_EQ(waits(), (QStringList{"~3 min", "", "", "~9 min", "~9 min"}));

  // The smallest window keeps the columns in view and the titles readable:
  // the artist goes to the title's tooltip.
  QHeaderView* head = table()->horizontalHeader();
  EXPECT_FALSE(head->isSectionHidden(QueueTableModel::Artist));
  page->resize(1280, 760);
  QApplication::processEvents();
  EXPECT_LE(head->length(), table()->viewport()->width());
  EXPECT_GE(head->sectionSize(QueueTableModel::Title), 150);
  EXPECT_TRUE(head->isSectionHidden(QueueTableModel::Artist));
  EXPECT_EQ(table()->model()->index(0, QueueTableModel::Title).data(Qt::ToolTipRole).toString(),
            t(1) + " — " + songs[1].artist);
}

// The singer dialog on its own.
struct Dialog : ::testing::Test {
  TestContext tc{TestContext::Member{.name = "ana"}};
  const std::vector<Song>& songs = tc->catalogue().songs();
  QPointer<SingerDialog> dlg;

  void open(int song_index) {
    dlg = new SingerDialog(SingerDialog::Services::of(*tc), songs[song_index], &tc.window);
    dlg->show();
    QApplication::processEvents();
  }
  template <typename T = QWidget>
  T* w(const QString& name) {
    auto* found = dlg->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  void add_as(const QString& name, const char* version_button) {
    w<QLineEdit>("singer_name")->setText(name);
    QTest::mouseClick(w<QPushButton>(version_button), Qt::LeftButton);
    QApplication::processEvents();
  }
};

TEST_F(Dialog, OffersTheMemberThenTheNightsSingers) {
  for (const char* n : {"Léa", "max", "Zoé", "Max", "ANA"}) tc->party().queue().add(n, songs[0].sid, ORIG);
  // The member first, then the newest singers, each once whatever the case.
  EXPECT_EQ(SingerDialog::offered_names(tc->members(), tc->party()),
            (QStringList{"ana", "Max", "Zoé", "Léa"}));
  for (int i = 0; i < 12; ++i) tc->party().queue().add(QString("S%1").arg(i), songs[1].sid, ORIG);
  const QStringList offered = SingerDialog::offered_names(tc->members(), tc->party());
  ASSERT_EQ(offered.size(), 10);
  EXPECT_EQ(offered.first(), "ana");
  EXPECT_EQ(offered[1], "S11");

  open(3);
  EXPECT_EQ(w<QLineEdit>("singer_name")->text(), "ana");
  EXPECT_EQ(w<QLabel>("singer_song")->text(), songs[3].title);
  QTest::mouseClick(w<QPushButton>("singer_pick_2"), Qt::LeftButton);
  EXPECT_EQ(w<QLineEdit>("singer_name")->text(), offered[2]);
  EXPECT_EQ(dlg->findChild<QPushButton*>("singer_pick_10"), nullptr);
}

TEST_F(Dialog, AddsWithTheVersionAndSaysWhere) {
  tc->party().queue().add("Léa", songs[0].sid, ORIG);
  open(3);
  add_as("  Zoé ", "singer_add_chante_sans");
  EXPECT_TRUE(dlg.isNull() || !dlg->isVisible());
  ASSERT_EQ(tc->party().queue().size(), 2);
  const SingerQueue::Entry e = tc->party().queue().entries()[1];
  EXPECT_EQ(e.singer, "Zoé");
  EXPECT_EQ(e.song, songs[3].sid);
  EXPECT_EQ(e.version, SUNG_BARE);
  EXPECT_EQ(e.source, SingerQueue::Source::host);
  EXPECT_EQ(tc.toasts.last(), "Zoé : " + songs[3].title + " ajouté (n° 2)");
}

// "Tonalité": the key the named singer last sang the song in, remembered
// with the song.
TEST_F(Dialog, TheKeyIsPresetForTheSingerAndRemembered) {
  SingerQueue& q = tc->party().queue();
  q.remember_key("Léa", songs[3].sid, 2);
  open(3);
  auto* key = w<QLabel>("singer_key");
  EXPECT_EQ(key->text(), "± 0");  // "ana": nothing remembered
  w<QLineEdit>("singer_name")->setText("LÉA");
  EXPECT_EQ(key->text(), "+ 2");
  for (int i = 0; i < 6; ++i) QTest::mouseClick(w<QPushButton>("singer_key_up"), Qt::LeftButton);
  EXPECT_EQ(key->text(), "+ 6");  // no further than the key control goes
  for (int i = 0; i < 9; ++i) QTest::mouseClick(w<QPushButton>("singer_key_down"), Qt::LeftButton);
  EXPECT_EQ(key->text(), "− 3");
  QTest::mouseClick(w<QPushButton>("singer_add_orig_paroles"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(q.remembered_key("léa", songs[3].sid), -3);
  EXPECT_EQ(q.entries().at(0).key, -3);
  // Back to the song's own key: forgotten.
  open(3);
  w<QLineEdit>("singer_name")->setText("Léa");
  EXPECT_EQ(w<QLabel>("singer_key")->text(), "− 3");
  for (int i = 0; i < 3; ++i) QTest::mouseClick(w<QPushButton>("singer_key_up"), Qt::LeftButton);
  QTest::mouseClick(w<QPushButton>("singer_add_chante_sans"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(q.remembered_key("Léa", songs[3].sid), 0);
}

TEST_F(Dialog, ARefusedNameKeepsTheDialogOpen) {
  for (int i = 0; i < 3; ++i) tc->party().queue().add("Max", songs[i].sid, ORIG);
  struct Case {
    QString name;
    QString message;
  };
  const Case cases[] = {
      {"   ", "Nom vide"},
      {"\u3164\u200B", "Nom vide"},
      {"max", "max a déjà 3 chansons en attente"},
      {QString("Bad") + QChar(0x202E) + "name", "Caractères non autorisés dans le nom"},
      {QString(31, 'x'), "Nom trop long (30 caractères maximum)"},
  };
  open(5);
  for (const Case& c : cases) {
    add_as(c.name, "singer_add_orig_paroles");
    ASSERT_FALSE(dlg.isNull());
    EXPECT_TRUE(dlg->isVisible()) << c.name.toStdString();
    EXPECT_EQ(w<QLabel>("singer_msg")->text(), c.message);
  }
  EXPECT_EQ(tc->party().queue().size(), 3);
  EXPECT_TRUE(tc.toasts.isEmpty());
  dlg->close();
}

TEST_F(Soiree, TheLimitPerSingerIsTheHostsChoiceAndIsKept) {
  EXPECT_EQ(w<QLabel>("soiree_limit")->text(), "3");
  for (int i = 0; i < 3; ++i) add("Léa", i);
  EXPECT_FALSE(tc->party().queue().add("Léa", songs[3].sid, ORIG).ok());
  QTest::mouseClick(w<QPushButton>("soiree_limit_up"), Qt::LeftButton);
  EXPECT_EQ(w<QLabel>("soiree_limit")->text(), "4");
  EXPECT_TRUE(tc->party().queue().add("Léa", songs[3].sid, ORIG).ok());
  tc->party().queue().flush();
  EXPECT_EQ(SingerQueue(tc.queue_file).max_per_singer(), 4);  // a restart keeps the host's choice
  for (int i = 0; i < 5; ++i) QTest::mouseClick(w<QPushButton>("soiree_limit_down"), Qt::LeftButton);
  EXPECT_EQ(w<QLabel>("soiree_limit")->text(), "1");
  EXPECT_EQ(rows().size(), 4);  // songs already waiting stay, after a restart too
  tc->party().queue().flush();
  EXPECT_EQ(SingerQueue(tc.queue_file).size(), 4);
  EXPECT_FALSE(tc->party().queue().add("Max", songs[5].sid, ORIG).ok() &&
               tc->party().queue().add("Max", songs[6].sid, ORIG).ok());
}

// A launch whose file search runs the event loop (its progress window, a
// question) is the only one: a countdown tick, a click on "Suivant" or a
// page's launch arriving meanwhile starts nothing, and no entry is taken
// twice or lost.
TEST_F(Soiree, OneLaunchAtATime) {
  add("Léa", 4);
  add("Max", 5);
  tc->videos().folder.set(tc.dir.path());
  int nested = 0;
  tc->party().set_player({.find =
                              [&](const Song&, Version) {
                                ++nested;
                                EXPECT_FALSE(tc->party().play_next());
                                tc->party().launch(songs[9], ORIG);
                                QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
                                return std::optional<QString>(QStringLiteral("/v.mp4"));
                              },
                          .play =
                              [&](const Song& s, Version v, const std::optional<QString>&, bool) {
                                tc.launches.emplace_back(s, v);
                                return true;
                              }});
  QTest::mouseClick(w<QPushButton>("soiree_next"), Qt::LeftButton);
  EXPECT_EQ(nested, 1);
  ASSERT_EQ(tc.launches.size(), 1u);
  EXPECT_EQ(tc.launches[0].first.sid, songs[4].sid);
  EXPECT_EQ(tc->party().queue().playing()->singer, "Léa");
  EXPECT_EQ(rows(), QStringList{"Max/" + t(5)});
}

// The host shuts one phone out from a guest's row: its songs leave, the
// others stay, and it adds no more; and the per-phone limit is the host's.
TEST_F(Soiree, AHostLimitsAndBlocksAPhone) {
  EXPECT_EQ(w<QLabel>("soiree_phone_limit")->text(), "3");
  QTest::mouseClick(w<QPushButton>("soiree_phone_limit_up"), Qt::LeftButton);
  EXPECT_EQ(w<QLabel>("soiree_phone_limit")->text(), "4");
  EXPECT_EQ(tc->party().queue().max_per_phone(), 4);

  const QString a = "192.168.1.20";
  auto& q = tc->party().queue();
  ASSERT_TRUE(q.add("Léa", songs[0].sid, ORIG, SingerQueue::Source::guest, "tel-a", a).ok());
  ASSERT_TRUE(q.add("Bob", songs[1].sid, ORIG, SingerQueue::Source::guest, "tel-b", "192.168.1.21").ok());
  ASSERT_TRUE(q.add("Zoé", songs[2].sid, ORIG, SingerQueue::Source::guest, "tel-other-id", a).ok());
  ASSERT_TRUE(q.add("Max", songs[3].sid, ORIG).ok());
  QTRY_COMPARE(table()->model()->rowCount(), 4);

  // A click on the row's 📱 opens its menu; the host picks the block and says yes.
  tc.dialogs.yes_no_answers.push_back(true);
  QString offered;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    auto* block = menu->findChild<QAction*>("soiree_block_phone");
    ASSERT_NE(block, nullptr);
    offered = block->text();
    menu->setActiveAction(block);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
                    table()->visualRect(table()->model()->index(2, QueueTableModel::Source)).center());
  EXPECT_EQ(offered, "Bloquer ce téléphone");
  ASSERT_EQ(tc.dialogs.of_kind("yes_no").size(), 1u);
  EXPECT_EQ(tc.dialogs.of_kind("yes_no")[0].title, "Bloquer ce téléphone");
  EXPECT_EQ(tc.dialogs.of_kind("yes_no")[0].text,
            "Retirer ses 2 chansons de la file et refuser ses demandes jusqu'à la fin de la soirée ?");
  QTRY_COMPARE(rows(), (QStringList{"Bob/" + t(1), "Max/" + t(3)}));
  EXPECT_TRUE(q.blocked(a));
  EXPECT_FALSE(q.add("Léa", songs[4].sid, ORIG, SingerQueue::Source::guest, "tel-new", a).ok());
}

// "Message à la salle": what the host types or pastes reaches the night's
// room_message as one plain line of 80 characters at most; "Effacer" clears
// it, and a change made elsewhere shows in the field.
TEST_F(Soiree, TheMessageToTheRoomIsOnePlainLine) {
  auto* field = w<QLineEdit>("soiree_message");
  auto* clear = w<QPushButton>("soiree_message_clear");
  SharedText& shared = tc->party().room_message();
  EXPECT_EQ(field->maxLength(), Party::ROOM_MESSAGE_MAX);
  EXPECT_FALSE(clear->isEnabled());

  // Typed: the field keeps the space before the next word, the room gets
  // the line trimmed; markup is only characters.
  QTest::keyClicks(field, " <b>Bon</b> ");
  EXPECT_EQ(field->text(), " <b>Bon</b> ");
  EXPECT_EQ(shared.get(), "<b>Bon</b>");
  QTest::keyClicks(field, "anniversaire");
  EXPECT_EQ(shared.get(), "<b>Bon</b> anniversaire");
  EXPECT_TRUE(clear->isEnabled());

  // Pasted over the whole line.
  const struct {
    QString pasted, field, shared;
  } cases[] = {
      {"<i>Salut</i>\u0007", "<i>Salut</i>", "<i>Salut</i>"},
      {"\u001b[31mRouge\u0001 !", "[31mRouge !", "[31mRouge !"},
      {"Bonne\tsoirée à\u0085 tous  ", "Bonne soirée à tous  ", "Bonne soirée à tous"},
      {QString(100, u'x'), QString(80, u'x'), QString(80, u'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pasted.toStdString());
    QApplication::clipboard()->setText(c.pasted);
    field->selectAll();
    QTest::keySequence(field, QKeySequence::Paste);
    EXPECT_EQ(field->text(), c.field);
    EXPECT_EQ(shared.get(), c.shared);
  }

  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(shared.get(), "");
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(clear->isEnabled());

  shared.set("Joyeux anniversaire Camille !");
  EXPECT_EQ(field->text(), "Joyeux anniversaire Camille !");
  EXPECT_TRUE(clear->isEnabled());
  shared.set("");
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(clear->isEnabled());
}
