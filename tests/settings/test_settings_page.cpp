// The settings page: every control stays bound to the context's value it
// edits, whoever writes it, and the user's own moves alone reach the player.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "app/app.h"
#include "app/palette.h"
#include "app/shell.h"
#include "members/data_mgr.h"
#include "playback/audio_math.h"
#include "playback/audio_panel.h"
#include "playback/audio_path.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "room/room.h"
#include "settings/settings_page.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/test_context.h"
#include "tests/support/vlc_plugins.h"

using namespace pal;

namespace {

// Works the settings page with key presses and clicks, then compares the page's widgets with the
// context's shared values, and with the VLC player where a test makes one. Other writes go the
// opposite way, from the context to the widgets. One fixture shows the page alone, another runs
// the whole window, and the last test restarts a context on the same settings file. Wherever the
// page stands alone it is deleted before the room and the context it is bound to. The variable
// below exists so that the VLC environment is registered before the tests run.
[[maybe_unused]] const auto* const plugins = ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins);

// Players made in these tests are real, but their sound and picture go to VLC's dummy outputs, so
// neither a sound card nor a video window is needed.
const std::vector<std::string> DUMMY_OUTPUTS = {"--aout=adummy", "--vout=dummy"};

// The keys complete the object names "settings_slider_…" and "settings_value_…". The starts are
// what a new context must show and what the audio reset must bring back.
const struct Row {
  const char* key;
  int start;
} ROWS[] = {{"vol_general", 80}, {"vol_micro", 70}, {"eq_bass", 50}, {"eq_mid", 50}, {"eq_treble", 50}};

// The colour a widget draws its text in, style sheet or palette alike.
QString text_color(QWidget* w) {
  // A style sheet's colour reaches the palette only when the widget is polished, which Qt
  // otherwise puts off until it is shown.
  w->ensurePolished();
  return w->palette().color(w->foregroundRole()).name();
}

template <typename T>
T* find(QWidget* in, const QString& name) {
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // The caller still receives the null pointer.
  auto* found = in->findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name.toStdString();
  return found;
}

// The page alone on a test context, filling a shown window.
struct Settings : ::testing::Test {
  std::unique_ptr<TestContext> tc;
  std::unique_ptr<Room> room;
  // Owned by the context's window as its child, yet deleted by hand so that it goes before the
  // room and the context.
  SettingsPage* page = nullptr;

  // SetUp calls this without a member; a test that wants one deletes the page and calls it again.
  // The room is dropped first because it was built on the old context's services.
  void start(std::optional<TestContext::Member> member = std::nullopt) {
    room.reset();
    tc = std::make_unique<TestContext>(member, [](AppOptions& o) { o.vlc_options = DUMMY_OUTPUTS; });
    auto* lay = new QVBoxLayout(&tc->window);
    lay->setContentsMargins(0, 0, 0, 0);
    room = std::make_unique<Room>(Room::Services::of(**tc));
    page = new SettingsPage(SettingsPage::Services::of(**tc, *room), &tc->window);
    lay->addWidget(page);
    tc->window.show();
    // Lets the show and layout events through, so that visibility and positions are settled before
    // a test reads them.
    QApplication::processEvents();
  }
  void SetUp() override { start(); }
  void TearDown() override {
    delete page;  // before the context it is bound to
    room.reset();
    tc.reset();
  }

  AppContext& ctx() { return **tc; }
  QSlider* slider(const char* key) { return find<QSlider>(page, QString("settings_slider_") + key); }
  QString value(const char* key) { return find<QLabel>(page, QString("settings_value_") + key)->text(); }
  QString pitch() { return find<QLabel>(page, "settings_pitch")->text(); }
  QLabel* user() { return find<QLabel>(page, "settings_user"); }
  QPushButton* button(const char* name) { return find<QPushButton>(page, name); }
  void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
  // A paused player in the context, made by the real library.
  void give_player() { ctx().playback().load(QStringLiteral("/nonexistent/song.mp4")); }
};

}  // namespace

