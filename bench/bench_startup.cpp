#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include "app/app.h"

// App construction through the first shown window, with every page built.
static void BM_AppStartup(benchmark::State& state) {
  QTemporaryDir home;
  const Catalogue& cat = Catalogue::builtin();  // read before the window, as at start
  for (auto _ : state) {
    QWidget root;
    AppOptions o;
    o.catalogue = &cat;
    o.data_file = (home.path() + "/voxaria_data.json").toStdString();
    App app(&root, o);
    root.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(app.ctx().current_tab());
    state.PauseTiming();
    root.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AppStartup)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
