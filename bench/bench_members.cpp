#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "members/data_mgr.h"
#include "members/member_doc.h"

// Rebuilding the favourites page for a member who has every catalogue song
// as a favourite, through the shown and laid-out list, old rows deleted. The
// page on screen rebuilds when the member change is announced.
static void BM_RefreshFavoritesWholeCatalogue(benchmark::State& state) {
  QTemporaryDir home;
  const std::filesystem::path file = std::filesystem::path(home.path().toStdString()) / "voxaria_data.json";
  const Catalogue& cat = Catalogue::builtin();
  {
    DataMgr::Doc::Json user = DataMgr::Doc::Json::object();
    user["avatar"] = "🎤";
    user["history"] = DataMgr::Doc::Json::array();
    user["favorites"] = DataMgr::Doc::Json::array();
    for (auto it = cat.songs().rbegin(); it != cat.songs().rend(); ++it) user["favorites"].push_back(it->sid);
    user["songs_sung"] = 0;
    DataMgr::Doc::Json doc = {{"users", {{"Bench", user}}}, {"current_user", "Bench"}};
    std::ofstream(file) << doc.dump(2);
  }
  QWidget root;
  AppOptions o;
  o.catalogue = &cat;
  o.data_file = file;
  App app(&root, o);
  root.show();
  app.show_page(QStringLiteral("favorites"));
  QApplication::processEvents();
  QWidget* page = root.findChild<QWidget*>(QStringLiteral("page_favorites"));
  if (!page || !page->isVisible()) {
    state.SkipWithError("the favourites page is not on screen");
    return;
  }
  for (auto _ : state) {
    emit app.ctx().members().member_changed();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["rows"] = double(cat.size());
}
BENCHMARK(BM_RefreshFavoritesWholeCatalogue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