TEST_F(Settings, StartState) {
  EXPECT_EQ(page->objectName(), "page_settings");
  // Reads a painted pixel instead of the palette: a background that was set but not drawn would
  // fail here.
  EXPECT_EQ(page->grab().toImage().pixelColor(2, 2).name(), BG);
  for (const Row& r : ROWS) {
    EXPECT_EQ(slider(r.key)->value(), r.start) << r.key;
    EXPECT_EQ(value(r.key), QString::number(r.start)) << r.key;
  }
  EXPECT_EQ(pitch(), QString::fromUtf8("± 0"));
  EXPECT_EQ(find<QLineEdit>(page, "settings_folder")->text(), "");
  EXPECT_EQ(user()->text(), "Non connecté");
  EXPECT_EQ(text_color(user()), TXT_DIM);
  EXPECT_FALSE(button("settings_logout")->isVisible());
  // Every section heading, in order, top to bottom.
  int last_y = -1;
  for (const char* heading : {"📁  Dossier vidéos NAS", "🔊  Volume", "🎛  Égaliseur",
                              "🎵  Tonalité (demi-tons)", "👤  Compte membre"}) {
    QLabel* found = nullptr;
    // The headings are looked up by their text, so a changed wording fails as a missing heading.
    for (QLabel* l : page->findChildren<QLabel*>())
      if (l->text() == QString::fromUtf8(heading)) found = l;
    ASSERT_NE(found, nullptr) << heading;
    // A label's own y() counts from its parent; mapped to the page, headings with different
    // parents can be compared.
    const int y = found->mapTo(page, QPoint()).y();
    EXPECT_GT(y, last_y) << heading;
    last_y = y;
  }
}

TEST_F(Settings, SlidersFollowTheirValues) {
  // The user's step writes the value and its label.
  for (const Row& r : ROWS) {
    // The right arrow moves a slider by one single step, so the general volume goes from 80 to 81.
    QTest::keyClick(slider(r.key), Qt::Key_Right);
    EXPECT_EQ(slider(r.key)->value(), r.start + 1) << r.key;
    EXPECT_EQ(value(r.key), QString::number(r.start + 1)) << r.key;
  }
  EXPECT_EQ(ctx().audio().volume.get(), 81);
  EXPECT_EQ(ctx().audio().microphone.get(), 71);
  EXPECT_EQ(ctx().audio().bass.get(), 51);
  EXPECT_EQ(ctx().audio().mid.get(), 51);
  EXPECT_EQ(ctx().audio().treble.get(), 51);

  // A write by the program moves the slider and label; what the write
  // becomes is the playback's business, as for the user's own moves.
  for (SharedInt* v : {&ctx().audio().microphone, &ctx().audio().mid}) v->set(12);
  // Only the shared value was written, so the slider and label can have reached 12 only by
  // following it.
  EXPECT_EQ(slider("vol_micro")->value(), 12);
  EXPECT_EQ(value("vol_micro"), "12");
  EXPECT_EQ(slider("eq_mid")->value(), 12);
  EXPECT_EQ(value("eq_mid"), "12");
}

TEST_F(Settings, EachRowRunsItsOwnAdjustment) {
  // The player must exist before the first key press: the expected texts say "VLC actif", whereas
  // without a player the status is the inactive one.
  give_player();
  // The order counts, since each step stays in place for the next. Bass goes to 51 first, so the
  // mid row expects "B:51 M:51 T:50" and the treble row 51 three times.
  const struct {
    const char* key;
    const char* status;
  } cases[] = {
      {"vol_general", "Vol: 81%\nVLC actif"},       {"vol_micro", "Micro: 71%\n(système)"},
      {"eq_bass", "B:51 M:50 T:50\nVLC actif ✓"},   {"eq_mid", "B:51 M:51 T:50\nVLC actif ✓"},
      {"eq_treble", "B:51 M:51 T:51\nVLC actif ✓"},
  };
  for (const auto& c : cases) {
    // Overwrites the previous row's text, so a row that reports nothing cannot pass on an old
    // status.
    ctx().audio().status.set("avant");
    QTest::keyClick(slider(c.key), Qt::Key_Right);
    EXPECT_EQ(ctx().audio().status.get(), QString::fromUtf8(c.status)) << c.key;
  }
  // The player is let go while the context that holds it is still alive.
  ctx().playback().release();
}

