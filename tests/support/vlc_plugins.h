#pragma once
// libVLC unloads its plug-ins with its last instance, and a leak report can
// then no longer name the buffers they leave behind. The program keeps its
// one instance for its whole run; tests that build and drop several Apps or
// players hold one more for the run, so the plug-ins stay loaded as in the
// program.
#include <gtest/gtest.h>
#include <vlc/vlc.h>

inline bool hold_vlc_plugins() {
  static libvlc_instance_t* keeper = libvlc_new(0, nullptr);
  return keeper != nullptr;
}

// The same for a whole test program, from before its first test:
//   ::testing::AddGlobalTestEnvironment(new HoldVlcPlugins)
class HoldVlcPlugins : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start"; }
};
