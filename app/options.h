#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "covers/covers_config.h"

// Whether the optional facilities were built in. The program runs without
// either: no sound effects, or no cover pictures.
#ifndef VOXARIA_SOUND
#define VOXARIA_SOUND 1
#endif
#ifndef VOXARIA_IMAGES
#define VOXARIA_IMAGES 1
#endif
inline constexpr bool SOUND_OK = VOXARIA_SOUND != 0;
inline constexpr bool IMAGES_OK = VOXARIA_IMAGES != 0;

class Catalogue;
class Dialogs;

// What the program takes from its surroundings; tests fill it in.
struct AppOptions {
  std::filesystem::path data_file;  // empty: the member data file in the home folder
  int pw_iterations = 0;            // 0: the member store's own password hashing cost
  Dialogs* dialogs = nullptr;       // null: real message boxes and choosers
  bool sound_ok = SOUND_OK;
  std::optional<std::filesystem::path> sound_dir;  // unset: the sound folder beside the program
  bool images_ok = IMAGES_OK;
  std::optional<CoversConfig> covers;    // unset: the VOXARIA_* environment settings
  std::optional<unsigned> seed;          // random source; unset: seeded from the clock
  const Catalogue* catalogue = nullptr;  // null: the built-in data set
  std::vector<std::string> vlc_options;  // added to the libVLC instance's own (tests: dummy outputs)
  std::filesystem::path queue_file;      // empty: the singer queue in the user's data folder
  std::string guest_host = "0.0.0.0";    // where the guests' server listens (tests: loopback)
  int guest_port = 8800;                 // its first choice of port; the next free one else
  // The program's own settings (the video folder); empty: QSettings' file in
  // the user's config folder.
  std::filesystem::path settings_file;
};