TEST_F(Settings, GeneralVolumeIsOneValueWithTheAudioPanel) {
  auto* panel = new AudioPanel(AudioPanel::Services::of(ctx()), &tc->window);
  panel->show();
  QTest::keyClick(slider("vol_general"), Qt::Key_Left);
  EXPECT_EQ(ctx().audio().volume.get(), 79);
  EXPECT_EQ(find<QSlider>(panel, "slider_vol_general")->value(), 79);
  EXPECT_EQ(find<QLabel>(panel, "value_vol_general")->text(), "79");

  // And back: the panel's slider moves this one.
  QTest::keyClick(find<QSlider>(panel, "slider_vol_general"), Qt::Key_PageDown);
  // The size of a page step is not assumed: the value only has to drop below 79, and the settings
  // page must then agree with whatever it became.
  const int v = ctx().audio().volume.get();
  EXPECT_LT(v, 79);
  EXPECT_EQ(slider("vol_general")->value(), v);
  EXPECT_EQ(value("vol_general"), QString::number(v));
  // The panel works on the context's values, so it is removed before TearDown destroys them.
  delete panel;
}

TEST_F(Settings, FolderFieldAndChooser) {
  auto* field = find<QLineEdit>(page, "settings_folder");
  field->setFocus();
  // The characters arrive one by one and no Enter follows, so the folder has to be written as the
  // text is edited.
  QTest::keyClicks(field, "/srv/karaoke");
  EXPECT_EQ(ctx().videos().folder.get(), "/srv/karaoke");
  click("settings_browse");  // cancelled
  EXPECT_EQ(field->text(), "/srv/karaoke");
  EXPECT_EQ(ctx().videos().folder.get(), "/srv/karaoke");
  // With an answer queued, the next chooser returns this folder; the earlier click found no answer
  // and counted as a cancel.
  tc->dialogs.directory_answers.push_back("/mnt/nas/videos");
  click("settings_browse");
  EXPECT_EQ(ctx().videos().folder.get(), "/mnt/nas/videos");
  EXPECT_EQ(field->text(), "/mnt/nas/videos");
  // The cancelled chooser is recorded as well, hence two calls.
  ASSERT_EQ(tc->dialogs.of_kind("directory").size(), 2u);
  EXPECT_EQ(tc->dialogs.of_kind("directory")[0].title, "Dossier vidéos");
  // Written from elsewhere (the header's chooser), the field follows.
  ctx().videos().folder.set("/media/usb");
  EXPECT_EQ(field->text(), "/media/usb");
}

TEST_F(Settings, PitchButtonsStopAtSixButStillRefresh) {
  click("settings_pitch_up");
  click("settings_pitch_up");
  EXPECT_EQ(ctx().audio().key.get(), 2);
  EXPECT_EQ(pitch(), "+ 2");
  click("settings_pitch_down");
  EXPECT_EQ(ctx().audio().key.get(), 1);
  EXPECT_EQ(pitch(), "+ 1");
  // A marker text: the reset must replace it even though there is no player to act on.
  ctx().audio().status.set("avant");
  click("settings_pitch_reset");
  EXPECT_EQ(ctx().audio().key.get(), 0);
  EXPECT_EQ(pitch(), QString::fromUtf8("± 0"));
  EXPECT_EQ(ctx().audio().status.get(), audio::status_inactive());

  // Starting from 0, the sixth click reaches the limit and the seventh must change nothing.
  for (int i = 0; i < 7; ++i) click("settings_pitch_up");
  EXPECT_EQ(ctx().audio().key.get(), 6);
  // The key is already 6, so the next click leaves the value as it is. The spoiled label shows
  // whether the button still refreshes it; a label redrawn only on a change would keep the "x".
  find<QLabel>(page, "settings_pitch")->setText("x");
  ctx().audio().status.set("avant");
  click("settings_pitch_up");
  EXPECT_EQ(ctx().audio().key.get(), 6);
  EXPECT_EQ(pitch(), "+ 6");
  EXPECT_EQ(ctx().audio().status.get(), audio::status_inactive());
  // From 6, twelve clicks reach -6 and the thirteenth is held back by the lower limit. The label
  // uses the true minus sign U+2212, not a hyphen.
  for (int i = 0; i < 13; ++i) click("settings_pitch_down");
  EXPECT_EQ(ctx().audio().key.get(), -6);
  EXPECT_EQ(pitch(), QString::fromUtf8("\u2212 6"));

  // With a player, the step reaches its rate.
  give_player();
  click("settings_pitch_reset");
  click("settings_pitch_up");
  // While the tempo is kept, the semitone goes to the shifter and the rate stays at 1. Carried by
  // the rate instead, one semitone would play the song about 1.059 times faster.
  ASSERT_TRUE(ctx().playback().keeps_tempo());
  EXPECT_EQ(ctx().playback().audio_path()->shifter().semitones(), 1);
  EXPECT_FLOAT_EQ(ctx().playback().player()->rate(), 1.0f);
  ctx().playback().release();
}

