#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "app/app.h"
#include "app/bind.h"
#include "playback/audio_math.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"
#include "tests/support/vlc_plugins.h"

namespace {

[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);

const QString INACTIVE = QString::fromUtf8("EQ d\u00e9sactiv\u00e9\n(VLC requis)");

struct AudioPanel : ::testing::Test {
  ScriptedDialogs dialogs;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<App> app;

  void start(std::vector<std::string> vlc_options = {"--aout=adummy", "--vout=dummy"}) {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 3;
    o.data_file = (test_home() + "/audio_data.json").toStdString();
    o.vlc_options = std::move(vlc_options);
    app.reset();
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), o);
    root->show();
    QApplication::processEvents();
  }
  void SetUp() override { start(); }
  // Layout requests travel up one parent per event round.
  static void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  }
  void TearDown() override {
    app.reset();
    root.reset();
  }

  template <typename T>
  T* find(const char* name) {
    auto* w = app->_audio_bar->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QSlider* slider(const char* key) { return find<QSlider>(QByteArray("slider_") + key); }
  QString value_text(const char* key) { return find<QLabel>(QByteArray("value_") + key)->text(); }
  QString status() { return app->_eq_status->text(); }
  // The user's own movement: one key step on the slider.
  void nudge(const char* key, Qt::Key k = Qt::Key_Right) { QTest::keyClick(slider(key), k); }
  void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
  void give_player(bool playing) {
    app->_ensure_vlc_instance();
    app->_pl_vlc_player = std::make_unique<VlcPlayer>(app->_pl_vlc_instance);
    app->_pl_playing = playing;
  }
};

}  // namespace

TEST_F(AudioPanel, HiddenAtStartThenTogglesAboveTheBottomOfTheFooter) {
  EXPECT_FALSE(app->_audio_bar->isVisible());
  EXPECT_FALSE(app->_audio_bar_visible);
  EXPECT_EQ(status(), INACTIVE);
  const int footer = app->_footer->height(), pages = app->_top_zone->height();

  app->_toggle_audio_bar();
  settle();
  EXPECT_TRUE(app->_audio_bar->isVisible());
  EXPECT_TRUE(app->_audio_bar_visible);
  EXPECT_EQ(app->_audio_bar->height(), 96);
  EXPECT_EQ(app->_audio_bar->width(), app->_footer->width());
  EXPECT_EQ(app->_audio_bar->y(), 0);
  EXPECT_EQ(app->_footer->layout()->indexOf(app->_audio_bar), 0);  // above whatever else the footer holds
  EXPECT_EQ(app->_footer->height(), footer + 96);
  EXPECT_EQ(app->_top_zone->height(), pages - 96);

  click("audio_close");
  settle();
  EXPECT_FALSE(app->_audio_bar->isVisible());
  EXPECT_FALSE(app->_audio_bar_visible);
  EXPECT_EQ(app->_footer->height(), footer);
  EXPECT_EQ(app->_top_zone->height(), pages);

  app->_toggle_audio_bar();
  app->_toggle_audio_bar();
  EXPECT_FALSE(app->_audio_bar_visible);
}

