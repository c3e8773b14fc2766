// The settings page on a real App: every control stays bound to the shared
// values it edits, whoever writes them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "app/app.h"
#include "app/item_canvas.h"
#include "members/data_mgr.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_plugins.h"

namespace {

[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);

struct Settings : ::testing::Test {
  ScriptedDialogs dialogs;
  std::unique_ptr<QWidget> root;
  QTemporaryDir dir{test_home() + "/settings-XXXXXX"};
  std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "voxaria_data.json";
  std::unique_ptr<App> app;
  QWidget* page = nullptr;

  void start() {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 13;
    o.data_file = file;
    o.vlc_options = {"--aout=adummy", "--vout=dummy"};
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), o);
    root->show();
    app->_tab("settings");
    QApplication::processEvents();
    page = app->_frames["settings"];
  }
  void SetUp() override { start(); }
  void TearDown() override {
    if (app->_login_dlg) delete app->_login_dlg.data();
    app.reset();
    root.reset();
  }
  template <typename T>
  T* find(QWidget* in, const QString& name) {
    auto* found = in->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  QSlider* slider(const char* key) { return find<QSlider>(page, QString("settings_slider_") + key); }
  QString value(const char* key) { return find<QLabel>(page, QString("settings_value_") + key)->text(); }
  void click(const char* name) { QTest::mouseClick(find<QPushButton>(page, name), Qt::LeftButton); }
};

const struct {
  const char* key;
  int start;
} ROWS[] = {{"vol_general", 80}, {"vol_micro", 70}, {"eq_bass", 50}, {"eq_mid", 50}, {"eq_treble", 50}};

}  // namespace

TEST_F(Settings, StartState) {
  EXPECT_TRUE(page->isVisible());
  for (const auto& r : ROWS) {
    EXPECT_EQ(slider(r.key)->value(), r.start) << r.key;
    EXPECT_EQ(value(r.key), QString::number(r.start)) << r.key;
  }
  EXPECT_EQ(app->_pitch_lbl_s->text(), app->_pitch_str());
  EXPECT_EQ(find<QLineEdit>(page, "settings_folder")->text(), "");
  EXPECT_EQ(app->_settings_user_lbl->text(), "Non connecté");
  EXPECT_FALSE(app->_settings_logout_btn->isVisible());
  // Every section heading, in order, top to bottom.
  int last_y = -1;
  for (const char* heading : {"📁  Dossier vidéos NAS", "🔊  Volume", "🎛  Égaliseur",
                              "🎵  Tonalité (demi-tons)", "👤  Compte membre"}) {
    QLabel* found = nullptr;
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->text() == QString::fromUtf8(heading)) found = l;
    ASSERT_NE(found, nullptr) << heading;
    const int y = found->mapTo(page, QPoint()).y();
    EXPECT_GT(y, last_y) << heading;
    last_y = y;
  }
}

TEST_F(Settings, GeneralVolumeIsOneValueEverywhere) {
  // The user's step on this page: the panel, the player and the bar follow.
  QTest::keyClick(slider("vol_general"), Qt::Key_Left);
  EXPECT_EQ(app->vol_general.get(), 79);
  EXPECT_EQ(value("vol_general"), "79");
  EXPECT_EQ(find<QSlider>(app->_audio_bar, "slider_vol_general")->value(), 79);
  EXPECT_EQ(find<QLabel>(app->_audio_bar, "value_vol_general")->text(), "79");
  EXPECT_EQ(find<QSlider>(app->root, "pl_vol_slider")->value(), 79);
  EXPECT_EQ(app->_vol_lbl->text(), "Vol 79%");

  // And back: the panel's slider moves this one.
  app->_toggle_audio_bar();
  QTest::keyClick(find<QSlider>(app->_audio_bar, "slider_vol_general"), Qt::Key_PageDown);
  const int v = app->vol_general.get();
  EXPECT_LT(v, 79);
  EXPECT_EQ(slider("vol_general")->value(), v);
  EXPECT_EQ(value("vol_general"), QString::number(v));
}

TEST_F(Settings, OtherRowsFollowTheirValues) {
  for (const auto& r : ROWS) {
    QTest::keyClick(slider(r.key), Qt::Key_Right);
    EXPECT_EQ(slider(r.key)->value(), r.start + 1) << r.key;
  }
  EXPECT_EQ(app->vol_micro.get(), 71);
  EXPECT_EQ(app->eq_bass.get(), 51);
  EXPECT_EQ(app->eq_mid.get(), 51);
  EXPECT_EQ(app->eq_treble.get(), 51);
  app->eq_mid.set(12);  // a write by the program moves the slider and label
  EXPECT_EQ(slider("eq_mid")->value(), 12);
  EXPECT_EQ(value("eq_mid"), "12");
}