TEST_F(Settings, AudioResetRestoresEveryRow) {
  // A program write the pitch label follows, as after the panel's steps.
  ctx().audio().key.set(-3);
  EXPECT_EQ(pitch(), QString::fromUtf8("\u2212 3"));
  // Moves every row off its start, so that the reset has something to undo.
  for (const Row& r : ROWS) QTest::keyClick(slider(r.key), Qt::Key_PageUp);
  click("settings_audio_reset");
  for (const Row& r : ROWS) {
    EXPECT_EQ(slider(r.key)->value(), r.start) << r.key;
    EXPECT_EQ(value(r.key), QString::number(r.start)) << r.key;
  }
  EXPECT_EQ(ctx().audio().key.get(), 0);
  EXPECT_EQ(pitch(), QString::fromUtf8("± 0"));
  EXPECT_EQ(ctx().audio().status.get(), QString::fromUtf8("Reset effectué\n✓"));
}

TEST_F(Settings, LoginButtonOpensTheMemberDialog) {
  click("settings_login");
  // The test context counts the request for the member dialog, which is all the button is asked to
  // do here.
  EXPECT_EQ(tc->member_dialogs, 1);
  EXPECT_TRUE(tc->toasts.isEmpty());
}

TEST_F(Settings, MemberOfThePreviousRunThenLogout) {
  // SetUp has already built a page without a member; it must go before start() replaces the
  // context under it.
  delete page;
  start(TestContext::Member{"lea", {}});
  EXPECT_EQ(user()->text(), "lea  |  0 chansons");
  EXPECT_EQ(text_color(user()), TXT);
  QPushButton* out = button("settings_logout");
  ASSERT_TRUE(out->isVisible());
  EXPECT_EQ(out->text(), "Se déconnecter");
  // Beside the account label.
  auto middle = [&](QWidget* w) { return w->mapTo(page, QPoint()).y() + w->height() / 2; };
  // The centres are compared because a button and a label differ in height; a few pixels of
  // difference still count as the same row.
  EXPECT_NEAR(middle(out), middle(user()), 4);
  EXPECT_GT(out->mapTo(page, QPoint()).x(), user()->mapTo(page, QPoint()).x());

  // The counter follows the member's songs as they are sung.
  ctx().members().add_history(1, "T", "A", "avec paroles");
  EXPECT_EQ(user()->text(), "lea  |  1 chansons");

  click("settings_logout");
  EXPECT_TRUE(ctx().members().me().isEmpty());
  EXPECT_EQ(user()->text(), "Non connecté");
  EXPECT_EQ(text_color(user()), TXT_DIM);
  EXPECT_FALSE(out->isVisible());
  EXPECT_EQ(tc->toasts, QStringList{"Déconnecté"});
  // A second DataMgr reads the file afresh, which proves that the logout was saved and not only
  // applied in memory.
  EXPECT_EQ(DataMgr(tc->data_file, 1).me(), "");

  // A login made elsewhere (the member dialog) shows here.
  ctx().members().login("lea", "pw");
  // The page learns of a login from this signal, so the test sends it by hand after logging in
  // directly. The count of 1 shows that the history outlived the logout.
  emit ctx().members().member_changed();
  EXPECT_EQ(user()->text(), "lea  |  1 chansons");
  EXPECT_TRUE(out->isVisible());
}

