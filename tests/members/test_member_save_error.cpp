#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "members/data_mgr.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MemberStoreInApp, DefaultFileIsInTheHomeFolder) {
  ScriptedDialogs dialogs;
  QWidget root;
  AppOptions o;
  o.dialogs = &dialogs;
  App app(&root, o);
  ASSERT_TRUE(app.dm);
  EXPECT_EQ(app.dm->path(), fs::path(test_home().toStdString()) / "voxaria_data.json");
}

TEST(MemberStoreInApp, FailedSaveShowsOneErrorBoxAndKeepsTheChange) {
  QTemporaryDir tmp(test_home() + "/ro-XXXXXX");
  const fs::path dir = tmp.path().toStdString();
  const fs::path file = dir / "voxaria_data.json";
  {
    DataMgr seed(file, 1);
    seed.create("Léa", "pw");
    seed.login("Léa", "pw");
  }
  const std::string before = read_bytes(file);

  ReadOnlyDir ro(dir);
  ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";
  ScriptedDialogs dialogs;
  QWidget root;
  AppOptions o;
  o.dialogs = &dialogs;
  o.data_file = file;
  App app(&root, o);
  ASSERT_EQ(app.dm->me().first, "Léa");

  bool went_on = false;
  app._guard([&] {
    app.dm->add_history(12, "Titre", "Artiste", "avec paroles");
    went_on = true;
  });
  EXPECT_FALSE(went_on);  // the action ends at the failed save
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "error");
  EXPECT_EQ(dialogs.calls[0].title, "Erreur");
  EXPECT_EQ(dialogs.calls[0].text, "Impossible d'enregistrer les données membres :\n" + tmp.path() +
                                       "/voxaria_data.json\nPermission refusée");
  const auto history = DataMgr::history_of(*app.dm->me().second);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, 12);
  EXPECT_EQ(DataMgr::songs_sung_of(*app.dm->me().second), 1);
  EXPECT_EQ(read_bytes(file), before);
}

}  // namespace
