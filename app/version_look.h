#pragma once
#include "catalogue/version.h"

// The places that offer the four versions, each with its own wording and
// colours for the buttons.
enum class VersionPlace { songs, launch_dialog, wheel, player, favorites, queue };

struct VersionLook {
  const char* text;
  const char* color;
};

VersionLook version_look(VersionPlace place, Version version);
