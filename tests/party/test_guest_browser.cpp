// Two phones in real headless Chromium (guest_phones.py, through Selenium)
// against the real guests' server, with the host's real Soirée page on the
// other side: the script asks the host to look at its page or to act, and
// this test answers from the widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/party.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "party/queue_model.h"
#include "party/soiree_page.h"
#include "tests/party/soiree_fixture.h"

namespace {

struct Phones : SoireeFixture {
  int row_of(const QString& singer) {
    for (int r = 0; r < table()->model()->rowCount(); ++r)
      if (table()->model()->index(r, QueueTableModel::Singer).data().toString() == singer) return r;
    return -1;
  }

  // The host's side of one request from the script.
  QString answer(const QString& command, const QString& argument) {
    if (command == "has") {
      // Shown as typed, markup and all, and marked as a guest's.
      const int r = row_of(argument);
      if (r < 0) return "fail: no row for " + argument;
      if (table()->model()->index(r, QueueTableModel::Source).data().toString() != "📱") return "fail: no 📱";
      return "ok";
    }
    if (command == "key") {
      // The key the phone chose, beside the row's version.
      const int r = row_of(argument.section(':', 0, 0));
      if (r < 0) return "fail: no row for " + argument;
      const QString version = table()->model()->index(r, QueueTableModel::VersionCol).data().toString();
      return version.endsWith("  " + argument.section(':', 1)) ? QString("ok") : "fail: " + version;
    }
    if (command == "remove") {
      const int r = row_of(argument);
      if (r < 0) return "fail: no row for " + argument;
      click_row(r, SoireePage::RowAction::remove);
      return row_of(argument) < 0 ? QString("ok") : "fail: still there";
    }
    if (command == "off") {
      port_ = tc->party().guests().port();
      return tc->party().set_guests(false) ? QString("fail: still on") : QString("ok");
    }
    if (command == "on") {
      if (!tc->party().set_guests(true)) return "fail: not on";
      return tc->party().guests().port() == port_ ? QString("ok") : QString("fail: another port");
    }
    if (command == "count")
      return table()->model()->rowCount() == argument.toInt()
                 ? QString("ok")
                 : QString("fail: %1 rows").arg(table()->model()->rowCount());
    if (command == "add") {
      // The host's own song, of a known length: the phones' waits count it.
      const Song& song = tc->catalogue().songs()[std::size_t(row_count_++)];
      tc->party().queue().set_duration(song.sid, Version{}, HOST_SONG_MS);
      return tc->party().queue().add(argument, song.sid, Version{}).ok() ? QString("ok")
                                                                         : QString("fail: refused");
    }
    if (command == "start") {
      // The head is sung, as a queue launch marks it.
      const auto next = tc->party().queue().next_waiting();
      if (!next) return "fail: nobody waits";
      return tc->party().queue().start(next->id).changed ? QString("ok") : QString("fail: not started");
    }
    if (command == "end")
      return tc->party().queue().finish_playing().changed ? QString("ok") : QString("fail");
    if (command == "limit")
      return tc->party().queue().set_max_per_singer(argument.toInt()).changed ? QString("ok")
                                                                              : QString("fail");
    return "fail: unknown command " + command;
  }

  // Runs guest_phones.py in `mode` against the guests' server.
  void run_phones(const QString& mode);

  int port_ = 0;
  int row_count_ = 0;
  static constexpr std::int64_t HOST_SONG_MS = 165'000;
};

TEST_F(Phones, TwoPhonesAndTheHostShareTheQueueOnStreams) { run_phones("stream"); }

TEST_F(Phones, TwoPhonesAndTheHostShareTheQueueByPolling) { run_phones("poll"); }

// Waits, "C'est bientôt à toi !", "À toi de chanter !" and a phone that
// slept while two songs passed.
TEST_F(Phones, EachPhoneIsToldItsTurnEvenAfterSleeping) { run_phones("turns"); }

void Phones::run_phones(const QString& mode) {
  QTest::mouseClick(page->findChild<QPushButton*>("soiree_guests"), Qt::LeftButton);
  ASSERT_TRUE(tc->party().guests().running());
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(tc->party().guests().port());
  const QString shots = QDir(QStringLiteral(VOXARIA_BINARY_DIR)).filePath("guest_shots");
  QDir().mkpath(shots);

  QProcess script;
  script.setProcessChannelMode(QProcess::SeparateChannels);
  QStringList measures;
  QString output;
  bool done = false;
  QObject::connect(&script, &QProcess::readyReadStandardOutput, [&] {
    while (script.canReadLine()) {
      const QString line = QString::fromUtf8(script.readLine()).trimmed();
      output += line + "\n";
      if (line.startsWith("host ")) {
        const QString rest = line.mid(5);
        const int space = rest.indexOf(' ');
        const QString reply = answer(rest.left(space), rest.mid(space + 1));
        script.write((reply + "\n").toUtf8());
      } else if (line.startsWith("measure ")) {
        measures << line.mid(8);
      } else if (line == "done") {
        done = true;
      }
    }
  });
  // The system Python: it has the Debian Selenium.
  script.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VOXARIA_SOURCE_DIR "/tests/party/guest_phones.py"), base,
                QString::fromStdString(tc->party().guests().token()), shots, mode});
  ASSERT_TRUE(script.waitForStarted(10'000)) << "python3 cannot start";
  QElapsedTimer clock;
  clock.start();
  while (script.state() != QProcess::NotRunning && clock.elapsed() < 240'000) QTest::qWait(10);
  if (script.state() != QProcess::NotRunning) script.kill();
  script.waitForFinished(5000);
  const QString errors = QString::fromUtf8(script.readAllStandardError());
  EXPECT_EQ(script.exitCode(), 0) << output.toStdString() << errors.toStdString();
  EXPECT_TRUE(done) << output.toStdString() << errors.toStdString();
  for (const QString& m : measures) std::printf("latency (ms): %s\n", qPrintable(m));
  // The queue file holds what the page shows.
  tc->party().queue().flush();
  if (mode != "turns") {
    EXPECT_EQ(SingerQueue(tc.queue_file).size(), 2);
  }
}

}  // namespace
