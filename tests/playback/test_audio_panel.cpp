// The audio panel on a test context with the real libVLC, and its place in
// the window's footer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <cmath>

#include "app/app.h"
#include "app/bind.h"
#include "app/palette.h"
#include "playback/audio_math.h"
#include "playback/audio_panel.h"
#include "playback/audio_path.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "room/room.h"
#include "settings/settings_page.h"
#include "tests/support/test_context.h"
#include "tests/support/vlc_plugins.h"

using namespace pal;

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. The initialiser
// registers it before main, since an environment must be added before the tests start.
[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);

const QString INACTIVE = QString::fromUtf8("EQ d\u00e9sactiv\u00e9\n(VLC requis)");
// With dummy outputs libVLC runs without a sound card or a display.
const std::vector<std::string> DUMMY_OUTPUTS = {"--aout=adummy", "--vout=dummy"};

// Layout requests travel up one parent per event round.
void settle() {
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

struct Panel : ::testing::Test {
  std::unique_ptr<TestContext> tc;
  std::unique_ptr<Room> room;
  AudioPanel* panel = nullptr;
  SettingsPage* settings = nullptr;

  void start(std::vector<std::string> vlc_options = DUMMY_OUTPUTS) {
    TearDown();
    tc = std::make_unique<TestContext>(std::nullopt,
                                       [&](AppOptions& o) { o.vlc_options = std::move(vlc_options); });
    tc->window.resize(1440, 96);
    panel = new AudioPanel(AudioPanel::Services::of(**tc), &tc->window);
    panel->resize(1440, 96);
    tc->window.show();
    settle();
  }
  void SetUp() override { start(); }
  void TearDown() override {
    // The pages go before the context they are bound to.
    delete settings;
    settings = nullptr;
    delete panel;
    panel = nullptr;
    tc.reset();
  }

  AppContext& ctx() { return **tc; }
  Playback& playback() { return ctx().playback(); }
  template <typename T>
  T* find(const char* name) {
    auto* w = panel->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QSlider* slider(const char* key) { return find<QSlider>(QByteArray("slider_") + key); }
  QString value_text(const char* key) { return find<QLabel>(QByteArray("value_") + key)->text(); }
  QString status() { return find<QLabel>("eq_status")->text(); }
  QString pitch() { return find<QLabel>("pitch_lbl")->text(); }
  // The user's own movement: one key step on the slider.
  void nudge(const char* key, Qt::Key k = Qt::Key_Right) { QTest::keyClick(slider(key), k); }
  void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
  // A player made by the real library, as a launch leaves it.
  void give_player(bool playing) {
    // A file that is not there: libVLC fails to open it, while the player
    // stays as a launch leaves it.
    playback().load(QStringLiteral("/nonexistent/song.mp4"));
    if (playing) playback().start();
  }
  // The settings page on the same context: its pitch label follows the panel.
  QLabel* settings_pitch() {
    room = std::make_unique<Room>(Room::Services::of(ctx()));
    settings = new SettingsPage(SettingsPage::Services::of(ctx(), *room), &tc->window);
    auto* l = settings->findChild<QLabel*>("settings_pitch");
    EXPECT_NE(l, nullptr);
    return l;
  }
};

// grab() renders the widget itself, so other windows on the screen cannot change the colour read.
// The point is in the widget's coordinates, which match image pixels at a device pixel ratio of 1.
QColor pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }

}  // namespace

