/*
 * Drives the main window inside the test process, with Qt focus changes and key events instead of
 * a real pointer, then checks two helpers that need no running App: the window fitting arithmetic
 * and the startup choices of platform and language. The fixture gives each of its tests a new App
 * on a bare QWidget, with scripted dialogs answering for the user. A test acts through the App's
 * own calls or the widgets, then reads the result from the shared values behind ctx() and from
 * widgets found by object name. Those names are therefore a contract: a renamed widget makes its
 * lookup return null.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>
#include <optional>
#include <set>

#include "app/app.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/qt_dialogs.h"
#include "app/shell.h"
#include "app/startup.h"
#include "app/window_fit.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "catalogue/song_filter.h"
#include "playback/video_library.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

using namespace pal;

namespace {
// Keys as show_page takes them. A page's object name is "page_" followed by its key, and
// shown_page looks at these keys only.
constexpr const char* PAGES[] = {"home", "wheel", "songs", "player", "history", "favorites", "settings"};

// Members are destroyed in reverse order, so the App goes first, while the root widget and the
// dialogs it was given by pointer still exist. Keep app declared last.
struct WindowShell : ::testing::Test {
  ScriptedDialogs dialogs;
  QWidget root;
  std::unique_ptr<App> app;
  void SetUp() override {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 7;
    o.data_file = (test_home() + "/shell_data.json").toStdString();
    app = std::make_unique<App>(&root, o);
    // isVisible() is false for a child of a hidden window, so without this show no page would ever
    // count as shown.
    root.show();
    QApplication::processEvents();
  }
  QWidget* page(const QString& key) { return root.findChild<QWidget*>("page_" + key); }
  QLineEdit* search_entry() { return root.findChild<QLineEdit*>("search_entry"); }
  // Returns the visible page, or null when none is. The loop runs on after a match so that a
  // second visible page fails the test instead of hiding behind the first.
  QWidget* shown_page() {
    QWidget* shown = nullptr;
    for (const char* key : PAGES)
      if (QWidget* p = page(key); p && p->isVisible()) {
        EXPECT_EQ(shown, nullptr) << "two pages visible";
        shown = p;
      }
    return shown;
  }
};
}  // namespace

TEST_F(WindowShell, WindowAndPagesAfterStart) {
  EXPECT_EQ(root.windowTitle(), "VOXARIA 2.0");
  EXPECT_EQ(root.minimumSize(), QSize(1280, 780));
  EXPECT_EQ(app->ctx().shell().current_page(), "home");
  for (const char* key : PAGES) EXPECT_TRUE(page(key)) << key;
  EXPECT_EQ(shown_page(), page("home"));
}

TEST_F(WindowShell, TabShowsOnePageAndUnknownKeyShowsNone) {
  app->show_page("songs");
  EXPECT_EQ(shown_page(), page("songs"));
  app->show_page("nowhere");
  // The shell records the key as given, even though no page answers to it, and the page shown
  // before is hidden.
  EXPECT_EQ(app->ctx().shell().current_page(), "nowhere");
  EXPECT_EQ(shown_page(), nullptr);
}

TEST_F(WindowShell, WheelStartsWithTwelveDistinctSongs) {
  ASSERT_EQ(app->ctx().now_playing().wheel_songs().get().size(),
            std::min<size_t>(12, app->ctx().catalogue().songs().size()));
  // A repeated song would collapse in the set: twelve songs with one drawn twice leave eleven ids.
  std::set<int> ids;
  for (const Song& s : app->ctx().now_playing().wheel_songs().get()) ids.insert(s.sid);
  EXPECT_EQ(ids.size(), app->ctx().now_playing().wheel_songs().get().size());
}

TEST_F(WindowShell, FirstFocusOfHeaderSearchShowsSongsOnce) {
  // Some text has to be there first, or its clearing by the first focus could not be seen.
  app->ctx().search().text.set("abc");
  search_entry()->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(app->ctx().shell().current_page(), "songs");
  EXPECT_EQ(app->ctx().search().text.get(), "");
  app->show_page("wheel");
  // Setting the focus on a field that already has it sends no focus event. Dropping it first makes
  // the next call a genuine second entry.
  search_entry()->clearFocus();
  search_entry()->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(app->ctx().shell().current_page(), "wheel");
}

TEST_F(WindowShell, HeaderSearchTextIsTheSharedValue) {
  // Without an argument the reason is OtherFocusReason, which does not count as the user's first
  // entry, so typing starts with no page switch.
  search_entry()->setFocus();
  QTest::keyClicks(search_entry(), "Lou");
  EXPECT_EQ(app->ctx().search().text.get(), "Lou");
  app->ctx().search().text.set("ZAZ");
  EXPECT_EQ(search_entry()->text(), "ZAZ");
}

// Notifications are part of the window (no window of their own), 20 pixels
// in from its right and 30 up from its bottom; each lives 3 s on its own
// timer. A busy machine can only make them go later.
TEST_F(WindowShell, ToastsStackAtTheSamePlaceAndCloseAfterThreeSeconds) {
  // Started before the first notification, so the time measured covers at least the full life of
  // each one.
  QElapsedTimer since;
  since.start();
  app->notify("un");
  app->notify("deux");
  app->notify("trois");
  // Looks the notifications up afresh on each call and keeps the visible ones, so the same lambda
  // serves for the count now and for the wait until they are gone.
  auto toasts = [&] {
    QList<QWidget*> out;
    for (QWidget* w : root.findChildren<QWidget*>("toast"))
      if (w->isVisible()) out.append(w);
    return out;
  };
  auto shown = toasts();
  ASSERT_EQ(shown.size(), 3);
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "toast");
  for (QWidget* w : shown) {
    EXPECT_EQ(w->parentWidget(), &root);
    EXPECT_FALSE(w->isWindow());
    EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(w->size(), QSize(360, 46));
    // 380 is the width of 360 plus the margin of 20, and 76 the height of 46 plus 30. In a
    // 1280x780 window that is (900, 704), the same for all three since they lie over one another.
    EXPECT_EQ(w->pos(), QPoint(root.width() - 380, root.height() - 76));
    EXPECT_EQ(w->palette().color(QPalette::Window).name(), PURPLE);
    auto* label = w->findChild<QLabel*>("toast_label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font().family(), "Arial");
    EXPECT_EQ(label->font().pointSize(), 11);
    EXPECT_TRUE(label->font().bold());
    const QList<QTimer*> timers = w->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_TRUE(timers[0]->isSingleShot());
    EXPECT_EQ(timers[0]->interval(), 3000);
    // A coarse timer may fire up to 5% early, here at 2850 ms, which would break the lower bound
    // of 3000 ms checked at the end.
    EXPECT_EQ(timers[0]->timerType(), Qt::PreciseTimer);
  }
  // The newest on top.
  const QList<QWidget*> stack = root.findChildren<QWidget*>("toast", Qt::FindDirectChildrenOnly);
  // Qt keeps sibling widgets in stacking order, bottom first, and raising one moves it to the end
  // of the list, so the last child is the one on top.
  EXPECT_EQ(stack.last()->findChild<QLabel*>("toast_label")->text(), "trois");
  ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().isEmpty(); }, 30000)) << "the notifications stay";
  EXPECT_GE(since.elapsed(), 3000) << "gone before their 3 s";
}

TEST_F(WindowShell, BrowseCancelKeepsFolderAndChoiceReplacesIt) {
  app->ctx().videos().folder.set("/old");
  // No answer has been queued, which stands for the user cancelling the dialog.
  app->choose_video_folder();
  EXPECT_EQ(app->ctx().videos().folder.get(), "/old");
  dialogs.directory_answers.push_back("/new/videos");
  app->choose_video_folder();
  EXPECT_EQ(app->ctx().videos().folder.get(), "/new/videos");
  // The cancelled request is recorded too, so both calls did ask.
  ASSERT_EQ(dialogs.of_kind("directory").size(), 2u);
  EXPECT_EQ(dialogs.of_kind("directory")[0].title, "Dossier vidéos");
}

// Only the user entering the field counts as its first focus; focus that
// arrives for other reasons (the window coming to the front, a popup closing,
// the program) leaves the page and the search alone.
TEST_F(WindowShell, FirstFocusCountsOnlyWhenTheUserEntersTheField) {
  const std::pair<Qt::FocusReason, bool> cases[] = {
      {Qt::MouseFocusReason, true},    {Qt::TabFocusReason, true},    {Qt::BacktabFocusReason, true},
      {Qt::ShortcutFocusReason, true}, {Qt::OtherFocusReason, false}, {Qt::ActiveWindowFocusReason, false},
      {Qt::PopupFocusReason, false},
  };
  for (const auto& [reason, enters] : cases) {
    // A new window each time: the field's first focus is spent once.
    QWidget window;
    AppOptions o;
    o.dialogs = &dialogs;
    // The fixture's App is alive at the same time, so this one gets a data file of its own.
    o.data_file = (test_home() + "/shell_focus_data.json").toStdString();
    App fresh(&window, o);
    window.show();
    QApplication::processEvents();
    fresh.ctx().search().text.set("abc");
    // Parks the focus on the window itself, so that the next call really moves it even if the
    // field received it when the window opened.
    window.setFocus(Qt::OtherFocusReason);
    window.findChild<QLineEdit*>("search_entry")->setFocus(reason);
    QApplication::processEvents();
    EXPECT_EQ(fresh.ctx().shell().current_page(), enters ? "songs" : "home") << "reason " << int(reason);
    EXPECT_EQ(fresh.ctx().search().text.get(), enters ? "" : "abc") << "reason " << int(reason);
  }
}

// Hiding the page that holds the focus gives it to the page shown, never to
// the header field.
TEST_F(WindowShell, SwitchingPagesKeepsTheFocusOffTheHeaderField) {
  app->show_page("songs");
  auto* songs_field = root.findChild<QLineEdit*>("songs_search");
  ASSERT_NE(songs_field, nullptr);
  songs_field->setFocus(Qt::MouseFocusReason);
  app->ctx().search().text.set("abc");
  // Qt passes the focus of a widget being hidden along the tab chain, with the Tab reason.
  // Reaching the header field that way would look like the user's entry, open the songs page and
  // empty the search, hence the checks on all three.
  app->show_page("wheel");
  QApplication::processEvents();
  EXPECT_FALSE(search_entry()->hasFocus());
  EXPECT_EQ(app->ctx().shell().current_page(), "wheel");
  EXPECT_EQ(app->ctx().search().text.get(), "abc");
  // The field still waits for the user's first entry.
  search_entry()->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(app->ctx().shell().current_page(), "songs");
  EXPECT_EQ(app->ctx().search().text.get(), "");
}

// The window, frame included, within the screen's free area; the least size
// gives way to the frame only on a screen of the supported size or more.
TEST(WindowFit, RoomAndLeastSize) {
  // room is the largest size the window's inside may take, least the minimum size expected for it.
  struct Case {
    QSize available;
    QMargins frame;
    QSize room, least;
  };
  // Left, top, right, bottom: the frame takes 2 pixels of width and 25 of height, so 1440x900
  // leaves 1438x875.
  const QMargins openbox(1, 20, 1, 5);
  const Case cases[] = {
      {{1920, 1080}, openbox, {1918, 1055}, {1280, 780}},
      {{1440, 900}, openbox, {1438, 875}, {1280, 780}},
      {{1280, 780}, openbox, {1278, 755}, {1278, 755}},
      {{1280, 780}, {}, {1280, 780}, {1280, 780}},
      {{1300, 790}, openbox, {1298, 765}, {1280, 765}},
      {{800, 800}, {2, 2, 2, 2}, {796, 796}, {1280, 780}},  // not a supported screen
      {{1024, 768}, openbox, {1022, 743}, {1280, 780}},
  };
  for (const Case& c : cases) {
    // On a supported screen each side of the minimum is the smaller of the wanted size and the
    // room: 1300x790 leaves 1298x765, hence 1280x765. At 800x800 the width alone is too small, and
    // that is enough to keep the full 1280x780.
    const WindowFit fit = fit_window({1280, 780}, c.available, c.frame);
    EXPECT_EQ(fit.room, c.room) << c.available.width() << "x" << c.available.height();
    EXPECT_EQ(fit.minimum, c.least) << c.available.width() << "x" << c.available.height();
  }
}

// A platform is named when DISPLAY is set, either variable points to Wayland and QT_QPA_PLATFORM
// is not already set. The list "xcb;wayland" makes Qt try X11 first and fall back to Wayland;
// nullopt leaves the choice to Qt.
TEST(Startup, PlatformAskedForOnlyOnWaylandWithX11WithinReach) {
  struct Case {
    std::map<std::string, QByteArray> env;
    std::optional<QByteArray> platform;
  };
  const Case cases[] = {
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "xcb;wayland"},
      {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, "xcb;wayland"},
      {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}}, std::nullopt},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt},  // no X11 server: Wayland it is
      {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The environment comes in as a function, so the cases never touch the process's own
    // variables. A missing one reads as an empty array, as with qgetenv.
    const auto got = preferred_platform([&](const char* name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? QByteArray() : it->second;
    });
    EXPECT_EQ(got, c.platform);
  }
}

// Qt's own dialogs speak French once the translation is installed, whatever
// the system language.
TEST(Startup, QtDialogsSpeakFrench) {
  // With English as the default locale, French labels can only come from the installed
  // translation.
  QLocale::setDefault(QLocale(QLocale::English));
  ASSERT_TRUE(install_french_qt_texts(*QCoreApplication::instance())) << "qtbase_fr.qm is missing";
  QWidget parent;
  QtDialogs dialogs(&parent);

  QStringList buttons;
  // yes_no blocks until the box is answered, so the timer has to be set beforehand: it fires
  // inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        for (QAbstractButton* b : box->buttons()) buttons.append(b->text());
        // This click closes the box and lets yes_no return, with the false expected below.
        box->button(QMessageBox::No)->click();
      }
  });
  EXPECT_FALSE(dialogs.yes_no("Introuvable", "Choisir le fichier ?"));
  // Button order varies with the platform's style; sorting makes the comparison independent of it.
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"&Non", "&Oui"}));

  QString look_in, accept;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* fd = qobject_cast<QFileDialog*>(w); fd && fd->isVisible()) {
        // lookInLabel and buttonBox are object names inside Qt's own file dialog; a native system
        // dialog would not have them.
        if (auto* l = fd->findChild<QLabel*>("lookInLabel")) look_in = l->text();
        if (auto* box = fd->findChild<QDialogButtonBox*>("buttonBox"))
          accept = box->buttons().isEmpty() ? QString() : box->buttons().front()->text();
        // Ends the blocking call as a cancel, which choose_directory reports as an empty path.
        fd->reject();
      }
  });
  EXPECT_EQ(dialogs.choose_directory("Dossier vidéos"), "");
  EXPECT_EQ(look_in, "Voir dans :");
  EXPECT_EQ(accept, "&Choisir");
  // The default locale belongs to the whole process, so it is put back for the tests that follow.
  QLocale::setDefault(QLocale::system());
}
