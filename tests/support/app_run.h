#pragma once
// The whole program on the test's home folder (its default member and queue
// files), shown in a real window with scripted dialogs and dummy libVLC
// outputs. start_app() again is a restart on the same files.
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/app.h"
#include "core/sound_mgr.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/vlc_plugins.h"

struct AppRun : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(hold_vlc_plugins()) << "libVLC does not start"; }
  ScriptedDialogs dialogs;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<App> app;

  void TearDown() override {
    if (app && app->ctx().sounds().mixer_open()) Mix_HaltChannel(-1);
    app.reset();
    window.reset();
  }

  // `adjust` may change the options before the program is made.
  void start_app(const std::function<void(AppOptions&)>& adjust = {}) {
    app.reset();
    window = std::make_unique<QWidget>();
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 5;
    o.vlc_options = {"--aout=alsa", "--quiet"};
    if (adjust) adjust(o);
    app = std::make_unique<App>(window.get(), o);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  template <typename T = QWidget>
  T* find(const QString& name, QWidget* in = nullptr) {
    T* w = (in ? in : window.get())->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
};