TEST_F(Panel, SectionsSlidersAndLabelsAsBuilt) {
  EXPECT_EQ(panel->objectName(), "audio_bar");
  EXPECT_EQ(panel->height(), 96);
  // Mid-width at y 50 has to be bare background; a control laid out under this point would change
  // the colour.
  EXPECT_EQ(pixel(panel, {panel->width() / 2, 50}).name(), BAR_BG);
  EXPECT_EQ(pixel(panel, {panel->width() / 2, 0}).name(), ACCENT);  // the line along its top
  EXPECT_EQ(status(), INACTIVE);

  QStringList texts;
  for (QLabel* l : panel->findChildren<QLabel*>()) texts << l->text();
  for (const char* t : {"🔊  VOLUME", "🎛  ÉGALISEUR", "🎵  TONALITÉ", "VLC", "Général", "Micro", "Basses",
                        "Médiums", "Aigus"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
  // The expected values are kept as text because one string is compared with both the slider's
  // number and its label.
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
  EXPECT_EQ(pitch(), QString::fromUtf8("± 0"));
  EXPECT_EQ(find<QPushButton>("pitch_down")->text(), QString::fromUtf8("\u2212"));
  EXPECT_EQ(find<QPushButton>("pitch_up")->text(), "+");
  EXPECT_EQ(find<QPushButton>("pitch_zero")->text(), "0");
  EXPECT_EQ(find<QPushButton>("audio_reset")->text(), QString::fromUtf8("↺ Reset"));
  EXPECT_EQ(find<QPushButton>("audio_close")->text(), QString::fromUtf8("✕ Fermer"));
  EXPECT_EQ(find<QPushButton>("audio_reset")->width(), find<QPushButton>("audio_close")->width());
}

TEST_F(Panel, SideButtonsLightUpUnderThePointer) {
  QPushButton* reset = find<QPushButton>("audio_reset");
  // Close to the left edge, at mid-height, the pixel shows the button's fill and not its caption.
  const QPoint inside(3, reset->height() / 2);
  EXPECT_EQ(pixel(reset, inside).name(), DARK_BUTTON);
  QTest::mouseMove(reset, inside);
  settle();
  // The hover colour proves nothing unless Qt has registered the pointer, so the test stops here
  // if the move did not arrive.
  ASSERT_TRUE(reset->underMouse());
  EXPECT_EQ(pixel(reset, inside).name(), DARK_BUTTON_HOVER);
  QTest::mouseMove(panel, QPoint(2, 50));
  settle();
  EXPECT_EQ(pixel(reset, inside).name(), DARK_BUTTON);
}

TEST_F(Panel, CloseAsksTheWindowAndChangesNothing) {
  QSignalSpy closes(panel, &AudioPanel::close_requested);
  ctx().audio().status.set("avant");
  click("audio_close");
  EXPECT_EQ(closes.count(), 1);
  EXPECT_TRUE(panel->isVisible());  // the window hides it
  EXPECT_EQ(status(), "avant");
  EXPECT_EQ(ctx().audio().volume.get(), 80);
}

TEST_F(Panel, SlidersFollowTheValueAndEveryWriteReports) {
  // The user's move writes the value, the value label, and runs the handler.
  nudge("vol_micro");
  EXPECT_EQ(ctx().audio().microphone.get(), 71);
  EXPECT_EQ(value_text("vol_micro"), "71");
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 71%\n(système)"));
  nudge("vol_micro", Qt::Key_Home);
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 0%\n(système)"));

  // The program's write moves the slider and its label, and reports as the
  // user's own move does.
  ctx().audio().microphone.set(20);
  EXPECT_EQ(slider("vol_micro")->value(), 20);
  EXPECT_EQ(value_text("vol_micro"), "20");
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 20%\n(système)"));
}

// The microphone's switch: off at the start; on, the status says so and
// the level line gains its second line; off again, the described one.
TEST_F(Panel, MicrophoneSwitchAndItsStatus) {
  auto* mic = find<QPushButton>("mic_switch");
  EXPECT_EQ(mic->text(), QString::fromUtf8("🎤 Micro"));
  EXPECT_FALSE(mic->isChecked());
  EXPECT_FALSE(ctx().audio().mic_on.get());
  EXPECT_EQ(slider("echo")->value(), 30);

  // No input chosen: it stays off, and the host reads why.
  click("mic_switch");
  EXPECT_FALSE(mic->isChecked());
  EXPECT_FALSE(ctx().audio().mic_on.get());
  ASSERT_EQ(tc->toasts.size(), 1);
  EXPECT_EQ(tc->toasts.back(), QString::fromUtf8("Aucune entrée micro : choisissez-la dans les Paramètres"));

  // SDL's dummy driver offers one capture device.
  const auto inputs = Playback::microphone_inputs();
  ASSERT_FALSE(inputs.empty());
  ASSERT_TRUE(playback().audio_path());
  ctx().audio().mic_input.set(QString::fromStdString(inputs.front()));
  click("mic_switch");
  EXPECT_TRUE(mic->isChecked());
  EXPECT_TRUE(playback().audio_path()->voice_on());
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 70%\n🎤 actif"));
  nudge("vol_micro");
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 71%\n🎤 actif"));
  nudge("echo", Qt::Key_Home);
  EXPECT_EQ(ctx().audio().echo.get(), 0);

  click("mic_switch");
  EXPECT_FALSE(mic->isChecked());
  EXPECT_FALSE(playback().audio_path()->voice_on());
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 71%\n(système)"));
  nudge("vol_micro", Qt::Key_Left);
  EXPECT_EQ(status(), QString::fromUtf8("Micro: 70%\n(système)"));
  // The program switching it off (a device gone) reaches the button too.
  click("mic_switch");
  ctx().audio().mic_on.set(false);
  EXPECT_FALSE(mic->isChecked());
  // The reset brings the echo back to its default.
  click("audio_reset");
  EXPECT_EQ(ctx().audio().echo.get(), 30);
  EXPECT_EQ(slider("echo")->value(), 30);
}

TEST_F(Panel, WithoutAPlayerOnlyValuesMove) {
  QSlider other;  // another control bound to the same value, as the settings page has
  other.setRange(0, 100);
  bind_slider(&other, ctx().audio().volume);
  QLabel* settings_lbl = settings_pitch();
  ASSERT_TRUE(settings_lbl);

  nudge("vol_general", Qt::Key_Left);
  EXPECT_EQ(ctx().audio().volume.get(), 79);
  EXPECT_EQ(other.value(), 79);
  EXPECT_EQ(status(), INACTIVE);

  nudge("eq_treble");
  EXPECT_EQ(ctx().audio().treble.get(), 51);
  EXPECT_EQ(status(), INACTIVE);
  EXPECT_FALSE(playback().player());

  click("pitch_up");
  EXPECT_EQ(ctx().audio().key.get(), 1);
  EXPECT_EQ(pitch(), "+ 1");
  EXPECT_EQ(settings_lbl->text(), "+ 1");
  EXPECT_EQ(status(), INACTIVE);
  ctx().audio().status.set("avant");
  click("pitch_zero");
  EXPECT_EQ(ctx().audio().key.get(), 0);
  EXPECT_EQ(pitch(), QString::fromUtf8("± 0"));
  EXPECT_EQ(settings_lbl->text(), QString::fromUtf8("± 0"));
  EXPECT_EQ(status(), INACTIVE);
}

TEST_F(Panel, PitchStopsAtSixEitherWayButStillRefreshes) {
  QLabel* settings_lbl = settings_pitch();
  ASSERT_TRUE(settings_lbl);
  for (int i = 0; i < 7; ++i) click("pitch_up");
  EXPECT_EQ(ctx().audio().key.get(), 6);
  find<QLabel>("pitch_lbl")->setText("x");
  settings_lbl->setText("x");
  ctx().audio().status.set("avant");
  click("pitch_up");
  EXPECT_EQ(ctx().audio().key.get(), 6);
  EXPECT_EQ(pitch(), "+ 6");
  EXPECT_EQ(settings_lbl->text(), "+ 6");
  EXPECT_EQ(status(), INACTIVE);
  for (int i = 0; i < 13; ++i) click("pitch_down");
  EXPECT_EQ(ctx().audio().key.get(), -6);
  EXPECT_EQ(pitch(), QString::fromUtf8("\u2212 6"));
  EXPECT_EQ(settings_lbl->text(), QString::fromUtf8("\u2212 6"));
}

TEST_F(Panel, ResetWithoutAPlayerRestoresEverything) {
  QLabel* settings_lbl = settings_pitch();
  ASSERT_TRUE(settings_lbl);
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
  } cases[] = {{"vol_general", ctx().audio().volume, 80},
               {"vol_micro", ctx().audio().microphone, 70},
               {"eq_bass", ctx().audio().bass, 50},
               {"eq_mid", ctx().audio().mid, 50},
               {"eq_treble", ctx().audio().treble, 50}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.get(), c.want) << c.key;
    EXPECT_EQ(slider(c.key)->value(), c.want) << c.key;
    EXPECT_EQ(value_text(c.key), QString::number(c.want)) << c.key;
  }
  EXPECT_EQ(ctx().audio().key.get(), 0);
  EXPECT_EQ(pitch(), QString::fromUtf8("± 0"));
  EXPECT_EQ(settings_lbl->text(), QString::fromUtf8("± 0"));
  EXPECT_FALSE(playback().player());
}

