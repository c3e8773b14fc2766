/*
 * Entry point for the tests with widgets, run on a temporary home folder and, unless the
 * environment names other drivers, without screen or sound card.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/resources.h"
#include "tests/support/test_env.h"

static QTemporaryDir* g_home = nullptr;
QString test_home() { return g_home->path(); }

int main(int argc, char** argv) {
  // QApplication loads its platform plugin when constructed, so this must come before it.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  QTemporaryDir home;
  g_home = &home;
  qputenv("HOME", home.path().toUtf8());
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("VOXARIA_RESOURCE_DIR"))
    set_resource_dir(qEnvironmentVariable("VOXARIA_RESOURCE_DIR").toStdString());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
