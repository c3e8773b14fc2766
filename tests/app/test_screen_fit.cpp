// The window on the screen it gets (run at 1440x900 and at 1280x780, the
// smallest the program supports), under a window manager (openbox in Xvfb)
// that frames it: the window, frame included, and every page fit, the
// audio panel open or not; the guests' code stays readable or gives way to
// "Afficher le code en grand". Screenshots land in build/screen_shots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>

#include "app/party.h"
#include "catalogue/catalogue.h"
#include "party/guest_server.h"
#include "party/qr_view.h"
#include "party/queue.h"
#include "tests/support/app_run.h"
#include "tests/support/media_wait.h"
#include "tests/support/x_input.h"

namespace {

const char* const PAGES[] = {"home",    "wheel",     "songs",    "player",
                             "history", "favorites", "settings", "soiree"};

struct ScreenFit : AppRun {
  void SetUp() override {
    ASSERT_TRUE(on_x11()) << "this test needs X11 (xvfb-run, QT_QPA_PLATFORM=xcb)";
    start_app([](AppOptions& o) {
      o.guest_host = "127.0.0.1";
      o.guest_port = 18950;
    });
    app->ctx().party().queue().clear();
    // Framed by the window manager, then fitted.
    ASSERT_TRUE(wait_until([&] { return window->frameGeometry() != window->geometry(); }, 10000))
        << "no window manager framed the window";
    ASSERT_TRUE(wait_until([&] { return avail().contains(window->frameGeometry()); }, 5000))
        << "the window and its frame do not fit the screen";
    wait_ms(200);
  }
  QRect avail() const { return window->screen()->availableGeometry(); }
  QString screen_name() const {
    const QSize s = window->screen()->size();
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
  }
  // The whole screen as the user sees it, frame included, kept for a look.
  QString shot(const QString& what) {
    QApplication::processEvents();
    wait_ms(150);
    const QString dir = qEnvironmentVariable("VOXARIA_RESOURCE_DIR") + "/screen_shots";
    QDir().mkpath(dir);
    const QString file = QStringLiteral("%1/%2_%3.png").arg(dir, screen_name(), what);
    EXPECT_TRUE(window->screen()->grabWindow(0).save(file));
    return file;
  }
  QRect in_window(QWidget* w) { return {w->mapTo(window.get(), QPoint(0, 0)), w->size()}; }
  void audio_panel(bool open) {
    auto* panel = find<QWidget>("audio_bar");
    if (panel->isVisible() != open) app->toggle_audio_panel();
    QApplication::processEvents();
    ASSERT_EQ(panel->isVisible(), open);
  }
};

TEST_F(ScreenFit, TheWindowWithItsFrameAndTheBottomBarFitTheScreen) {
  const QRect frame = window->frameGeometry(), inner = window->geometry();
  EXPECT_TRUE(avail().contains(frame));
  // The least size leaves room for the frame.
  EXPECT_LE(window->minimumWidth() + frame.width() - inner.width(), avail().width());
  EXPECT_LE(window->minimumHeight() + frame.height() - inner.height(), avail().height());
  // Never below the described least size where the screen has room for it.
  if (avail().width() >= 1280 + frame.width() - inner.width()) {
    EXPECT_EQ(window->minimumWidth(), 1280);
  }
  if (avail().height() >= 780 + frame.height() - inner.height()) {
    EXPECT_EQ(window->minimumHeight(), 780);
  }
  // Every label of the bottom bar on screen, whole.
  const QList<QLabel*> labels =
      find<QWidget>("bottom_bar")->findChildren<QLabel*>(QRegularExpression("^bar_.*_lbl$"));
  ASSERT_GE(labels.size(), 10);
  for (QLabel* l : labels) {
    const QRect global(l->mapToGlobal(QPoint(0, 0)), l->size());
    EXPECT_TRUE(avail().contains(global)) << l->text().toStdString();
    EXPECT_TRUE(window->rect().contains(in_window(l))) << l->text().toStdString();
  }
  shot("home");
}

// No page asks for more room than it gets: below its least size, a layout
// squeezes its widgets over one another.
TEST_F(ScreenFit, EveryPageFitsWithTheAudioPanelOpenOrClosed) {
  for (const bool open : {false, true}) {
    audio_panel(open);
    for (const char* key : PAGES) {
      SCOPED_TRACE(std::string(key) + (open ? " with the audio panel" : ""));
      app->show_page(key);
      QApplication::processEvents();
      QWidget* page = find<QWidget>(QStringLiteral("page_%1").arg(key));
      ASSERT_TRUE(page && page->isVisible());
      const QSize least = page->minimumSizeHint();
      EXPECT_LE(least.width(), page->width());
      EXPECT_LE(least.height(), page->height());
      if (open) shot(QStringLiteral("%1_audio").arg(key));
    }
  }
}

TEST_F(ScreenFit, TheGuestsCodeStaysReadableOrGivesWayToTheButton) {
  // Seven singers waiting, two songs each.
  const QStringList singers{"Léa", "Max", "Zoé", "Hugo", "Inès", "Paul", "Camille"};
  ASSERT_FALSE(app->ctx().party().queue().set_max_per_singer(3).save_error);
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < singers.size(); ++i)
      ASSERT_TRUE(app->ctx()
                      .party()
                      .queue()
                      .add(singers[i], app->ctx().catalogue().songs()[size_t(round * 10 + i)].sid,
                           {Voice::original, Lyrics::shown})
                      .ok());
  ASSERT_TRUE(app->ctx().party().set_guests(true));
  app->show_page("soiree");
  const QString url = app->ctx().party().guests().url();
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "with the audio panel" : "without the audio panel");
    audio_panel(open);
    wait_ms(200);
    const QString file = shot(open ? "soiree_guests_audio" : "soiree_guests");
    auto* qr = find<QrView>("soiree_qr");
    auto* big = find<QPushButton>("soiree_qr_big");
    auto* phones = find<QLabel>("soiree_phones");
    auto* address = find<QLabel>("soiree_guest_url");
    ASSERT_TRUE(big->isVisible());
    EXPECT_TRUE(phones->isVisible());
    // The side column's blocks lie one under the other, within the page.
    QRect last;
    for (const char* name :
         {"soiree_next", "soiree_clear", "soiree_limit", "soiree_guests_card", "soiree_singers_card"}) {
      const QRect r = in_window(find<QWidget>(name));
      EXPECT_GE(r.top(), last.bottom()) << name;
      last = r;
    }
    EXPECT_LE(last.bottom(), in_window(find<QWidget>("page_soiree")).bottom());
    // The code, when it shows, touches neither the address, the button nor
    // the count, and a phone's camera reads it on screen.
    if (qr->isVisible()) {
      EXPECT_GE(qr->module_px(), 3);
      for (QWidget* w : std::initializer_list<QWidget*>{address, big, phones})
        EXPECT_FALSE(in_window(qr).intersects(in_window(w))) << w->objectName().toStdString();
      QProcess zbar;
      zbar.start("zbarimg", {"--raw", "-q", file});
      ASSERT_TRUE(zbar.waitForFinished(30000)) << "zbarimg did not run";
      EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), url);
    }
    // Every waiting singer shows, heading included.
    auto* lines = find<QLabel>("soiree_singers");
    auto* scroll = find<QScrollArea>("soiree_singers_scroll");
    EXPECT_EQ(lines->text().count(u'·'), singers.size());
    EXPECT_GE(scroll->viewport()->height(), lines->heightForWidth(scroll->viewport()->width()))
        << "the singers are cut";
    EXPECT_TRUE(in_window(find<QWidget>("soiree_singers_card")).contains(in_window(scroll)));
  }
  // The common case keeps its code: a big screen, the panel closed.
  if (avail().height() >= 900) {
    audio_panel(false);
    EXPECT_TRUE(wait_until([&] { return find<QrView>("soiree_qr")->isVisible(); }, 3000));
  }
  app->ctx().party().set_guests(false);
}

}  // namespace