TEST_F(Settings, LogoutOnAnUnwritableFileShowsOneErrorAndNoToast) {
  delete page;
  start(TestContext::Member{"lea", {}});
  ReadOnlyDir ro(tc->data_file.parent_path());
  // Permission bits do not hold back root, so under such an account the test stops here instead of
  // judging a write that went through.
  ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";
  click("settings_logout");
  // Exactly one dialog: a failed save must not be reported twice, nor be followed by the
  // "Déconnecté" toast.
  ASSERT_EQ(tc->dialogs.calls.size(), 1u);
  EXPECT_EQ(tc->dialogs.calls[0].kind, "error");
  EXPECT_EQ(tc->dialogs.calls[0].title, "Erreur");
  EXPECT_TRUE(tc->toasts.isEmpty());
}

// In the whole window: the page shares its values with the other pages, and
// fits the page area of the smallest window.
struct SettingsInTheWindow : ::testing::Test {
  // The app's options keep a pointer to this, so it is declared first and destroyed last.
  ScriptedDialogs dialogs;
  QTemporaryDir dir{test_home() + "/settings-XXXXXX"};
  std::unique_ptr<QWidget> root;
  std::unique_ptr<App> app;
  // Found inside the root's widgets and not owned by the fixture.
  QWidget* page = nullptr;

  void SetUp() override {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 13;
    o.data_file = std::filesystem::path(dir.path().toStdString()) / "voxaria_data.json";
    o.vlc_options = DUMMY_OUTPUTS;
    root = std::make_unique<QWidget>();
    app = std::make_unique<App>(root.get(), o);
    root->show();
    app->ctx().shell().show_page("settings");
    QApplication::processEvents();
    page = find<QWidget>(root.get(), "page_settings");
  }
  void TearDown() override {
    // The app was built on the root widget, so it goes while that widget still exists.
    app.reset();
    root.reset();
  }
};

TEST_F(SettingsInTheWindow, GeneralVolumeIsOneValueEverywhere) {
  ASSERT_TRUE(page->isVisible());
  QTest::keyClick(find<QSlider>(page, "settings_slider_vol_general"), Qt::Key_Left);
  EXPECT_EQ(app->ctx().audio().volume.get(), 79);
  // These lookups start from the root because the widgets lie outside the settings page. One key
  // press, 80 to 79, has to reach them all.
  EXPECT_EQ(find<QSlider>(root.get(), "slider_vol_general")->value(), 79);
  EXPECT_EQ(find<QLabel>(root.get(), "value_vol_general")->text(), "79");
  EXPECT_EQ(find<QSlider>(root.get(), "pl_vol_slider")->value(), 79);
  EXPECT_EQ(find<QLabel>(root.get(), "bar_vol_lbl")->text(), "Vol 79%");
}

TEST_F(SettingsInTheWindow, FitsTheSmallestWindow) {
  root->resize(1280, 780);
  // Laying out the window can post further layout events for nested widgets, so several rounds are
  // run before sizes are read.
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  // No row is squeezed: every button keeps its height, and the page scrolls
  // to the last one.
  for (QPushButton* b : page->findChildren<QPushButton*>())
    EXPECT_GE(b->height(), b->sizeHint().height()) << b->text().toStdString();
  auto* reset = find<QPushButton>(page, "settings_audio_reset");
  auto* scroll = find<QScrollArea>(page, "settings_scroll");
  scroll->ensureWidgetVisible(reset);
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  // The button's place as seen through the scroll area: a top below 0 or a bottom past the
  // viewport's height would mean it is cut off.
  const QRect r(reset->mapTo(scroll->viewport(), QPoint()), reset->size());
  EXPECT_GE(r.top(), 0);
  EXPECT_LE(r.bottom(), scroll->viewport()->height());
  // The scroll area itself must end inside the page; otherwise the button could be within the
  // viewport and still lie below the visible edge.
  EXPECT_LE(scroll->mapTo(page, QPoint()).y() + scroll->height(), page->height());
}