TEST_F(Panel, WithAPausedPlayerVolumeReportsAndPitchAppliesQuietly) {
  give_player(false);
  nudge("vol_general");
  EXPECT_EQ(status(), "Vol: 81%\nVLC actif");

  // The sound goes through the audio path: the key moves there, the tempo
  // stays.
  ASSERT_TRUE(playback().keeps_tempo());
  click("pitch_up");
  EXPECT_EQ(playback().audio_path()->shifter().semitones(), 1);
  EXPECT_FLOAT_EQ(playback().player()->rate(), 1.0f);
  EXPECT_EQ(status(), INACTIVE);

  playback().start();
  EXPECT_TRUE(playback().active());
  click("pitch_down");
  click("pitch_down");
  EXPECT_EQ(playback().audio_path()->shifter().semitones(), -1);
  EXPECT_FLOAT_EQ(playback().player()->rate(), 1.0f);
  EXPECT_EQ(status(), QString::fromUtf8("Pitch: \u2212 1\nVLC actif"));

  ctx().audio().bass.set(62);
  nudge("eq_bass");
  EXPECT_EQ(status(), QString::fromUtf8("B:63 M:50 T:50\nVLC actif ✓"));

  click("audio_reset");
  EXPECT_EQ(status(), QString::fromUtf8("Reset effectué\n✓"));
  EXPECT_FLOAT_EQ(playback().player()->rate(), 1.0f);

  playback().release();
  EXPECT_FALSE(playback().active());  // the flag alone is not a player
}

