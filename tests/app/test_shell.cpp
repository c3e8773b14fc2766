#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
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
#include "app/qt_dialogs.h"
#include "app/startup.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

namespace {
struct Shell : ::testing::Test {
  ScriptedDialogs dialogs;
  QWidget root;
  std::unique_ptr<App> app;
  void SetUp() override {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 7;
    o.data_file = (test_home() + "/shell_data.json").toStdString();
    app = std::make_unique<App>(&root, o);
    root.show();
    QApplication::processEvents();
  }
  QWidget* shown_page() {
    QWidget* shown = nullptr;
    for (QWidget* p : std::as_const(app->_frames))
      if (p->isVisible()) {
        EXPECT_EQ(shown, nullptr) << "two pages visible";
        shown = p;
      }
    return shown;
  }
};
}  // namespace

TEST_F(Shell, WindowAndPagesAfterStart) {
  EXPECT_EQ(root.windowTitle(), "VOXARIA 2.0");
  EXPECT_EQ(root.minimumSize(), QSize(1280, 780));
  EXPECT_EQ(app->ctx().current_tab(), "home");
  EXPECT_EQ(app->_frames.size(), 7);
  for (const char* key : {"home", "wheel", "songs", "player", "history", "favorites", "settings"})
    EXPECT_TRUE(app->_frames.contains(key)) << key;
  EXPECT_EQ(shown_page(), app->_frames["home"]);
}

TEST_F(Shell, TabShowsOnePageAndUnknownKeyShowsNone) {
  app->_tab("songs");
  EXPECT_EQ(shown_page(), app->_frames["songs"]);
  app->_tab("nowhere");
  EXPECT_EQ(app->ctx().current_tab(), "nowhere");
  EXPECT_EQ(shown_page(), nullptr);
}

TEST_F(Shell, WheelStartsWithTwelveDistinctSongs) {
  ASSERT_EQ(app->wheel_songs.get().size(), std::min<size_t>(12, app->cat.songs().size()));
  std::set<int> ids;
  for (const Song& s : app->wheel_songs.get()) ids.insert(s.sid);
  EXPECT_EQ(ids.size(), app->wheel_songs.get().size());
}

TEST_F(Shell, FirstFocusOfHeaderSearchShowsSongsOnce) {
  app->search_var.set("abc");
  app->_search_entry->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_FALSE(app->_ph_active);
  EXPECT_EQ(app->ctx().current_tab(), "songs");
  EXPECT_EQ(app->search_var.get(), "");
  app->_tab("wheel");
  app->_search_entry->clearFocus();
  app->_search_entry->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(app->ctx().current_tab(), "wheel");
}

TEST_F(Shell, HeaderSearchTextIsTheSharedValue) {
  app->_search_entry->setFocus();
  QTest::keyClicks(app->_search_entry, "Lou");
  EXPECT_EQ(app->search_var.get(), "Lou");
  app->search_var.set("ZAZ");
  EXPECT_EQ(app->_search_entry->text(), "ZAZ");
}

TEST_F(Shell, ToastsStackAtTheSamePlaceAndCloseAfterThreeSeconds) {
  app->_toast("un");
  app->_toast("deux");
  app->_toast("trois");
  auto toasts = [&] {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "toast" && w->isVisible()) out.append(w);
    return out;
  };
  auto shown = toasts();
  ASSERT_EQ(shown.size(), 3);
  const QRect g = root.frameGeometry();
  for (QWidget* w : shown) {
    EXPECT_EQ(w->size(), QSize(360, 46));
    EXPECT_EQ(w->pos(), QPoint(g.right() + 1 - 380, g.bottom() + 1 - 76));
  }
  QTest::qWait(2800);
  EXPECT_EQ(toasts().size(), 3);
  QTest::qWait(500);
  EXPECT_EQ(toasts().size(), 0);
}

TEST_F(Shell, BrowseCancelKeepsFolderAndChoiceReplacesIt) {
  app->video_folder.set("/old");
  app->_browse();
  EXPECT_EQ(app->video_folder.get(), "/old");
  dialogs.directory_answers.push_back("/new/videos");
  app->_browse();
  EXPECT_EQ(app->video_folder.get(), "/new/videos");
  ASSERT_EQ(dialogs.of_kind("directory").size(), 2u);
  EXPECT_EQ(dialogs.of_kind("directory")[0].title, "Dossier vidéos");
}

// Only the user entering the field counts as its first focus; focus that
// arrives for other reasons (the window coming to the front, a popup closing,
// the program) leaves the page and the search alone.
TEST_F(Shell, FirstFocusCountsOnlyWhenTheUserEntersTheField) {
  const std::pair<Qt::FocusReason, bool> cases[] = {
      {Qt::MouseFocusReason, true},    {Qt::TabFocusReason, true},    {Qt::BacktabFocusReason, true},
      {Qt::ShortcutFocusReason, true}, {Qt::OtherFocusReason, false}, {Qt::ActiveWindowFocusReason, false},
      {Qt::PopupFocusReason, false},
  };
  for (const auto& [reason, enters] : cases) {
    app->_ph_active = true;
    app->_tab("home");
    app->search_var.set("abc");
    root.setFocus(Qt::OtherFocusReason);
    app->_search_entry->setFocus(reason);
    QApplication::processEvents();
    EXPECT_EQ(app->ctx().current_tab(), enters ? "songs" : "home") << "reason " << int(reason);
    EXPECT_EQ(app->search_var.get(), enters ? "" : "abc") << "reason " << int(reason);
  }
}

// Hiding the page that holds the focus gives it to the page shown, never to
// the header field.
TEST_F(Shell, SwitchingPagesKeepsTheFocusOffTheHeaderField) {
  app->_tab("songs");
  auto* songs_field = root.findChild<QLineEdit*>("songs_search");
  ASSERT_NE(songs_field, nullptr);
  songs_field->setFocus(Qt::MouseFocusReason);
  app->search_var.set("abc");
  app->_tab("wheel");
  QApplication::processEvents();
  EXPECT_FALSE(app->_search_entry->hasFocus());
  EXPECT_TRUE(app->_ph_active);
  EXPECT_EQ(app->ctx().current_tab(), "wheel");
  EXPECT_EQ(app->search_var.get(), "abc");
}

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
  QLocale::setDefault(QLocale(QLocale::English));
  ASSERT_TRUE(install_french_qt_texts(*QCoreApplication::instance())) << "qtbase_fr.qm is missing";
  QWidget parent;
  QtDialogs dialogs(&parent);

  QStringList buttons;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        for (QAbstractButton* b : box->buttons()) buttons.append(b->text());
        box->button(QMessageBox::No)->click();
      }
  });
  EXPECT_FALSE(dialogs.yes_no("Introuvable", "Choisir le fichier ?"));
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"&Non", "&Oui"}));

  QString look_in, accept;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* fd = qobject_cast<QFileDialog*>(w); fd && fd->isVisible()) {
        if (auto* l = fd->findChild<QLabel*>("lookInLabel")) look_in = l->text();
        if (auto* box = fd->findChild<QDialogButtonBox*>("buttonBox"))
          accept = box->buttons().isEmpty() ? QString() : box->buttons().front()->text();
        fd->reject();
      }
  });
  EXPECT_EQ(dialogs.choose_directory("Dossier vidéos"), "");
  EXPECT_EQ(look_in, "Voir dans :");
  EXPECT_EQ(accept, "&Choisir");
  QLocale::setDefault(QLocale::system());
}
