/*
 * Checks, in a running application context, where member data lives by default and what a failed
 * save does. The second test makes the data folder read-only from the options callback, then adds
 * a history entry inside guard. The save fails, the action stops there, one scripted error dialog
 * is recorded, and the entry stays in memory while the file keeps its bytes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScopeGuard>
#include <QWidget>
#include <fstream>
#include <sstream>

#include "app/context.h"
#include "members/data_mgr.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_context.h"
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
  o.sound_ok = false;
  o.images_ok = false;
  AppContext ctx(&root, o);
  EXPECT_EQ(ctx.members().path(), fs::path(test_home().toStdString()) / "voxaria_data.json");
}

TEST(MemberStoreInApp, FailedSaveShowsOneErrorBoxAndKeepsTheChange) {
  std::optional<ReadOnlyDir> ro;
  std::string before;
  // The folder turns read-only once the member is on file, before the program starts.
  TestContext tc(TestContext::Member{"Léa"}, [&](AppOptions& o) {
    before = read_bytes(o.data_file);
    ro.emplace(o.data_file.parent_path());
  });
  // Declared after tc, so it runs before tc is destroyed, even when an ASSERT returns early. ro
  // itself would go after tc, leaving the folder read-only while tc is torn down.
  const auto writable_again = qScopeGuard([&] { ro.reset(); });
  ASSERT_TRUE(ro->holds()) << "the folder must really be read-only";
  ASSERT_EQ(tc->members().me(), "Léa");

  bool went_on = false;
  tc->guard([&] {
    tc->members().add_history(12, "Titre", "Artiste", "avec paroles");
    went_on = true;
  });
  EXPECT_FALSE(went_on);  // the action ends at the failed save
  ASSERT_EQ(tc.dialogs.calls.size(), 1u);
  EXPECT_EQ(tc.dialogs.calls[0].kind, "error");
  EXPECT_EQ(tc.dialogs.calls[0].title, "Erreur");
  EXPECT_EQ(tc.dialogs.calls[0].text, "Impossible d'enregistrer les données membres :\n" + tc.dir.path() +
                                          "/voxaria_data.json\nPermission refusée");
  const auto history = tc->members().history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, 12);
  EXPECT_EQ(tc->members().songs_sung(), 1);
  EXPECT_EQ(read_bytes(tc.data_file), before);
}

}  // namespace