TEST_F(Panel, LibraryThatCannotStartShowsInTheEqualizerStatus) {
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
  EXPECT_EQ(ctx().audio().mid.get(), 51);
  EXPECT_EQ(status(), audio::status_eq_error(why));
  EXPECT_TRUE(status().startsWith("EQ: erreur VLC\n"));
  EXPECT_FALSE(playback().instance());

  // Volume and pitch do without the library, as without a player.
  nudge("vol_general");
  EXPECT_EQ(status(), audio::status_eq_error(why));
  click("pitch_up");
  EXPECT_EQ(status(), INACTIVE);
}

// In the window: hidden at start, shown and hidden by the window above the
// bottom bar, the footer growing by its height.
struct PanelInTheWindow : ::testing::Test {
  // Members are destroyed in reverse order, so the dialogs and the folder outlive the App, which
  // is given a pointer to the one and a path in the other.
  ScriptedDialogs dialogs;
  QTemporaryDir dir{test_home() + "/audio-XXXXXX"};
  std::unique_ptr<QWidget> root;
  std::unique_ptr<App> app;

  void SetUp() override {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 3;
    // Each test saves into its own temporary folder, so no state carries over from one run to the
    // next.
    o.data_file = std::filesystem::path(dir.path().toStdString()) / "voxaria_data.json";
    o.vlc_options = DUMMY_OUTPUTS;
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), o);
    root->show();
    settle();
  }
  void TearDown() override {
    // The App was built on the root widget, so it goes first.
    app.reset();
    root.reset();
  }
  template <typename T = QWidget>
  T* w(const char* name) {
    auto* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
};

TEST_F(PanelInTheWindow, HiddenAtStartThenTogglesAboveTheBottomBar) {
  QWidget* panel = w("audio_bar");
  QWidget* footer = w("footer");
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(footer->layout()->indexOf(panel), -1);
  EXPECT_EQ(w<QLabel>("eq_status")->text(), INACTIVE);
  const int footer_h = footer->height(), pages = w("top_zone")->height();

  app->toggle_audio_panel();
  settle();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->height(), 96);
  EXPECT_EQ(panel->width(), footer->width());
  EXPECT_EQ(panel->y(), 0);
  EXPECT_EQ(footer->layout()->indexOf(panel), 0);  // above whatever else the footer holds
  EXPECT_LT(panel->y(), w("bottom_bar")->mapTo(footer, QPoint()).y());
  EXPECT_EQ(footer->height(), footer_h + 96);
  EXPECT_EQ(w("top_zone")->height(), pages - 96);

  // The panel's own close button goes through the window.
  QTest::mouseClick(w<QPushButton>("audio_close"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(footer->layout()->indexOf(panel), -1);
  EXPECT_EQ(footer->height(), footer_h);
  EXPECT_EQ(w("top_zone")->height(), pages);

  app->toggle_audio_panel();
  app->toggle_audio_panel();
  settle();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(footer->height(), footer_h);
}
