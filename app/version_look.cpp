#include "app/version_look.h"

#include "app/palette.h"

using namespace pal;

namespace {

// Rows: the places; columns: the versions in ALL_VERSIONS order.
constexpr VersionLook LOOKS[6][4] = {
    // songs page action row
    {{"🎵 Avec paroles", GREEN},
     {"🎼 Sans paroles", BLUE},
     {"🎵 Avec paroles", TEAL},
     {"🎼 Sans paroles", PURPLE}},
    // launch dialog
    {{"🎵 Avec paroles", GREEN},
     {"🎼 Sans paroles", BLUE},
     {"🎵 Avec paroles", DEEP_GREEN},
     {"🎼 Sans paroles", DEEP_BLUE}},
    // wheel page
    {{"🎵 Avec paroles", GREEN},
     {"🎼 Sans paroles", BLUE},
     {"🎵 Avec paroles", TEAL},
     {"🎼 Sans paroles", PURPLE}},
    // player page
    {{"Orig + paroles", GREEN},
     {"Orig sans", BLUE},
     {"Chanté + paroles", DEEP_GREEN},
     {"Chanté sans", DEEP_BLUE}},
    // favourites rows
    {{"🎵 Orig", GREEN}, {"🎼 Orig", MID_BLUE}, {"🎵 Chanté", DEEP_GREEN}, {"🎼 Chanté", DEEP_BLUE}},
    // the singer queue's rows: text in the colour, on the table's rows
    {{"Orig + paroles", GREEN}, {"Orig sans", BLUE}, {"Chanté + paroles", TEAL}, {"Chanté sans", PURPLE}},
};

}  // namespace

VersionLook version_look(VersionPlace place, Version version) {
  return LOOKS[static_cast<int>(place)][version.index()];
}
