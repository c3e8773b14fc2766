/*
 * Entry point for the tests without widgets: HOME points to a temporary folder that is deleted
 * when main returns.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/resources.h"
#include "tests/support/test_env.h"

static QTemporaryDir* g_home = nullptr;
QString test_home() { return g_home->path(); }

int main(int argc, char** argv) {
  QTemporaryDir home;
  // test_home() dereferences this pointer, so it must not be called before main, as from a static
  // initialiser.
  g_home = &home;
  qputenv("HOME", home.path().toUtf8());
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("VOXARIA_RESOURCE_DIR"))
    set_resource_dir(qEnvironmentVariable("VOXARIA_RESOURCE_DIR").toStdString());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
