#pragma once
// libVLC unloads its plug-ins with its last instance, and a leak report can
// then no longer name the buffers they leave behind. The program keeps its
// one instance for its whole run; tests that build and drop several Apps
// hold one more for the run, so the plug-ins stay loaded as in the program.
#include <vlc/vlc.h>

inline bool hold_vlc_plugins() {
  static libvlc_instance_t* keeper = libvlc_new(0, nullptr);
  return keeper != nullptr;
}
