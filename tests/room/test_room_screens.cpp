// Which screen the room sees, played out on lists of screens: a TV plugged
// in before or during the night, unplugged and back, a choice of "Aucun",
// and names read back from a settings file that may hold anything.
#include <gtest/gtest.h>

#include <QVariant>

#include "room/room_screens.h"

namespace {

// Plays made-up lists of screens through RoomScreenChoice, with no real display involved. A choice
// holds a remembered name: active() looks that name up in the list it is given, while offer()
// proposes a screen other than the host's and keeps track of what it has proposed. Calls on one
// choice therefore build on each other, and their order inside a test matters. The last test
// covers the filter on stored names and the label made for a screen.
const ScreenInfo LAPTOP{"eDP-1", {1440, 900}};
const ScreenInfo TV{"HDMI-1", {1920, 1080}};
const ScreenInfo PROJECTOR{"DP-2", {1280, 720}};

}  // namespace

TEST(RoomScreens, TheRememberedScreenIsUsedOnlyWhilePluggedIn) {
  struct Case {
    const char* what;
    QString remembered;
    std::vector<ScreenInfo> screens;
    std::optional<QString> active;
  };
  const Case cases[] = {
      {"nothing chosen", {}, {LAPTOP, TV}, std::nullopt},
      {"the TV chosen and there", "HDMI-1", {LAPTOP, TV}, QString("HDMI-1")},
      {"the TV unplugged", "HDMI-1", {LAPTOP}, std::nullopt},
      {"another screen there instead", "HDMI-1", {LAPTOP, PROJECTOR}, std::nullopt},
      {"no screen at all (a server going away)", "HDMI-1", {}, std::nullopt},
      {"the host's own screen chosen", "eDP-1", {LAPTOP, TV}, QString("eDP-1")},
  };
  for (const Case& c : cases) {
    const RoomScreenChoice choice(c.remembered);
    const std::optional<ScreenInfo> active = choice.active(c.screens);
    // Only the names are compared, so an absent screen and a wrong one both fail with the case's
    // text.
    EXPECT_EQ(active ? std::optional<QString>(active->name) : std::nullopt, c.active) << c.what;
  }
}

TEST(RoomScreens, ASecondScreenIsOfferedOnceAndNeverWhenOneIsChosen) {
  RoomScreenChoice choice;
  EXPECT_FALSE(choice.offer({LAPTOP}, "eDP-1")) << "one screen: nothing to offer";
  const auto first = choice.offer({LAPTOP, TV}, "eDP-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "HDMI-1");
  EXPECT_FALSE(choice.offer({LAPTOP, TV}, "eDP-1")) << "offered already";
  EXPECT_FALSE(choice.offer({LAPTOP}, "eDP-1"));
  EXPECT_FALSE(choice.offer({LAPTOP, TV}, "eDP-1")) << "unplugged and back: still offered already";
  // HDMI-1 was proposed earlier, yet DP-2 still comes back: the memory is kept per screen, not as
  // a single "asked once".
  const auto other = choice.offer({LAPTOP, TV, PROJECTOR}, "eDP-1");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, "DP-2");
  // The host on the TV's screen: the laptop's is the one offered.
  RoomScreenChoice moved;
  EXPECT_EQ(moved.offer({LAPTOP, TV}, "HDMI-1")->name, "eDP-1");

  RoomScreenChoice chosen("HDMI-1");
  EXPECT_FALSE(chosen.offer({LAPTOP, TV, PROJECTOR}, "eDP-1"));
  chosen.choose({});
  EXPECT_FALSE(chosen.active({LAPTOP, TV}));
  // The call refused while HDMI-1 was chosen did not use up its offer, so the TV can still be
  // proposed here.
  EXPECT_TRUE(chosen.offer({LAPTOP, TV}, "eDP-1"));
}

TEST(RoomScreens, NamesFromTheSettingsFileAreKeptOnlyWhenTheyCanBeAScreens) {
  EXPECT_EQ(screen_name_from_settings(QVariant(QString("HDMI-1"))), "HDMI-1");
  EXPECT_EQ(screen_name_from_settings(QVariant(QString("  HDMI-1 "))), "HDMI-1");
  EXPECT_EQ(screen_name_from_settings(QVariant()), "");
  // QVariant would turn 42 into the text "42"; the empty result shows that the stored type counts
  // too.
  EXPECT_EQ(screen_name_from_settings(QVariant(42)), "");
  EXPECT_EQ(screen_name_from_settings(QVariant(QStringList{"HDMI-1", "DP-2"})), "");
  EXPECT_EQ(screen_name_from_settings(QVariant(QString(100000, 'x'))), "");
  // The dash ends the hex escape, so character 1 sits in the middle of the name. The whole name is
  // dropped, not just that character.
  EXPECT_EQ(screen_name_from_settings(QVariant(QString("HDMI\x01-1"))), "");
  EXPECT_EQ(screen_label(TV), "HDMI-1 — 1920×1080");
}