// The microphone's input: "Aucune" first, then SDL's capture devices; the
// choice is kept by name for the next start, and a device gone by then
// falls back to "Aucune" with a notification.
TEST(SettingsMic, InputKeptByNameAndAMissingOneFallsBack) {
  QTemporaryDir dir;
  const auto file = std::filesystem::path(dir.path().toStdString()) / "settings.ini";
  // Each call stands for one start of the program on the same settings file, which is how a choice
  // passes from one block to the next.
  auto make = [&] {
    auto tc = std::make_unique<TestContext>(std::nullopt, [&](AppOptions& o) {
      o.vlc_options = DUMMY_OUTPUTS;
      o.settings_file = file;
    });
    return tc;
  };
  const auto inputs = Playback::microphone_inputs();
  ASSERT_FALSE(inputs.empty()) << "SDL's dummy driver offers a capture device";
  const QString device = QString::fromStdString(inputs.front());
  {
    auto tc = make();
    Room room(Room::Services::of(**tc));
    auto* page = new SettingsPage(SettingsPage::Services::of(**tc, room), &tc->window);
    auto* combo = find<QComboBox>(page, "settings_mic_input");
    // One entry more than the inputs, for "Aucune" at index 0; the first device is therefore at
    // index 1.
    ASSERT_EQ(combo->count(), int(inputs.size()) + 1);
    EXPECT_EQ(combo->itemText(0), "Aucune");
    EXPECT_EQ(combo->currentText(), "Aucune");
    // Echo is not among ROWS, so its starting value is checked here.
    EXPECT_EQ(find<QSlider>(page, "settings_slider_echo")->value(), 30);
    EXPECT_EQ(find<QLabel>(page, "settings_value_echo")->text(), "30");
    // The user's choice, as the list's own signal brings it.
    combo->setCurrentIndex(1);
    // Qt sends activated only for a user's pick, not for setCurrentIndex(), so the signal is sent
    // by hand.
    emit combo->activated(1);
    EXPECT_EQ((*tc)->audio().mic_input.get(), device);
    // The page is a child of the context's window, which outlives the room at the end of this
    // block; left alone, the page would outlive the room it is bound to.
    delete page;
  }
  {
    auto tc = make();
    // Runs the pending events first, so a notification queued at the start would be seen before
    // the list is expected to be empty.
    QApplication::processEvents();
    EXPECT_EQ((*tc)->audio().mic_input.get(), device);
    EXPECT_TRUE(tc->toasts.isEmpty());
    EXPECT_FALSE((*tc)->audio().mic_on.get()) << "off at every start";
    Room room(Room::Services::of(**tc));
    auto* page = new SettingsPage(SettingsPage::Services::of(**tc, room), &tc->window);
    EXPECT_EQ(find<QComboBox>(page, "settings_mic_input")->currentText(), device);
    delete page;
  }
  {
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // so the name is on disk before make() reads it.
    QSettings(QString::fromStdString(file.string()), QSettings::IniFormat)
        .setValue("microphone/input", "Micro USB rangé");
    auto tc = make();
    QApplication::processEvents();
    // "Aucune" is held as an empty name; the missing device's name is not kept as the current
    // input.
    EXPECT_EQ((*tc)->audio().mic_input.get(), "");
    ASSERT_EQ(tc->toasts.size(), 1);
    EXPECT_EQ(tc->toasts.front(),
              QString::fromUtf8("Micro « Micro USB rangé » introuvable : entrée micro « Aucune »"));
    Room room(Room::Services::of(**tc));
    auto* page = new SettingsPage(SettingsPage::Services::of(**tc, room), &tc->window);
    EXPECT_EQ(find<QComboBox>(page, "settings_mic_input")->currentText(), "Aucune");
    delete page;
  }
}