TEST_F(AudioPanel, SectionsSlidersAndLabelsAsBuilt) {
  QStringList texts;
  for (QLabel* l : app->_audio_bar->findChildren<QLabel*>()) texts << l->text();
  for (const char* t : {"🔊  VOLUME", "🎛  ÉGALISEUR", "🎵  TONALITÉ", "VLC", "Général", "Micro", "Basses",
                        "Médiums", "Aigus"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
  const struct {
    const char* key;
    const char* value;
  } sliders[] = {
      {"vol_general", "80"}, {"vol_micro", "70"}, {"eq_bass", "50"}, {"eq_mid", "50"}, {"eq_treble", "50"}};
  for (const auto& s : sliders) {
    QSlider* sl = slider(s.key);
    ASSERT_NE(sl, nullptr);
    EXPECT_EQ(sl->minimum(), 0);
    EXPECT_EQ(sl->maximum(), 100);
    EXPECT_EQ(sl->width(), 120);
    EXPECT_EQ(sl->orientation(), Qt::Horizontal);
    EXPECT_EQ(QString::number(sl->value()), s.value) << s.key;
    EXPECT_EQ(value_text(s.key), s.value) << s.key;
  }
  EXPECT_EQ(app->_pitch_lbl->text(), QString::fromUtf8("± 0"));
  EXPECT_EQ(find<QPushButton>("pitch_down")->text(), QString::fromUtf8("\u2212"));
  EXPECT_EQ(find<QPushButton>("pitch_up")->text(), "+");
  EXPECT_EQ(find<QPushButton>("pitch_zero")->text(), "0");
  EXPECT_EQ(find<QPushButton>("audio_reset")->text(), QString::fromUtf8("↺ Reset"));
  EXPECT_EQ(find<QPushButton>("audio_close")->text(), QString::fromUtf8("✕ Fermer"));
  app->_toggle_audio_bar();
  settle();
  EXPECT_EQ(find<QPushButton>("audio_reset")->width(), find<QPushButton>("audio_close")->width());

  // The side buttons light up under the pointer and go back when it leaves.
  QPushButton* reset = find<QPushButton>("audio_reset");
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(reset, &enter);
  EXPECT_TRUE(reset->styleSheet().contains("#2d2d44"));
  QApplication::sendEvent(reset, &leave);
  EXPECT_TRUE(reset->styleSheet().contains("#1e1e30"));
  EXPECT_FALSE(reset->styleSheet().contains("#2d2d44"));
}

TEST_F(AudioPanel, SlidersFollowTheValueAndOnlyTheUserRunsHandlers) {
  // The user's move writes the value, the value label, and runs the handler.
  nudge("vol_micro");
  EXPECT_EQ(app->vol_micro.get(), 71);
  EXPECT_EQ(value_text("vol_micro"), "71");
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 71%\n(système)"));
  nudge("vol_micro", Qt::Key_Home);
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 0%\n(système)"));

  // The program's write moves the slider and its label, and runs no handler.
  app->_set_audio_status("avant");
  app->vol_micro.set(20);
  EXPECT_EQ(slider("vol_micro")->value(), 20);
  EXPECT_EQ(value_text("vol_micro"), "20");
  EXPECT_EQ(status(), "avant");
}

TEST_F(AudioPanel, WithoutAPlayerOnlyValuesMove) {
  QSlider other;  // another control bound to the same value, as the settings page has
  bind_slider(&other, app->vol_general);
  other.setRange(0, 100);
  app->vol_general.set(80);

  nudge("vol_general", Qt::Key_Left);
  EXPECT_EQ(app->vol_general.get(), 79);
  EXPECT_EQ(other.value(), 79);
  EXPECT_EQ(status(), INACTIVE);

  nudge("eq_treble");
  EXPECT_EQ(app->eq_treble.get(), 51);
  EXPECT_EQ(status(), INACTIVE);
  EXPECT_FALSE(app->_pl_vlc_player);

  QLabel* settings_pitch = root->findChild<QLabel*>("settings_pitch");
  ASSERT_TRUE(settings_pitch);
  click("pitch_up");
  EXPECT_EQ(app->pitch_var.get(), 1);
  EXPECT_EQ(app->_pitch_lbl->text(), "+ 1");
  EXPECT_EQ(settings_pitch->text(), "+ 1");
  EXPECT_EQ(status(), INACTIVE);
  app->_set_audio_status("avant");
  click("pitch_zero");
  EXPECT_EQ(app->pitch_var.get(), 0);
  EXPECT_EQ(app->_pitch_lbl->text(), QString::fromUtf8("± 0"));
  EXPECT_EQ(settings_pitch->text(), QString::fromUtf8("± 0"));
  EXPECT_EQ(status(), INACTIVE);
}

TEST_F(AudioPanel, PitchStopsAtSixEitherWayButStillRefreshes) {
  QLabel* settings_pitch = root->findChild<QLabel*>("settings_pitch");
  ASSERT_TRUE(settings_pitch);
  for (int i = 0; i < 7; ++i) click("pitch_up");
  EXPECT_EQ(app->pitch_var.get(), 6);
  app->_pitch_lbl->setText("x");
  settings_pitch->setText("x");
  app->_set_audio_status("avant");
  click("pitch_up");
  EXPECT_EQ(app->pitch_var.get(), 6);
  EXPECT_EQ(app->_pitch_lbl->text(), "+ 6");
  EXPECT_EQ(settings_pitch->text(), "+ 6");
  EXPECT_EQ(status(), INACTIVE);
  for (int i = 0; i < 13; ++i) click("pitch_down");
  EXPECT_EQ(app->pitch_var.get(), -6);
  EXPECT_EQ(app->_pitch_lbl->text(), QString::fromUtf8("\u2212 6"));
  EXPECT_EQ(settings_pitch->text(), QString::fromUtf8("\u2212 6"));
}

TEST_F(AudioPanel, ResetWithoutAPlayerRestoresEverything) {
  QLabel* settings_pitch = root->findChild<QLabel*>("settings_pitch");
  ASSERT_TRUE(settings_pitch);
  nudge("vol_general", Qt::Key_End);
  nudge("vol_micro", Qt::Key_Home);
  nudge("eq_bass", Qt::Key_End);
  nudge("eq_mid", Qt::Key_PageDown);
  nudge("eq_treble");
  click("pitch_up");
  click("pitch_up");

  click("audio_reset");
  EXPECT_EQ(status(), QString::fromUtf8("Reset effectué\n✓"));
  const struct {
    const char* key;
    SharedInt& value;
    int want;
  } cases[] = {{"vol_general", app->vol_general, 80},
               {"vol_micro", app->vol_micro, 70},
               {"eq_bass", app->eq_bass, 50},
               {"eq_mid", app->eq_mid, 50},
               {"eq_treble", app->eq_treble, 50}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.get(), c.want) << c.key;
    EXPECT_EQ(slider(c.key)->value(), c.want) << c.key;
    EXPECT_EQ(value_text(c.key), QString::number(c.want)) << c.key;
  }
  EXPECT_EQ(app->pitch_var.get(), 0);
  EXPECT_EQ(app->_pitch_lbl->text(), QString::fromUtf8("± 0"));
  EXPECT_EQ(settings_pitch->text(), QString::fromUtf8("± 0"));
  EXPECT_FALSE(app->_pl_vlc_player);
}

TEST_F(AudioPanel, WithAPausedPlayerVolumeReportsAndPitchAppliesQuietly) {
  give_player(false);
  nudge("vol_general");
  EXPECT_EQ(status(), "Vol: 81%\nVLC actif");

  click("pitch_up");
  EXPECT_NEAR(app->_pl_vlc_player->rate(), std::pow(2.0, 1 / 12.0), 1e-4);
  EXPECT_EQ(status(), INACTIVE);

  app->_pl_playing = true;
  EXPECT_TRUE(app->_get_vlc_active());
  click("pitch_down");
  click("pitch_down");
  EXPECT_NEAR(app->_pl_vlc_player->rate(), std::pow(2.0, -1 / 12.0), 1e-4);
  EXPECT_EQ(status(), QString::fromUtf8("Pitch: \u2212 1\nVLC actif"));

  app->eq_bass.set(62);
  nudge("eq_bass");
  EXPECT_EQ(status(), QString::fromUtf8("B:63 M:50 T:50\nVLC actif ✓"));

  click("audio_reset");
  EXPECT_EQ(status(), QString::fromUtf8("Reset effectué\n✓"));
  EXPECT_FLOAT_EQ(app->_pl_vlc_player->rate(), 1.0f);

  app->_pl_vlc_player.reset();
  EXPECT_FALSE(app->_get_vlc_active());  // the flag alone is not a player
}

TEST_F(AudioPanel, LibraryThatCannotStartShowsInTheEqualizerStatus) {
  const std::vector<std::string> refused = {"--no-such-option-at-all"};
  QString why;
  try {
    make_player_instance(refused);
  } catch (const VlcUnavailable& e) {
    why = QString::fromUtf8(e.what());
  }
  ASSERT_FALSE(why.isEmpty()) << "libVLC accepted an unknown option";

  start(refused);
  nudge("eq_mid");
  EXPECT_EQ(app->eq_mid.get(), 51);
  EXPECT_EQ(status(), audio::status_eq_error(why));
  EXPECT_TRUE(status().startsWith("EQ: erreur VLC\n"));
  EXPECT_FALSE(app->_pl_vlc_instance);

  // Volume and pitch do without the library, as without a player.
  nudge("vol_general");
  EXPECT_EQ(status(), audio::status_eq_error(why));
  click("pitch_up");
  EXPECT_EQ(status(), INACTIVE);
}