TEST_F(Settings, FolderFieldAndChooser) {
  auto* field = find<QLineEdit>(page, "settings_folder");
  field->setFocus();
  QTest::keyClicks(field, "/srv/karaoke");
  EXPECT_EQ(app->video_folder.get(), "/srv/karaoke");
  click("settings_browse");  // cancelled
  EXPECT_EQ(field->text(), "/srv/karaoke");
  dialogs.directory_answers.push_back("/mnt/nas/videos");
  click("settings_browse");
  EXPECT_EQ(app->video_folder.get(), "/mnt/nas/videos");
  EXPECT_EQ(field->text(), "/mnt/nas/videos");
  EXPECT_EQ(dialogs.of_kind("directory")[0].title, "Dossier vidéos");
}

TEST_F(Settings, PitchButtonsAndAudioReset) {
  click("settings_pitch_up");
  click("settings_pitch_up");
  EXPECT_EQ(app->pitch_var.get(), 2);
  EXPECT_EQ(app->_pitch_lbl_s->text(), app->_pitch_str());
  click("settings_pitch_down");
  EXPECT_EQ(app->pitch_var.get(), 1);
  click("settings_pitch_reset");
  EXPECT_EQ(app->pitch_var.get(), 0);
  EXPECT_EQ(app->_pitch_lbl_s->text(), app->_pitch_str());

  for (const auto& r : ROWS) QTest::keyClick(slider(r.key), Qt::Key_PageUp);
  click("settings_pitch_down");
  click("settings_audio_reset");
  for (const auto& r : ROWS) {
    EXPECT_EQ(slider(r.key)->value(), r.start) << r.key;
    EXPECT_EQ(value(r.key), QString::number(r.start)) << r.key;
  }
  EXPECT_EQ(app->pitch_var.get(), 0);
  EXPECT_EQ(app->_pitch_lbl_s->text(), app->_pitch_str());
}

TEST_F(Settings, AccountRowAndLogout) {
  click("settings_login");
  ASSERT_TRUE(app->_login_dlg);
  delete app->_login_dlg.data();

  // A member still logged in from the previous run.
  app.reset();
  root.reset();
  {
    DataMgr dm(file, 1);
    ASSERT_TRUE(dm.create("lea", "secret1").first);
    ASSERT_TRUE(dm.login("lea", "secret1").first);
  }
  start();
  EXPECT_TRUE(app->_settings_user_lbl->text().startsWith("lea"));
  ASSERT_TRUE(app->_settings_logout_btn->isVisible());
  EXPECT_EQ(app->_settings_logout_btn->text(), "Se déconnecter");
  // Beside the account label.
  auto middle = [&](QWidget* w) { return w->mapTo(page, QPoint()).y() + w->height() / 2; };
  EXPECT_NEAR(middle(app->_settings_logout_btn), middle(app->_settings_user_lbl), 4);
  EXPECT_GT(app->_settings_logout_btn->mapTo(page, QPoint()).x(),
            app->_settings_user_lbl->mapTo(page, QPoint()).x());
  click("settings_logout");
  EXPECT_EQ(app->dm->me().second, nullptr);
  EXPECT_EQ(app->_settings_user_lbl->text(), "Non connecté");
  EXPECT_FALSE(app->_settings_logout_btn->isVisible());
}

TEST_F(Settings, FitsTheSmallestWindow) {
  root->resize(1280, 780);
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  // No row is squeezed: every button keeps its height, and the page scrolls
  // to the last one.
  for (QPushButton* b : page->findChildren<QPushButton*>())
    EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();
  auto* reset = find<QPushButton>(page, "settings_audio_reset");
  auto* scroll = find<QScrollArea>(page, "settings_scroll");
  scroll->ensureWidgetVisible(reset);
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  const QRect r(reset->mapTo(scroll->viewport(), QPoint()), reset->size());
  EXPECT_GE(r.top(), 0);
  EXPECT_LE(r.bottom(), scroll->viewport()->height());
  EXPECT_LE(scroll->mapTo(page, QPoint()).y() + scroll->height(), page->height());
}
